#!/usr/bin/env python3
"""Reference fax server for development, demos and integration tests.

Speaks the server's side of the two exchanges of the faxdesk protocol, plain
and TLS, on a loopback address by default:

  send exchange   "START_NEW_VER6", user, password -> "OK" or "_USER_UNAUTH_";
                  subject, int N, N recipient lines, int pages, correlation
                  -> "READY"; then `pages` sized blocks (TIFF files).
  status query    "GET_STATUS", correlation -> int status (1888 while pending,
                  the final code once --status-delay seconds have passed).

Units: a line is bytes up to LF (CR LF sent); an integer is 4 bytes, signed,
big-endian; a sized block is an integer N and N bytes.

Each received fax is stored in <state-dir>/faxes/<correlation>/: job.txt (the
exchange's fields) and page-000.tif, page-001.tif, ... in the order received
(the cover page, when there is one, is page-000).

Written on Python's standard library only, independently of the client.
"""

import argparse
import os
import re
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time

MAX_LINE = 16384
MAX_RECIPIENTS = 100000
MAX_PAGES = 10000
MAX_BLOCK = 64 * 1024 * 1024
CORRELATION = re.compile(r"^[0-9A-F]{32}$")
PENDING = 1888
UNKNOWN = -1


class PeerGone(Exception):
    pass


class Conn:
    """Buffered reading of protocol units from one socket."""

    def __init__(self, sock, idle):
        self.sock = sock
        self.sock.settimeout(idle)
        self.buf = bytearray()

    def _fill(self):
        try:
            data = self.sock.recv(65536)
        except (socket.timeout, OSError, ssl.SSLError) as e:
            raise PeerGone(str(e))
        if not data:
            raise PeerGone("closed")
        self.buf += data

    def line(self):
        while True:
            i = self.buf.find(b"\n")
            if i >= 0:
                raw = bytes(self.buf[:i])
                del self.buf[: i + 1]
                if raw.endswith(b"\r"):
                    raw = raw[:-1]
                if len(raw) > MAX_LINE:
                    raise PeerGone("line too long")
                return raw.decode("latin-1")
            if len(self.buf) > MAX_LINE + 1:
                raise PeerGone("line too long")
            self._fill()

    def exact(self, n):
        while len(self.buf) < n:
            self._fill()
        data = bytes(self.buf[:n])
        del self.buf[:n]
        return data

    def integer(self):
        return struct.unpack(">i", self.exact(4))[0]

    def block_to(self, path):
        size = self.integer()
        if size < 0 or size > MAX_BLOCK:
            raise PeerGone("bad block size %d" % size)
        with open(path, "wb") as f:
            left = size
            while left > 0:
                if not self.buf:
                    self._fill()
                piece = self.buf[:left]
                f.write(piece)
                del self.buf[: len(piece)]
                left -= len(piece)
        return size

    def send_line(self, text):
        self.sock.sendall(text.encode("ascii", "replace") + b"\r\n")

    def send_int(self, value):
        self.sock.sendall(struct.pack(">i", value))


class Store:
    def __init__(self, root, delay, final):
        self.root = root
        self.delay = delay
        self.final = final
        self.lock = threading.Lock()
        self.received = {}  # correlation -> time the upload completed
        os.makedirs(root, exist_ok=True)
        for name in os.listdir(root):
            job = os.path.join(root, name, "job.txt")
            if CORRELATION.match(name) and os.path.exists(job):
                with open(job, encoding="utf-8") as f:
                    fields = dict(l.rstrip("\n").split("=", 1) for l in f if "=" in l)
                if fields.get("complete") == "1":
                    self.received[name] = float(fields.get("completed", "0"))

    def folder(self, correlation):
        path = os.path.join(self.root, correlation)
        os.makedirs(path, exist_ok=True)
        return path

    def write_job(self, correlation, fields):
        # Two uploads under one correlation may overlap: each writes its own
        # temporary file, and the replacements take turns.
        path = os.path.join(self.folder(correlation), "job.txt")
        tmp = "%s.%d.tmp" % (path, threading.get_ident())
        with open(tmp, "w", encoding="utf-8") as f:
            for k, v in fields:
                f.write("%s=%s\n" % (k, v))
        with self.lock:
            os.replace(tmp, path)

    def complete(self, correlation, when):
        with self.lock:
            self.received[correlation] = when

    def status(self, correlation):
        with self.lock:
            when = self.received.get(correlation)
        if when is None:
            return UNKNOWN
        return PENDING if time.time() - when < self.delay else self.final


def read_users(path):
    users = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\r\n")
                if line and not line.startswith("#") and ":" in line:
                    name, password = line.split(":", 1)
                    users[name] = password
    except OSError:
        pass
    return users


def log(server, text):
    if not server.quiet:
        print("refserver: " + text, flush=True)


