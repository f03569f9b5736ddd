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

  // The time the page receives the next real press of the mouse (the page is idle when it
  // comes; WebKitGTK gives an event the display server's time, not the page's, as its own).
  const nextPress = () =>
    new Promise((resolve) => {
      const onPress = (event) => {
        if (!event.isTrusted) return;
        window.removeEventListener('pointerdown', onPress, true);
        resolve(performance.now());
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
  // found and its place reported, so that nothing still loading moves it before the click.
  let step = 'start';
  const offer = async (name, find) => {
    step = name;
    const settled = nextMove();
    await report(`prepare ${name}`);
    await settled;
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
    await report(`ready ${name} ${Math.round(box.left + box.width / 2)} ${Math.round(box.top + box.height / 2)}`);
    return pressed;
  };

  // Step `name` is drawn: its time since the press, and when what it shows was in the document.
  const drawn = (name, since, shown = performance.now()) =>
    report(`drawn ${name} ${(performance.now() - since).toFixed(1)} ${(shown - since).toFixed(1)}`);

  const run = (steps) => steps().then(() => report('done')).catch((e) => report(`driver-failed at ${step}: ${e}`));

  return { report, waitFor, painted, calibrate, offer, drawn, run };
})();
