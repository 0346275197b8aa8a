#!/usr/bin/env python3
"""Serves the page's folder (make web-serve), for trying it and its tests.

  web_serve.py FOLDER     with WEB_HOST (default 127.0.0.1), WEB_PORT (8080)

Files only, GET and HEAD: no listings, nothing outside the folder, no
hidden files.  A file with a .br or .gz beside it goes out as that, as the
request's Accept-Encoding allows (brotli first), with Content-Encoding, and
Vary: Accept-Encoding on every file that has such copies.

Caching: the file names carry no version, so nothing may be kept unasked.
Every answer is Cache-Control: no-cache with an ETag (size and time of the
file sent); a browser asks again each load and gets a 304 with no body
while the file is unchanged.  The service worker keeps the page for
offline use and repeat loads, so the asking costs little; and a new build
is seen at once, never mixed with pieces of the old one from a cache.

WEB_PORT=0 takes a free port; the URL printed on start says which.
"""
import errno
import os
import socket
import sys
from email.utils import formatdate, parsedate_to_datetime
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import unquote, urlsplit

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.json': 'application/json',
    '.webmanifest': 'application/manifest+json',
    '.wasm': 'application/wasm',
    '.svg': 'image/svg+xml',
    '.png': 'image/png',
    '.ico': 'image/x-icon',
    '.txt': 'text/plain; charset=utf-8',
    '.xml': 'application/xml',
}
# What a .br or .gz beside a file means, best first.
ENCODINGS = (('br', '.br'), ('gzip', '.gz'))


def accepted(header):
    """The codings an Accept-Encoding header allows: q above zero, '*' for
    any not named.  No header at all allows only the file as it is."""
    named, star = {}, False
    for item in (header or '').split(','):
        coding, _, params = item.strip().partition(';')
        coding = coding.strip().lower()
        q = 1.0
        for param in params.split(';'):
            key, _, value = param.strip().partition('=')
            if key.strip().lower() == 'q':
                try:
                    q = float(value)
                except ValueError:
                    q = 0.0
        if coding == '*':
            star = q > 0
        elif coding:
            named[coding] = q > 0
    return {coding for coding, _ in ENCODINGS if named.get(coding, star)}


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'  # connections kept open between files
    timeout = 60                    # but not for ever, each holds a thread
    root: Path  # set on the class by main()

    def version_string(self):
        return 'ahn-web-serve'

    def do_GET(self):
        self.answer(with_body=True)

    def do_HEAD(self):
        self.answer(with_body=False)

    def resolve(self):
        """The file a request path names, or None.  Each segment must be a
        plain name: no '..', no hidden names, no separators or NULs smuggled
        in by percent-escapes; and what it resolves to, symbolic links
        followed, must still be a file inside the folder."""
        path = urlsplit(self.path).path
        if not path.startswith('/'):
            return None
        segments = [unquote(s) for s in path.split('/')[1:]]
        if segments[-1] == '':
            segments[-1] = 'index.html'
        for s in segments:
            if not s or s.startswith('.') or '/' in s or '\\' in s or '\0' in s:
                return None
        try:
            file = self.root.joinpath(*segments).resolve(strict=True)
        except (OSError, RuntimeError):
            return None
        if not file.is_relative_to(self.root) or not file.is_file():
            return None
        return file

    def copy_of(self, file, suffix):
        """The file's compressed copy, if it is inside the folder too.  Its
        time is not held against the file's: a folder copied elsewhere has
        its files' times in no order.  make web writes both afresh."""
        try:
            copy = file.with_name(file.name + suffix).resolve(strict=True)
        except (OSError, RuntimeError):
            return None
        return copy if copy.is_relative_to(self.root) and copy.is_file() else None

    def answer(self, with_body):
        self.sent = ('-', '-')
        file = self.resolve()
        if file is None:
            self.send_error(HTTPStatus.NOT_FOUND)
            return
        copies = [(coding, self.copy_of(file, suffix)) for coding, suffix in ENCODINGS]
        copies = [(c, p) for c, p in copies if p]
        wanted = accepted(self.headers.get('Accept-Encoding'))
        coding, sent = next(((c, p) for c, p in copies if c in wanted), (None, file))
        try:
            with open(sent, 'rb') as f:
                stat = os.fstat(f.fileno())
                body = f.read() if with_body else b''
        except OSError:
            self.send_error(HTTPStatus.NOT_FOUND)
            return
        tag = f'"{stat.st_size:x}-{stat.st_mtime_ns:x}{"-" + coding if coding else ""}"'
        fresh = self.unchanged(tag, stat.st_mtime)
        self.sent = (0 if fresh or not with_body else stat.st_size, coding or 'identity')
        self.send_response(HTTPStatus.NOT_MODIFIED if fresh else HTTPStatus.OK)
        self.send_header('Content-Type', TYPES.get(file.suffix, 'application/octet-stream'))
        if coding:
            self.send_header('Content-Encoding', coding)
        if copies:
            self.send_header('Vary', 'Accept-Encoding')
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('ETag', tag)
        self.send_header('Last-Modified', formatdate(stat.st_mtime, usegmt=True))
        self.send_header('X-Content-Type-Options', 'nosniff')
        if not fresh:
            self.send_header('Content-Length', str(stat.st_size))
        self.end_headers()
        if with_body and not fresh:
            self.wfile.write(body)

    def unchanged(self, tag, mtime):
        match = self.headers.get('If-None-Match')
        if match is not None:
            return tag in (t.strip().removeprefix('W/') for t in match.split(',')) or match.strip() == '*'
        since = self.headers.get('If-Modified-Since')
        if since:
            try:
                return int(mtime) <= parsedate_to_datetime(since).timestamp()
            except (TypeError, ValueError, OverflowError):
                return False
        return False

    def log_request(self, code='-', size='-'):
        # With the body's bytes and coding: "GET /xterm.js HTTP/1.1" 200 75017 br
        self.log_message('"%s" %s %s %s', self.requestline, getattr(code, 'value', code),
                         *getattr(self, 'sent', ('-', '-')))

    def log_error(self, format, *args):
        if not format.startswith('code '):  # an error answer, logged as a request anyway
            self.log_message(format, *args)

    def log_message(self, format, *args):
        sys.stderr.write(f'{self.address_string()} {format % args}\n')


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler):
        self.address_family = socket.AF_INET6 if ':' in address[0] else socket.AF_INET
        super().__init__(address, handler)


