#!/usr/bin/env python3
"""tools/web_serve.py as a browser or an attacker meets it: started as its
own process on a small folder, asked over real sockets.

  web_serve_test.py [path to web_serve.py]
"""
import gzip
import http.client
import os
import socket
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SERVER = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).parents[2] / 'tools' / 'web_serve.py')
SECRET = b'the secret beside the folder'


def start(folder, host='127.0.0.1', port='0'):
    """The server on a port of the system's choosing; its URL from the line
    it prints first."""
    env = dict(os.environ, WEB_HOST=host, WEB_PORT=port)
    process = subprocess.Popen([sys.executable, str(SERVER), str(folder)], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline()
    if 'http://' not in line:
        process.kill()
        raise AssertionError(f'no URL printed on start: {line!r}')
    address = line.split('http://', 1)[1].split('/', 1)[0]
    return process, address.rpartition(':')[0].strip('[]'), int(address.rpartition(':')[2])


def run_to_end(folder, **env):
    return subprocess.run([sys.executable, str(SERVER), str(folder)], env=dict(os.environ, **env),
                          capture_output=True, text=True, timeout=20)


class Folder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        top = Path(cls.tmp.name)
        (top / 'secret.txt').write_bytes(SECRET)
        web = top / 'web'
        (web / 'sub').mkdir(parents=True)
        cls.page = b'<!doctype html><title>page</title>' + b'<p>text</p>' * 200
        cls.script = b'console.log("script");' * 100
        (web / 'index.html').write_bytes(cls.page)
        (web / 'index.html.gz').write_bytes(gzip.compress(cls.page))
        (web / 'index.html.br').write_bytes(b'pretend brotli of the page')
        (web / 'ahn.js').write_bytes(cls.script)
        (web / 'ahn.js.gz').write_bytes(gzip.compress(cls.script))
        (web / 'ahn.wasm').write_bytes(b'\0asm\1\0\0\0')
        (web / 'xterm.css').write_bytes(b'.xterm{}')
        (web / 'og.png').write_bytes(b'\x89PNG')
        (web / '.hidden').write_bytes(SECRET)
        (web / 'sub' / 'inner.txt').write_bytes(b'inner')
        (web / 'outside.txt').symlink_to(top / 'secret.txt')
        (web / 'linked.css').write_bytes(b'.linked{}' * 50)
        (web / 'linked.css.gz').symlink_to(top / 'secret.txt')
        cls.web = web
        cls.process, cls.host, cls.port = start(web)

    @classmethod
    def tearDownClass(cls):
        cls.process.terminate()
        cls.process.wait(timeout=10)
        cls.process.stdout.close()
        cls.tmp.cleanup()

    def get(self, path, method='GET', **headers):
        connection = http.client.HTTPConnection(self.host, self.port, timeout=10)
        # The path goes out exactly as written: no client-side clean-up of '..'.
        connection.putrequest(method, path, skip_accept_encoding=True)
        for name, value in headers.items():
            connection.putheader(name.replace('_', '-'), value)
        connection.endheaders()
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response, body

    def test_the_copy_sent_is_the_best_the_request_accepts(self):
        page_br = (self.web / 'index.html.br').read_bytes()
        page_gz = (self.web / 'index.html.gz').read_bytes()
        cases = [  # Accept-Encoding, path, Content-Encoding, body
            ('gzip, deflate, br, zstd', '/', 'br', page_br),
            ('gzip, deflate', '/', 'gzip', page_gz),
            ('br;q=0, gzip', '/index.html', 'gzip', page_gz),
            ('br;q=0, gzip;q=0', '/', None, self.page),
            ('identity', '/', None, self.page),
            (None, '/', None, self.page),
            ('*', '/', 'br', page_br),
            ('br;q=0, *;q=0.5', '/', 'gzip', page_gz),
            ('GZIP;Q=0.8', '/', 'gzip', page_gz),
            ('br, gzip', '/ahn.js', 'gzip', (self.web / 'ahn.js.gz').read_bytes()),  # no .br of it
        ]
        for accept, path, coding, body in cases:
            with self.subTest(accept=accept, path=path):
                headers = {'Accept_Encoding': accept} if accept is not None else {}
                response, got = self.get(path, **headers)
                self.assertEqual(response.status, 200)
                self.assertEqual(response.getheader('Content-Encoding'), coding)
                self.assertEqual(got, body)
                self.assertEqual(int(response.getheader('Content-Length')), len(body))
                self.assertEqual(response.getheader('Vary'), 'Accept-Encoding')

    def test_types_and_caching(self):
        cases = [('/', 'text/html; charset=utf-8'), ('/ahn.js', 'text/javascript; charset=utf-8'),
                 ('/ahn.wasm', 'application/wasm'), ('/xterm.css', 'text/css; charset=utf-8'),
                 ('/og.png', 'image/png'), ('/sub/inner.txt', 'text/plain; charset=utf-8')]
        for path, kind in cases:
            with self.subTest(path=path):
                response, _ = self.get(path)
                self.assertEqual(response.getheader('Content-Type'), kind)
                self.assertEqual(response.getheader('Cache-Control'), 'no-cache')
                self.assertEqual(response.getheader('X-Content-Type-Options'), 'nosniff')
                self.assertIsNotNone(response.getheader('ETag'))
        response, _ = self.get('/og.png')
        self.assertIsNone(response.getheader('Vary'), 'no copies, nothing varies')

    def test_a_copy_outside_the_folder_is_not_sent(self):
        response, got = self.get('/linked.css', Accept_Encoding='gzip')
        self.assertEqual((response.status, response.getheader('Content-Encoding'), got),
                         (200, None, b'.linked{}' * 50))

    def test_a_known_copy_is_not_sent_again(self):
        plain, _ = self.get('/')
        packed, _ = self.get('/', Accept_Encoding='gzip')
        self.assertNotEqual(plain.getheader('ETag'), packed.getheader('ETag'), 'each copy its own tag')
        response, body = self.get('/', Accept_Encoding='gzip', If_None_Match=packed.getheader('ETag'))
        self.assertEqual((response.status, body), (304, b''))
        self.assertEqual(response.getheader('ETag'), packed.getheader('ETag'))
        response, body = self.get('/', If_None_Match=packed.getheader('ETag'))
        self.assertEqual((response.status, body), (200, self.page), 'the gzip tag does not stand for the page')
        response, body = self.get('/', If_Modified_Since=plain.getheader('Last-Modified'))
        self.assertEqual(response.status, 304)

    def test_head_sends_the_headers_alone(self):
        response, body = self.get('/ahn.js', method='HEAD', Accept_Encoding='gzip')
        self.assertEqual((response.status, body), (200, b''))
        self.assertEqual(int(response.getheader('Content-Length')), (self.web / 'ahn.js.gz').stat().st_size)
        response, _ = self.get('/ahn.js', method='POST')
        self.assertEqual(response.status, 501)

    def test_nothing_outside_the_folder_nor_hidden_nor_listed(self):
        for path in ['/../secret.txt', '/%2e%2e/secret.txt', '/..%2fsecret.txt', '/sub/..%2f..%2fsecret.txt',
                     '/sub/../../secret.txt', '/..%5csecret.txt', '/%2e%2e%5csecret.txt', '//secret.txt',
                     '/' + str(Path(self.tmp.name) / 'secret.txt'), '/outside.txt', '/.hidden', '/%2ehidden',
                     '/index.html%00.png', '/sub/', '/sub', 'secret.txt', 'http://x/../secret.txt']:
            with self.subTest(path=path):
                response, body = self.get(path)
                self.assertEqual(response.status, 404)
                self.assertNotIn(SECRET, body)
        response, body = self.get('/sub/inner.txt')
        self.assertEqual((response.status, body), (200, b'inner'))
        response, body = self.get('/sub/../index.html')
        self.assertEqual(response.status, 404, 'no .. at all, even one that stays inside')


class Start(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.web = Path(self.tmp.name)
        (self.web / 'index.html').write_text('<title>page</title>')

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_port_in_use_is_one_line_and_a_failure(self):
        taken = socket.socket()
        taken.bind(('127.0.0.1', 0))
        taken.listen()
        port = taken.getsockname()[1]
        try:
            done = run_to_end(self.web, WEB_HOST='127.0.0.1', WEB_PORT=str(port))
        finally:
            taken.close()
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stdout, '')
        self.assertEqual(done.stderr.count('\n'), 1, done.stderr)
        self.assertIn(f'127.0.0.1:{port} is already in use', done.stderr)
        self.assertNotIn('Traceback', done.stderr)

    def test_bad_settings_are_one_line_and_a_failure(self):
        for env, says in [({'WEB_PORT': 'eighty'}, 'not a port number'), ({'WEB_PORT': '70000'}, 'not a port'),
                          ({'WEB_PORT': '0', 'WEB_HOST': 'no-such-host.invalid'}, 'cannot listen on')]:
            with self.subTest(env=env):
                done = run_to_end(self.web, **env)
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual(done.stderr.count('\n'), 1, done.stderr)
                self.assertIn(says, done.stderr)
        done = run_to_end(self.web / 'nowhere', WEB_PORT='0')
        self.assertNotEqual(done.returncode, 0)
        self.assertIn('no index.html', done.stderr)

    def test_the_host_setting_is_the_address_listened_on(self):
        # All of 127/8 is this machine on Linux; the server on 127.0.0.2 alone.
        process, host, port = start(self.web, host='127.0.0.2')
        try:
            self.assertEqual(host, '127.0.0.2')
            with socket.create_connection(('127.0.0.2', port), timeout=5):
                pass
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(('127.0.0.1', port), timeout=5).close()
        finally:
            process.terminate()
            process.wait(timeout=10)
            process.stdout.close()


if __name__ == '__main__':
    unittest.main(verbosity=2)