def send_exchange(server, conn, peer):
    user = conn.line()
    password = conn.line()
    if read_users(server.users_file).get(user) != password or not user:
        log(server, "%s: login refused for %r" % (peer, user))
        conn.send_line("_USER_UNAUTH_")
        return
    conn.send_line("OK")
    subject = conn.line()
    count = conn.integer()
    if count < 1 or count > MAX_RECIPIENTS:
        raise PeerGone("bad recipient count %d" % count)
    recipients = [conn.line() for _ in range(count)]
    pages = conn.integer()
    if pages < 0 or pages > MAX_PAGES:
        raise PeerGone("bad page count %d" % pages)
    correlation = conn.line()
    if not CORRELATION.match(correlation):
        log(server, "%s: bad correlation %r" % (peer, correlation))
        conn.send_line("BAD_CORRELATION")
        return
    fields = [("user", user), ("subject", subject), ("recipients", count)]
    fields += [("recipient%d" % i, r) for i, r in enumerate(recipients)]
    fields += [("pages", pages), ("correlation", correlation), ("peer", peer),
               ("received", "%.3f" % time.time())]
    server.store.write_job(correlation, fields + [("complete", "0")])
    conn.send_line("READY")
    folder = server.store.folder(correlation)
    sizes = []
    for i in range(pages):
        sizes.append(conn.block_to(os.path.join(folder, "page-%03d.tif" % i)))
    done = time.time()
    fields += [("sizes", ",".join(str(s) for s in sizes)), ("completed", "%.3f" % done)]
    server.store.write_job(correlation, fields + [("complete", "1")])
    server.store.complete(correlation, done)
    log(server, "%s: stored fax %s (%d recipients, %d blocks, %d bytes)"
        % (peer, correlation, count, pages, sum(sizes)))


def status_query(server, conn, peer):
    correlation = conn.line()
    code = server.store.status(correlation) if CORRELATION.match(correlation) else UNKNOWN
    # Logged before the answer: a client's next query on another connection
    # cannot be logged ahead of this one.
    log(server, "%s: status of %s is %d" % (peer, correlation, code))
    conn.send_int(code)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        server = self.server
        sock = self.request
        peer = "%s:%d" % self.client_address[:2]
        try:
            if server.tls_context is not None:
                sock.settimeout(server.idle)
                sock = server.tls_context.wrap_socket(sock, server_side=True)
            conn = Conn(sock, server.idle)
            command = conn.line()
            if command == "START_NEW_VER6":
                send_exchange(server, conn, peer)
            elif command == "GET_STATUS":
                status_query(server, conn, peer)
            else:
                log(server, "%s: unknown command %r" % (peer, command))
        except (PeerGone, ssl.SSLError, OSError) as e:
            log(server, "%s: connection ended: %s" % (peer, e))
        finally:
            try:
                sock.close()
            except OSError:
                pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def run_while_exists(path):
    while os.path.exists(path):
        time.sleep(0.1)
    print("refserver: stopped", flush=True)
    os._exit(0)


def main():
    p = argparse.ArgumentParser(description="Reference fax server (loopback by default).")
    p.add_argument("--state-dir", required=True, help="folder for certs, users and faxes")
    p.add_argument("--address", default="127.0.0.1")
    p.add_argument("--plain-port", type=int, default=8090, help="0: any free port, -1: off")
    p.add_argument("--tls-port", type=int, default=8094, help="0: any free port, -1: off")
    p.add_argument("--users", help="users file, name:password per line (default <state-dir>/users.txt)")
    p.add_argument("--cert", help="server certificate chain (default <state-dir>/certs/server.pem)")
    p.add_argument("--key", help="server key (default <state-dir>/certs/server.key)")
    p.add_argument("--status-delay", type=float, default=30.0,
                   help="seconds a fax stays pending (1888) before its final code")
    p.add_argument("--final-status", type=int, default=1,
                   help="final status code: 1 delivered, 2 busy, 3 no answer, "
                        "4 not a fax machine, 5 cancelled (any other integer is sent as it is)")
    p.add_argument("--idle", type=float, default=60.0, help="seconds of silence before a connection is dropped")
    p.add_argument("--quiet", action="store_true")
    p.add_argument("--log", help="write the output lines to this file instead of standard output")
    p.add_argument("--while-exists", metavar="FILE",
                   help="run while FILE exists; checked every 100 ms (for callers that cannot "
                        "signal the server, such as a Windows program under Wine)")
    a = p.parse_args()
    if a.log:
        sys.stdout = sys.stderr = open(a.log, "a", buffering=1, encoding="utf-8")
    if a.while_exists:
        threading.Thread(target=run_while_exists, args=(a.while_exists,), daemon=True).start()

    state = os.path.abspath(a.state_dir)
    store = Store(os.path.join(state, "faxes"), a.status_delay, a.final_status)
    servers = []
    ports = {}
    for kind, port in (("plain", a.plain_port), ("tls", a.tls_port)):
        if port < 0:
            continue
        srv = Server((a.address, port), Handler)
        srv.store = store
        srv.users_file = a.users or os.path.join(state, "users.txt")
        srv.idle = a.idle
        srv.quiet = a.quiet
        srv.tls_context = None
        if kind == "tls":
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.minimum_version = ssl.TLSVersion.TLSv1_2
            ctx.load_cert_chain(a.cert or os.path.join(state, "certs", "server.pem"),
                                a.key or os.path.join(state, "certs", "server.key"))
            srv.tls_context = ctx
        ports[kind] = srv.server_address[1]
        servers.append(srv)
    if not servers:
        sys.exit("refserver: nothing to listen on")
    for srv in servers[1:]:
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    print("refserver: listening on %s plain=%s tls=%s" % (
        a.address, ports.get("plain", "off"), ports.get("tls", "off")), flush=True)
    try:
        servers[0].serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
