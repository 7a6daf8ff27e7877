#!/usr/bin/env python3
"""Load on katalog serve with wrk, beside nginx serving static files of the same sizes, in the
same run: pages of 18 rows of a 70,000-record category in every sort order and the page's
script, at 200 and at 1,000 keep-alive connections; a search that finds nothing in each sort
order; the first page of a category read anew. The server (and nginx after it) and wrk are
each pinned to their own cores. Prints requests per second, latency percentiles, errors, the
server's peak resident memory (VmHWM) and its threads.

    bench/serve_load.py --katalog build-release/katalog [--seconds 5]
        [--connections 200,1000] [--server-cores 0-3] [--load-cores 4-7]
"""

import argparse
import http.client
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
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

NGINX_CONF = """
worker_processes 4;
pid %(work)s/nginx.pid;
error_log %(work)s/nginx-error.log;
daemon off;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    client_body_temp_path %(work)s/tmp;
    proxy_temp_path %(work)s/tmp;
    fastcgi_temp_path %(work)s/tmp;
    uwsgi_temp_path %(work)s/tmp;
    scgi_temp_path %(work)s/tmp;
    server {
        listen 127.0.0.1:%(port)d reuseport;
        root %(work)s/static;
        # The same script asks both for pages: every page here is the one static file.
        location /api/rows { default_type application/json; try_files /page.json =404; }
    }
}
"""


def text(value, size):
    data = value.encode("ascii")
    return len(data), data.ljust(size, b" ")


def write_catalogue(directory, records=RECORDS):
    with open(os.path.join(directory, "data1a.cd"), "wb") as out:
        for i in range(records):
            scrambled = (i * 7919) % records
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


def wrk(cores, url, seconds, clients, script=None):
    command = ["taskset", "-c", cores, "wrk", "-t", "4", "-c", str(clients), "-d",
               "%ds" % seconds, "--timeout", "2s", "--latency"]
    if script:
        command += ["-s", script]
    run = subprocess.run(command + [url], capture_output=True, text=True,
                         timeout=seconds + 60, check=True)
    out = run.stdout
    figures = {"requests/s": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))}
    for percentile in ("50", "99"):
        match = re.search(r"^\s+%s%%\s+([\d.]+)(us|ms|s)\s*$" % percentile, out, re.M)
        value = float(match.group(1))
        figures["p%s ms" % percentile] = value / 1000 if match.group(2) == "us" else (
            value * 1000 if match.group(2) == "s" else value)
    errors = 0
    socket_errors = re.search(
        r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    if socket_errors:
        errors += sum(int(n) for n in socket_errors.groups())
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if non2xx:
        errors += int(non2xx.group(1))
    figures["errors"] = errors
    return figures


def status_of(pid, key):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_server(katalog, cores, directory):
    command = ["taskset", "-c", cores, katalog, "serve", "--dir", directory, "--listen",
               "127.0.0.1:0"]
    helped = subprocess.run([katalog, "serve", "--help"], capture_output=True, text=True).stdout
    if "--max-per-client" in helped:
        command += ["--max-per-client", "100000"]
    server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    url = server.stdout.readline().split()[2].rstrip("/")
    return server, url


def stop(process):
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=30)


def fetch(url):
    with urllib.request.urlopen(url, timeout=60) as answer:
        return answer.read()


def first_page_ms(katalog, cores, directory):
    """The first page of the category right after the server starts, read anew."""
    server, url = start_server(katalog, cores, directory)
    try:
        # Connected first: the time is the server's, from the request to the last byte.
        connection = http.client.HTTPConnection(url.split("//")[1], timeout=60)
        connection.connect()
        times = []
        for sort in (0, 1):
            start = time.monotonic()
            connection.request("GET", "/api/rows?category=1&sort=%d&count=18" % sort)
            connection.getresponse().read()
            times.append((time.monotonic() - start) * 1000)
        connection.close()
        return times
    finally:
        stop(server)