def settings():
    host = os.environ.get('WEB_HOST') or '127.0.0.1'
    port = os.environ.get('WEB_PORT') or '8080'
    if not port.isdigit() or int(port) > 65535:
        sys.exit(f'web-serve: WEB_PORT={port} is not a port number (0 to 65535)')
    return host.strip('[]'), int(port)


def main(argv):
    if len(argv) != 1:
        sys.exit('usage: web_serve.py FOLDER  (settings: WEB_HOST, WEB_PORT)')
    root = Path(argv[0]).resolve()
    if not (root / 'index.html').is_file():
        sys.exit(f'web-serve: no index.html in {argv[0]}; make web writes it')
    host, port = settings()
    Handler.root = root
    try:
        server = Server((host, port), Handler)
    except OSError as e:
        where = f'[{host}]:{port}' if ':' in host else f'{host}:{port}'
        if e.errno == errno.EADDRINUSE:
            sys.exit(f'web-serve: {where} is already in use; set WEB_PORT to another port')
        if e.errno == errno.EACCES:
            sys.exit(f'web-serve: no permission to listen on {where}; use WEB_PORT above 1023')
        sys.exit(f'web-serve: cannot listen on {where}: {e.strerror or e}')
    shown = server.server_address[0]
    shown = f'[{shown}]' if ':' in shown else shown
    every = ' (every address of this machine)' if host in ('0.0.0.0', '::') else ''
    print(f'Serving {argv[0]} on http://{shown}:{server.server_address[1]}/{every}; Ctrl+C stops', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == '__main__':
    main(sys.argv[1:])
