// Once the page has loaded, its files are kept for offline use by a service
// worker (ahn-sw.js), so that a reload works without the network.  Browsers
// allow one on HTTPS and on this machine's own addresses only.
(function () {
    'use strict';
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    window.addEventListener('load', () => {
        navigator.serviceWorker.register('ahn-sw.js')
            .catch((e) => console.warn('The page is not kept for offline use:', e));
    });
})();
