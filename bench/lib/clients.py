"""The load clients and what they report, each as {rps, p50, p99, p999, max (microseconds),
errors, requests}: bench/lib/load.c (ours), ApacheBench (a second, independent client)
and wrk (only on request: Debian's wrk 4.1.0 opens two connections per reply that ends
with the close). Loopback only."""
import glob
import os
import re
import subprocess
import sys

import procs

# ApacheBench is one thread per process: the connections are spread over processes of
# AB_SHARE each, so that the client is not what limits the servers.
AB_SHARE = 5
# The client's cores (procs.split_cores); None: all of them, shared with the servers.
CPUS = None
_UNITS = {"us": 1.0, "ms": 1e3, "s": 1e6, "m": 6e7, "h": 3.6e9}


def threads_for(conns):
    return min(conns, len(CPUS) if CPUS else max(1, (os.cpu_count() or 2) // 2))


def build_load(where):
    binary = os.path.join(where, "load")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "load.c")
    subprocess.run(["cc", "-O2", "-pthread", "-o", binary, source], check=True)
    return binary


def parse_load(out):
    """The figures from bench/lib/load.c's one line, or None."""
    fields = dict(f.split("=", 1) for f in out.split() if "=" in f)
    try:
        return {"rps": float(fields["rps"]), "p50": float(fields["p50_us"]),
                "p99": float(fields["p99_us"]), "p999": float(fields["p999_us"]),
                "max": float(fields["max_us"]), "errors": int(fields["errors"]),
                "requests": int(fields["requests"])}
    except (KeyError, ValueError):
        return None


def run_load(load, port, request_file, conns, seconds):
    cmd = [load, "-p", str(port), "-r", request_file, "-c", str(conns),
           "-t", str(threads_for(conns)), "-d", str(seconds), "-T", "5"]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=seconds + 20,
                         preexec_fn=procs.pinned(CPUS))
    result = parse_load(out.stdout)
    if result is None:
        sys.exit(f"bench/run: the load client gave no result:\n{out.stdout}{out.stderr}")
    return result


def _percentile_curve(path):
    """ab -e: the time (ms) within which each whole percent of the requests was served."""
    points = []
    with open(path) as f:
        for line in f.read().splitlines()[1:]:
            pct, ms = line.split(",")
            points.append((float(pct), float(ms)))
    return points


def _share_below(points, ms):
    if ms <= points[0][1]:
        return points[0][0] if ms == points[0][1] else 0.0
    for (p0, m0), (p1, m1) in zip(points, points[1:]):
        if m0 <= ms <= m1:
            return p1 if m1 == m0 else p0 + (p1 - p0) * (ms - m0) / (m1 - m0)
    return 100.0


def _mixed_percentile(curves, pct):
    """The percentile of all processes' requests together: their distributions weighted by
    their request counts, each read between ab's whole percents."""
    total = sum(weight for weight, _ in curves)
    low = min(points[0][1] for _, points in curves)
    high = max(points[-1][1] for _, points in curves)
    for _ in range(60):
        middle = (low + high) / 2
        share = sum(w * _share_below(points, middle) for w, points in curves) / total
        low, high = (middle, high) if share < pct else (low, middle)
    return high


def run_ab(port, path, conns, seconds, where):
    """ApacheBench, HTTP/1.0 without keep-alive: one request per connection, each reply
    read to the close. p50 and p99 from ab's percentile tables; p99.9 from its
    per-request records, which are in whole milliseconds."""
    for old in glob.glob(os.path.join(where, "ab-*")):
        os.remove(old)
    shares = [AB_SHARE] * (conns // AB_SHARE) + ([conns % AB_SHARE] if conns % AB_SHARE else [])
    limit = max(1, round(seconds))  # ab takes whole seconds
    most = limit * 50000  # -t alone would stop each process at 50,000 requests
    runs = []
    for i, share in enumerate(shares):
        csv, records = (os.path.join(where, f"ab-{i}.{kind}") for kind in ("csv", "tsv"))
        cmd = ["ab", "-q", "-r", "-t", str(limit), "-n", str(most), "-c", str(share), "-s", "10",
               "-e", csv, "-g", records, f"http://127.0.0.1:{port}{path}"]
        runs.append((subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      text=True, preexec_fn=procs.pinned(CPUS)), csv, records))
    try:
        return _ab_figures(runs, limit)
    finally:  # on a time-out or the run's end too: no ab outlives its row
        for child, _, _ in runs:
            if child.poll() is None:
                child.kill()
                child.wait()


