#!/usr/bin/env python3
"""A small HTTP server on the loopback address for the internet-stream cases.

usage: loopback_server.py TAGGED_OGG     serve until interrupted; prints the address first

/plain.ogg  the Ogg file repeated 20 times, as an ordinary HTTP/1.0 answer with a length
/icy.ogg    the same bytes behind a SHOUTcast-style status line and icy- headers
anything else: 404
"""
import socketserver
import sys
import threading


class _Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            request = self.rfile.readline(65536).decode("latin-1").split()
            while True:  # the rest of the request's header lines
                line = self.rfile.readline(65536)
                if not line or line in (b"\r\n", b"\n"):
                    break
        except OSError:
            return
        path = request[1] if len(request) >= 2 else ""
        body = self.server.body
        if path == "/plain.ogg":
            head = ("HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\n"
                    "Content-Length: %d\r\n\r\n" % len(body))
        elif path == "/icy.ogg":
            head = ("ICY 200 OK\r\nicy-name: Probe Station\r\nicy-genre: Test\r\n"
                    "content-type: application/ogg\r\nicy-br: 22\r\n\r\n")
        else:
            body = b"not here\n"
            head = ("HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n"
                    "Content-Length: %d\r\n\r\n" % len(body))
        try:
            self.wfile.write(head.encode("latin-1") + body)
        except OSError:
            pass  # the engine may close early; that is its business


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def start(tagged_ogg):
    """Serve in a background thread; returns (server, "http://127.0.0.1:PORT")."""
    with open(tagged_ogg, "rb") as f:
        one = f.read()
    server = _Server(("127.0.0.1", 0), _Handler)
    server.body = one * 20
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d" % server.server_address[1]


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    server, url = start(sys.argv[1])
    print(url, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
