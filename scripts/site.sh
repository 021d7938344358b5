#!/usr/bin/env bash
# Installs what is missing, builds and runs the game's site on this machine for the built game:
# it listens at the address the game was built with and keeps everything (served files, the
# SQLite database, the log, the signing key) in a folder of its own, by default ~/veldoran-site.
# On its first start it makes the site's signing key pair there; the secret key stays in that
# folder and never enters the repository. It prints the line that builds the game for this
# site: TESSAVIK then keeps only packages published with the site's key.
# Run: scripts/site.sh [folder]   (Ctrl+C stops it)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
scripts/setup.sh
scripts/build.sh --target veldoran-site
build_dir=${BUILD_DIR:-build}
site=$repo/$build_dir/site/veldoran-site
home=${1:-$HOME/veldoran-site}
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

echo "The game for this site (its updater keeps only packages signed with this site's key):"
echo "    scripts/play.sh -DVELDORAN_SITE_BASE_URL=$base_url -DVELDORAN_UPDATE_PUBLIC_KEY=$key"
echo "A new version, signed with that key:"
echo "    $build_dir/site/veldoran-site publish --home $home --secret-key $secret --package FILE --version NUMBER"
echo "The site's folder: $home (log: $home/site.log)"
exec "$site" serve --home "$home"
