# Unpredictable.
strength 1 6 2 5
