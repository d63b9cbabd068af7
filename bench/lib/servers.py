"""The servers the benchmark compares, each started on 127.0.0.1 and a free port of its own:
kestavord in a scratch installation, nginx serving the same page bytes as static files,
the Node.js room, the one-thread floor and the every-core ceiling. Every child is
started through procs, so it is ended with the run."""
import os
import shutil
import subprocess
import sys
import urllib.parse

import procs

BENCH = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(BENCH)

# Typical room traffic: short Shift_JIS lines of about forty bytes.
NAMES = ["たろう", "はなこ", "じろう", "さくら"]
LINES = ["こんにちは、今日の会議は三時からです", "了解しました。資料は共有フォルダです",
         "お疲れさまです！明日の予定を確認します", "サーバーの再起動は夜の十時に行います",
         "少し遅れます。先に始めていてください"]
# Long enough that every stored line is cut at the ring's 1023 bytes.
LONG_REPEAT = 40

FALLBACK_LOG = (b"<HTML><HEAD><TITLE>Log</TITLE></HEAD><BODY>\r\n"
                b"<FORM ACTION=\"/log\" METHOD=\"POST\"><INPUT TYPE=HIDDEN NAME=\"Name\" "
                b"VALUE=\"<!--%Name%-->\"><INPUT NAME=\"Msg\" SIZE=60>"
                b"<INPUT TYPE=SUBMIT VALUE=\"OK\"></FORM><HR>\r\n<!--%Log%-->"
                b"<HR></BODY></HTML>\r\n")
FALLBACK_ROOT = (b"<HTML><HEAD><TITLE>Kestavor</TITLE></HEAD><BODY>\r\n"
                 b"<FORM ACTION=\"/top\"><INPUT NAME=\"Name\"><INPUT TYPE=SUBMIT></FORM>"
                 b"\r\n</BODY></HTML>\r\n")


def sjis(text):
    return urllib.parse.quote_from_bytes(text.encode("cp932"))


def form(i, long_lines=False):
    line = LINES[i % len(LINES)]
    line = line * LONG_REPEAT if long_lines else line + f" #{i:02}"
    return f"Name={sjis(NAMES[i % len(NAMES)])}&Msg={sjis(line)}"


def body(reply):
    return reply.split(b"\r\n\r\n", 1)[-1]


def make_installation(where, port, session):
    """A copy of site/ with Port and Session set; our own small Log/Root when absent."""
    os.makedirs(where)
    site = os.path.join(ROOT, "site")
    for name in (os.listdir(site) if os.path.isdir(site) else []):
        if os.path.isfile(os.path.join(site, name)):
            shutil.copy(os.path.join(site, name), where)
    for name, fallback in (("Log.html", FALLBACK_LOG), ("Root.html", FALLBACK_ROOT)):
        if not os.path.exists(os.path.join(where, name)):
            with open(os.path.join(where, name), "wb") as f:
                f.write(fallback)
    ini = os.path.join(where, "Kestavor.ini")
    lines = open(ini, "rb").read().splitlines() if os.path.exists(ini) else []
    ours = [b"Port=%d" % port, b"Session=%d" % session]
    kept, section = [], b""
    for line in lines:
        stripped = line.strip()
        if stripped.startswith(b"["):
            section = stripped.lower()
        key = stripped.split(b"=", 1)[0].strip().lower()
        if section == b"[server]" and key in (b"port", b"session"):
            continue
        kept.append(line)
        if stripped.lower() == b"[server]":
            kept += ours
    if b"[server]" not in [l.strip().lower() for l in lines]:
        kept += [b"[Server]"] + ours
    with open(ini, "wb") as f:
        f.write(b"\r\n".join(kept) + b"\r\n")


def fill_ring(port, long_lines=False):
    for i in range(20):
        status, _ = procs.http(port, f"GET /log?{form(i, long_lines)} HTTP/1.0\r\n\r\n".encode())
        if status != 200:
            sys.exit(f"bench/run: posting to port {port} answered {status}")


def start_kestavord(binary, where, port, session, long_lines=False):
    make_installation(where, port, session)
    log = open(os.path.join(where, "kestavord.out"), "wb")
    child = procs.start("kestavord", [binary], cwd=where, stdout=log)
    procs.wait_listening(child, port, 10)
    fill_ring(port, long_lines)
    return child


