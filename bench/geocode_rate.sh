#!/usr/bin/env bash
# Geocoding pace of `zorvik --plot-all` against a loopback geocoder
# (bench/geocoder.py) that answers every search after 20 ms:
#   1. 2,000 partners without coordinates (PARTNERS), GeocodeIntervalMs=0,
#      GeocodeParallel=8 (PARALLEL): the wall time (must be under 20 s);
#   2. the default pacing on a few partners: the least time between the
#      starts of two requests in the geocoder's log (must be at least 1 s);
#   3. the geocoder's port closed, 300 partners without coordinates: the wall
#      time (must be under 30 s) and the unreachable notice.
# Needs a build (scripts/build.sh); no network.
#
# The databases and caches live in a RAM folder (/dev/shm when there is one,
# or WORKDIR): the embedded demo database commits every stored partner with
# its own disk syncs, which on a slow or busy disk would be measured instead
# of the geocoding (an Optima database on SQL Server commits on the server).
# WORKDIR=/tmp measures with the disk.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${BIN:-build/zorvik}
DEMODB=${DEMODB:-build/zorvik-demodb}
PARTNERS=${PARTNERS:-2000}
PARALLEL=${PARALLEL:-8}
DEFAULT_PARTNERS=${DEFAULT_PARTNERS:-8}
if [ -z "${WORKDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then WORKDIR=/dev/shm; fi
work=$(mktemp -d -p "${WORKDIR:-/tmp}")
geocoder_pid=""
cleanup() {
  if [ -n "$geocoder_pid" ]; then kill "$geocoder_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

python3 bench/geocoder.py --delay-ms 20 --log "$work/requests.log" --port-file "$work/port" &
geocoder_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")

make_case() { # name partners geocoder-url extra-[Mapa]-lines
  "$DEMODB" "$work/$1.sqlite" --partners "$(($2 + 1))" --without-coordinates "$2" --fresh >/dev/null
  printf '[Form1]\r\nFormVersion=0\r\nEdit7_Text=sqlite:%s\r\nEdit8_Text=bench\r\nEdit9_Text=\r\nEdit10_Text=\r\nEdit11_Text=sa\r\nEdit12_Text=\r\nCheckBox1_Checked=FALSE\r\n[Mapa]\r\nTileUrl=http://127.0.0.1:9/{z}/{x}/{y}.png\r\nGeocoderUrl=%s\r\nGeocodeCacheFile=%s\r\n%b' \
    "$work/$1.sqlite" "$3" "$work/$1.cache.sqlite" "$4" >"$work/$1.ini"
}

run_case() { # name -> prints "seconds"
  local start end
  start=$(date +%s.%N)
  "$BIN" --settings "$work/$1.ini" --plot-all >"$work/$1.out" 2>"$work/$1.err" || [ $? -le 1 ] ||
    { echo "run failed: $1" >&2; cat "$work/$1.err" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b-a}'
}

make_case fast "$PARTNERS" "http://127.0.0.1:$port/search" "GeocodeIntervalMs=0\r\nGeocodeParallel=$PARALLEL\r\n"
: >"$work/requests.log"
t=$(run_case fast)
echo "1. $PARTNERS partners, interval 0, $PARALLEL in flight: ${t} s (must be under 20 s); $(wc -l <"$work/requests.log") requests; $(tail -n 1 "$work/fast.out")"

make_case paced "$DEFAULT_PARTNERS" "http://127.0.0.1:$port/search" ''
: >"$work/requests.log"
t=$(run_case paced)
gap=$(cut -f1 "$work/requests.log" | sort -n | awk 'NR>1 {d=$1-p; if (m=="" || d<m) m=d} {p=$1} END {printf "%.3f", m}')
echo "2. $DEFAULT_PARTNERS partners, default pacing: ${t} s; $(wc -l <"$work/requests.log") requests, least gap between starts ${gap} s (must be at least 1 s)"

# A port nobody listens on.
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
make_case closed 300 "http://127.0.0.1:$closed/search" ''
t=$(run_case closed)
echo "3. 300 partners, geocoder port closed, default pacing: ${t} s (must be under 30 s); $(tail -n 1 "$work/closed.out")"
echo "   standard error: $(grep -m1 'nieosiągalna' "$work/closed.err" || echo '(no notice)')"
