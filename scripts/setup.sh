#!/usr/bin/env bash
# Installs everything the project needs to build, run and test on Debian 12.
# Idempotent: a second run installs nothing new.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  qt6-svg-dev libqt6svg6 libqt6sql6-sqlite libqt6sql6-odbc libsqlite3-dev
  qtkeychain-qt6-dev libboost-dev
  unixodbc tdsodbc
  python3 python3-sqlglot openssl
  qt6-translations-l10n
  xvfb xauth fonts-dejavu-core time
  gpsbabel
  g++-mingw-w64-x86-64-posix
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Instaluję pakiety: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# FreeTDS ODBC driver registration (the package registers it, but make sure).
if command -v odbcinst >/dev/null 2>&1 && ! odbcinst -q -d 2>/dev/null | grep -q '^\[FreeTDS\]'; then
  drv=$(find /usr/lib -name libtdsodbc.so 2>/dev/null | head -n 1)
  if [ -n "$drv" ]; then
    printf '[FreeTDS]\nDescription=FreeTDS ODBC driver\nDriver=%s\n' "$drv" >/tmp/zorvik-freetds.ini
    $SUDO odbcinst -i -d -f /tmp/zorvik-freetds.ini >/dev/null
  fi
fi

# Leaflet and its plugins, pinned by the lockfile, embedded at build time.
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.zorvik-lock; then
  npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.zorvik-lock
fi
