#!/usr/bin/env bash
# Whole-process cost of placing partners with stored coordinates through the
# batch mode: median wall time of `zorvik --plot-all` on databases of 10,000
# and 100,000 partners against one with none, and the memory peak of each.
# Reported figure: (median(10k) - median(none)) / median(none), which must
# stay below 0.3; 100,000 partners must cost under 1.5 s beyond start-up with
# a memory peak under 400 MB. Needs a build (scripts/build.sh); uses no network: tiles and
# the geocoder point at a closed local port.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-15}
BIN=${BIN:-build/zorvik}
DEMODB=${DEMODB:-build/zorvik-demodb}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

make_case() { # name partners
  "$DEMODB" "$work/$1.sqlite" --partners "$2" --without-coordinates 0 >/dev/null
  printf '[Form1]\r\nFormVersion=0\r\nEdit7_Text=sqlite:%s\r\nEdit8_Text=bench\r\nEdit9_Text=\r\nEdit10_Text=\r\nEdit11_Text=sa\r\nEdit12_Text=\r\nCheckBox1_Checked=FALSE\r\n[Mapa]\r\nTileUrl=http://127.0.0.1:9/{z}/{x}/{y}.png\r\nGeocoderUrl=http://127.0.0.1:9/search\r\nGeocodeCacheFile=%s\r\n' \
    "$work/$1.sqlite" "$work/$1.cache.sqlite" >"$work/$1.ini"
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

once() { # name -> appends "seconds kB" to $work/name.times
  # The wall time to the millisecond (time's own figure has hundredths); time
  # gives the memory peak.
  local start=${EPOCHREALTIME/,/.}
  /usr/bin/time -f '%M' -o "$work/time" "$BIN" --settings "$work/$1.ini" --plot-all \
    >"$work/$1.out" 2>"$work/$1.err" || [ $? -le 1 ] || { echo "run failed: $1" >&2; cat "$work/$1.err" >&2; exit 1; }
  local end=${EPOCHREALTIME/,/.}
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}') $(cat "$work/time")" >>"$work/$1.times"
}

summary() { # name -> "median_seconds max_rss_kb summary_line"
  echo "$(cut -d' ' -f1 "$work/$1.times" | median) $(cut -d' ' -f2 "$work/$1.times" | sort -n | tail -n 1) $(tail -n 1 "$work/$1.out")"
}

make_case none 3
make_case p10k 10003
make_case p100k 100003

# Alternate the two cases so that drift of the machine hits both alike.
for i in $(seq "$RUNS"); do once none; once p10k; done
for i in $(seq "${RUNS_100K:-3}"); do once p100k; done
read -r none_t none_m none_s < <(summary none)
read -r k10_t k10_m k10_s < <(summary p10k)
read -r k100_t k100_m k100_s < <(summary p100k)

echo "none:    median ${none_t} s, peak ${none_m} kB  (${none_s})"
echo "10,000:  median ${k10_t} s, peak ${k10_m} kB  (${k10_s})"
echo "100,000: median ${k100_t} s, peak ${k100_m} kB  (${k100_s})"
awk -v a="$k10_t" -v b="$none_t" 'BEGIN {printf "ratio (10k - none) / none: %.3f (must be below 0.3)\n", (a-b)/b}'
awk -v a="$k100_t" -v b="$none_t" -v m="$k100_m" 'BEGIN {printf "100,000 partners placed in %.2f s beyond start-up (must be under 1.5 s), peak %.0f MB (must be under 400 MB)\n", a-b, m/1024}'
