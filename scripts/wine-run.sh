#!/usr/bin/env bash
# Runs a Windows program of the Windows build under wine, with the MinGW Qt and run-time libraries
# and Qt's plug-ins found. The wine prefix is kept in the Windows cache folder; a new one is made
# at the first run (half a minute).
#
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
cache="${VELDORAN_WINDOWS_CACHE:-$HOME/.cache/veldoran-windows}"
qt_prefix="$cache/qt-6.4.2"
export WINEPREFIX="${WINEPREFIX:-$cache/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"  # no offer to install .NET or Gecko
# Wine shows this machine's root as drive Z:.
windows_path() { local p; p="$(realpath "$1")"; echo "Z:${p//\//\\}"; }
runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
WINEPATH="$(windows_path "$qt_prefix/bin");$(windows_path "$runtime");$(windows_path /usr/x86_64-w64-mingw32/lib)"
export WINEPATH
QT_PLUGIN_PATH="$(windows_path "$qt_prefix/plugins")"
export QT_PLUGIN_PATH
exec /usr/lib/wine/wine64 "$@"