def row(name, f):
    return "| %s | %.0f | %.2f | %.2f | %d |" % (name, f["requests/s"], f["p50 ms"],
                                                 f["p99 ms"], f["errors"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--katalog", required=True)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--connections", default="200,1000")
    parser.add_argument("--server-cores", default="0-3")
    parser.add_argument("--load-cores", default="4-7")
    parser.add_argument("--nginx", default=shutil.which("nginx") or "/usr/sbin/nginx")
    args = parser.parse_args()
    if not shutil.which("wrk"):
        sys.exit("wrk is not installed (Debian: apt-get install wrk)")
    connections = [int(n) for n in args.connections.split(",")]
    work = tempfile.mkdtemp(prefix="korv-serve-load-")
    os.chmod(work, 0o755)  # nginx's workers read the static files as another user
    server = nginx = None
    lines = []
    try:
        write_catalogue(work)
        script = os.path.join(work, "pages.lua")
        with open(script, "w") as lua:
            lua.write(PAGES_LUA)
        cold = first_page_ms(args.katalog, args.server_cores, work)
        server, url = start_server(args.katalog, args.server_cores, work)
        fetch(url + "/api/search?category=1&q=zzz")
        for sort in range(5):
            fetch(url + "/api/rows?category=1&sort=%d&count=18" % sort)
        page = fetch(url + "/api/rows?category=1&sort=2&from=3000&count=18")
        # The page's script: one file in newer builds' modules, or the single one of older.
        for script_path in ("/main.js", "/app.js"):
            try:
                script_bytes = fetch(url + script_path)
                break
            except urllib.error.HTTPError:
                continue
        for clients in connections:
            lines.append(row("katalog: page of 18 rows, %d conn" % clients,
                             wrk(args.load_cores, url + "/", args.seconds, clients, script)))
            lines.append(row("katalog: %s, %d conn" % (script_path, clients),
                             wrk(args.load_cores, url + script_path, args.seconds, clients)))
        for sort in range(5):
            miss = url + "/api/search?category=1&sort=%d&q=zzzz" % sort
            lines.append(row("katalog: search miss, sort %d, 200 conn" % sort,
                             wrk(args.load_cores, miss, args.seconds, 200)))
        peak = status_of(server.pid, "VmHWM")
        threads = status_of(server.pid, "Threads")
        stop(server)
        server = None

        static = os.path.join(work, "static")
        os.makedirs(os.path.join(work, "tmp"))
        os.makedirs(static)
        with open(os.path.join(static, "page.json"), "wb") as out:
            out.write(page)
        with open(os.path.join(static, "script.js"), "wb") as out:
            out.write(script_bytes)
        port = free_port()
        with open(os.path.join(work, "nginx.conf"), "w") as conf:
            conf.write(NGINX_CONF % {"work": work, "port": port})
        nginx = subprocess.Popen(["taskset", "-c", args.server_cores, args.nginx, "-c",
                                  os.path.join(work, "nginx.conf")], stderr=subprocess.DEVNULL)
        nginx_url = "http://127.0.0.1:%d" % port
        for _ in range(100):
            try:
                fetch(nginx_url + "/script.js")
                break
            except OSError:
                time.sleep(0.05)
        for clients in connections:
            lines.append(row("nginx: static page (%d bytes), %d conn" % (len(page), clients),
                             wrk(args.load_cores, nginx_url + "/", args.seconds, clients,
                                 script)))
            lines.append(row("nginx: static script (%d bytes), %d conn" % (len(script_bytes),
                                                                         clients),
                             wrk(args.load_cores, nginx_url + "/script.js", args.seconds,
                                 clients)))
        print("%d s each, %d records in the category; server on cores %s, wrk on %s" % (
            args.seconds, RECORDS, args.server_cores, args.load_cores))
        print("| load | requests/s | p50 ms | p99 ms | errors |")
        print("|---|---|---|---|---|")
        print("\n".join(lines))
        print("katalog serve: peak resident memory (VmHWM) %.1f MB, %d threads" % (
            peak / 1024, threads))
        print("first page of the category read anew: file order %.1f ms, then name order "
              "%.1f ms" % tuple(cold))
        print(json.dumps({"peak_mb": peak / 1024, "threads": threads, "cold_ms": cold}))
    finally:
        if server:
            stop(server)
        if nginx:
            stop(nginx)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
