#!/usr/bin/env bash
# The two workspace exports of a running `orvane-studio-cli serve` on a folder
# of 1000 files (400 texts, 300 GPX tracks, 200 WAV recordings, 100 PNG
# pictures, all distinct): GET /api/export/records.json and
# /api/export/prov.trig, once the records cache is warm. Reports the best and
# the median of five requests and the answer's size, and beside them what the
# peers take on the same answer: jq pretty-printing records.json again and
# serdi reading provenance.trig.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive
need=()
command -v curl >/dev/null || need+=(curl)
command -v jq >/dev/null || need+=(jq)
command -v serdi >/dev/null || need+=(serdi)
command -v ffmpeg >/dev/null || need+=(ffmpeg)
if [ "${#need[@]}" -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
source bench/studio-common.sh
mkdir -p "$ws"/{notes,tracks,recordings,photos}

# Writes the decimal number as 4 little-endian bytes at the offset, so that
# copies of one file differ in content (and digest) but not in structure.
stamp() {  # file offset number
  local n="$3"
  printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $(((n >> 8) & 255)))\\x00\\x00" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

for i in $(seq 1 400); do
  printf 'Field note %d, 15 November 2026\n\nRecorder on at 2026-11-15T08:%02d:00Z near 51.05%02d, 13.74%02d.\nReference: https://example.org/grid/%d.csv\n' \
    "$i" $((i % 60)) $((i % 100)) $((i % 97)) "$i" >"$ws/notes/note-$i.txt"
done
for i in $(seq 1 300); do
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<gpx version="1.1" creator="orvane-bench" xmlns="http://www.topografix.com/GPX/1/1">'
    echo "  <trk><name>Walk $i</name><trkseg>"
    for p in $(seq 0 19); do
      printf '    <trkpt lat="51.%06d" lon="13.%06d"><ele>%d.0</ele><time>2026-11-15T08:%02d:%02dZ</time></trkpt>\n' \
        $((52000 + i * 7 + p * 37)) $((737000 + p * 51)) $((112 + p % 3)) $((p / 6)) $(((p * 10) % 60))
    done
    echo '  </trkseg></trk>'
    echo '</gpx>'
  } >"$ws/tracks/walk-$i.gpx"
done
ff=(ffmpeg -v error -nostdin -y -fflags +bitexact)
"${ff[@]}" -f lavfi -i "sine=frequency=50:sample_rate=8000:duration=1" -c:a pcm_s16le -flags +bitexact \
  -map_metadata -1 "$work/tone.wav"
"${ff[@]}" -f lavfi -i "testsrc=size=160x120:rate=1" -frames:v 1 -flags +bitexact "$work/card.png"
wav_size=$(stat -c %s "$work/tone.wav")
png_size=$(stat -c %s "$work/card.png")
for i in $(seq 1 200); do
  cp "$work/tone.wav" "$ws/recordings/tone-$i.wav"
  stamp "$ws/recordings/tone-$i.wav" $((wav_size - 4)) "$i"  # the last two samples
done
for i in $(seq 1 100); do
  cp "$work/card.png" "$ws/photos/card-$i.png"
  stamp "$ws/photos/card-$i.png" $((png_size - 4)) "$i"  # the IEND CRC, which no reader checks
done
echo "workspace: $(find "$ws" -type f | wc -l) files, $(du -sh "$ws" | cut -f1)"

start_studio
base="http://127.0.0.1:$port/api"

get() {  # route output-file; prints "seconds bytes"
  curl -sf -G -H "X-Studio-Token: $token" --data-urlencode "ws=$ws" -o "$2" \
    -w '%{time_total} %{size_download}\n' "$base/$1"
}

# Warm the caches: every record is assembled until no slow reader is running.
start=$(date +%s.%N)
for _ in $(seq 1 600); do
  get export/records.json "$work/records.json" >/dev/null || { echo "records.json failed" >&2; exit 1; }
  grep -q '"status": "running"' "$work/records.json" || break
  sleep 0.5
done
printf 'warming the records cache: %.2f s\n' "$(bc <<<"$(date +%s.%N) - $start")"

measure() {  # route file
  local times=() size=0 line
  for _ in 1 2 3 4 5; do
    line="$(get "$1" "$2")" || { echo "$1 failed" >&2; exit 1; }
    times+=("${line% *}")
    size="${line#* }"
  done
  local sorted
  sorted="$(printf '%s\n' "${times[@]}" | sort -g)"
  printf '%-20s best %7.3f s, median %7.3f s, %6.1f MiB (%d bytes)\n' "$1" \
    "$(sed -n 1p <<<"$sorted")" "$(sed -n 3p <<<"$sorted")" "$(bc -l <<<"$size / 1048576")" "$size"
}

measure export/records.json "$work/records.json"
measure export/prov.trig "$work/provenance.trig"

peer() {  # label command...
  local s e
  s=$(date +%s.%N)
  "${@:2}" >/dev/null
  e=$(date +%s.%N)
  printf '%-20s %7.3f s\n' "$1" "$(bc <<<"$e - $s")"
}
peer "jq . records.json" jq . "$work/records.json"
peer "serdi provenance" serdi -i trig -o nquads "$work/provenance.trig"
echo "records: $(jq '.records | length' "$work/records.json"); triples: $(serdi -i trig -o nquads "$work/provenance.trig" | wc -l)"

curl -s -X POST -H "X-Studio-Token: $token" "$base/quit" >/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=""
