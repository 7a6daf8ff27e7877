#!/usr/bin/env python3
"""Load on katalog serve with wrk: 200 keep-alive clients asking for pages of a 70,000-record
category in every sort order, for a bounded time, beside the same load on a static file the
same server holds (the page's style sheet: the floor of the HTTP stack). Prints requests per
second, latency percentiles, errors, and the server's peak resident memory (VmHWM).

    bench/serve_load.py --katalog build-release/katalog [--seconds 10] [--clients 200]
        [--no-search]
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.request

RECORD = struct.Struct("<B40sB8shi4sB15sB34sh")
RECORDS = 70000

PAGES_LUA = """
math.randomseed(os.time())
request = function()
  local path = "/api/rows?category=1&sort=" .. math.random(0, 4) ..
               "&from=" .. math.random(0, %d) .. "&count=18"
  return wrk.format("GET", path)
end
""" % (RECORDS - 18)


def text(value, size):
    data = value.encode("ascii")
    return len(data), data.ljust(size, b" ")


def write_catalogue(directory):
    with open(os.path.join(directory, "data1a.cd"), "wb") as out:
        for i in range(RECORDS):
            scrambled = (i * 7919) % RECORDS
            name = text("Naslov %d" % scrambled, 40)
            code = text("C%d" % (scrambled % 100000), 8)
            cd = text(str(1 + scrambled % 400), 15)
            directory_field = text("\\D%d" % i, 34)
            out.write(RECORD.pack(name[0], name[1], code[0], code[1], 1, 100 + i % 5000,
                                  b"\0" * 4, cd[0], cd[1], directory_field[0],
                                  directory_field[1], 1 + i % 4000))
    for category in (2, 3):
        with open(os.path.join(directory, "data%da.cd" % category), "wb") as out:
            name = text("Naslov", 40)
            out.write(RECORD.pack(name[0], name[1], 1, b"C       ", 1, 100, b"\0" * 4,
                                  1, b"1".ljust(15), 1, b"D".ljust(34), 1))


def wrk(url, seconds, clients, script=None):
    command = ["wrk", "-t", "4", "-c", str(clients), "-d", "%ds" % seconds, "--timeout", "2s",
               "--latency"]
    if script:
        command += ["-s", script]
    run = subprocess.run(command + [url], capture_output=True, text=True,
                         timeout=seconds + 60, check=True)
    out = run.stdout
    figures = {"requests/s": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))}
    for percentile in ("50", "90", "99"):
        match = re.search(r"^\s+%s%%\s+([\d.]+)(us|ms|s)\s*$" % percentile, out, re.M)
        value = float(match.group(1))
        figures["p%s ms" % percentile] = value / 1000 if match.group(2) == "us" else (
            value * 1000 if match.group(2) == "s" else value)
    errors = 0
    socket = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)",
                       out)
    if socket:
        errors += sum(int(n) for n in socket.groups())
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if non2xx:
        errors += int(non2xx.group(1))
    figures["errors"] = errors
    figures["requests"] = int(re.search(r"(\d+) requests in", out).group(1))
    return figures


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--katalog", required=True)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--no-search", action="store_true",
                        help="leave the search's folded rows unbuilt (pages only)")
    args = parser.parse_args()
    if not shutil.which("wrk"):
        sys.exit("wrk is not installed (Debian: apt-get install wrk)")
    work = tempfile.mkdtemp(prefix="korv-serve-load-")
    server = None
    try:
        write_catalogue(work)
        script = os.path.join(work, "pages.lua")
        with open(script, "w") as lua:
            lua.write(PAGES_LUA)
        server = subprocess.Popen([args.katalog, "serve", "--dir", work, "--listen",
                                   "127.0.0.1:0"], stdout=subprocess.PIPE, text=True)
        url = server.stdout.readline().split()[2].rstrip("/")
        # A search first: it builds the folded rows of the category once, and they stay, so
        # the memory measured is that of a server that has answered every kind of request.
        if not args.no_search:
            with urllib.request.urlopen(url + "/api/search?category=1&q=zzz",
                                        timeout=60) as answer:
                answer.read()
        # Every sort order built before the clients come, as after the first page of each.
        for sort in range(5):
            subprocess.run(["wrk", "-t", "1", "-c", "1", "-d", "1s",
                            url + "/api/rows?category=1&sort=%d" % sort],
                           capture_output=True, check=True, timeout=60)
        rows = [("pages of 18 rows, 5 orders", wrk(url + "/", args.seconds, args.clients, script)),
                ("static file (/style.css)", wrk(url + "/style.css", args.seconds,
                                                 args.clients))]
        peak = peak_rss_kb(server.pid)
        print("%d clients, %d s each, %d records in the category" % (args.clients, args.seconds,
                                                                   RECORDS))
        print("| load | requests/s | p50 ms | p90 ms | p99 ms | errors | requests |")
        print("|---|---|---|---|---|---|---|")
        for name, f in rows:
            print("| %s | %.0f | %.2f | %.2f | %.2f | %d | %d |" % (
                name, f["requests/s"], f["p50 ms"], f["p90 ms"], f["p99 ms"], f["errors"],
                f["requests"]))
        print("peak resident memory of katalog serve (VmHWM): %.1f MB" % (peak / 1024))
    finally:
        if server:
            server.terminate()
            server.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
