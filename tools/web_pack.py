#!/usr/bin/env python3
"""The last step of `make web`: the page's folder made ready to serve.

  web_pack.py FOLDER [MODULE.mjs ...]

Each MODULE.mjs (xterm.js and its addons as their ES-module builds, which
are a third smaller than the classic ones) is written into FOLDER as the
classic script the page loads, MODULE.js, exposing what the classic build
would: the core's exports as globals, an addon's under its own name
(window.WebglAddon.WebglAddon).  Source-map comments go: the maps are not
shipped.  Style sheets lose their comments, but for the licence, and their
indentation; every rule stays, the renderers and modes the page does not use
today included.

Then the service worker, ahn-sw.js, gets the build's version (a hash of its
code and of the files it keeps) and the list of those files: the ones the
page runs on, not pictures for link previews.  Last, every text file and the
WebAssembly get a .gz (level 9) and a .br (brotli, quality 11) beside them,
where that is smaller, for a server that sends compressed files as they are.
"""
import gzip
import hashlib
import json
import re
import subprocess
import sys
from pathlib import Path

COMPRESSED = {'.html', '.js', '.mjs', '.css', '.wasm', '.svg', '.json', '.txt', '.webmanifest', '.ico', '.xml'}
SERVICE_WORKER = 'ahn-sw.js'
SOURCE_MAP = re.compile(r'\n//# sourceMappingURL=\S+\s*$')
# An esbuild module ends with its one export statement: export{a as B,c as D};
EXPORTS = re.compile(r';?export\s*\{([^}]*)\}\s*;?\s*$')


def fail(message):
    sys.exit(f'web_pack: {message}')


def classic_script(module: Path) -> str:
    """The module as a classic script: its code in a strict function scope,
    so that two of them share no top-level names, then its exports."""
    code = SOURCE_MAP.sub('\n', module.read_text(encoding='utf-8'))
    found = EXPORTS.search(code)
    if not found or re.search(r'(^|[;}\s])(import|export)\s*[{*\w"\']', code[:found.start()]):
        fail(f'{module}: not a self-contained module whose only export closes it')
    names = {}
    for item in found.group(1).split(','):
        local, _, public = (part.strip() for part in item.partition(' as '))
        names[public or local] = local
    if module.stem.startswith('addon-'):
        exposed = [f'globalThis.{public} = {{ {public}: {local} }};' for public, local in names.items()]
    else:
        exposed = [f'globalThis.{public} = {local};' for public, local in names.items()]
    body = code[:found.start()].rstrip().rstrip(';')
    return '(() => {\n"use strict";\n' + body + ';\n' + '\n'.join(exposed) + '\n})();\n'


def lean_style_sheet(path: Path):
    """Comments but the licence, and the space around lines, out of a style
    sheet whose strings hold no comment markers."""
    text = path.read_text(encoding='utf-8')
    if re.search(r'["\'][^"\'\n]*/\*', text):
        fail(f'{path}: a string with /* in it; this is no minifier')
    text = re.sub(r'/\*.*?\*/', lambda m: m.group(0) if 'license' in m.group(0).lower() else '', text, flags=re.S)
    lines = (line.strip() for line in text.splitlines())
    path.write_text('\n'.join(line for line in lines if line) + '\n', encoding='utf-8')


def stamp_service_worker(folder: Path):
    """Puts the version and file list at the top of the service worker; a
    new build with any file changed is a new version, with a cache of its
    own."""
    worker = folder / SERVICE_WORKER
    if not worker.exists():
        return
    # What the page runs on: markup, scripts, styles, icons, the wasm.  A
    # picture for link previews is not fetched by the page, and kept it
    # would only make every first load heavier.
    assets = sorted(p.name for p in folder.iterdir()
                    if p.is_file() and p.name != SERVICE_WORKER and p.suffix in COMPRESSED)
    source = worker.read_text(encoding='utf-8')
    source = re.sub(r'^self\.ahnBuild = .*\n', '', source, flags=re.M)
    digest = hashlib.sha256(source.encode())  # the worker's own code, then every file
    for name in assets:
        digest.update(name.encode() + b'\0' + (folder / name).read_bytes() + b'\0')
    build = {'version': digest.hexdigest()[:16], 'assets': assets}
    worker.write_text(f'self.ahnBuild = {json.dumps(build)};\n' + source, encoding='utf-8')


def compress(folder: Path):
    for path in sorted(folder.iterdir()):
        if not path.is_file() or path.suffix not in COMPRESSED:
            continue
        data = path.read_bytes()
        variants = {'.gz': gzip.compress(data, compresslevel=9, mtime=0)}
        try:
            variants['.br'] = subprocess.run(['brotli', '--stdout', '--quality=11', '--', str(path)],
                                             check=True, capture_output=True).stdout
        except (OSError, subprocess.CalledProcessError) as e:
            fail(f'brotli failed on {path}: {e}')
        for suffix, packed in variants.items():
            target = path.with_name(path.name + suffix)
            if len(packed) < len(data):
                target.write_bytes(packed)
            else:
                target.unlink(missing_ok=True)


def main(argv):
    if len(argv) < 1:
        fail('usage: web_pack.py FOLDER [MODULE.mjs ...]')
    folder = Path(argv[0])
    for module in map(Path, argv[1:]):
        (folder / (module.stem + '.js')).write_text(classic_script(module), encoding='utf-8')
    for sheet in folder.glob('*.css'):
        lean_style_sheet(sheet)
    for stale in list(folder.glob('*.gz')) + list(folder.glob('*.br')):
        stale.unlink()
    stamp_service_worker(folder)
    compress(folder)


if __name__ == '__main__':
    main(sys.argv[1:])
