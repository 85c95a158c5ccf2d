#!/bin/sh
# A dosbox for the tests: does with VORLANE's DOSBox commands what DOSBox does, with the
# stand-in engine ($STANDIN_ENGINE) for c.exe: the engine line's arguments with '\' as '/',
# its output into the capture (on C:, or on the folder mounted as D:), and a line per run in
# "$0.runs": the DOS clock set, DOSBox's home and its video driver.
set -f
d= clock= command=
for a in "$@"; do
  case $a in
    "mount d "*) d=${a#mount d \"} d=${d%\"} ;;
    "e:\\clock.com "*) clock=${a#e:\\clock.com } ;;
    "c.exe "*) command=${a#c.exe } ;;
  esac
done
out=${command##*> }
case $out in d:\\*) out=$d/${out#d:\\} ;; esac
echo "clock $clock home $HOME video $SDL_VIDEODRIVER" >>"$0.runs"
exec "$STANDIN_ENGINE" c $(printf '%s\n' "${command%% < NUL*}" | tr '\\' /) >"$out"
