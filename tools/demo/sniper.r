# Deadly when it gets its shot, weak otherwise.
strength 7 1 1
