"""The run's picture: GET /log req/s against connections for every server, one line
each, drawn by gnuplot into a PNG."""
import os
import subprocess

STYLE = {"kestavord": "lw 3 lc rgb '#c0392b'", "nginx": "lw 2 lc rgb '#27ae60'",
         "node": "lw 2 lc rgb '#8e44ad'", "floor": "lw 2 lc rgb '#7f8c8d'",
         "ceiling": "lw 2 lc rgb '#2c3e50'",
         "kestavord Session=1": "lw 2 dt 2 lc rgb '#e67e22'",
         "kestavord Session=500": "lw 2 dt 3 lc rgb '#d35400'"}


def draw(rows, out_file, where, title):
    """Writes `out_file` from the rows of plain GET /log; False when gnuplot failed."""
    servers = []
    for r in rows:
        if r["request"] == "GET /log" and r["server"] not in servers:
            servers.append(r["server"])
    conns = sorted({r["conns"] for r in rows if r["request"] == "GET /log"})
    data = os.path.join(where, "plot.dat")
    with open(data, "w") as f:
        f.write("# conns " + " ".join(s.replace(" ", "_") for s in servers) + "\n")
        for c in conns:
            cells = []
            for s in servers:
                r = next((r for r in rows if (r["request"], r["conns"], r["server"]) ==
                          ("GET /log", c, s)), None)
                cells.append("NaN" if r is None else f"{r['rps']:.0f}")
            f.write(f"{c} " + " ".join(cells) + "\n")
    plots = ", ".join(f"'{data}' using 1:{i + 2} with linespoints pt 7 ps 0.8 "
                      f"{STYLE.get(s, 'lw 2 dt 4')} "
                      f"title '{s}'" for i, s in enumerate(servers))
    script = f"""
set terminal pngcairo size 960,600 font ',11'
set output '{out_file}'
set title '{title}'
set logscale x
set xtics ({', '.join(str(c) for c in conns)})
set xlabel 'connections (one request each, closed loop)'
set ylabel 'requests per second'
set format y '%.0s%c'
set yrange [0:*]
set grid
set key left top
set datafile missing 'NaN'
plot {plots}
"""
    done = subprocess.run(["gnuplot"], input=script, text=True, capture_output=True)
    return done.returncode == 0 and os.path.exists(out_file)
