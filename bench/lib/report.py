"""Reading the load client's, wrk's and callgrind's output, and the markdown tables of a run: the figures of
every server, the ratios of kestavord to each peer, memory, and the targets."""
import os
import platform
import re
import subprocess
import time

PEERS = ("nginx", "node", "floor")
_UNITS = {"us": 1.0, "ms": 1e3, "s": 1e6, "m": 6e7, "h": 3.6e9}


def _micros(text):
    m = re.fullmatch(r"([\d.]+)(us|ms|s|m|h)", text)
    return float(m.group(1)) * _UNITS[m.group(2)] if m else None


def parse_wrk(out):
    """{rps, p50, p99 (microseconds), errors} from `wrk --latency` output, or None."""
    rps = re.search(r"^Requests/sec:\s+([\d.]+)", out, re.M)
    p50 = re.search(r"^\s+50%\s+(\S+)", out, re.M)
    p99 = re.search(r"^\s+99%\s+(\S+)", out, re.M)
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
            "p99": _micros(p99.group(1)), "errors": errors,
            "requests": int(done.group(1)) if done else 0}


def parse_load(out):
    """The same from bench/lib/load.c's one line, or None."""
    fields = dict(f.split("=", 1) for f in out.split() if "=" in f)
    try:
        return {"rps": float(fields["rps"]), "p50": float(fields["p50_us"]),
                "p99": float(fields["p99_us"]), "errors": int(fields["errors"]),
                "requests": int(fields["requests"])}
    except (KeyError, ValueError):
        return None


def callgrind_total(path):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(("totals:", "summary:")):
                    return int(line.split()[1])
    except (OSError, IndexError, ValueError):
        pass
    return None


def _median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def row(label, conns, server, runs, peak_kib):
    """One server in one configuration: the median over its rounds, which a burst of
    other work on the machine during one round does not move."""
    return {"request": label, "conns": conns, "server": server,
            "rps": _median([r["rps"] for r in runs]), "p50": _median([r["p50"] for r in runs]),
            "p99": _median([r["p99"] for r in runs]),
            "overflows": sum(r.get("overflows", 0) for r in runs),
            "per_request": (sum(r.get("opens", 0) for r in runs) /
                            max(1, sum(r.get("requests", 0) for r in runs))),
            "errors": sum(r["errors"] for r in runs), "peak_kib": peak_kib}


def _ms(us):
    return f"{us / 1000:.3g}"


def _mib(kib):
    return f"{kib / 1024:.1f}"


def progress(rows):
    first = rows[0]
    return f"{first['request']:9} c={first['conns']:<3} " + "  ".join(
        f"{r['server']} {r['rps']:,.0f}/s p99 {_ms(r['p99'])} ms" for r in rows)


def _version(cmd):
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=10)
        return (out.stdout + out.stderr).strip().splitlines()[0]
    except (OSError, IndexError, subprocess.SubprocessError):
        return "?"


def _find(rows, request, conns, server):
    for r in rows:
        if (r["request"], r["conns"], r["server"]) == (request, conns, server):
            return r
    return None


def _ratio(a, b):
    return a / b if a is not None and b else None


def _fmt(x, digits=2):
    return "n/a" if x is None else f"{x:.{digits}f}"


