# Dull but hard to beat: many ties.
strength 4 4
