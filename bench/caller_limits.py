#!/usr/bin/env python3
"""What one hostile caller costs a door (DOOR32.SYS, comm type 2), on a TCP
connection over 127.0.0.1 or a socketpair, every figure from wait4:

- floods: keys or window-size reports as fast as the caller can send them,
  one to a packet or in large writes, for FLOOD_S seconds on the
  information page: the program's CPU as a share of a core (over a caller
  who sends nothing for as long), and the bytes it sent the caller beyond
  that caller's, against the bytes the flooder got off;
- resets: callers whose connection is reset at a random moment, timed from
  the reset to the program's end;
- callers who never read: they negotiate, then read nothing and press a
  key every 50 ms; the time from their last read to the program's end,
  and its peak memory (through /usr/bin/time, whose wait4 sees the program
  alone).  They run at once, in threads.  Each caller answers the door's
  timing marks (IAC DO TIMING-MARK) with WILL while it reads, as a telnet
  client does; one more kind answers none, to show that such a client is
  judged by its socket alone (on TCP with the default buffer it is not
  dropped; the session limit ends it).

    caller_limits.py AHN [--runs N] [--flood-s S] [--resets N] [--no-stall] [--stall-only] [--json FILE]
"""
import argparse, json, os, random, socket, statistics, struct, subprocess, sys, tempfile, threading, time

ANSWER = (b"\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"
          b"\xff\xfb\x18\xff\xfd\x00\xff\xfb\x00")
TYPE_IS = b"\xff\xfa\x18\x00XTERM-256COLOR\xff\xf0"
IAC, DO, TIMING_MARK = 255, 253, 6
WILL_TIMING_MARK = b"\xff\xfb\x06"
HANDLE = 9
CPU_TARGET = 0.10   # a share of one core
BYTES_TARGET = 2.0  # bytes out beyond the quiet caller's, per byte in
STALL_TARGET_S = 35.0


def report(cols, rows):
    body = b"".join(bytes([v]) * (2 if v == 255 else 1) for v in (cols >> 8, cols & 255, rows >> 8, rows & 255))
    return b"\xff\xfa\x1f" + body + b"\xff\xf0"


def tcp_pair(rcvbuf=None):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.socket()
    if rcvbuf:
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    caller.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    caller.connect(listener.getsockname())
    door, _ = listener.accept()
    listener.close()
    return caller, door


# One descriptor HANDLE to pass at a time.  Between spawns it holds
# /dev/null, so that no socket of another thread is given its number.
SPAWN = threading.Lock()
RESERVED = os.open(os.devnull, os.O_RDONLY)
os.dup2(RESERVED, HANDLE)