def markdown(rows, idle, instructions, zeroed, args, sizes, elapsed, stopped):
    cores = os.cpu_count()
    threads = max(1, (cores or 2) // 2)
    tool = ("wrk -H \"Connection: close\" (Debian's wrk 4.1.0: kestavord's and the floor's "
            "figures are skewed, two connections per reply)" if args.wrk else
            "bench/lib/load.c, HTTP/1.1 with Connection: close, each reply read to the close; "
            "latency from connect() to the close")
    scope = "in the run's own network namespace" if args.isolated else "machine-wide"
    out = [f"### Kestavor benchmark, {time.strftime('%Y-%m-%d')}",
           "",
           f"{cores} cores (nproc), Linux {platform.release()}; {_version(['nginx', '-v'])}, "
           f"node {_version(['node', '--version'])}, {_version(['wrk', '--version'])}. "
           f"Load: {tool}; one request per connection, closed loop, threads min(conns, "
           f"{threads}); every server in turn, {args.rounds} round(s) of {args.seconds} s, "
           f"order rotated each round; figures are the medians over the rounds; "
           f"'overflows': the kernel's listen-queue overflow count (TcpExt ListenOverflows, "
           f"{scope}) during the server's rounds, summed; each is a handshake the kernel "
           f"dropped and the client retried, a stall of a second or more; 'conn/req': connections the servers accepted per "
           f"completed request ({scope}; 1.00 is what the load means to make). "
           f"GET /log page: " + ", ".join(f"{n} {s} bytes" for n, s in sizes.items()) + ".",
           "",
           "| request | conns | server | req/s | p50 ms | p99 ms | overflows | conn/req | peak RSS MiB | errors |",
           "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|"]
    for r in rows:
        out.append(f"| {r['request']} | {r['conns']} | {r['server']} | {r['rps']:,.0f} | "
                   f"{_ms(r['p50'])} | {_ms(r['p99'])} | {r['overflows']} | {r['per_request']:.2f} | "
                   f"{_mib(r['peak_kib'])} | "
                   f"{r['errors']} |")

    out += ["", "Ratios kestavord / peer (req/s: higher is better; latency: lower is better)",
            "",
            "| request | conns | req/s ÷nginx | ÷node | ÷floor | p50 ÷nginx | ÷node | ÷floor "
            "| p99 ÷nginx | ÷node | ÷floor |",
            "|---|---:|" + "---:|" * 9]
    keys = sorted({(r["request"], r["conns"]) for r in rows},
                  key=lambda k: ([x["request"] for x in rows].index(k[0]), k[1]))
    for request, conns in keys:
        k = _find(rows, request, conns, "kestavord")
        cells = []
        for field in ("rps", "p50", "p99"):
            for peer in PEERS:
                p = _find(rows, request, conns, peer)
                cells.append(_fmt(_ratio(k[field], p[field] if p else None)))
        out.append(f"| {request} | {conns} | " + " | ".join(cells) + " |")

    out += ["", f"Memory (RSS MiB): at rest, with 50 idle connections open "
            "(sending nothing; for kestavord they hold every session slot), and the peak "
            "(VmHWM; nginx: master + workers) under any load at 50 connections", "",
            "| server | at rest | 50 idle connections | peak at c=50 |", "|---|---:|---:|---:|"]
    for name, (before, during) in idle.items():
        peaks = [r["peak_kib"] for r in rows if r["server"] == name and r["conns"] == 50]
        out.append(f"| {name} | {_mib(before)} | {_mib(during)} | "
                   f"{_mib(max(peaks)) if peaks else 'n/a'} |")

    cg = "n/a" if instructions is None else f"{instructions:,.0f}"
    scope = "after a warm-up, start-up not counted" if zeroed else \
        "start-up included: callgrind_control could not zero the counters"
    out += ["", f"Instructions per GET /log for kestavord (callgrind, user space only, "
            f"{args.requests} sequential requests, {scope}): **{cg}**", ""]

    log50 = {s: _find(rows, "GET /log", 50, s) for s in ("kestavord",) + PEERS}
    log1 = {s: _find(rows, "GET /log", 1, s) for s in ("kestavord", "floor")}
    k50, k1 = log50["kestavord"], log1["kestavord"]
    peak = max((r["peak_kib"] for r in rows if r["server"] == "kestavord" and r["conns"] == 50),
               default=None)
    targets = [
        ("GET /log c=50 req/s ÷ nginx", _ratio(k50 and k50["rps"], log50["nginx"] and
                                                log50["nginx"]["rps"]), ">=", 1.0),
        ("GET /log c=50 p99 ÷ nginx", _ratio(k50 and k50["p99"], log50["nginx"] and
                                              log50["nginx"]["p99"]), "<=", 1.5),
        ("GET /log c=50 req/s ÷ node", _ratio(k50 and k50["rps"], log50["node"] and
                                               log50["node"]["rps"]), ">=", 3.0),
        ("GET /log c=1 p50 ÷ floor", _ratio(k1 and k1["p50"], log1["floor"] and
                                             log1["floor"]["p50"]), "<=", 1.2),
        ("peak RSS at c=50, MiB", peak and peak / 1024, "<", 32.0),
    ]
    out += ["| target | measured | goal | met |", "|---|---:|---:|---|"]
    for name, value, op, goal in targets:
        met = "n/a" if value is None else ("yes" if {">=": value >= goal, "<=": value <= goal,
                                                     "<": value < goal}[op] else "**no**")
        out.append(f"| {name} | {_fmt(value)} | {op} {goal:g} | {met} |")
    out += ["", f"kestavord stopped cleanly on SIGTERM: {'yes' if stopped else '**no**'}; "
            f"whole run {elapsed:.0f} s.", ""]
    return "\n".join(out)
