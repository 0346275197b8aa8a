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

cmake --build "$build" --target ahn ahn_caller ahn_rusage >/dev/null
ahn=$(cd "$build" && pwd)/ahn
rusage=$(cd "$build" && pwd)/bench/ahn_rusage
caller=$build/ahn_caller

activator=
cleanup() { [ -n "$activator" ] && kill "$activator" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# ahn_rusage appends one line per program, from wait4: peak resident KB,
# user and system CPU microseconds.
systemd-socket-activate --inetd -a -l "127.0.0.1:$port" -E AHN_TELNET=1 \
    "$rusage" "$work/usage" "$ahn" 2>"$work/server.log" &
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
cpu = [(int(u[1]) + int(u[2])) / 1000 for u in usage]
def med(v): return statistics.median(v) if v else 0
def spread(v, d): return [round(min(v, default=0), d), round(med(v), d), round(max(v, default=0), d)]
r = {
    "callers": callers, "completed": ok, "programs_measured": len(usage),
    "wall_s": round(end - start, 2),
    "caller_ms_min_median_max": spread(times, 0),
    "rss_kb_min_median_max": spread(rss, 0),
    "cpu_ms_min_median_max": spread(cpu, 2),
    "left_children": left_children, "left_programs": left,
}
def mmm(v, unit): return " / ".join(f"{x:g}" for x in v) + " " + unit
print(f"callers: {ok}/{callers} completed with the credit as the final screen, in {r['wall_s']} s")
print(f"  a caller's whole sequence (min / median / max): {mmm(r['caller_ms_min_median_max'], 'ms')}")
print(f"  per program, from wait4 ({len(usage)} measured; min / median / max): "
      f"peak memory {mmm(r['rss_kb_min_median_max'], 'KB')}; CPU {mmm(r['cpu_ms_min_median_max'], 'ms')}")
print(f"  left afterwards: {left_children} children of the server, {left} programs")
for f in sorted(set(fails)): print("  " + f)
json.dump(r, open(work + "/results.json", "w"), indent=1)
sys.exit(0 if ok == callers and left_children == 0 and left == 0 else 1)
PY

python3 "$(dirname "$0")/callers_hangup.py" "$ahn" --json "$work/hangups.json"
python3 "$(dirname "$0")/caller_limits.py" "$ahn" --json "$work/limits.json"
