#!/bin/sh
# Installs the Debian packages make bench needs, only those that are missing:
# the build tools, Google Benchmark, libvterm (the terminal the output is
# read back through) and GoogleTest (the benchmark's own checks).
set -eu

packages="cmake g++ make pkg-config libbenchmark-dev libvterm-dev libgtest-dev"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "make bench needs these Debian packages:$missing" >&2
    echo "Install them as root:  sudo apt-get install$missing" >&2
    exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q $missing
