"""The clients of the load-and-fault test (bench/soak): well-behaved posters, idle
connections that hold a slot until the server's timeout, tricklers that send a byte
well within each wait and must still be cut off at the timeout, and the hostile kinds (resets
in the middle of a page, oversized requests, garbage, requests cut off half-way). Each
runs on a thread of its own until the shared stop flag is set, talks to 127.0.0.1 only,
and records what it saw in a Tally. Every socket has a timeout, so no thread waits for
ever."""
import random
import re
import select
import socket
import struct
import threading
import time

PAGE_HEADER = (b"HTTP/1.0 200 OK\r\nServer: Kestavor/0.8c\r\nPragma: no-cache\r\n"
               b"Content-type: text/html; charset=Shift_JIS\r\nContent-Languege: ja\r\n"
               b"Connection: Close\r\n\r\n")
assert len(PAGE_HEADER) == 145
# A page that posts nothing (a GET or HEAD of / or /log without a form value) carries its
# tag on one more line before the empty one.
TAG_LINE = re.compile(rb'ETag: "[0-9a-z-]+"\r\n\r\n')


def page_body(reply):
    """The body of a page reply, with or without its tag line; None for anything else."""
    if reply.startswith(PAGE_HEADER):
        return reply[len(PAGE_HEADER):]
    head = PAGE_HEADER[:-2]
    if reply.startswith(head):
        tag = TAG_LINE.match(reply, len(head))
        if tag:
            return reply[tag.end():]
    return None

REASONS = {400: "Bad Request", 404: "Not Found", 405: "Method Not Allowed",
           408: "Request Time-out", 414: "Request-URI Too Long", 500: "Internal Server Error"}


def error_reply(status):
    reason = REASONS[status]
    return (f"HTTP/1.0 {status} {reason}\r\nPragma: no-cache\r\nServer: Kestavor/0.8c\r\n"
            f"Content-type: text/plain\r\nContent-Length: {len(reason)}\r\n"
            f"Connection: Close\r\n\r\n{reason}").encode()


ERROR_REPLIES = {error_reply(s): s for s in REASONS}


class Tally:
    """Counters and the posts whose pages arrived, shared by every client thread."""

    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}
        self.faults = []          # descriptions of what went wrong, for the report
        self.acknowledged = {}    # name -> list of messages whose Log page arrived, in order
        self.uncertain = set()    # (name, msg) sent but not answered: may or may not be logged

    def count(self, key, n=1):
        with self.lock:
            self.counts[key] = self.counts.get(key, 0) + n

    def fault(self, text):
        with self.lock:
            if len(self.faults) < 50:
                self.faults.append(text)
            self.counts["faults"] = self.counts.get("faults", 0) + 1

    def get(self, key):
        with self.lock:
            return self.counts.get(key, 0)


def connect(port, timeout, receive_buffer=None):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        sock.settimeout(timeout)
        if receive_buffer:
            # Before connecting, so the small window is what the server sees from the start.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        sock.connect(("127.0.0.1", port))
    except OSError:
        sock.close()
        raise
    return sock


def read_reply(sock, limit=1 << 22):
    """Reads until the server closes. Returns (bytes, error name or None)."""
    data = bytearray()
    try:
        while len(data) < limit:
            chunk = sock.recv(65536)
            if not chunk:
                return bytes(data), None
            data += chunk
        return bytes(data), "too long"
    except socket.timeout:
        return bytes(data), "timeout"
    except OSError as error:
        return bytes(data), type(error).__name__


def exchange(port, request, timeout, half_close=False):
    """Sends a request and reads the whole reply: (bytes, error or None)."""
    try:
        sock = connect(port, timeout)
    except OSError as error:
        return b"", "connect " + type(error).__name__
    with sock:
        try:
            sock.sendall(request)
            if half_close:
                sock.shutdown(socket.SHUT_WR)
        except OSError as error:
            reply, _ = read_reply(sock)
            return reply, "send " + type(error).__name__
        return read_reply(sock)


