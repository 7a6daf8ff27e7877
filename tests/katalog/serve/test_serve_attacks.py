"""katalog serve attacked as from the open internet, on 127.0.0.1, each attack bounded in
bytes and time: bodies it must not inflate or hold (gzip, chunked, without a length) and a
million headers leave its memory within 64 MB of where it started; 300 clients dripping a
header byte every 4 s and 2,000 idle connections leave a customer answered within a second
each, and the drippers are closed at their deadline; SIGTERM with 20 drippers ends it with
status 0 within 6 s; two servers on one inbox, 100 orders sent at once from 100 addresses,
keep the inbox's cap and store each order once under its own name."""

import argparse
import os
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

RECORD = struct.Struct("<B40sB8shi4sB15sB34sh")
TAG_SIZE = 12133


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--katalog", required=True)
    args, rest = parser.parse_known_args()
    return args, [sys.argv[0]] + rest


ARGS, UNITTEST_ARGV = parse_arguments()


def write_catalogue(directory, records=100):
    for category in (1, 2, 3):
        with open(os.path.join(directory, "data%da.cd" % category), "wb") as out:
            for i in range(records):
                name = ("Naslov %d" % i).encode()
                out.write(RECORD.pack(len(name), name.ljust(40), 1, b"C".ljust(8), 1, 100,
                                      b"\0" * 4, 1, b"1".ljust(15), 1, b"D".ljust(34), i + 1))


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for %d" % (key, pid))


class Server:
    def __init__(self, catalogue, *extra):
        self.process = subprocess.Popen(
            [ARGS.katalog, "serve", "--dir", catalogue, "--listen", "127.0.0.1:0"] +
            list(extra), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        self.port = int(line.split()[2].rstrip("/").rsplit(":", 1)[1])

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=30)
        self.process.stdout.close()
        errors = self.process.stderr.read()
        self.process.stderr.close()
        return errors


def connect(port, source="127.0.0.1"):
    connection = socket.socket()
    connection.bind((source, 0))
    connection.connect(("127.0.0.1", port))
    return connection


def answer_of(connection, wait=5.0):
    """What the server sends until it closes the connection or `wait` passes."""
    connection.settimeout(wait)
    got = b""
    try:
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            got += chunk
            if b"\r\n\r\n" in got and b"Content-Length" in got:
                head, _, body = got.partition(b"\r\n\r\n")
                length = int(head.split(b"Content-Length: ")[1].split(b"\r\n")[0])
                if len(body) >= length:
                    break
    except (socket.timeout, ConnectionResetError):
        pass
    return got


def status_of(answer):
    return int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/1.1 ") else 0


def request(port, text, source="127.0.0.1"):
    connection = connect(port, source)
    try:
        connection.sendall(text)
        return answer_of(connection)
    finally:
        connection.close()


def keep_sending(connection, head, body_piece, most):
    """`head`, then `body_piece` again and again up to `most` bytes or until the server
    answers; the answer."""
    connection.sendall(head)
    sent = 0
    connection.setblocking(False)
    answer = b""
    while sent < most:
        try:
            connection.send(body_piece)
            sent += len(body_piece)
        except BlockingIOError:
            time.sleep(0.001)
        except (BrokenPipeError, ConnectionResetError):
            break
        try:
            answer += connection.recv(65536)
            if answer:
                break
        except BlockingIOError:
            pass
        except ConnectionResetError:
            break
    connection.setblocking(True)
    answer += answer_of(connection, 2.0)
    connection.close()
    return answer