class Caller:
    """The program on one end, a reader thread counting what it sends on the other."""

    def __init__(self, ahn, drop, tcp=True, rcvbuf=None, read=True, memory_file=None, answers_marks=True):
        if tcp:
            self.sock, door = tcp_pair(rcvbuf)
        else:
            self.sock, door = socket.socketpair()
            if rcvbuf:
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        env = {k: v for k, v in os.environ.items() if not k.startswith("AHN_")}
        env["AHN_DOOR32"] = drop
        with SPAWN:
            os.dup2(door.fileno(), HANDLE)
            door.close()
            # The peak memory comes from /usr/bin/time, whose own wait4 sees
            # the program alone: ours would count the fork of this Python.
            argv = ["/usr/bin/time", "-f", "%M", "-o", memory_file, ahn] if memory_file else [ahn]
            self.proc = subprocess.Popen(argv, pass_fds=[HANDLE], env=env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.dup2(RESERVED, HANDLE)
        self.received = 0
        self.last_read = time.monotonic()
        self.reading = read
        self.answers_marks = answers_marks
        self.marks = 0
        self.iac = 0  # 0: data, 1: after IAC, 2: after IAC DO
        self.stop = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        self.sock.settimeout(0.05)
        while not self.stop.is_set():
            if not self.reading:
                time.sleep(0.01)
                continue
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not chunk:
                return
            self.received += len(chunk)
            self.last_read = time.monotonic()
            if self.answers_marks:
                self._answer_marks(chunk)

    def _answer_marks(self, chunk):
        """Answers each IAC DO TIMING-MARK read, as a telnet client does once it has read up to it."""
        if self.iac == 0 and IAC not in chunk:
            return
        for b in chunk:
            if self.iac == 0:
                self.iac = 1 if b == IAC else 0
            elif self.iac == 1:
                self.iac = 2 if b == DO else 0  # IAC IAC is a data byte; other commands do not matter here
            else:
                self.iac = 0
                if b == TIMING_MARK:
                    self.marks += 1
                    try:
                        self.sock.sendall(WILL_TIMING_MARK)
                    except OSError:
                        pass

    def open_viewer(self):
        time.sleep(0.1)
        self.sock.sendall(ANSWER + TYPE_IS)
        time.sleep(0.6)
        self.sock.sendall(b" ")
        time.sleep(0.5)

    def reset(self):
        """Resets the connection; the seconds until the program ended, and its rusage."""
        # The reader first: a socket closed while another thread is in
        # recv() on it is released, and the reset sent, only when that
        # recv() returns.
        self.stop.set()
        self.reader.join()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        t0 = time.monotonic()
        self.sock.close()
        _, status, usage = os.wait4(self.proc.pid, 0)
        took = time.monotonic() - t0
        self.proc.returncode = status
        return took, usage


def flood(ahn, drop, units, seconds):
    """Sends the units in turn as fast as the socket takes them for `seconds`; CPU s, bytes in, bytes out."""
    c = Caller(ahn, drop)
    c.open_viewer()
    # Each send is made non-blocking on its own: the socket's own mode is
    # shared with the reader thread, whose reads must go on blocking.
    sent = 0
    i = 0
    end = time.monotonic() + seconds
    while units and time.monotonic() < end:
        try:
            unit = units[i % len(units)]
            n = c.sock.send(unit, socket.MSG_DONTWAIT)
            sent += n
            if n == len(unit):
                i += 1
        except (BlockingIOError, socket.timeout):
            time.sleep(0.0005)
        except OSError:
            break
    if not units:
        time.sleep(seconds)
    time.sleep(0.2)  # the last output read
    _, usage = c.reset()
    return usage.ru_utime + usage.ru_stime, sent, c.received


def reset_trial(ahn, drop):
    c = Caller(ahn, drop)
    at = random.uniform(0, 3.0)
    script = [(0.1, ANSWER + TYPE_IS), (0.7, b" "), (1.0, b"2" * 14), (1.4, b"8" * 14), (1.8, b"\x1b")]
    t0 = time.monotonic()
    for when, keys in script:
        if when >= at:
            break
        time.sleep(max(0, t0 + when - time.monotonic()))
        c.sock.sendall(keys)
    time.sleep(max(0, t0 + at - time.monotonic()))
    took, _ = c.reset()
    return took, c.proc.returncode


def stall_trial(ahn, drop, tcp, rcvbuf, marks, memory, out):
    c = Caller(ahn, drop, tcp=tcp, rcvbuf=rcvbuf, memory_file=memory, answers_marks=marks)
    c.open_viewer()
    c.reading = False
    time.sleep(0.1)
    stopped = c.last_read
    c.sock.setblocking(False)
    sent = 0
    pid = 0
    while pid == 0 and time.monotonic() - stopped < 150:
        try:
            c.sock.send(b"2" if (sent // 14) % 2 == 0 else b"8")
            sent += 1
        except (BlockingIOError, BrokenPipeError, ConnectionResetError):
            pass
        time.sleep(0.05)
        pid, status, usage = os.wait4(c.proc.pid, os.WNOHANG)
    ended = time.monotonic()
    dropped = pid != 0
    if not dropped:  # the caller hangs up, which ends it
        c.stop.set()
        c.reader.join()
        c.sock.close()
        _, status, usage = os.wait4(c.proc.pid, 0)
    c.stop.set()
    with open(memory) as f:
        words = f.read().split()
    os.unlink(memory)
    peak_kb = int(words[-1]) if words and words[-1].isdigit() else None
    out.append({"tcp": tcp, "rcvbuf": rcvbuf, "marks": marks, "marks_answered": c.marks,
                "after_last_read_s": ended - stopped, "dropped": dropped, "status": status, "maxrss_kb": peak_kb})
    c.sock.close()


def spread(values, digits=1):
    return {"min": round(min(values), digits), "median": round(statistics.median(values), digits),
            "max": round(max(values), digits)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ahn")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--flood-s", type=float, default=5.0)
    ap.add_argument("--resets", type=int, default=20)
    ap.add_argument("--no-stall", action="store_true")
    ap.add_argument("--stall-only", action="store_true", help="only the callers who never read")
    ap.add_argument("--json")
    args = ap.parse_args()
    random.seed(1)
    # Keys that move the page each time (down to its foot, then up to its
    # top), and sizes that both hold the screen, so that each change is a
    # redraw.
    keys = [b"2"] * 14 + [b"8"] * 14
    sizes = [report(100, 30), report(80, 25)]
    cases = [
        ("keys, one to a packet", keys),
        ("keys, in 64 KB writes", [b"".join(keys) * (65536 // 28)]),
        ("window reports, one to a packet", sizes),
        ("window reports, in 64 KB writes", [b"".join(sizes) * 3640]),
    ]
    result = {"flood_s": args.flood_s, "floods": [], "targets": {}}
    ok = True
    with tempfile.TemporaryDirectory() as d:
        drop = os.path.join(d, "door32.sys")
        with open(drop, "w") as f:
            f.write("2\r\n%d\r\n38400\r\nBench\r\n1\r\nA Caller\r\nCaller\r\n20\r\n45\r\n1\r\n1\r\n" % HANDLE)
        if not args.stall_only:
            quiet = [flood(args.ahn, drop, [], args.flood_s) for _ in range(args.runs)]
            quiet_cpu = statistics.median(q[0] for q in quiet)
            quiet_out = max(q[2] for q in quiet)
            result["quiet_caller"] = {"cpu_ms": spread([1000 * q[0] for q in quiet]), "bytes_out": quiet_out}
            print(f"caller limits: a caller who sends nothing for {args.flood_s:g} s on the information page: "
                  f"CPU {result['quiet_caller']['cpu_ms']['median']} ms (median), {quiet_out} bytes out")
            for name, units in cases:
                runs = [flood(args.ahn, drop, units, args.flood_s) for _ in range(args.runs)]
                share = [max(0.0, cpu - quiet_cpu) / args.flood_s for cpu, _, _ in runs]
                ratio = [max(0, out - quiet_out) / sent for _, sent, out in runs]
                row = {"name": name, "core_share_pct": spread([100 * s for s in share]),
                       "bytes_in": spread([s for _, s, _ in runs], 0), "bytes_out": spread([o for _, _, o in runs], 0),
                       "extra_out_per_byte_in": spread(ratio, 4)}
                met = max(share) <= CPU_TARGET and max(ratio) <= BYTES_TARGET
                ok = ok and met
                row["met"] = met
                result["floods"].append(row)
                print(f"  {name}: CPU {row['core_share_pct']['min']} / {row['core_share_pct']['median']} / "
                      f"{row['core_share_pct']['max']} % of a core (min / median / max); "
                      f"in {row['bytes_in']['median']:.0f} B, out {row['bytes_out']['median']:.0f} B, "
                      f"{row['extra_out_per_byte_in']['max']} B out beyond the quiet caller's per B in (max); "
                      + ("met" if met else "MISSED") + f" (targets <= {100 * CPU_TARGET:g} %, <= {BYTES_TARGET:g} x)")

            ends = [reset_trial(args.ahn, drop) for _ in range(args.resets)]
            waits = [1000 * w for w, _ in ends]
            result["reset_end_ms"] = spread(waits, 2)
            bad = [rc for _, rc in ends if rc != 0]
            met = max(waits) <= 50 and not bad
            ok = ok and met
            print(f"  resets: {len(ends)} at random moments; the program ended {result['reset_end_ms']['min']} / "
                  f"{result['reset_end_ms']['median']} / {result['reset_end_ms']['max']} ms after (min / median / max)"
                  + (f"; {len(bad)} bad exit statuses" if bad else "") + "; " + ("met" if met else "MISSED")
                  + " (target <= 50 ms)")

        if not args.no_stall:
            trials, threads = [], []
            kinds = [("socketpair", False, None, True), ("TCP, 4 KB receive buffer", True, 4096, True),
                     ("TCP, the default receive buffer", True, None, True),
                     ("TCP, the default receive buffer, a client that answers no timing mark", True, None, False)]
            for i, (_, tcp, rcvbuf, marks) in enumerate(kinds * args.runs):
                memory = os.path.join(d, f"memory-{i}.kb")
                t = threading.Thread(target=stall_trial, args=(args.ahn, drop, tcp, rcvbuf, marks, memory, trials))
                t.start()
                threads.append(t)
                time.sleep(0.2)
            for t in threads:
                t.join()
            result["stalled"] = []
            for kind, tcp, rcvbuf, marks in kinds:
                mine = [t for t in trials if t["tcp"] == tcp and t["rcvbuf"] == rcvbuf and t["marks"] == marks]
                after = [t["after_last_read_s"] for t in mine]
                rss = [t["maxrss_kb"] for t in mine if t["maxrss_kb"] is not None]
                undropped = sum(1 for t in mine if not t["dropped"])
                met = bool(after) and not undropped and max(after) <= STALL_TARGET_S
                # A client that answers no mark shows its reading only
                # through its socket: reported, not held to the target.
                judged = marks
                ok = ok and (met or not judged)
                row = {"name": kind, "end_after_last_read_s": spread(after), "not_dropped": undropped,
                       "maxrss_kb": spread(rss, 0) if rss else None, "met": met, "judged": judged,
                       "marks_answered": spread([t["marks_answered"] for t in mine], 0)}
                result["stalled"].append(row)
                print(f"  a caller who never reads ({kind}): dropped {row['end_after_last_read_s']['min']} / "
                      f"{row['end_after_last_read_s']['median']} / {row['end_after_last_read_s']['max']} s after its "
                      f"last read" + (f" ({undropped} of {len(mine)} not dropped when the trial stopped)"
                                      if undropped else "")
                      + (f"; peak memory {row['maxrss_kb']['max']:.0f} KB (max)" if rss else "")
                      + (f"; {row['marks_answered']['median']:.0f} timing marks answered (median)" if marks else "")
                      + "; " + (("met" if met else "MISSED") + f" (target <= {STALL_TARGET_S:g} s)" if judged
                                else "not held to the target: only its socket shows its reading"))
    result["all_met"] = ok
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
