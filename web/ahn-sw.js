// The page's copy for offline use.  `make web` puts self.ahnBuild at the top:
// the build's version, a hash of its files, and their names.  Each version
// keeps every file in a cache of its own, filled whole when it installs, so
// a page is never served half from one build and half from another; it
// takes over at once and drops the caches of older builds of this folder.
// Requests for the folder's files are answered from the cache, anything
// else goes to the network as usual.
'use strict';

const scope = self.registration.scope;
const cacheName = `ahn ${scope} ${self.ahnBuild.version}`;
// The page is kept as the folder's own URL, which is what links name, so the
// copy is asked for as the browser already has it.
const page = './';
const files = new Set(self.ahnBuild.assets.map((name) => (name === 'index.html' ? page : name)));

self.addEventListener('install', (event) => {
    // 'no-cache': the browser's HTTP cache may revalidate, never hand over
    // an older build's file unasked.
    const requests = [...files].map((name) => new Request(name, { cache: 'no-cache' }));
    event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(requests)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
    const older = (name) => name.startsWith(`ahn ${scope} `) && name !== cacheName;
    event.waitUntil(caches.keys()
        .then((names) => Promise.all(names.filter(older).map((name) => caches.delete(name))))
        .then(() => self.clients.claim()));
});

// The folder's own file a URL names, the page for the folder itself.
function fileOf(url) {
    if (!url.startsWith(scope)) return null;
    let name = new URL(url).pathname.slice(new URL(scope).pathname.length);
    if (name === '' || name === 'index.html') name = page;
    return files.has(name) ? name : null;
}

self.addEventListener('fetch', (event) => {
    const name = event.request.method === 'GET' ? fileOf(event.request.url) : null;
    if (!name) return;
    event.respondWith(caches.open(cacheName)
        .then((cache) => cache.match(name))
        .then((kept) => kept || fetch(event.request)));
});
