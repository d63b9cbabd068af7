"""The markdown tables of a run: every server's figures in every row, the ratios of
kestavord to each peer, how kestavord's cost per request grows, memory, instructions
per request, and the targets."""
import os
import platform
import subprocess
import time

PEERS = ("nginx", "node", "floor", "ceiling")
# The rows that are not the main grid: a second client, and pages of the longest lines.
AB = "GET /log, ab"
LONG = "GET /log, long lines"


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
    values = sorted(v for v in values if v is not None)
    if not values:
        return None
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def row(label, conns, server, runs, peak_kib):
    """One server in one configuration: the median over its rounds, which a burst of
    other work on the machine during one round does not move; the longest request, the
    overflows, the errors and the CPU time over all rounds."""
    requests = sum(r.get("requests", 0) for r in runs)
    return {"request": label, "conns": conns, "server": server,
            "rps": _median([r["rps"] for r in runs]), "p50": _median([r["p50"] for r in runs]),
            "p99": _median([r["p99"] for r in runs]),
            "p999": _median([r.get("p999") for r in runs]),
            "max": max((r["max"] for r in runs if r.get("max") is not None), default=None),
            "overflows": sum(r.get("overflows", 0) for r in runs),
            "per_request": sum(r.get("opens", 0) for r in runs) / max(1, requests),
            "cpu_us": sum(r.get("cpu", 0) for r in runs) * 1e6 / max(1, requests),
            "client_us": sum(r.get("client_cpu", 0) for r in runs) * 1e6 / max(1, requests),
            "errors": sum(r["errors"] for r in runs), "peak_kib": peak_kib}


def _ms(us):
    return "n/a" if us is None else f"{us / 1000:.3g}"


def _mib(kib):
    return f"{kib / 1024:.1f}"


def progress(rows):
    first = rows[0]
    return f"{first['request']:20} c={first['conns']:<4} " + "  ".join(
        f"{r['server']} {r['rps']:,.0f}/s max {_ms(r['max'])} ms" for r in rows)


def _version(cmd):
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=10)
        return (out.stdout + out.stderr).strip().splitlines()[0]
    except (OSError, IndexError, subprocess.SubprocessError):
        return "?"


def find(rows, request, conns, server):
    for r in rows:
        if (r["request"], r["conns"], r["server"]) == (request, conns, server):
            return r
    return None


def client_bound(rows, request, conns):
    """Whether a server of the row outran both bare servers (the floor and the ceiling,
    whichever is faster: at one connection the one thread without hand-over is): then
    the client or the machine, not the servers, set the row's req/s, and req/s ratios
    would measure them. The Session rows ran at another time, without the peers."""
    bare = [find(rows, request, conns, name) for name in ("floor", "ceiling")]
    bare = [r["rps"] for r in bare if r is not None]
    if not bare:
        return False
    return any(r["rps"] > max(bare) for r in rows
               if (r["request"], r["conns"]) == (request, conns)
               and "Session=" not in r["server"])


def _ratio(a, b):
    return a / b if a is not None and b else None


def _fmt(x, digits=2):
    return "n/a" if x is None else f"{x:.{digits}f}"


def _keys(rows):
    """(request, conns) in the order the rows were run."""
    keys = []
    for r in rows:
        if (r["request"], r["conns"]) not in keys:
            keys.append((r["request"], r["conns"]))
    return keys


def _header(args, sizes, load):
    cores = os.cpu_count()
    tool = ("wrk -H \"Connection: close\" (Debian's wrk 4.1.0: kestavord's and the floor's "
            "figures are skewed, two connections per reply)" if args.wrk else
            "bench/lib/load.c, HTTP/1.1 with Connection: close, each reply read to the close; "
            "latency from connect() to the close")
    scope = "in the run's own network namespace" if args.isolated else "machine-wide"
    return [f"### Kestavor benchmark, {time.strftime('%Y-%m-%d')}", "",
            f"{cores} cores (nproc), Linux {platform.release()}; {_version(['nginx', '-v'])}, "
            f"node {_version(['node', '--version'])}, {_version(['ab', '-V'])}. "
            f"Load average (1 min) {load[0]:.1f} at the start, {load[1]:.1f} at the end. "
            f"Load: {tool}; rows '{AB}': ApacheBench, processes of {5} connections each, "
            f"HTTP/1.0 (its p99.9 is in whole ms). One request per connection, closed loop, "
            f"client threads min(conns, {args.client_threads}); {args.pinning}; every server in turn, "
            f"{args.rounds} round(s) of {args.seconds} s, order rotated each round; "
            f"figures are the medians over the rounds, 'max' the longest request of all "
            f"rounds. 'overflows': handshakes the kernel dropped or put off because a listen "
            f"queue was full (TcpExt ListenOverflows, {scope}); a dropped one stalls its "
            f"client a second or more; 'conn/req': connections accepted per completed request ({scope}; 1.00 "
            f"is what the load means to make); 'CPU µs/req': the server's user and system "
            f"time per completed request (all its threads and processes), 'client µs/req' the "
            f"client's. GET /log page: "
            + ", ".join(f"{n} {s} bytes" for n, s in sizes.items()) + ".", ""]


