#!/bin/sh
# make install and make uninstall: the binary, the door wrapper, the manual
# page and the art file land under DESTDIR and PREFIX, nothing else does, and
# uninstall takes away exactly them; the wrapper tells the project's version.
#   install_test.sh SOURCE_DIR SCRATCH_DIR
set -eu
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
# ctest may run under make: the inner make must not join the outer one's jobs.
unset MAKEFLAGS MFLAGS MAKELEVEL || true

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Its own release build, so the tree's build/release is neither used nor touched.
mk() {
    make -s -C "$src" BUILD="$work/build" "$@" >"$work/make.log" 2>&1 || {
        cat "$work/make.log" >&2
        fail "make $*"
    }
}

# The one place the version is written.
version=$(sed -n 's/^project(ahn VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"

n=0
# PREFIX given ("-" for the default) and where the files must go.
for case in -:/usr/local /opt/ahn:/opt/ahn /usr:/usr; do
    n=$((n + 1))
    given=${case%%:*}
    prefix=${case#*:}
    dest=$work/dest$n
    if [ "$given" = - ]; then set -- DESTDIR="$dest"; else set -- DESTDIR="$dest" PREFIX="$given"; fi

    mk install "$@"
    got=$(cd "$dest" && find . -type f | sort)
    want=$(printf '%s\n' ".$prefix/bin/ahn" ".$prefix/bin/ahn-door" ".$prefix/share/man/man6/ahn.6" \
        ".$prefix/share/ahn/ahn-title.ans" | sort)
    [ "$got" = "$want" ] || fail "PREFIX=$given installed:
$got
instead of:
$want"
    [ -x "$dest$prefix/bin/ahn" ] || fail "$prefix/bin/ahn is not executable"
    [ -x "$dest$prefix/bin/ahn-door" ] || fail "$prefix/bin/ahn-door is not executable"
    cmp -s "$src/docs/ahn.6" "$dest$prefix/share/man/man6/ahn.6" || fail "the manual page differs from docs/ahn.6"
    cmp -s "$src/docs/ahn-title.ans" "$dest$prefix/share/ahn/ahn-title.ans" || fail "the art file differs"
    told=$("$dest$prefix/bin/ahn-door" --version) || fail "ahn-door --version exited with $?"
    [ "$told" = "ahn-door $version" ] || fail "ahn-door --version said '$told', not 'ahn-door $version'"
    # Without input every key is Escape, so the installed program runs
    # through to its end on its own.
    "$dest$prefix/bin/ahn" </dev/null >"$work/run.out" 2>&1 || fail "the installed ahn exited with $?"
    # The wrapper finds the drop file in the folder a board names, in any
    # case, and runs the ahn beside it: a local caller (comm type 0) is the
    # terminal as usual.  Without a drop file it fails, as ahn would.
    mkdir -p "$work/node$n"
    printf '0\r\n0\r\n' >"$work/node$n/DOOR32.SYS"
    PATH=/nonexistent "$dest$prefix/bin/ahn-door" "$work/node$n" </dev/null >"$work/run.out" 2>&1 ||
        fail "ahn-door on a folder exited with $?"
    status=0
    PATH=/nonexistent "$dest$prefix/bin/ahn-door" "$work/nowhere" </dev/null >"$work/run.out" 2>&1 || status=$?
    [ "$status" = 2 ] || fail "ahn-door without a drop file exited with $status, not 2"

    # Uninstall leaves whatever else is there.
    : >"$dest$prefix/bin/other"
    mk uninstall "$@"
    got=$(cd "$dest" && find . -type f | sort)
    [ "$got" = "./${prefix#/}/bin/other" ] || fail "PREFIX=$given: after uninstall: $got"
    [ ! -e "$dest$prefix/share/ahn" ] || fail "PREFIX=$given: uninstall left $prefix/share/ahn"
done
echo "make install and make uninstall: ok"
