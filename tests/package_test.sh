#!/bin/sh
# The Debian package, built once by make deb into a build folder of its own:
# lintian finds no error or warning (and every informational tag left is
# explained in debian/), it holds exactly the files below, the version is
# CMake's everywhere, the units pass systemd-analyze verify in a scratch root
# and rate 2.0 or lower in systemd-analyze security, the service's own
# command and environment serve a whole session to the real telnet client
# (traced: every system call it makes passes the unit's filter), and the
# package installs and purges cleanly in a throwaway root.
#   package_test.sh SOURCE_DIR SCRATCH_DIR
set -eu
src=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
# ctest may run under make: the inner make must not join the outer one's jobs.
unset MAKEFLAGS MFLAGS MAKELEVEL || true

for tool in dpkg-buildpackage dh lintian systemd-analyze systemd-socket-activate strace python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool" >&2; exit 77; }
done
started=$(date +%s)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(ahn VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)

make -s -C "$src" BUILD="$work/build" deb >"$work/make.log" 2>&1 || {
    cat "$work/make.log" >&2
    fail "make deb"
}
out=$work/build/deb
deb=$out/ahn_${version}_$arch.deb
[ -f "$deb" ] || fail "make deb made no $deb"
echo "built $(basename "$deb") in $(($(date +%s) - started)) s"

# lintian: the package, its debug symbols and the build record.
lintian --display-info --fail-on error,warning "$out/ahn_${version}_$arch.changes" >"$work/lintian.log" 2>"$work/lintian.err" || {
    cat "$work/lintian.log" "$work/lintian.err" >&2
    fail "lintian found errors or warnings"
}
! grep -E '^[EW]: ' "$work/lintian.log" || fail "lintian: errors or warnings"
for tag in $(sed -n 's/^I: [^ ]*: \([^ ]*\).*/\1/p' "$work/lintian.log" | sort -u); do
    grep -rqw -- "$tag" "$src/debian" || fail "lintian's $tag is not explained in debian/"
done
for overrides in "$src"/debian/*lintian-overrides; do
    [ -e "$overrides" ] || continue
    awk '!/^#/ && NF && prev !~ /^#/ { bad = 1; print FILENAME ": " $0 } { prev = $0 } END { exit bad }' \
        "$overrides" >&2 || fail "a lintian override without a comment that explains it"
done
if [ -s "$work/lintian.log" ]; then
    echo "lintian: informational tags only:"
    cat "$work/lintian.log"
else
    echo "lintian: no tags"
fi

# The files, their modes and owners, and the one link.
dpkg-deb -c "$deb" | awk '{ $3 = $4 = $5 = ""; print }' | tr -s ' ' >"$work/files"
cat >"$work/files.want" <<'EOF'
drwxr-xr-x root/root ./
drwxr-xr-x root/root ./lib/
drwxr-xr-x root/root ./lib/systemd/
drwxr-xr-x root/root ./lib/systemd/system/
-rw-r--r-- root/root ./lib/systemd/system/ahn.socket
-rw-r--r-- root/root ./lib/systemd/system/ahn@.service
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/ahn
-rwxr-xr-x root/root ./usr/bin/ahn-door
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/ahn/
-rw-r--r-- root/root ./usr/share/ahn/ahn-title.ans
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/ahn/
-rw-r--r-- root/root ./usr/share/doc/ahn/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/ahn/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/ahn/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/ahn/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man6/
-rw-r--r-- root/root ./usr/share/man/man6/ahn.6.gz
lrwxrwxrwx root/root ./usr/share/man/man6/ahn-door.6.gz -> ahn.6.gz
EOF
sed 's/ $//' "$work/files" | sort >"$work/files.got"
sort "$work/files.want" | diff -u - "$work/files.got" >&2 || fail "dpkg-deb -c: not the expected files (- wanted, + got)"

root=$work/unpacked
dpkg-deb -x "$deb" "$root"
cmp -s "$src/docs/ahn-title.ans" "$root/usr/share/ahn/ahn-title.ans" || fail "the art file differs"
zcat "$root/usr/share/doc/ahn/changelog.gz" | cmp -s "$src/CHANGELOG.md" - || fail "the upstream changelog is not CHANGELOG.md"

# One version: CMake's, in the package, both changelogs and the wrapper.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
debian=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
[ "$debian" = "$version" ] || fail "debian/changelog's version $debian is not $version"
upstream=$(sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' "$src/CHANGELOG.md" | head -n 1)
[ "$upstream" = "$version" ] || fail "CHANGELOG.md's newest entry $upstream is not $version"
told=$("$root/usr/bin/ahn-door" --version) || fail "ahn-door --version exited with $?"
[ "$told" = "ahn-door $version" ] || fail "ahn-door --version said '$told'"

# systemd-analyze verify in the unpacked package, with systemd's own targets
# and slices beside it and its manual pages on MANPATH (the units' Documentation=).
units=$root/lib/systemd/system
service=$units/ahn@.service
cp /usr/lib/systemd/system/*.target /usr/lib/systemd/system/*.slice "$units"/
analyze() {
    MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" "$@" >"$work/verify.log" 2>&1
}
analyze ahn.socket ahn@.service || { cat "$work/verify.log" >&2; fail "systemd-analyze verify"; }
# It does look inside the root: a command the package lacks fails.
sed 's|^ExecStart=.*|ExecStart=/usr/bin/ahn-nowhere|' "$service" >"$units/ahn-broken@.service"
! analyze ahn-broken@.service || fail "systemd-analyze verify passed a command the package lacks"
rm "$units/ahn-broken@.service"

# One service for each caller, on the door's port, a limit on how many.
socket=$units/ahn.socket
for setting in ListenStream=2323 Accept=yes; do
    grep -qx "$setting" "$socket" || fail "ahn.socket lacks $setting"
done
grep -Eqx 'MaxConnections=[1-9][0-9]*' "$socket" || fail "ahn.socket has no MaxConnections="

# systemd-analyze security: 2.0 at most, and each exposure left is
# explained in a comment of the unit.
systemd-analyze security --offline=true --root="$root" ahn@.service >"$work/security.log" 2>&1 ||
    { cat "$work/security.log" >&2; fail "systemd-analyze security"; }
exposure=$(sed -n 's/.*Overall exposure level for ahn@[^:]*: \([0-9.]*\).*/\1/p' "$work/security.log")
[ -n "$exposure" ] || { cat "$work/security.log" >&2; fail "no exposure level"; }
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || { cat "$work/security.log" >&2; fail "exposure $exposure, above 2.0"; }
for setting in $(sed -n 's/^✗ \([A-Za-z]*\)=.*/\1/p' "$work/security.log"); do
    grep -q "^#.*$setting=" "$service" || fail "the exposure $setting= is not explained in ahn@.service"
