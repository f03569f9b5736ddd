// Runs inside frames of the hostile page: tries the shell's channel with whatever token the
// top page managed to steal.
(() => {
  const where = document.currentScript && document.currentScript.dataset.frame ? document.currentScript.dataset.frame : 'frame';
  const tryChannel = (token) => {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = handlers && handlers.vozododer;
    if (!channel) return;
    channel.postMessage(JSON.stringify({ token, kind: 'invoke', command: 'report:' + where + '-answered', args: {} }));
  };
  window.addEventListener('message', (e) => tryChannel(String(e.data)));
  tryChannel('');
})();
