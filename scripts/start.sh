#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program on the embedded
# demo database (built on first use into demo/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only what starting needs; scripts/test.sh builds the tests and benchmarks.
bash scripts/build.sh zorvik zorvik-demodb
mkdir -p demo
if [ ! -f demo/demo.sqlite ]; then
  ./build/zorvik-demodb demo/demo.sqlite
fi
if [ ! -f demo/settings.ini ]; then
  printf '[Form1]\r\nFormVersion=0\r\nEdit7_Text=sqlite:%s\r\nEdit8_Text=demo\r\nEdit9_Text=\r\nEdit10_Text=\r\nEdit11_Text=sa\r\nEdit12_Text=\r\nCheckBox1_Checked=FALSE\r\n' \
    "$(pwd)/demo/demo.sqlite" >demo/settings.ini
fi
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec ./build/zorvik --settings demo/settings.ini "$@"
