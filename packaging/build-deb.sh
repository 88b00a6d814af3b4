#!/bin/bash
# Builds the Debian package of the sources in SRC from a copy of them in OUT (made
# anew), and leaves the .deb in OUT. The version comes from the project's version in
# CMakeLists.txt, written into debian/changelog here.
#   packaging/build-deb.sh SRC OUT [JOBS]
set -euo pipefail
src=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
jobs=${3:-$(nproc)}
version=$(sed -n 's/^project(zemlak VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[[ -n $version ]] || { echo "build-deb.sh: no version in $src/CMakeLists.txt" >&2; exit 1; }

tree="$out/zemlak-$version"
rm -rf "$tree" "$out"/zemlak_* "$out"/zemlak-dbgsym_*
mkdir -p "$tree"
for part in CMakeLists.txt README.md app cmake completion debian examples man po runtime; do
  cp -a "$src/$part" "$tree/"
done
rm -f "$tree/debian/changelog.in"
# The date of the last commit, so that the package of one commit is the same each time.
date=$(git -C "$src" log -1 --format=%aD 2>/dev/null || date -R)
sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$date/" "$src/debian/changelog.in" \
  > "$tree/debian/changelog"

cd "$tree"
DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b
echo "build-deb.sh: $(ls "$out"/zemlak_"$version"_*.deb)"
