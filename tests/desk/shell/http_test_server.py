#!/usr/bin/env python3
"""HTTP server for the tests of the update machinery.

Serves the files of the folder given as the first argument on 127.0.0.1 at a
free port, which it prints as its first line. The query chooses how a file is
sent:
  mode=whole     Content-Length and the body at once (the default)
  mode=split     Content-Length, then the body in two parts 300 ms apart
  mode=nolength  no Content-Length; the body ends when the connection closes
  mode=zero      Content-Length: 0 and no body
  mode=short     the full Content-Length but only half the body, then close
  mode=throttle  Content-Length, then 512 bytes every 50 ms
  status=N       answer with status N
Each request is logged to requests.log in the folder as
"<path>\t<User-Agent>\t<Referer>".
"""
import http.server
import os
import sys
import threading
import time
import urllib.parse

ROOT = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write("%s\t%s\t%s\n" % (url.path, self.headers.get("User-Agent", ""),
                                        self.headers.get("Referer", "")))
        name = os.path.basename(urllib.parse.unquote(url.path))
        path = os.path.join(ROOT, name)
        status = int(query.get("status", "200"))
        if not name or not os.path.isfile(path):
            status = 404
        body = open(path, "rb").read() if status == 200 else b"not here"
        mode = query.get("mode", "whole")
        try:
            self.send_response(status)
            if mode == "zero":
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if mode != "nolength":
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if mode == "split":
                half = len(body) // 2
                self.wfile.write(body[:half])
                self.wfile.flush()
                time.sleep(0.3)
                self.wfile.write(body[half:])
            elif mode == "short":
                self.wfile.write(body[: len(body) // 2])
            elif mode == "throttle":
                for i in range(0, len(body), 512):
                    self.wfile.write(body[i:i + 512])
                    self.wfile.flush()
                    time.sleep(0.05)
            else:
                self.wfile.write(body)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass


def exit_with_parent(parent):
    """Ends the server when the test that started it is gone, even after a crash."""
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


threading.Thread(target=exit_with_parent, args=(os.getppid(),), daemon=True).start()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
