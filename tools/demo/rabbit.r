# Runs away: hardly ever wins.
strength 2
