#!/bin/sh
# Many callers at once: CALLERS (100) telnet callers on 127.0.0.1 through
# systemd-socket-activate --inetd -a, one program per caller, each caller
# through the whole sequence (title page, the viewer down and up, Escape,
# the credit).  Reports how many completed with the right final screen,
# each program's peak memory and CPU time, the callers' times, and that no
# program is left afterwards.  Then callers who hang up at random moments
# (callers_hangup.py), timed from the hang-up to the program's end; then
# what one hostile caller costs (caller_limits.py: floods of keys and of
# window reports, resets, callers who never read; a minute or two more).
#   bench/callers.sh BENCH_BUILD_DIR
set -eu
build=$1
callers=${CALLERS:-100}
work=$build/callers
rm -rf "$work"
mkdir -p "$work/out"

cmake --build "$build" --target ahn ahn_caller >/dev/null
ahn=$(cd "$build" && pwd)/ahn
caller=$build/ahn_caller

activator=
cleanup() { [ -n "$activator" ] && kill "$activator" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# /usr/bin/time appends one line per program: peak resident KB, user and
# system CPU seconds.
systemd-socket-activate --inetd -a -l "127.0.0.1:$port" -E AHN_TELNET=1 \
    /usr/bin/time -a -o "$work/usage" -f "%M %U %S" "$ahn" 2>"$work/server.log" &
activator=$!
i=0
until python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1).close()" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 100 ] || { echo "the server never listened" >&2; exit 1; }
    sleep 0.1
done
sleep 0.5
: >"$work/usage"   # the probe's program is not a caller

start=$(date +%s.%N)
n=0
pids=
while [ $n -lt "$callers" ]; do
    n=$((n + 1))
    "$caller" "$port" >"$work/out/$n" 2>&1 &
    pids="$pids $!"
done
for p in $pids; do wait "$p" || true; done
end=$(date +%s.%N)

# Every program ends with its caller; give the last ones a moment to be reaped.
i=0
while pgrep -P "$activator" >/dev/null; do
    i=$((i + 1))
    [ $i -le 50 ] || break
    sleep 0.1
done
left_children=$(pgrep -P "$activator" | wc -l)
kill "$activator"
wait "$activator" 2>/dev/null || true
activator=
left=0
for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$ahn" ] && left=$((left + 1))
done

ok=$(cat "$work/out/"* | grep -c '^ok ' || true)
python3 - "$work" "$callers" "$ok" "$start" "$end" "$left_children" "$left" <<'PY'
import glob, json, statistics, sys
work = sys.argv[1]
callers, ok = int(sys.argv[2]), int(sys.argv[3])
start, end = float(sys.argv[4]), float(sys.argv[5])
left_children, left = int(sys.argv[6]), int(sys.argv[7])
times = []
fails = []
for f in glob.glob(work + "/out/*"):
    line = open(f).read().strip()
    if line.startswith("ok "): times.append(int(line.split()[1]))
    else: fails.append(line)
usage = [l.split() for l in open(work + "/usage") if l.strip() and l.split()[0].isdigit()]
rss = [int(u[0]) for u in usage]
cpu = [1000 * (float(u[1]) + float(u[2])) for u in usage]
def med(v): return statistics.median(v) if v else 0
r = {
    "callers": callers, "completed": ok, "programs_measured": len(usage),
    "wall_s": round(end - start, 2),
    "caller_ms_median": med(times), "caller_ms_max": max(times, default=0),
    "rss_kb_median": med(rss), "rss_kb_max": max(rss, default=0),
    "cpu_ms_median": round(med(cpu), 1), "cpu_ms_max": round(max(cpu, default=0), 1),
    "left_children": left_children, "left_programs": left,
}
print(f"callers: {ok}/{callers} completed with the credit as the final screen, in {r['wall_s']} s")
print(f"  a caller's whole sequence: median {r['caller_ms_median']} ms, max {r['caller_ms_max']} ms")
print(f"  per program: peak memory median {r['rss_kb_median']} KB, max {r['rss_kb_max']} KB; "
      f"CPU median {r['cpu_ms_median']} ms, max {r['cpu_ms_max']} ms ({len(usage)} measured)")
print(f"  left afterwards: {left_children} children of the server, {left} programs")
for f in sorted(set(fails)): print("  " + f)
json.dump(r, open(work + "/results.json", "w"), indent=1)
sys.exit(0 if ok == callers and left_children == 0 and left == 0 else 1)
PY

python3 "$(dirname "$0")/callers_hangup.py" "$ahn" --json "$work/hangups.json"
python3 "$(dirname "$0")/caller_limits.py" "$ahn" --json "$work/limits.json"
