#!/usr/bin/env bash
# Whole-process cost of `zorvik --import-regon` on an embedded database on
# disk whose 20,000 partners all have coordinates typed into their REGON
# field: the first import (every pair inserted) and a second one (every pair
# updated), median wall time of RUNS each, and the memory peak. Target: under
# 3 s. Needs a build (scripts/build.sh); uses no network.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-3}
PARTNERS=${PARTNERS:-20000}
BIN=${BIN:-build/zorvik}
DEMODB=${DEMODB:-build/zorvik-demodb}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

"$DEMODB" "$work/base.sqlite" --partners "$((PARTNERS + 3))" --without-coordinates "$((PARTNERS + 3))" >/dev/null
# Every partner gets its coordinates typed into its REGON field, in the three
# forms users type them.
python3 - "$work/base.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = db.execute("select Knt_KntId from kontrahenci").fetchall()
forms = ["N{0:.6f} E{1:.6f}", "n{0:.6f},e{1:.6f}", "N{0:.6f};E{1:.6f}"]
db.executemany("update kontrahenci set Knt_Regon=? where Knt_KntId=?",
               [(forms[i % 3].format(49.0 + (i % 4000) / 1000.0, 14.1 + (i % 9000) / 1000.0), r[0])
                for i, r in enumerate(rows)])
db.commit()
PY
printf '[Form1]\r\nFormVersion=0\r\nEdit7_Text=sqlite:%s\r\nEdit8_Text=bench\r\nEdit9_Text=\r\nEdit10_Text=\r\nEdit11_Text=sa\r\nEdit12_Text=\r\nCheckBox1_Checked=FALSE\r\n' \
  "$work/db.sqlite" >"$work/settings.ini"

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
once() { # times-file
  local start=${EPOCHREALTIME/,/.}
  /usr/bin/time -f '%M' -o "$work/time" "$BIN" --settings "$work/settings.ini" --import-regon \
    >"$work/out" 2>"$work/err" || { echo "import failed:" >&2; cat "$work/err" >&2; exit 1; }
  local end=${EPOCHREALTIME/,/.}
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}') $(cat "$work/time")" >>"$1"
}
for i in $(seq "$RUNS"); do
  cp "$work/base.sqlite" "$work/db.sqlite"
  once "$work/first.times"
  once "$work/second.times"
done
for c in first second; do
  echo "$c import of $PARTNERS: median $(cut -d' ' -f1 "$work/$c.times" | median) s, peak $(cut -d' ' -f2 "$work/$c.times" | sort -n | tail -n 1) kB  ($(tail -n 1 "$work/out"))"
done
