#!/usr/bin/env bash
# Installs what is missing, builds and runs the game's site on this machine for the built game:
# it listens at the address the game was built with and keeps everything (served files, the
# SQLite database, the log, the signing key) in a folder of its own, by default ~/veldoran-site.
# On its first start it makes the site's signing key pair there; the secret key stays in that
# folder and never enters the repository. It prints the line that builds the game for this
# site: TESSAVIK then keeps only packages published with the site's key.
# Run: scripts/site.sh [folder] [--listen ADDR:PORT]   (Ctrl+C stops it)
# --listen serves at that address instead, with the pages' links and the printed line following
# it; the build's configuration stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
folder=
listen=
while [ $# -gt 0 ]; do
  case "$1" in
    --listen) listen=${2:?"site.sh: --listen needs ADDR:PORT"}; shift 2 ;;
    --listen=*) listen=${1#--listen=}; shift ;;
    -*) echo "site.sh: unknown option $1 (usage: scripts/site.sh [folder] [--listen ADDR:PORT])" >&2; exit 2 ;;
    *) [ -z "$folder" ] || { echo "site.sh: one folder only" >&2; exit 2; }
       folder=$1; shift ;;
  esac
done
if [ -n "$listen" ] && ! [[ "$listen" =~ ^[A-Za-z0-9.-]+:[0-9]+$ && ${listen##*:} -ge 1 && ${listen##*:} -le 65535 ]]; then
  echo "site.sh: --listen takes ADDR:PORT, for instance 127.0.0.1:8650 (got $listen)" >&2
  exit 2
fi
scripts/setup.sh
scripts/build.sh --target veldoran-site
build_dir=${BUILD_DIR:-build}
site=$repo/$build_dir/site/veldoran-site
home=${folder:-$HOME/veldoran-site}
mkdir -p "$home"
home=$(cd "$home" && pwd -P)
case "$home/" in
  "$(pwd -P)"/*) echo "site.sh: the site's folder $home lies inside the repository, where its secret key must never be" >&2
                 exit 1 ;;
esac

secret=$home/signing.key
public=$home/signing.pub
if [ ! -e "$secret" ]; then
  "$site" keygen --secret-key "$secret" --public-key "$public" >/dev/null
  echo "Made the site's signing key pair: $secret (secret, for this folder alone) and $public"
fi
key=$(head -n 1 "$public")
base_url=$(sed -n 's/^VELDORAN_SITE_BASE_URL:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
serve=(serve --home "$home")
if [ -n "$listen" ]; then
  # The built address's path stays (the site answers under it); its host and port are the ones given.
  path=$(sed -E 's|^[a-z]+://[^/]*||' <<<"$base_url")
  base_url="http://$listen${path:-/}"
  serve+=(--listen "$listen" --base-url "$base_url")
fi

echo "The game for this site (its updater keeps only packages signed with this site's key):"
echo "    scripts/play.sh -DVELDORAN_SITE_BASE_URL=$base_url -DVELDORAN_UPDATE_PUBLIC_KEY=$key"
echo "A new version, signed with that key:"
echo "    $build_dir/site/veldoran-site publish --home $home --secret-key $secret --package FILE --version NUMBER"
echo "The site's folder: $home (log: $home/site.log)"
echo "Serving at $base_url"
exec "$site" "${serve[@]}"
