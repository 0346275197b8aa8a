#!/bin/sh
# Installs the Debian packages named after the first argument (what needs
# them, for the message), only those that are missing.
set -eu

purpose="$1"
shift
missing=""
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "$purpose needs these Debian packages:$missing" >&2
    echo "Install them as root:  sudo apt-get install$missing" >&2
    exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q $missing