def _rows_table(rows):
    out = ["| request | conns | server | CPU µs/req | client µs/req | req/s | p50 ms | p99 ms "
           "| p99.9 ms | max ms | overflows | conn/req | peak RSS MiB | errors |",
           "|---|---:|---|" + "---:|" * 11]
    for r in rows:
        out.append(f"| {r['request']} | {r['conns']} | {r['server']} | {r['cpu_us']:.1f} | "
                   f"{r['client_us']:.1f} | {r['rps']:,.0f} | "
                   f"{_ms(r['p50'])} | {_ms(r['p99'])} | {_ms(r['p999'])} | {_ms(r['max'])} | "
                   f"{r['overflows']} | {r['per_request']:.2f} | "
                   f"{_mib(r['peak_kib'])} | {r['errors']} |")
    return out


def _ratio_table(rows):
    """kestavord, and any build run beside it with --compare, against the peers of its
    rows (the Session rows ran at another time, without peers: not here)."""
    builds = []
    for r in rows:
        if r["server"].startswith("kestavord") and "Session=" not in r["server"] \
                and r["server"] not in builds:
            builds.append(r["server"])
    out = ["Ratios kestavord / peer (CPU per request and latency: lower is better; req/s: "
           "higher is better, and 'client-bound' where a server outran the ceiling)", "",
           "| request | conns | server | CPU ÷nginx | ÷node | ÷floor | ÷ceiling | req/s ÷nginx "
           "| ÷node | ÷floor | ÷ceiling | p50 ÷nginx | ÷floor | p99 ÷nginx | p99.9 ÷nginx "
           "| max ÷nginx |", "|---|---:|---|" + "---:|" * 13]
    cells = (("cpu_us", PEERS), ("rps", PEERS), ("p50", ("nginx", "floor")),
             ("p99", ("nginx",)), ("p999", ("nginx",)), ("max", ("nginx",)))
    for request, conns in _keys(rows):
        for build in builds:
            k = find(rows, request, conns, build)
            if k is None or find(rows, request, conns, "nginx") is None:
                continue
            line = []
            bound = client_bound(rows, request, conns)
            for field, peers in cells:
                for peer in peers:
                    p = find(rows, request, conns, peer)
                    line.append("client-bound" if field == "rps" and bound else
                                _fmt(_ratio(k[field], p[field] if p else None)))
            out.append(f"| {request} | {conns} | {build} | " + " | ".join(line) + " |")
    return out


def _growth_table(rows):
    """kestavord's CPU time per request and req/s in every configuration that grows."""
    conns = sorted({r["conns"] for r in rows if r["server"].startswith("kestavord")})
    configs = [("GET /log", "kestavord", "Session=50, 20 lines of about 40 bytes"),
               (LONG, "kestavord", "Session=50, 20 lines of 1023 bytes"),
               ("GET /log", "kestavord Session=1", "Session=1"),
               ("GET /log", "kestavord Session=500", "Session=500")]
    out = ["kestavord's cost per GET /log as it grows: CPU µs per request (req/s)", "",
           "| configuration | " + " | ".join(f"c={c}" for c in conns) + " |",
           "|---|" + "---:|" * len(conns)]
    for request, server, name in configs:
        cells = []
        for c in conns:
            r = find(rows, request, c, server)
            cells.append("" if r is None else f"{r['cpu_us']:.1f} ({r['rps']:,.0f})")
        if any(cells):
            out.append(f"| {name} | " + " | ".join(cells) + " |")
    return out


def _memory_table(rows, idle):
    out = ["Memory (RSS MiB): at rest, with 50 idle connections open (sending nothing; for "
           "kestavord they hold every session slot), and the peak (VmHWM; nginx: master + "
           "workers) under load at 50 connections and under any load", "",
           "| server | at rest | 50 idle connections | peak at c=50 | peak |",
           "|---|---:|---:|---:|---:|"]
    for name, (before, during) in idle.items():
        mine = [r for r in rows if r["server"] == name]
        at50 = [r["peak_kib"] for r in mine if r["conns"] == 50]
        out.append(f"| {name} | {_mib(before)} | {_mib(during)} | "
                   f"{_mib(max(at50)) if at50 else 'n/a'} | "
                   f"{_mib(max(r['peak_kib'] for r in mine)) if mine else 'n/a'} |")
    return out


