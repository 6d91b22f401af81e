#!/usr/bin/env bash
# Whole-process cost of the batch exports: `zorvik --plot-all` alone and with
# --export to .csv, .geojson, .kml and .html on a database of 100,000 placed
# partners. Prints for each the median wall time, the median user CPU time
# (a figure less shaken by other work on the machine) and the highest memory
# peak. Targets: csv and geojson under 1.3 s and 250 MB, html under 1.6 s and
# 300 MB. Needs a build; uses no network (tiles and geocoder point at a
# closed local port).
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-5}
PARTNERS=${PARTNERS:-100003}
BIN=${BIN:-build/zorvik}
DEMODB=${DEMODB:-build/zorvik-demodb}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

"$DEMODB" "$work/db.sqlite" --partners "$PARTNERS" --without-coordinates 0 >/dev/null
printf '[Form1]\r\nFormVersion=0\r\nEdit7_Text=sqlite:%s\r\nEdit8_Text=bench\r\nEdit9_Text=\r\nEdit10_Text=\r\nEdit11_Text=sa\r\nEdit12_Text=\r\nCheckBox1_Checked=FALSE\r\n[Mapa]\r\nTileUrl=http://127.0.0.1:9/{z}/{x}/{y}.png\r\nGeocoderUrl=http://127.0.0.1:9/search\r\nGeocodeCacheFile=%s\r\n' \
  "$work/db.sqlite" "$work/cache.sqlite" >"$work/db.ini"

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

once() { # case -> appends "wall user kB" to $work/case.times
  local args=(--settings "$work/db.ini" --plot-all)
  [ "$1" = plot ] || args+=(--export "$work/out.$1")
  /usr/bin/time -f '%e %U %M' -o "$work/time" "$BIN" "${args[@]}" >"$work/out.log" 2>"$work/err.log" ||
    [ $? -le 1 ] || { echo "run failed: $1" >&2; cat "$work/err.log" >&2; exit 1; }
  cat "$work/time" >>"$work/$1.times"
  [ "$1" = plot ] || [ -s "$work/out.$1" ] || { echo "no file written: $1" >&2; exit 1; }
}

cases=(plot csv geojson kml html)
# Round robin, so that drift of the machine hits every case alike.
for i in $(seq "$RUNS"); do for c in "${cases[@]}"; do once "$c"; done; done
for c in "${cases[@]}"; do
  wall=$(cut -d' ' -f1 "$work/$c.times" | median)
  user=$(cut -d' ' -f2 "$work/$c.times" | median)
  peak=$(cut -d' ' -f3 "$work/$c.times" | sort -n | tail -n 1)
  size=$([ "$c" = plot ] && echo - || stat -c %s "$work/out.$c")
  printf '%-8s median %5.2f s wall, %5.2f s user, peak %4.0f MB, file %s bytes\n' \
    "$c" "$wall" "$user" "$(awk -v k="$peak" 'BEGIN {print k/1024}')" "$size"
done