def _ab_figures(runs, seconds):
    rps, errors, requests, curves, totals, longest = 0.0, 0, 0, [], [], 0.0
    for child, csv, records in runs:
        out, _ = child.communicate(timeout=seconds + 40)
        done = re.search(r"^Complete requests:\s+(\d+)", out, re.M)
        taken = re.search(r"^Time taken for tests:\s+([\d.]+)", out, re.M)
        if not (done and taken):
            sys.exit(f"bench/run: ab gave no result:\n{out}")
        failed = re.search(r"^Failed requests:\s+(\d+)", out, re.M)
        bad = re.search(r"^Non-2xx responses:\s+(\d+)", out, re.M)
        count = int(done.group(1))
        rps += count / max(float(taken.group(1)), 1e-9)
        requests += count
        errors += sum(int(m.group(1)) for m in (failed, bad) if m)
        if count == 0 or not os.path.exists(csv):
            continue  # every connection of this process stalled past the time (no tables)
        points = _percentile_curve(csv)
        curves.append((count, points))
        longest = max(longest, points[-1][1])
        with open(records) as f:
            totals += [int(line.split("\t")[4]) for line in f.read().splitlines()[1:]]
    if not curves:
        return {"rps": rps, "p50": None, "p99": None, "p999": None, "max": None,
                "errors": errors, "requests": requests}
    totals.sort()
    p999 = totals[int((len(totals) - 1) * 0.999)] if totals else 0
    return {"rps": rps, "p50": _mixed_percentile(curves, 50) * 1e3,
            "p99": _mixed_percentile(curves, 99) * 1e3, "p999": p999 * 1e3,
            "max": longest * 1e3, "errors": errors, "requests": requests}


def _micros(text):
    m = re.fullmatch(r"([\d.]+)(us|ms|s|m|h)", text)
    return float(m.group(1)) * _UNITS[m.group(2)] if m else None


def parse_wrk(out):
    """The figures from `wrk --latency` output, or None. wrk prints no p99.9."""
    rps = re.search(r"^Requests/sec:\s+([\d.]+)", out, re.M)
    p50 = re.search(r"^\s+50%\s+(\S+)", out, re.M)
    p99 = re.search(r"^\s+99%\s+(\S+)", out, re.M)
    longest = re.search(r"^\s+Latency\s+\S+\s+\S+\s+(\S+)", out, re.M)
    if not (rps and p50 and p99):
        return None
    done = re.search(r"^\s+(\d+) requests in", out, re.M)
    errors = 0
    sock = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    if sock:
        errors += sum(int(g) for g in sock.groups())
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if bad:
        errors += int(bad.group(1))
    return {"rps": float(rps.group(1)), "p50": _micros(p50.group(1)),
            "p99": _micros(p99.group(1)), "p999": None,
            "max": _micros(longest.group(1)) if longest else None, "errors": errors,
            "requests": int(done.group(1)) if done else 0}


def run_wrk(port, path, conns, seconds, script):
    cmd = ["wrk", "-t", str(threads_for(conns)), "-c", str(conns),
           "-d", f"{max(1, round(seconds))}s", "--timeout", "5s", "--latency",
           "-H", "Connection: close"]
    if script:
        cmd += ["-s", script]
    cmd.append(f"http://127.0.0.1:{port}{path}")
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=seconds + 20,
                         preexec_fn=procs.pinned(CPUS))
    result = parse_wrk(out.stdout)
    if result is None:
        sys.exit(f"bench/run: wrk gave no result:\n{out.stdout}{out.stderr}")
    return result