REFUSED = "refused by the listen queue (reset before any byte)"
NOT_CONNECTED = "not connected within the client timeout"
GAVE_UP = "no byte within the client timeout"
RESETS = ("ConnectionResetError", "send ConnectionResetError", "send BrokenPipeError")


def unanswered(tally, reply, error):
    """Counts a request that got no byte of a reply for a reason outside the server, and
    says so. Should the listen queue overflow under this load, the kernel
    drops SYNs (connects wait for retries) and answers with SYN cookies, and a segment
    that reaches such a listener ahead of the one the cookie was made for is answered
    with a reset. The test bounds those resets by the kernel's own count of failed
    cookies; a connection the server took and never finished shows instead in its
    descriptor and thread counts, which must come back to their starting values."""
    if reply:
        return False
    if error is not None and error.startswith("connect"):
        tally.count(NOT_CONNECTED)
    elif error in RESETS:
        tally.count(REFUSED)
    elif error == "timeout":
        tally.count(GAVE_UP)
    else:
        return False
    return True


def log_page_lines(reply):
    """The ring lines of a Log page (template: '<BODY>' CR LF, the Log tag, '</BODY>'),
    or None when the reply is not a whole Log page."""
    body = page_body(reply)
    if body is None:
        return None
    start, end = b"<HTML><BODY>\r\n", b"</BODY></HTML>"
    if not body.startswith(start) or not body.endswith(end):
        return None
    block = body[len(start):-len(end)]
    lines = block.split(b"<BR>\r\n")
    if len(lines) != 21 or lines[-1] != b"":
        return None
    return lines[:20]


def poster(index, port, stop, tally, timeout):
    """Enters once, then posts unique lines ("c17-n423"), alternating GET and POST."""
    name = f"c{index}"
    exchange(port, f"GET /top?Name={name} HTTP/1.0\r\nUser-Agent: soak\r\n\r\n".encode(), timeout)
    n = 0
    while not stop.is_set():
        n += 1
        msg = f"{name}-n{n}"
        if n % 2:
            request = f"GET /log?Name={name}&Msg={msg} HTTP/1.0\r\n\r\n".encode()
        else:
            body = f"Name={name}&Msg={msg}"
            request = (f"POST /log HTTP/1.0\r\nContent-Length: {len(body)}\r\n\r\n{body}").encode()
        reply, error = exchange(port, request, timeout)
        if error is None and log_page_lines(reply) is not None:
            tally.count("post pages")
            with tally.lock:
                tally.acknowledged.setdefault(name, []).append(msg)
            continue
        with tally.lock:
            tally.uncertain.add((name, msg))
        if not unanswered(tally, reply, error):
            tally.fault(f"post {msg}: {error or 'bad page'}: {reply[:120]!r}")


def slow_client(request, kind, port, stop, tally, timeout, server_timeout):
    """Sends `request` a byte every half timeout (an empty one: nothing at all), so that
    each byte comes well within the wait for it and only the whole-request deadline ends
    it: a 408 before the last byte. Reconnects until the stop."""
    while not stop.is_set():
        try:
            sock = connect(port, timeout)
        except OSError:
            tally.count(NOT_CONNECTED)
            time.sleep(0.2)
            continue
        with sock:
            try:
                for byte in request:
                    if stop.is_set():
                        break
                    sock.sendall(bytes([byte]))
                    if select.select([sock], [], [], server_timeout / 2)[0]:
                        break  # answered (or closed) before the request was in
            except OSError:
                pass
            sock.settimeout(server_timeout + timeout)
            reply, error = read_reply(sock)
        if reply == error_reply(408):
            tally.count(kind)
        elif stop.is_set() and not reply:
            pass  # the test ended while this one was waiting
        elif page_body(reply) is not None:
            tally.fault(f"{kind}: a slow client held its slot until its whole request was in")
        elif not unanswered(tally, reply, error):
            tally.fault(f"{kind}: got {error}: {reply[:120]!r}")


