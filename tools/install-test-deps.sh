#!/bin/sh
# Installs the Debian packages the tests need, only those that are missing.
set -eu

# clang and libclang-rt-dev (libFuzzer) build the key decoder's fuzz target.
packages="cmake g++ make pkg-config libgtest-dev libvterm-dev clang libclang-rt-dev"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "The tests need these Debian packages:$missing" >&2
    echo "Install them as root:  sudo apt-get install$missing" >&2
    exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q $missing
