#!/usr/bin/env python3
"""tools/web_pack.py on a small folder: ES modules become classic scripts
with the globals of xterm.js's classic builds, every copy decodes to its
file, and the service worker's version follows the files it keeps.

  web_pack_test.py [path to web_pack.py]
"""
import gzip
import json
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

PACK = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).parents[2] / 'tools' / 'web_pack.py')
WORKER = "'use strict';\nconst files = self.ahnBuild.assets;\n"


def pack(folder, *modules):
    return subprocess.run([sys.executable, str(PACK), str(folder), *map(str, modules)], capture_output=True, text=True)


def stamp(folder):
    first = (folder / 'ahn-sw.js').read_text().splitlines()[0]
    return json.loads(re.fullmatch(r'self\.ahnBuild = (.*);', first).group(1))


class Pack(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        top = Path(self.tmp.name)
        self.modules = top / 'modules'
        self.modules.mkdir()
        self.web = top / 'web'
        self.web.mkdir()
        (self.web / 'index.html').write_text('<!doctype html><p>' + 'text ' * 400)
        (self.web / 'tiny.js').write_text('x')
        (self.web / 'ahn.wasm').write_bytes(b'\0asm\1\0\0\0' + bytes(2000))
        (self.web / 'share.png').write_bytes(b'\x89PNG' + bytes(500))
        (self.web / 'page.css').write_text('/* a note */\n.a {\n    color: red; /* why */\n}\n'
                                           '/**\n * @license MIT\n */\n.b { top: 0; }\n')
        (self.web / 'ahn-sw.js').write_text(WORKER)

    def tearDown(self):
        self.tmp.cleanup()

    def test_modules_become_classic_scripts_with_the_classic_globals(self):
        (self.modules / 'xterm.mjs').write_text('let a=1;class T{};export{T as Terminal};\n'
                                                '//# sourceMappingURL=xterm.mjs.map\n')
        (self.modules / 'addon-webgl.mjs').write_text('let a=2;class W{};export{W as WebglAddon};\n')
        done = pack(self.web, self.modules / 'xterm.mjs', self.modules / 'addon-webgl.mjs')
        self.assertEqual(done.returncode, 0, done.stderr)
        # Both in one global scope, as two classic scripts are; their own
        # top-level names (both have an `a`) do not meet.
        script = (self.web / 'xterm.js').read_text() + (self.web / 'addon-webgl.js').read_text()
        self.assertNotIn('sourceMappingURL', script)
        check = script + ('console.log(typeof Terminal, typeof WebglAddon.WebglAddon, typeof a,'
                          ' new Terminal() instanceof Terminal);')
        ran = subprocess.run(['node', '-e', check], capture_output=True, text=True)
        self.assertEqual((ran.stdout, ran.stderr), ('function function undefined true\n', ''))

    def test_a_module_that_imports_or_exports_elsewhere_is_refused(self):
        for name, code in [('imports.mjs', 'import{x}from"./x.mjs";export{x as X};'),
                           ('early.mjs', 'export{a as A};let a=1;'),
                           ('none.mjs', 'let a=1;')]:
            with self.subTest(name=name):
                (self.modules / name).write_text(code)
                done = pack(self.web, self.modules / name)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(name, done.stderr)

    def test_each_copy_is_its_file_and_only_where_smaller(self):
        self.assertEqual(pack(self.web).returncode, 0)
        for name in ['index.html', 'ahn.wasm']:
            with self.subTest(name=name):
                original = (self.web / name).read_bytes()
                self.assertEqual(gzip.decompress((self.web / f'{name}.gz').read_bytes()), original)
                unpacked = subprocess.run(['brotli', '--decompress', '--stdout', str(self.web / f'{name}.br')],
                                          check=True, capture_output=True).stdout
                self.assertEqual(unpacked, original)
        self.assertFalse((self.web / 'tiny.js.gz').exists(), 'no copy larger than its file')
        self.assertFalse((self.web / 'share.png.gz').exists(), 'pictures are compressed already')

    def test_style_sheets_keep_every_rule_and_the_licence(self):
        self.assertEqual(pack(self.web).returncode, 0)
        sheet = (self.web / 'page.css').read_text()
        self.assertNotIn('a note', sheet)
        self.assertNotIn('why', sheet)
        self.assertIn('@license MIT', sheet)
        self.assertEqual(re.findall(r'[.\w-]+ *\{[^}]*\}', sheet), ['.a {\ncolor: red;\n}', '.b { top: 0; }'])

    def test_the_version_follows_the_kept_files_alone(self):
        self.assertEqual(pack(self.web).returncode, 0)
        first = stamp(self.web)
        self.assertEqual(first['assets'], ['ahn.wasm', 'index.html', 'page.css', 'tiny.js'])
        self.assertEqual(pack(self.web).returncode, 0)
        self.assertEqual(stamp(self.web), first, 'packing again changes nothing')
        self.assertTrue((self.web / 'ahn-sw.js').read_text().endswith(WORKER), 'one stamp, the code after it')
        (self.web / 'share.png').write_bytes(b'\x89PNG another')
        pack(self.web)
        self.assertEqual(stamp(self.web), first, 'a picture it does not keep')
        (self.web / 'tiny.js').write_text('y')
        pack(self.web)
        self.assertNotEqual(stamp(self.web)['version'], first['version'])
        (self.web / 'tiny.js').write_text('x')
        (self.web / 'ahn-sw.js').write_text(WORKER + '// changed\n')
        pack(self.web)
        self.assertNotEqual(stamp(self.web)['version'], first['version'], 'its own code counts')


if __name__ == '__main__':
    unittest.main(verbosity=2)
