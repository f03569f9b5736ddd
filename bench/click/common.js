// Shared by the page drivers of bench/click_bench.sh: reports through the bridge (commands the
// bridge trace records, which the benchmark reads), waiting for the page, the painted frame, and
// the real clicks the benchmark makes with xdotool on the X display.
window.__clickBench = (() => {
  const bridge = window.__VOZODODER__;
  const report = (what) => (bridge ? bridge.invoke('report:' + what).catch(() => {}) : Promise.resolve());

  // Resolves once find() answers something, looking again after every change to the page.
  const waitFor = (find, ms = 120000) =>
    new Promise((resolve, reject) => {
      const found = find();
      if (found) return resolve(found);
      const timer = setTimeout(() => {
        observer.disconnect();
        reject(new Error('timed out'));
      }, ms);
      const observer = new MutationObserver(() => {
        const f = find();
        if (!f) return;
        observer.disconnect();
        clearTimeout(timer);
        resolve(f);
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    });

  // The frame after the one drawn next has begun: what the page holds now has been painted.
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

  // The next real press of the mouse: when the page received it (the page is idle when it comes;
  // WebKitGTK gives an event the display server's time, not the page's, as its own) and what it
  // landed on.
  const nextPress = () =>
    new Promise((resolve) => {
      const onPress = (event) => {
        if (!event.isTrusted) return;
        window.removeEventListener('pointerdown', onPress, true);
        resolve({ time: performance.now(), target: event.target });
      };
      window.addEventListener('pointerdown', onPress, true);
    });

  // The next real move of the pointer over the page.
  const nextMove = () =>
    new Promise((resolve) => {
      const onMove = (event) => {
        if (!event.isTrusted) return;
        window.removeEventListener('mousemove', onMove, true);
        resolve(event);
      };
      window.addEventListener('mousemove', onMove, true);
    });

  // Where the page sits on the screen: the benchmark moves the pointer and the page says where
  // in the page it arrived.
  const calibrate = async () => {
    const moved = nextMove();
    await report('calibrate');
    const event = await moved;
    await report(`mouse ${event.clientX} ${event.clientY}`);
  };

  // Offers the middle of the element `find` answers to be clicked as step `name`; answers the
  // time of the press. The page first says it is prepared; the benchmark moves the pointer onto
  // the page once every command the page sent has been answered, and only then is the element
  // found and its place reported, so that nothing still loading moves it before the click. What
  // still moves it (an answer that came late on a busy machine) makes the press miss: the page
  // says so and offers the element again, as `name~1`, `name~2`, ...
  let step = 'start';
  const describe = (node) =>
    node instanceof Element ? `${node.tagName.toLowerCase()} (${(node.textContent ?? '').trim().slice(0, 40)})` : String(node);
  const offer = async (name, find) => {
    step = name;
    const settled = nextMove();
    await report(`prepare ${name}`);
    await settled;
    for (let attempt = 0; ; attempt++) {
      const tag = attempt ? `${name}~${attempt}` : name;
      const element = await waitFor(find);
      let box = element.getBoundingClientRect();
      for (let tries = 0; box.top < 0 || box.bottom > innerHeight; tries++) {
        if (tries === 10) throw new Error('the element stays out of view');
        element.scrollIntoView({ block: 'center' });
        await painted();
        box = element.getBoundingClientRect();
      }
      await painted();
      const pressed = nextPress();
      await report(`ready ${tag} ${Math.round(box.left + box.width / 2)} ${Math.round(box.top + box.height / 2)}`);
      const press = await pressed;
      const meant = find();
      if (meant && press.target instanceof Node && meant.contains(press.target)) return press.time;
      if (attempt === 4) throw new Error(`five presses missed it, the last on ${describe(press.target)}`);
      await report(`missed ${tag} ${describe(press.target)}`);
      await painted();
    }
  };

  // Step `name` is drawn: its time since the press, and when what it shows was in the document.
  const drawn = (name, since, shown = performance.now()) =>
    report(`drawn ${name} ${(performance.now() - since).toFixed(1)} ${(shown - since).toFixed(1)}`);

  const run = (steps) => steps().then(() => report('done')).catch((e) => report(`driver-failed at ${step}: ${e}`));

  return { report, waitFor, painted, calibrate, offer, drawn, run };
})();
