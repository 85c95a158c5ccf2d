#!/bin/sh
# A dosbox for the tests: does with VORLANE's DOSBox commands what DOSBox does, with the
# stand-in engine ($STANDIN_ENGINE) for c.exe: runs the batch file given on E: line by line, each
# engine line's arguments with '\' as '/', its output into the capture (on C:, or on the folder
# mounted as D:), an echo into its file on E:, and a line per run in "$0.runs": the DOS clock
# set, DOSBox's home and its video driver; a line per start in "$0.starts". With FAIL_AFTER=k,
# once k runs are recorded it fails as it reaches the next: with an SDL error and status 1, or
# with FAIL_BY=crash killed by SIGSEGV without a word.
set -f
echo "$$" >>"$0.starts"
d= e= batch=
for a in "$@"; do
  case $a in
    "mount d "*) d=${a#mount d \"} d=${d%\"} ;;
    "mount e "*) e=${a#mount e \"} e=${e%\"} ;;
    "e:\\"*) batch=${a#e:\\} ;;
  esac
done
clock=
tr -d '\r' <"$e/$batch" | while IFS= read -r line; do
  case $line in
    "e:\\clock.com "*) clock=${line#e:\\clock.com } ;;
    "c.exe "*)
      if [ -n "$FAIL_AFTER" ] && [ "$(cat "$0.runs" 2>/dev/null | wc -l)" -ge "$FAIL_AFTER" ]; then
        [ "$FAIL_BY" = crash ] && { kill -SEGV $$; exit 1; }
        echo "DOSBox version 0.74-3"
        echo "Exit to error: SDL: can't set video mode" >&2
        exit 1
      fi
      command=${line#c.exe }
      out=${command##*> }
      case $out in d:\\*) out=$d/${out#d:\\} ;; esac
      echo "clock $clock home $HOME video $SDL_VIDEODRIVER" >>"$0.runs"
      # What the engine writes on its console stays inside DOS, as DOSBox keeps it.
      "$STANDIN_ENGINE" c $(printf '%s\n' "${command%% < NUL*}" | tr '\\' /) >"$out" 2>/dev/null ;;
    "echo x > e:\\"*) echo x >"$e/${line#echo x > e:\\}" ;;
    exit) exit 0 ;;
  esac
done