class Attacks(unittest.TestCase):
    def setUp(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))
        self.work = tempfile.mkdtemp(prefix="korv-serve-attacks-")
        self.catalogue = os.path.join(self.work, "cat")
        os.mkdir(self.catalogue)
        write_catalogue(self.catalogue)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_bodies_and_headers_it_must_not_hold_leave_its_memory_bounded(self):
        server = Server(self.catalogue)
        try:
            ok = request(server.port, b"GET /api/rows?category=1 HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertEqual(status_of(ok), 200)
            start = status_kb(server.process.pid, "VmRSS")
            post = (b"POST /api/order/load HTTP/1.1\r\nHost: x\r\n"
                    b"Content-Type: application/octet-stream\r\n")
            gzip = os.urandom(122 * 1024)
            results = []

            def gzip_body():
                results.append(request(server.port, post + b"Content-Encoding: gzip\r\n"
                                       b"Content-Length: %d\r\n\r\n" % len(gzip) + gzip))
            threads = [threading.Thread(target=gzip_body) for _ in range(16)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(30)
            self.assertEqual([status_of(r) for r in results], [415] * 16)

            chunk = b"10000\r\n" + b"a" * 0x10000 + b"\r\n"
            chunked = keep_sending(connect(server.port),
                                   post + b"Transfer-Encoding: chunked\r\n\r\n", chunk,
                                   256 * 1024 * 1024)
            self.assertEqual(status_of(chunked), 413)
            lengthless = keep_sending(connect(server.port), post + b"\r\n", b"b" * 65536,
                                      125 * 1024 * 1024)
            self.assertEqual(status_of(lengthless), 400)
            headers = keep_sending(connect(server.port), b"GET / HTTP/1.1\r\nHost: x\r\n",
                                   b"X-Header-Of-Many: value\r\n" * 2000,
                                   1000000 * len(b"X-Header-Of-Many: value\r\n"))
            self.assertEqual(status_of(headers), 431)
            peak = status_kb(server.process.pid, "VmHWM")
            self.assertLess(peak - start, 64 * 1024, "peak %d kB from %d kB" % (peak, start))
        finally:
            server.stop()

    def test_slow_and_idle_clients_never_lock_out_a_customer(self):
        server = Server(self.catalogue, "--max-per-client", "10000")
        idle = []
        drippers = []
        try:
            for _ in range(2000):
                idle.append(connect(server.port))
            for _ in range(300):
                dripper = connect(server.port)
                dripper.sendall(b"GET / HTTP/1.1\r\n")
                drippers.append(dripper)
            started = time.monotonic()
            stop_dripping = threading.Event()

            def drip():
                while not stop_dripping.wait(4.0):
                    for dripper in drippers:
                        try:
                            dripper.send(b"X")
                        except OSError:
                            pass
            dripping = threading.Thread(target=drip)
            dripping.start()
            slowest = 0.0
            while time.monotonic() - started < 8.5:
                asked = time.monotonic()
                answer = request(server.port,
                                 b"GET /api/rows?category=1&count=18 HTTP/1.1\r\nHost: x\r\n"
                                 b"Connection: close\r\n\r\n", source="127.0.0.9")
                took = time.monotonic() - asked
                self.assertEqual(status_of(answer), 200)
                slowest = max(slowest, took)
                time.sleep(0.2)
            self.assertLess(slowest, 1.0)
            # The drippers' requests never end: their deadline (10 s) closes them.
            time.sleep(max(0.0, started + 11.5 - time.monotonic()))
            stop_dripping.set()
            dripping.join(10)
            open_ones = 0
            for dripper in drippers:
                dripper.settimeout(0.5)
                try:
                    if dripper.recv(1) != b"":
                        open_ones += 1
                except socket.timeout:
                    open_ones += 1
                except ConnectionResetError:
                    pass
            self.assertEqual(open_ones, 0)
        finally:
            for connection in idle + drippers:
                connection.close()
            server.stop()

    def test_sigterm_with_clients_dripping_ends_it_at_once_with_status_0(self):
        server = Server(self.catalogue)
        drippers = []
        stop_dripping = threading.Event()
        dripping = threading.Thread(target=lambda: None)
        try:
            for _ in range(20):
                dripper = connect(server.port)
                dripper.sendall(b"GET / HTTP/1.1\r\nHo")
                drippers.append(dripper)
            def drip():
                # A byte each half second: never idle long enough for a timeout per read.
                while not stop_dripping.wait(0.5):
                    for dripper in drippers:
                        try:
                            dripper.send(b"X")
                        except OSError:
                            pass
            dripping = threading.Thread(target=drip)
            dripping.start()
            time.sleep(0.6)
            signalled = time.monotonic()
            server.process.send_signal(signal.SIGTERM)
            try:
                status = server.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                status = None
            self.assertLess(time.monotonic() - signalled, 6.0)
            self.assertEqual(status, 0)
        finally:
            stop_dripping.set()
            if dripping.is_alive():
                dripping.join(10)
            for dripper in drippers:
                dripper.close()
            if server.process.poll() is None:
                server.process.kill()
            server.stop()

    def test_two_servers_on_one_inbox_store_each_order_once_within_the_cap(self):
        inbox = os.path.join(self.work, "inbox")
        os.mkdir(inbox)
        logs = [os.path.join(self.work, "a.log"), os.path.join(self.work, "b.log")]
        servers = [Server(self.catalogue, "--orders", inbox, "--max-orders", "60", "--log",
                          log) for log in logs]
        statuses = [None] * 100
        body = (b'{"customerName":"Ivana Horvat","address":"Ilica 5","phone":"012345",'
                b'"fileName":"ivana","marks":{"1":[1]}}')
        go = threading.Event()

        def send(i):
            go.wait(10)
            statuses[i] = status_of(request(
                servers[i % 2].port,
                b"POST /api/order/send HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                b"Content-Length: %d\r\n\r\n" % len(body) + body,
                source="127.0.1.%d" % (i + 1)))
        try:
            threads = [threading.Thread(target=send, args=(i,)) for i in range(100)]
            for thread in threads:
                thread.start()
            go.set()
            for thread in threads:
                thread.join(30)
        finally:
            for server in servers:
                server.stop()
        self.assertEqual(sorted(statuses), [200] * 60 + [503] * 40)
        names = sorted(os.listdir(inbox))
        self.assertEqual(len(names), 60)
        self.assertEqual(set(names), {"ivana.ta4"} | {"ivana-%d.ta4" % n for n in range(2, 61)})
        for name in names:
            self.assertEqual(os.path.getsize(os.path.join(inbox, name)), TAG_SIZE)
        stored = []
        for log in logs:
            with open(log) as lines:
                for line in lines:
                    if " order stored " in line:
                        stored.append(line.split()[-1])
        self.assertEqual(sorted(stored), names)


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
