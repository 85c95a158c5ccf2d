# Heavy and steady: strong in most matches.
strength 5 3 4
