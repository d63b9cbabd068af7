"""The benchmark's processes and what it reads of them: every child starts in a session
of its own and is ended, by its own process group, when the run ends in any way (normal
end, error, Ctrl-C, SIGTERM, or the time budget running out). Loopback only."""
import atexit
import os
import resource
import signal
import socket
import subprocess
import sys
import time

_children = []
_on_exit = []
# The cores every server runs on, the client's being the others (split_cores).
_server_cpus = None


def split_cores():
    """(client cores, server cores): disjoint halves of the cores this run may use, the
    client's the larger, so that neither side takes CPU from the other and the figures
    of the fastest server are not the client's. Servers started from here on are pinned
    to theirs."""
    global _server_cpus
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 2:
        return set(cores), None
    half = len(cores) // 2
    _server_cpus = set(cores[len(cores) - half:])
    return set(cores[:len(cores) - half]), set(_server_cpus)


def pinned(cpus):
    """A preexec_fn that pins the child to `cpus` (None: no pinning)."""
    return None if not cpus else (lambda: os.sched_setaffinity(0, cpus))


def start(name, argv, cwd=None, stdout=None):
    child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=stdout or subprocess.DEVNULL, stderr=subprocess.STDOUT,
                             start_new_session=True, preexec_fn=pinned(_server_cpus))
    child.bench_name = name
    _children.append(child)
    return child


def stop(child, grace=3.0):
    """SIGTERM to the child's own group (nginx's workers are in it), SIGKILL after grace."""
    if child.poll() is None:
        try:
            os.killpg(child.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            child.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(child.pid, signal.SIGKILL)  # stragglers of the group, if any
    except ProcessLookupError:
        pass
    if child.poll() is None:
        child.wait(timeout=5)


def _cleanup():
    for child in reversed(_children):
        stop(child, grace=1.0)
    _children.clear()
    for action in _on_exit:
        action()
    _on_exit.clear()


def on_exit(action):
    _on_exit.append(action)


def install_cleanup(budget_seconds):
    """Ends every child on any exit, and the whole run once `budget_seconds` are spent."""
    atexit.register(_cleanup)

    def end(signum, _frame):
        if signum == signal.SIGALRM:
            print(f"bench/run: time budget of {budget_seconds} s spent; stopping",
                  file=sys.stderr)
        sys.exit(128 + signum)

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGALRM):
        signal.signal(signum, end)
    signal.alarm(budget_seconds)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(child, port, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if child.poll() is not None:
            sys.exit(f"bench/run: {child.bench_name} exited with {child.returncode} at start")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    sys.exit(f"bench/run: {child.bench_name} is not listening on {port} after {seconds} s")


def http(port, request, seconds=10):
    """Sends one raw request, reads to the close: (status, whole reply); status 0 if none."""
    with socket.create_connection(("127.0.0.1", port), timeout=seconds) as s:
        s.sendall(request)
        chunks = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            chunk = s.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    reply = b"".join(chunks)
    try:
        return int(reply.split(b" ", 2)[1]), reply
    except (IndexError, ValueError):
        return 0, reply


def _group(child):
    """The child and its direct children (nginx's master and its workers)."""
    pids = [child.pid]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[1]) == child.pid:
                    pids.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return pids


def _status(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def rss_kib(child, field):
    """VmRSS or VmHWM in KiB, summed over the child's process group."""
    return sum(_status(pid, field) for pid in _group(child))


def cpu_seconds(child):
    """User and system CPU time of the child's process group so far, threads that have
    ended included."""
    ticks = 0
    for pid in _group(child):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def children_cpu_seconds():
    """User and system CPU time of the children that have ended and been waited for: the
    clients, around one of their runs (the servers live on)."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def context_switches(child):
    """Voluntary and involuntary context switches of the child's process group so far,
    over the threads alive now."""
    total = 0
    for pid in _group(child):
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            total += _status(f"{pid}/task/{task}", "voluntary_ctxt_switches")
            total += _status(f"{pid}/task/{task}", "nonvoluntary_ctxt_switches")
    return total


def threads(child):
    return _status(child.pid, "Threads")


def reset_peak(child):
    """Restarts VmHWM from the current RSS, so a peak belongs to the load that follows."""
    for pid in _group(child):
        try:
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")
        except OSError:
            pass


def _counter(path, group, name):
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError:
        return 0
    for names, values in zip(lines, lines[1:]):
        if names.startswith(group) and values.startswith(group):
            return int(dict(zip(names.split()[1:], values.split()[1:])).get(name, 0))
    return 0


def tcp_counters():
    """(ListenOverflows, PassiveOpens): handshakes dropped because a listen queue was
    full, and connections servers accepted. Per network namespace."""
    return (_counter("/proc/net/netstat", "TcpExt:", "ListenOverflows"),
            _counter("/proc/net/snmp", "Tcp:", "PassiveOpens"))