def start_nginx(prefix, port, log_page, root_page, cpus=None):
    www = os.path.join(prefix, "www")
    os.makedirs(www)
    for name, page in (("log.html", log_page), ("root.html", root_page)):
        with open(os.path.join(www, name), "wb") as f:
            f.write(page)
    user = ""
    if os.geteuid() == 0:  # workers would drop to nobody otherwise
        import grp
        import pwd
        user = f"user {pwd.getpwuid(os.getuid()).pw_name} {grp.getgrgid(os.getgid()).gr_name};"
    temps = "".join(f"{kind}_temp_path {prefix}/{kind};\n"
                    for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    # As an operator deploys nginx for static pages: a worker per core it may use, open
    # files cached, no access log (kestavord logs no page either); each URL served from its
    # file directly (an exact location with alias: try_files looked the file up again on
    # every request, and with a worker per core of the machine on the half the servers
    # have, the workers took turns on the cores: both raised its CPU per request).
    conf = f"""{user}
worker_processes {len(os.sched_getaffinity(0)) if cpus is None else len(cpus)};
daemon off;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log;
events {{ worker_connections 4096; }}
http {{
    access_log off;
    keepalive_timeout 0;
    sendfile on;
    tcp_nopush on;
    open_file_cache max=100 inactive=60s;
    open_file_cache_valid 60s;
    types {{ }}
    default_type text/html;
    charset Shift_JIS;
    {temps}
    server {{
        listen 127.0.0.1:{port} reuseport;
        root {www};
        # "/" names a directory, which alias would look for an index in: the Root page
        # by a rewrite inside its location instead.
        location = / {{ rewrite ^ /root.html break; }}
        location = /log {{ alias {www}/log.html; }}
        error_page 405 =200 $uri;  # a POST /log gets the same page
    }}
}}
"""
    with open(os.path.join(prefix, "nginx.conf"), "w") as f:
        f.write(conf)
    child = procs.start("nginx", ["nginx", "-p", prefix, "-c", f"{prefix}/nginx.conf",
                                  "-e", f"{prefix}/error.log"],
                        stdout=open(os.path.join(prefix, "nginx.out"), "wb"))
    procs.wait_listening(child, port, 10)
    return child


def start_node(where, templates, port, long_lines=False):
    child = procs.start("node", ["node", os.path.join(BENCH, "peers", "room.js"), str(port),
                                 templates], stdout=open(os.path.join(where, "node.out"), "wb"))
    procs.wait_listening(child, port, 10)
    fill_ring(port, long_lines)
    return child


def compile_peers(where):
    """The floor, which is the ceiling too (bench/peers/floor.c), built once per run."""
    binary = os.path.join(where, "floor")
    subprocess.run(["cc", "-O2", "-pthread", "-o", binary,
                    os.path.join(BENCH, "peers", "floor.c")], check=True)
    return {"floor": binary, "ceiling": binary}


def start_fixed_reply(name, binary, where, port, reply):
    """The floor or the ceiling, answering every request with `reply`, headers and all."""
    reply_file = os.path.join(where, name + ".reply")
    with open(reply_file, "wb") as f:
        f.write(reply)
    mode = ["ceiling"] if name == "ceiling" else []
    child = procs.start(name, [binary, str(port), reply_file] + mode)
    procs.wait_listening(child, port, 10)
    return child


def start_all(binary, peers, where, session, long_lines=False, cpus=None):
    """kestavord and its four peers serving the same page bytes: {name: (child, port)}."""
    os.makedirs(where)
    ports = {name: procs.free_port() for name in ("kestavord", "nginx", "node", "floor",
                                                   "ceiling")}
    home = os.path.join(where, "kestavord")
    kestavord = start_kestavord(binary, home, ports["kestavord"], session, long_lines)
    _, log_reply = procs.http(ports["kestavord"], b"GET /log HTTP/1.0\r\n\r\n")
    _, root_reply = procs.http(ports["kestavord"], b"GET / HTTP/1.0\r\n\r\n")
    servers = {"kestavord": kestavord,
               "nginx": start_nginx(os.path.join(where, "nginx"), ports["nginx"],
                                    body(log_reply), body(root_reply), cpus),
               "node": start_node(where, home, ports["node"], long_lines)}
    for name in ("floor", "ceiling"):
        servers[name] = start_fixed_reply(name, peers[name], where, ports[name], log_reply)
    return {name: (child, ports[name]) for name, child in servers.items()}


def log_page_sizes(servers):
    """Every server's GET /log page size: they must be about the same, or the comparison
    means nothing."""
    sizes = {}
    for name, (_, port) in servers.items():
        status, reply = procs.http(port, b"GET /log HTTP/1.0\r\n\r\n")
        if status != 200:
            sys.exit(f"bench/run: {name} answered GET /log with {status}")
        sizes[name] = len(body(reply))
    return sizes
