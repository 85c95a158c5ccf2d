# Chases and keeps up: always middling.
strength 4 3
# Each of its runs takes a moment, so that keys can be pressed during a tournament.
sleep 60