def targets(rows, instructions):
    """(name, measured, operator, goal) for every target of the run."""
    def k(request, conns):
        return find(rows, request, conns, "kestavord")

    def vs(request, conns, field, peer):
        mine, theirs = k(request, conns), find(rows, request, conns, peer)
        if field == "rps" and client_bound(rows, request, conns):
            return None
        return _ratio(mine and mine[field], theirs and theirs[field])

    def field(request, conns, name):
        r = k(request, conns)
        return r and r[name]

    peak = max((r["peak_kib"] for r in rows if r["server"].startswith("kestavord")),
               default=None)

    def raw(request):  # the clients' agreement: read even where the client set the pace
        mine, peer = k(request, 50), find(rows, request, 50, "nginx")
        return _ratio(mine and mine["rps"], peer and peer["rps"])

    return [
        ("GET /log c=50 CPU per request ÷ ceiling", vs("GET /log", 50, "cpu_us", "ceiling"),
         "<=", 1.15),
        ("GET /log c=50 CPU per request ÷ nginx", vs("GET /log", 50, "cpu_us", "nginx"),
         "<=", 0.55),
        ("GET /log c=50 req/s ÷ nginx, bench/run's client ÷ ApacheBench's",
         _ratio(raw("GET /log"), raw(AB)), "within", (0.85, 1.15)),
        ("GET /log c=50 CPU per request ÷ nginx, bench/run's client ÷ ApacheBench's",
         _ratio(vs("GET /log", 50, "cpu_us", "nginx"), vs(AB, 50, "cpu_us", "nginx")),
         "within", (0.85, 1.15)),
        ("GET /log c=50 req/s ÷ ceiling", vs("GET /log", 50, "rps", "ceiling"), ">=", 0.7),
        ("GET /log c=50 overflows", field("GET /log", 50, "overflows"), "==", 0),
        ("GET /log c=200 overflows", field("GET /log", 200, "overflows"), "==", 0),
        ("GET /log c=50 max latency, ms", _div(field("GET /log", 50, "max"), 1e3), "<", 100),
        ("GET /log c=200 max latency, ms", _div(field("GET /log", 200, "max"), 1e3), "<", 100),
        ("GET /log c=1000 errors", field("GET /log", 1000, "errors"), "==", 0),
        ("GET /log c=1 p50 ÷ floor", vs("GET /log", 1, "p50", "floor"), "<=", 1.1),
        ("peak RSS under load, MiB", _div(peak, 1024), "<", 32),
        ("instructions per GET /log", instructions, "<=", 3873),
    ]


def _div(x, by):
    return None if x is None else x / by


def _met(value, op, goal):
    if value is None:
        return "n/a"
    if op == "within":
        return "yes" if goal[0] <= value <= goal[1] else "**no**"
    ok = {">=": value >= goal, "<=": value <= goal, "<": value < goal, "==": value == goal}[op]
    return "yes" if ok else "**no**"


def markdown(rows, idle, instructions, zeroed, args, sizes, elapsed, stopped, load, plot):
    out = _header(args, sizes, load) + _rows_table(rows) + [""] + _ratio_table(rows)
    out += [""] + _growth_table(rows) + [""] + _memory_table(rows, idle)
    cg = "n/a" if instructions is None else f"{instructions:,.0f}"
    scope = "after a warm-up, start-up not counted" if zeroed else \
        "start-up included: callgrind_control could not zero the counters"
    out += ["", f"Instructions per GET /log for kestavord (callgrind, user space only, "
            f"{args.requests} sequential requests, {scope}): **{cg}**", ""]
    out += ["| target | measured | goal | met |", "|---|---:|---:|---|"]
    for name, value, op, goal in targets(rows, instructions):
        shown = ("n/a" if value is None else f"{value:,}" if isinstance(value, int)
                 else f"{value:,.0f}" if value >= 1000 else _fmt(value))
        wanted = f"{goal[0]:g}–{goal[1]:g}" if op == "within" else f"{op} {goal:g}"
        out.append(f"| {name} | {shown} | {wanted} | {_met(value, op, goal)} |")
    out += ["", f"kestavord stopped cleanly on SIGTERM: {'yes' if stopped else '**no**'}; "
            f"whole run {elapsed:.0f} s." + (f" Plot: {plot}." if plot else ""), ""]
    return "\n".join(out)
