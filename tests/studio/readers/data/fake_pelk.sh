#!/bin/sh
# Stands in for pelk in the tests. Each start appends its arguments to
# argv.N (NUL-terminated), copies the audio report to audio.N with its mode in
# audio-mode.N, and answers from the files beside it: out, err, code, sleep
# (seconds, then exec), child (seconds of a sleep it starts and waits for, as
# pelk waits for its ffmpeg) and endless (writes without end); with --audio and
# an audio-code file present, from audio-out, audio-err and audio-code instead.
here=$(dirname "$0")
n=0
while [ -e "$here/argv.$n" ]; do n=$((n + 1)); done
: > "$here/argv.$n"
audio=
prev=
for a in "$@"; do
  printf '%s\0' "$a" >> "$here/argv.$n"
  [ "$prev" = "--audio" ] && audio=$a
  prev=$a
done
p=
if [ -n "$audio" ]; then
  cp "$audio" "$here/audio.$n"
  stat -c %a "$audio" > "$here/audio-mode.$n"
  [ -e "$here/audio-code" ] && p=audio-
fi
[ -e "$here/${p}sleep" ] && exec sleep "$(cat "$here/${p}sleep")"
if [ -e "$here/${p}child" ]; then
  sleep "$(cat "$here/${p}child")" &
  wait
fi
[ -e "$here/${p}endless" ] && exec yes '[1,'
[ -e "$here/${p}out" ] && cat "$here/${p}out"
[ -e "$here/${p}err" ] && cat "$here/${p}err" >&2
exit "$(cat "$here/${p}code" 2>/dev/null || echo 0)"
