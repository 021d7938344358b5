#!/usr/bin/env bash
# The folder the build delivers, the folder `cmake --install` makes and the archives' folder are
# one and the same runnable folder, whole (the version file, the icon, the menu script, Qt's
# Japanese texts included); the programs stay executable; both menu entries (installed, and made
# by the folder's add-to-menu.sh) pass desktop-file-validate and point at the program, and the
# replay file type comes with them.
#   PackagingTest.sh BUILD_DIR DELIVERED_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
run=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
checks=0
pass() { checks=$((checks + 1)); }

# Checks a folder laid out as a player gets it, and that it holds what the built folder holds.
check_folder() {
  local dir=$1 what=$2
  [ -x "$dir/veldoran" ] || fail "$what: VELDORAN/veldoran is not an executable"
  [ -x "$dir/DataFiles/TESSAVIK" ] || fail "$what: VELDORAN/DataFiles/TESSAVIK is not an executable"
  [ -x "$dir/add-to-menu.sh" ] || fail "$what: add-to-menu.sh is not an executable"
  for f in DataFiles/DATA-PELVARO.TXT DataFiles/RANDOM-NAME.TXT DataFiles/RANDOM-MYOJI.TXT \
           DataFiles/RANDOM-FULLNAME.TXT DataFiles/VELDORAN.HLP DataFiles/VELDORAN_SENT.DAT DataFiles/qtbase_ja.qm veldoran.svg; do
    [ -s "$dir/$f" ] || fail "$what: $f missing or empty"
  done
  [ "$(find "$dir/DataFiles/FontData" -iname '*.gif' | wc -l)" -gt 0 ] || fail "$what: no sprites in FontData"
  grep -Eq '^[0-9]+\.[0-9]+'$'\r''?$' "$dir/veldoran_ver.ini" || fail "$what: veldoran_ver.ini holds no version number"
  # The same files as the delivered folder, byte for byte, and nothing else.
  [ "$dir" = "$run" ] && { pass; return; }
  diff <(cd "$run" && find . -type f -o -type l | sort) \
       <(cd "$dir" && find . -type f -o -type l | sort) >&2 \
    || fail "$what: the file list differs from the delivered folder"
  (cd "$run" && find . -type f | while read -r f; do
     cmp -s "$f" "$dir/$f" || { echo "differs: $f" >&2; exit 1; }
   done) || fail "$what: a file differs from the delivered one"
  # Readable by every user (a system-wide install is played by others than who installed it).
  unreadable=$(find "$dir" ! -perm -o+r -o -type d ! -perm -o+x)
  [ -z "$unreadable" ] || fail "$what: not readable by all: $unreadable"
  if readelf -d "$dir/veldoran" "$dir/DataFiles/TESSAVIK" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
    fail "$what: a program looks for libraries in the build folder"
  fi
  pass
}

check_entry() {
  local entry=$1 dir=$2
  desktop-file-validate "$entry" || fail "$entry does not validate"
  grep -qx "Exec=\"$dir/veldoran\" %f" "$entry" || fail "$entry: Exec does not name $dir/veldoran with a file"
  grep -qx "MimeType=application/x-veldoran-replay;" "$entry" || fail "$entry: replay files are not its type"
  grep -qx "Path=$dir" "$entry" || fail "$entry: Path is not $dir"
  local icon
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -s "$icon" ] || fail "$entry: icon $icon missing"
  pass
}

# The delivered folder is whole as it stands: it runs and updates from where it lies.
[ -x "$run/veldoran" ] && [ -x "$run/DataFiles/TESSAVIK" ] || fail "the build has not made the folder $run"
check_folder "$run" "build"

# 1. cmake --install into a prefix: the folder, and a menu entry with the icon under share/.
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
check_folder "$tmp/prefix/VELDORAN" "install"
check_entry "$tmp/prefix/share/applications/veldoran.desktop" "$tmp/prefix/VELDORAN"
[ -s "$tmp/prefix/share/icons/hicolor/scalable/apps/veldoran.svg" ] || fail "install: no icon under share/icons"
[ -s "$tmp/prefix/share/mime/packages/veldoran-replay.xml" ] || fail "install: no replay file type under share/mime"
[ "$(ls "$tmp/prefix")" = "$(printf 'VELDORAN\nshare')" ] || fail "install: unexpected top-level entries"

# 2. The archives: VELDORAN/ alone at the top, nothing of share/.
cpack --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >/dev/null
for ext in tar.gz zip; do
  archive=$(ls "$tmp"/pkg/VELDORAN-*-Linux-*."$ext")
  mkdir "$tmp/unpacked-$ext"
  (cd "$tmp/unpacked-$ext" && cmake -E tar xf "$archive")
  [ "$(ls -A "$tmp/unpacked-$ext")" = VELDORAN ] || fail "$ext: the archive holds more than VELDORAN/"
  check_folder "$tmp/unpacked-$ext/VELDORAN" "$ext archive"
done

# 3. The unpacked folder's add-to-menu.sh writes a valid entry for wherever the folder lies.
dir="$tmp/unpacked-tar.gz/VELDORAN"
XDG_DATA_HOME="$tmp/xdg" "$dir/add-to-menu.sh" >/dev/null
check_entry "$tmp/xdg/applications/veldoran.desktop" "$dir"
# The replay file type is known to the desktop's database by its name and its first bytes.
grep -qx 'application/x-veldoran-replay' "$tmp/xdg/mime/types" || fail "add-to-menu.sh: the replay type is not in the database"
grep -q ':application/x-veldoran-replay:\*\.rpl' "$tmp/xdg/mime/globs2" || fail "add-to-menu.sh: .RPL is not the replay type"
XDG_DATA_HOME="$tmp/xdg" "$dir/add-to-menu.sh" --remove >/dev/null
[ ! -e "$tmp/xdg/applications/veldoran.desktop" ] || fail "add-to-menu.sh --remove left the entry"
[ ! -e "$tmp/xdg/mime/packages/veldoran-replay.xml" ] || fail "add-to-menu.sh --remove left the replay type"
pass

echo "$checks passed, 0 failed"
