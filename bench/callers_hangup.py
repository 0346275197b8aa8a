#!/usr/bin/env python3
"""Callers who hang up, timed: a socket door (DOOR32.SYS, comm type 2) on
one end of a socketpair, a caller on the other who goes through the
sequence and hangs up at a random moment (during the negotiation, on the
title page, in the viewer or in the credit).  Reports how long the program
takes to end after each hang-up.  Floods, resets and callers who stop
reading are caller_limits.py's.

    callers_hangup.py AHN [--trials N] [--json FILE]
"""
import argparse, json, os, random, socket, statistics, subprocess, sys, tempfile, time

ANSWER = (b"\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"
          b"\xff\xfb\x18\xff\xfd\x00\xff\xfb\x00")
TYPE_IS = b"\xff\xfa\x18\x00XTERM-256COLOR\xff\xf0"
HANDLE = 9


def start(ahn, drop):
    a, b = socket.socketpair()
    os.dup2(b.fileno(), HANDLE)
    b.close()
    env = {k: v for k, v in os.environ.items() if not k.startswith("AHN_")}
    env["AHN_DOOR32"] = drop
    p = subprocess.Popen([ahn], pass_fds=[HANDLE], env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(HANDLE)
    return a, p


def drain(sock, seconds):
    """Reads what comes for `seconds`, answering the negotiation once."""
    end = time.monotonic() + seconds
    sock.settimeout(0.01)
    while time.monotonic() < end:
        try:
            if not sock.recv(65536):
                return
        except socket.timeout:
            pass


def hang_up_trial(ahn, drop, at):
    sock, p = start(ahn, drop)
    script = [(0.05, ANSWER + TYPE_IS), (0.6, b" "), (0.9, b"2" * 14), (1.2, b"8" * 14), (1.5, b"\x1b")]
    t0 = time.monotonic()
    for when, keys in script:
        if when >= at:
            break
        drain(sock, max(0, t0 + when - time.monotonic()))
        sock.sendall(keys)
    drain(sock, max(0, t0 + at - time.monotonic()))
    gone = time.monotonic()
    sock.close()
    p.wait(timeout=30)
    return time.monotonic() - gone, p.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ahn")
    ap.add_argument("--trials", type=int, default=40)
    ap.add_argument("--json")
    args = ap.parse_args()
    random.seed(1)
    with tempfile.TemporaryDirectory() as d:
        drop = os.path.join(d, "door32.sys")
        with open(drop, "w") as f:
            f.write("2\r\n%d\r\n38400\r\nBench\r\n1\r\nA Caller\r\nCaller\r\n20\r\n45\r\n1\r\n1\r\n" % HANDLE)
        ends = []
        for _ in range(args.trials):
            ends.append(hang_up_trial(args.ahn, drop, random.uniform(0, 3.2)))
    waits = [w for w, _ in ends]
    bad = [rc for _, rc in ends if rc != 0]
    r = {"hangups": len(ends), "end_after_hangup_ms_median": round(1000 * statistics.median(waits), 1),
         "end_after_hangup_ms_max": round(1000 * max(waits), 1), "bad_exits": len(bad)}
    print(f"hang-ups: {len(ends)} callers left at random moments; the program ended "
          f"{r['end_after_hangup_ms_median']} ms after (median), {r['end_after_hangup_ms_max']} ms at most"
          + (f"; {len(bad)} bad exit statuses" if bad else ""))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(r, f, indent=1)
    sys.exit(0 if not bad and max(waits) < 1.0 else 1)


if __name__ == "__main__":
    main()
