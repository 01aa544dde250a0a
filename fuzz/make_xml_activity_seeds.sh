#!/usr/bin/env bash
# Writes the xml_activity seed corpus: one small track with a waypoint and a
# route, written by gpsbabel as GPX 1.0 and 1.1, TCX and KML.
set -euo pipefail
cd "$(dirname "$0")"
out=corpus/xml_activity
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# gpsbabel's own switch for reproducible output: no time of writing.
export GPSBABEL_FREEZE_TIME=y
cat >"$work/walk.gpx" <<'GPX'
<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="orv seeds" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="46.5200" lon="6.6300"><name>Start</name></wpt>
  <rte><name>Plan</name><rtept lat="46.5200" lon="6.6300"/><rtept lat="46.5210" lon="6.6320"/></rte>
  <trk><name>Morning walk</name><trkseg>
    <trkpt lat="46.5200" lon="6.6300"><ele>372.0</ele><time>2024-05-01T10:00:00Z</time></trkpt>
    <trkpt lat="46.5203" lon="6.6306"><ele>373.5</ele><time>2024-05-01T10:00:10Z</time></trkpt>
    <trkpt lat="46.5207" lon="6.6313"><ele>375.0</ele><time>2024-05-01T10:00:20Z</time></trkpt>
    <trkpt lat="46.5210" lon="6.6320"><ele>374.0</ele><time>2024-05-01T10:00:30Z</time></trkpt>
  </trkseg></trk>
</gpx>
GPX
gpsbabel -i gpx -f "$work/walk.gpx" -o gpx,gpxver=1.1 -F "$out/walk-1.1.gpx"
gpsbabel -i gpx -f "$work/walk.gpx" -o gpx,gpxver=1.0 -F "$out/walk-1.0.gpx"
gpsbabel -i gpx -f "$work/walk.gpx" -x nuketypes,waypoints,routes -o gtrnctr,course=0,sport=Running -F "$out/walk.tcx"
gpsbabel -i gpx -f "$work/walk.gpx" -o gtrnctr,course=1 -F "$out/course.tcx"
gpsbabel -i gpx -f "$work/walk.gpx" -o kml -F "$out/walk.kml"
gpsbabel -i gpx -f "$work/walk.gpx" -o kml,points=0,labels=0,trackdata=0 -F "$out/lines.kml"