done
echo "systemd-analyze security: exposure $exposure"
grep '^✗' "$work/security.log" || true

# The service's command and environment, as the socket unit would start
# them on a connection (standard input and output on the socket), under
# systemd-socket-activate for the real telnet client; traced, so that its
# system calls can be held against the unit's filter.
key() { sed -n "s/^$1=//p" "$service"; }
[ "$(key StandardInput)" = socket ] && [ "$(key StandardOutput)" = socket ] ||
    fail "the service does not take the caller's socket as standard input and output"
command=$(key ExecStart)
case $command in
    /*' '* | '' | [!/]*) fail "ExecStart is not one absolute path: $command" ;;
esac
environment=$(key Environment)
case $environment in *[\"\'\\]*) fail "Environment= with quoting: $environment" ;; esac
cat >"$work/traced-ahn" <<EOF
#!/bin/sh
exec strace -f -qq -o "$work/trace.\$\$" "$root$command"
EOF
chmod +x "$work/traced-ahn"
# shellcheck disable=SC2086 # the environment's words are its VAR=VALUE pairs
sh "$src/tests/telnet_client_test.sh" "$work/traced-ahn" "$work/telnet" $environment ||
    fail "the service's command and environment did not serve a telnet caller"

ls "$work"/trace.* >/dev/null 2>&1 || fail "no trace of the program"
python3 - "$service" "$work"/trace.* <<'EOF' || fail "the program makes system calls its unit refuses"
import re, subprocess, sys

# The groups as this systemd knows them, members nested.
groups, name = {}, None
for line in subprocess.run(["systemd-analyze", "syscall-filter"], capture_output=True, text=True, check=True).stdout.splitlines():
    word = line.strip()
    if not word or word.startswith("#"):
        continue
    if line[0] != " ":
        name = word
        groups[name] = []
    else:
        groups[name].append(word)

def calls(words):
    out = set()
    for w in words:
        out |= calls(groups[w]) if w.startswith("@") else {w}
    return out

allowed, denied = None, set()
for line in open(sys.argv[1]):
    m = re.match(r"SystemCallFilter=(~?)(.*)", line.strip())
    if not m:
        continue
    if m.group(1):
        denied |= calls(m.group(2).split())
    else:
        allowed = calls(m.group(2).split()) | (allowed or set())
if allowed is None:
    sys.exit("the service has no allow-list of system calls")
families = [l.strip() for l in open(sys.argv[1]) if l.startswith("RestrictAddressFamilies=")]

used = set()
for trace in sys.argv[2:]:
    for line in open(trace):
        m = re.match(r"\d+ +([a-z0-9_]+)\(", line)
        if m:
            used.add(m.group(1))
used.discard("execve")  # the filter applies from the program's own start
refused = sorted(used - (allowed - denied))
if refused:
    sys.exit("refused by SystemCallFilter=: " + " ".join(refused))
if families == ["RestrictAddressFamilies=none"] and used & {"socket", "socketpair"}:
    sys.exit("the program makes a socket, which RestrictAddressFamilies=none refuses")
print(f"system calls: {len(used)} different ones, all within the unit's filter")
EOF

# Installed and purged in a throwaway root with its own dpkg database: the
# maintainer scripts run from the host on that root (the libraries the
# package depends on are not there, hence --force-depends), no unit comes
# out enabled, and the purge takes everything away again.
target=$work/root
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
: >"$target/var/lib/dpkg/status"
in_root() {
    dpkg --root="$target" --log=/dev/null --force-script-chrootless --force-depends "$@" >"$work/dpkg.log" 2>&1 || {
        cat "$work/dpkg.log" >&2
        fail "dpkg $*"
    }
}
in_root --install "$deb"
[ "$(dpkg-query --root="$target" -W -f='${Status}' ahn)" = "install ok installed" ] || fail "not installed"
for f in usr/bin/ahn usr/bin/ahn-door lib/systemd/system/ahn.socket lib/systemd/system/ahn@.service; do
    [ -e "$target/$f" ] || fail "installed without /$f"
done
! find "$target/etc" -name 'ahn*' 2>/dev/null | grep . || fail "a unit came out enabled"
in_root --remove ahn
in_root --purge ahn
left=$(cd "$target" && find . -path ./var/lib/dpkg -prune -o ! -path ./var/lib/systemd ! -path ./var/lib ! -path ./var ! -path . -print)
[ -z "$left" ] || fail "the purge left: $left"
[ -z "$(ls -A "$target/var/lib/systemd" 2>/dev/null)" ] || fail "the purge left: $(ls -A "$target/var/lib/systemd")"

echo "the Debian package: ok ($(($(date +%s) - started)) s)"
