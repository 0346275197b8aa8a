#!/bin/sh
# Builds the Debian package with Debian's own tools from a copy of the tree,
# since dpkg-buildpackage writes the package into the folder above the
# source: the copy is OUT/ahn-VERSION, so the .deb, .buildinfo and .changes
# land in OUT, inside the project's build folder.
#   build-deb.sh SOURCE_DIR OUT_DIR
set -eu
src=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

version=$(sed -n 's/^project(ahn VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || { echo "build-deb: no version in CMakeLists.txt's project()" >&2; exit 1; }
tree=$out/ahn-$version
rm -rf "$out"/ahn-* "$out"/ahn_*
mkdir -p "$tree"

# The files git knows, as they are in the working tree (uncommitted edits
# and new files too, but nothing it ignores, such as the build folders).
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
        tar --null -T - -cf -) | tar -xf - -C "$tree"
else
    (cd "$src" && tar --exclude=./build --exclude=./node_modules -cf - .) | tar -xf - -C "$tree"
fi

jobs=$(nproc 2>/dev/null || echo 2)
cd "$tree"
DEB_BUILD_OPTIONS="parallel=$jobs${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" \
    dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1 || {
    tail -n 60 "$out/build.log" >&2
    echo "build-deb: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
    exit 1
}
deb=$out/ahn_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
[ -f "$deb" ] || { echo "build-deb: no $deb" >&2; exit 1; }
echo "$deb"