def idler(port, stop, tally, timeout, server_timeout):
    """Holds a connection without sending anything until the server gives up with 408."""
    slow_client(b"", "idle timeouts (408)", port, stop, tally, timeout, server_timeout)


def trickler(port, stop, tally, timeout, server_timeout):
    """A whole request a byte at a time: 18 bytes, 18 s where the timeout is 2 s."""
    slow_client(b"GET / HTTP/1.0\r\n\r\n", "trickled requests (408)", port, stop, tally,
                timeout, server_timeout)


def reset_in_page(port, tally, timeout, rng):
    """Asks for the large Root page, reads a few bytes and resets the connection."""
    try:
        sock = connect(port, timeout, receive_buffer=4096)
    except OSError:
        tally.count(NOT_CONNECTED)
        return
    with sock:
        try:
            sock.sendall(b"GET /?Name=reset HTTP/1.0\r\n\r\n")
            sock.recv(rng.randint(1, 200))
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
    tally.count("resets in a page")


def oversized(port, tally, timeout, rng):
    """8191 bytes and more, in one piece or two: the reply is 414, or a reset when the
    server closes with bytes it never read (the 414 may be lost with it)."""
    size = rng.choice([8191, 8192, 8300, 16384, 65536, 200000])
    head = b"GET /log?Name=big&Msg="
    request = head + b"x" * (size - len(head))
    split = rng.random() < 0.3 and size < 65536
    try:
        sock = connect(port, timeout)
    except OSError:
        tally.count(NOT_CONNECTED)
        return
    with sock:
        try:
            if split:
                sock.sendall(request[:8000])
                time.sleep(0.05)
                sock.sendall(request[8000:])
            else:
                sock.sendall(request)
        except OSError:
            pass
        reply, error = read_reply(sock)
    if reply == error_reply(414):
        tally.count("oversized requests (414)")
    elif error in RESETS and error_reply(414).startswith(reply):
        tally.count("oversized requests (reset)")
    elif not unanswered(tally, reply, error):
        tally.fault(f"oversized request of {size} bytes got {error}: {reply[:120]!r}")


def garbage(port, tally, timeout, rng):
    """Random bytes, sometimes with line ends, then a half-close: any proper reply."""
    length = rng.randint(1, 4000)
    data = bytes(rng.getrandbits(8) for _ in range(length))
    if rng.random() < 0.5:
        data = data.replace(b"\0", b" ") + b"\r\n\r\n"
    if b"Msg=" in data:
        data = data.replace(b"Msg=", b"Msg_")  # garbage never posts a line
    reply, error = exchange(port, data, timeout, half_close=True)
    if page_body(reply) is not None or reply in ERROR_REPLIES:
        tally.count("garbage requests")
    elif not unanswered(tally, reply, error):
        tally.fault(f"garbage got {error}: {reply[:120]!r}")


def cut_off(port, tally, timeout, rng):
    """Half a request, then a half-close (500 expected) or a full close (nothing to read)."""
    whole = b"GET /log?Name=cut&Msg=never HTTP/1.0\r\nUser-Agent: soak\r\n\r\n"
    part = whole[:rng.randint(1, len(whole) - 3)]
    if rng.random() < 0.5:
        reply, error = exchange(port, part, timeout, half_close=True)
        if reply == error_reply(500):
            tally.count("cut-off requests (500)")
        elif not unanswered(tally, reply, error):
            tally.fault(f"cut-off request got {error}: {reply[:120]!r}")
        return
    try:
        with connect(port, timeout) as sock:
            sock.sendall(part)
    except OSError:
        tally.count(NOT_CONNECTED)
        return
    tally.count("cut-off requests (closed)")


HOSTILE_KINDS = [reset_in_page, oversized, garbage, cut_off]


def hostile(seed, port, stop, tally, timeout):
    rng = random.Random(seed)
    while not stop.is_set():
        rng.choice(HOSTILE_KINDS)(port, tally, timeout, rng)
