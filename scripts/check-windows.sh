#!/usr/bin/env bash
# Syntax-only compile of every source file for a Windows target: the
# mingw-w64 compiler (Debian package g++-mingw-w64-x86-64-posix) over the
# project with Qt's headers, so that Linux-only calls and macros (M_PI,
# POSIX headers, the system SQLite on Qt's driver) show up before a Windows
# build does. Stops at the first file with an error; prints a summary.
#
#   bash scripts/check-windows.sh [FILE...]     (default: every .cpp file)
#
# JOBS=N compiles N files at once (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

CXX=${CXX_WINDOWS:-x86_64-w64-mingw32-g++-posix}
QT=${QT_INCLUDE_DIR:-/usr/include/x86_64-linux-gnu/qt6}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "Brak kompilatora $CXX (pakiet g++-mingw-w64-x86-64-posix): uruchom scripts/setup.sh." >&2
  exit 2
fi
if [ ! -d "$QT/QtCore" ]; then
  echo "Brak nagłówków Qt w $QT (pakiet qt6-base-dev)." >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' | grep -v '^node_modules/' | sort)
fi

# The Qt Test programs include the file moc writes for them; its content is
# not needed for a syntax check, so an empty stand-in does.
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
{ grep -ho '#include "[^"]*\.moc"' "${files[@]}" 2>/dev/null || true; } |
  sed 's/#include "\(.*\)"/\1/' | while read -r moc; do : >"$stubs/$moc"; done

# Header-only libraries from the system's include folder (Boost.Geometry):
# only they, not the whole folder, whose C library headers are Linux's own.
mkdir -p "$stubs/sys"
[ -d /usr/include/boost ] && ln -s /usr/include/boost "$stubs/sys/boost"

flags=(-fsyntax-only -std=c++17 -Wall -Wextra -Wpedantic
       -DZORVIK_SQLITE_NATIVE=0
       # What CMake defines for the Qt modules linked (QtTest reads them).
       -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB -DQT_SQL_LIB -DQT_NETWORK_LIB -DQT_TESTLIB_LIB
       -DQT_WEBENGINECORE_LIB -DQT_WEBENGINEWIDGETS_LIB -DQT_WEBCHANNEL_LIB -DQT_SVG_LIB
       -DQT_CONCURRENT_LIB
       # What CMake passes to the tests and benchmarks: paths, unused here.
       -DZORVIK_SOURCE_DIR='""' -DZORVIK_BINARY='""' -DZORVIK_NODE_MODULES='""'
       -DZORVIK_TEST_DATA='""'
       -I. -I"$stubs" -isystem "$stubs/sys" -isystem "$QT")
for m in QtCore QtGui QtWidgets QtSql QtNetwork QtConcurrent QtSvg QtTest \
         QtWebEngineCore QtWebEngineWidgets QtWebChannel QtPositioning QtPrintSupport; do
  [ -d "$QT/$m" ] && flags+=(-isystem "$QT/$m")
done
export CXX STUBS="$stubs"
export CHECK_FLAGS="${flags[*]@Q}"

check_one() {
  eval "local flags=($CHECK_FLAGS)"
  if ! "$CXX" "${flags[@]}" "$1" 2>"$STUBS/$(echo "$1" | tr / _).err" >/dev/null; then
    echo "BŁĄD: $1" >&2
    cat "$STUBS/$(echo "$1" | tr / _).err" >&2
    rm -f "$STUBS/$(echo "$1" | tr / _).err"
    exit 255 # stops xargs: the first error ends the check
  fi
  if [ -s "$STUBS/$(echo "$1" | tr / _).err" ]; then
    echo "ostrzeżenia: $1" >&2
    cat "$STUBS/$(echo "$1" | tr / _).err" >&2
  fi
  rm -f "$STUBS/$(echo "$1" | tr / _).err"
  echo "ok: $1"
}
export -f check_one

start=$(date +%s)
if printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "${JOBS:-2}" bash -c 'check_one "$0"'; then
  echo "Windows (mingw-w64, tylko składnia): sprawdzone pliki: ${#files[@]}, bez błędu ($(($(date +%s) - start)) s)."
else
  echo "Windows (mingw-w64, tylko składnia): błąd, sprawdzanie przerwane (wyżej plik i komunikat)." >&2
  exit 1
fi
