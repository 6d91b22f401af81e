#!/usr/bin/env bash
# Storing geocoded positions over SQL Server: `zorvik --plot-all` through the
# FreeTDS driver against the project's TDS test server (tests/support/
# tds_server.py, a SQLite file behind it), the loopback geocoder answering
# every search after 20 ms, GeocodeIntervalMs=0, GeocodeParallel=6.
# Prints the wall time, the server's requests per stored partner and the
# committed transactions (one per group of partners, not one per partner).
# Needs a build, python3-sqlglot and the FreeTDS ODBC driver (scripts/setup.sh);
# no network.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${BIN:-build/zorvik}
DEMODB=${DEMODB:-build/zorvik-demodb}
PARTNERS=${PARTNERS:-1000}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ZORVIK_CREDENTIAL_STORE=off
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# The Debian interpreter has python3-sqlglot; one found first on the PATH may not.
PY=python3
[ -x /usr/bin/python3 ] && PY=/usr/bin/python3

"$DEMODB" "$work/db.sqlite" --partners "$((PARTNERS + 1))" --without-coordinates "$PARTNERS" --fresh >/dev/null

python3 bench/geocoder.py --delay-ms 20 --log "$work/requests.log" --port-file "$work/gport" &
pids+=($!)
"$PY" tests/support/tds_server.py --sqlite "$work/db.sqlite" --log "$work/tds.log" --password bench >"$work/tds.out" 2>"$work/tds.err" &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$work/gport" ] && grep -q '^PORT ' "$work/tds.out" 2>/dev/null && break
  sleep 0.05
done
gport=$(cat "$work/gport")
tport=$(awk '/^PORT /{print $2; exit}' "$work/tds.out")
[ -n "$tport" ] || { echo "the TDS server did not start" >&2; cat "$work/tds.err" >&2; exit 1; }

printf '[Form1]\r\nFormVersion=0\r\nEdit7_Text=127.0.0.1,%s\r\nEdit8_Text=CDN_Firma\r\nEdit11_Text=sa\r\nEdit12_Text=bench\r\nCheckBox1_Checked=FALSE\r\n[Mapa]\r\nTileUrl=http://127.0.0.1:9/{z}/{x}/{y}.png\r\nGeocoderUrl=http://127.0.0.1:%s/search\r\nGeocodeCacheFile=%s\r\nGeocodeIntervalMs=0\r\nGeocodeParallel=6\r\n' \
  "$tport" "$gport" "$work/cache.sqlite" >"$work/run.ini"

: >"$work/tds.log"
start=$(date +%s.%N)
"$BIN" --settings "$work/run.ini" --plot-all >"$work/out" 2>"$work/err" || [ $? -le 1 ] ||
  { echo "run failed" >&2; cat "$work/err" >&2; exit 1; }
end=$(date +%s.%N)
python3 - "$work/tds.log" "$(tail -n 1 "$work/out")" "$start" "$end" "$PARTNERS" <<'PY'
import json, re, sys
log, summary, start, end, partners = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
requests = commits = savepoints = 0
for line in open(log, encoding="utf-8"):
    e = json.loads(line)
    requests += 1
    if e.get("kind") == "tm" and e.get("event") == "commit":
        commits += 1
    if "save transaction" in (e.get("sql") or "").lower():
        savepoints += 1
m = re.search(r"Nowych: (\d+)", summary)
stored = int(m.group(1)) if m else 0
print("%d partners geocoded over the TDS server: %.2f s wall; %s" % (partners, end - start, summary))
print("  server requests: %d (%.1f per stored partner), committed transactions: %d, savepoints sent: %d"
      % (requests, requests / max(stored, 1), commits, savepoints))
PY
