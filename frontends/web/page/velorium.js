// velorium.js -- the page around one program (kestiran.html, dorvak.html): starts the program's module,
// measures the canvas in device pixels for it, full screen, the screen wake lock, the browser's own keys,
// the end of the program and its start again, and window.velorium for tests and embedding. The program
// itself decides everything else: its options come from the page's address, its keys from the page's
// events (web.cpp), the picture's scale and place from the core, as in a desktop window.
"use strict";
(() => {
  const body = document.body;
  const canvas = document.getElementById("picture");
  const message = document.getElementById("message");
  const note = document.getElementById("note");
  const name = body.dataset.program;
  const createProgram = window[body.dataset.factory];
  const width = 640, height = 480;
  const limitName = name === "kestiran" ? "frames" : "steps";
  const titleShown = new URLSearchParams(location.search).get("title") !== "0";

  let module = null;        // the running program's module
  let state = "starting";   // running, ended (after Escape), stopped (at the limit), refused
  let finalPicture = null;  // {attributes, registers} as the program left them
  let wakeLock = null;
  let resolveEnded = null;
  let onTitle = false;      // the title screen is up and waits for its key
  let pauseKeyPending = false;   // the key after Pause only ends the pause
  let noteTimer = 0;
  let startedByPointer = false;  // the click that ends this press started the program: no key
  let device = {width: 0, height: 0};   // the canvas's size in device pixels, as last measured

  // The canvas fills the layout viewport (CSS); the program draws into exactly as many pixels as it
  // covers on the screen, so each picture pixel is a block of whole device pixels and nothing is
  // resampled by the browser. The browser's own count of them is the truth where it gives one that
  // agrees with the CSS size (an emulated device scale factor leaves it at CSS pixels).
  function measure(entry) {
    const ratio = window.devicePixelRatio || 1;
    const box = canvas.getBoundingClientRect();
    let w = Math.round(box.width * ratio), h = Math.round(box.height * ratio);
    const counted = entry && entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    if (counted && Math.abs(counted.inlineSize - box.width * ratio) <= 1 &&
        Math.abs(counted.blockSize - box.height * ratio) <= 1) {
      w = counted.inlineSize;
      h = counted.blockSize;
    }
    if (w === device.width && h === device.height) return;
    device = {width: w, height: h};
    if (module && state === "running") {
      module.velDevice = device;
      if (module.velWake) module.velWake();   // a waiting program presents at the new size at once
    }
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
  }

  async function holdWakeLock() {
    if (wakeLock || state !== "running" || document.visibilityState !== "visible" || !navigator.wakeLock) return;
    try {
      wakeLock = await navigator.wakeLock.request("screen");
      wakeLock.addEventListener("release", () => { wakeLock = null; });
      if (state !== "running") releaseWakeLock();
    } catch (error) {
      wakeLock = null;   // refused (battery saver, no permission): the screen may blank
    }
  }

  function releaseWakeLock() {
    if (wakeLock) wakeLock.release().catch(() => {});
    wakeLock = null;
  }

  function showMessage(text) {
    message.textContent = text;
    message.hidden = false;
  }

  // One line at the foot of the page, over the border: how to start, why it stopped. A timed one goes
  // by itself after a few seconds.
  function showNote(text, seconds = 0) {
    clearTimeout(noteTimer);
    note.textContent = text;
    note.hidden = false;
    if (seconds) noteTimer = setTimeout(hideNote, seconds * 1000);
  }

  function hideNote() {
    clearTimeout(noteTimer);
    note.hidden = true;
  }

  function registers(bytes) {
    const triples = [];
    for (let i = 0; i < 16; ++i) triples.push([bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]]);
    return triples;
  }

  // The attribute picture and the sixteen colour registers, as the program has them now or left them.
  function picture() {
    if (finalPicture) {
      return {attributes: finalPicture.attributes.slice(), palette: registers(finalPicture.registers)};
    }
    if (!module || !module.asm) return null;   // not loaded yet
    const attributes = module._velorium_attributes();
    const palette = module._velorium_registers();
    return {
      attributes: module.HEAPU8.slice(attributes, attributes + width * height),
      palette: registers(module.HEAPU8.slice(palette, palette + 16 * 3)),
    };
  }

  // The picture as a PNG, drawn from picture(): the same after Escape has blanked the canvas.
  function screenshotURL() {
    const shown = picture();
    if (!shown) return null;
    const drawing = document.createElement("canvas");
    drawing.width = width;
    drawing.height = height;
    const context = drawing.getContext("2d");
    const image = context.createImageData(width, height);
    const expand = c => (c << 2) | (c >> 4);   // the DAC's six bits to eight
    for (let i = 0; i < width * height; ++i) {
      const colour = shown.palette[shown.attributes[i] & 15];
      image.data[4 * i] = expand(colour[0]);
      image.data[4 * i + 1] = expand(colour[1]);
      image.data[4 * i + 2] = expand(colour[2]);
      image.data[4 * i + 3] = 255;
    }
    context.putImageData(image, 0, 0);
    return drawing.toDataURL("image/png");
  }

  function programEnded(how, attributes, registerBytes) {
    window.velorium.times.end = performance.now();
    finalPicture = {attributes, registers: registerBytes};
    releaseWakeLock();
    onTitle = false;
    if (how === "escape") {
      // As the return to text mode: the picture goes, one line says how to come back.
      state = "ended";
      hideNote();
      canvas.getContext("2d").clearRect(0, 0, canvas.width, canvas.height);
      canvas.hidden = true;
      body.style.background = "#000";
      showMessage(name + " has ended. Press a key, click or tap to start it again.");
    } else {
      state = "stopped";   // the last picture stays, and a line says why it stands still
      const limit = new URLSearchParams(location.search).get(limitName);
      showNote(`${name} stopped at its limit (${limitName}=${limit}). Press a key, click or tap to start it again.`);
    }
    body.classList.add("stopped");
    resolveEnded(how);
  }

  function start() {
    state = "running";
    finalPicture = null;
    message.hidden = true;
    hideNote();
    canvas.hidden = false;
    body.classList.remove("stopped");
    onTitle = titleShown;
    pauseKeyPending = false;
    window.velorium.ended = new Promise(resolve => { resolveEnded = resolve; });
    let lastError = "";
    const times = window.velorium.times = {start: performance.now(), picture: 0, end: 0};
    const config = {
      canvas,
      velDevice: device,
      print: line => console.log(line),
      printErr: line => { lastError = line; console.error(line); },
      onOpen: () => { holdWakeLock(); },
      onBorder: colour => {
        body.style.background = colour;
        // The first picture is on the screen once the frame after it begins.
        if (!times.picture) {
          requestAnimationFrame(() => { times.picture = times.picture || performance.now(); });
          if (onTitle) showNote("Press a key or tap to start. Escape, once running, ends the program.");
        }
      },
      onEnd: programEnded,
      onExit: status => {
        if (status !== 2) return;
        // A parameter the program refuses: its one line instead of the picture.
        state = "refused";
        onTitle = false;
        hideNote();
        canvas.hidden = true;
        body.classList.add("stopped");
        window.velorium.error = lastError;
        showMessage(lastError);
      },
    };
    module = config;   // the module is this object, filled in as it loads
    createProgram(config);
    canvas.focus();
  }

  // A key the program takes ends the title screen (Pause holds it, and the key after only ends the pause).
  function programTookKey(event) {
    if (!onTitle || ["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock", "NumLock"].includes(event.key)) return;
    if (event.key === "Pause" && !event.ctrlKey) {
      pauseKeyPending = true;
      return;
    }
    if (pauseKeyPending) {
      pauseKeyPending = false;
      return;
    }
    onTitle = false;
    hideNote();
  }

  // The browser's own keys, which the programs never needed (either takes any key to go on): reload,
  // the address bar and history, find, print, save, bookmarks, tabs and the developer tools, and every
  // key with the Command or Windows key. They pass to the browser and never reach the program.
  function isBrowserKey(event) {
    if (event.metaKey) return true;
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    const ctrl = event.ctrlKey, alt = event.altKey, shift = event.shiftKey;
    if (["F3", "F5", "F6", "F12"].includes(key)) return !alt;                 // find next, reload, address bar, tools
    if (alt && !ctrl && ["ArrowLeft", "ArrowRight", "Home"].includes(key)) return true;   // back, forward, home
    if (alt && !ctrl && !shift && key === "d") return true;                    // the address bar
    if (!ctrl || alt) return false;
    if (shift) return ["i", "j", "c", "r", "b", "o", "d", "g", "n", "t", "Delete"].includes(key);
    return ["r", "l", "f", "g", "p", "s", "d", "u", "h", "j", "o", "e", "k", "n", "t", "w",
            "Tab", "PageUp", "PageDown"].includes(key);
  }

  // The program leaves by exit(), which unwinds its stack as an exception; that is its end, not a fault.
  window.addEventListener("unhandledrejection", event => {
    if (event.reason && event.reason.name === "ExitStatus") event.preventDefault();
  });
  window.addEventListener("error", event => {
    if (event.error && event.error.name === "ExitStatus") event.preventDefault();
  });

  // Before the program's own handlers (web.cpp's, on the document): full screen is the page's, the
  // browser's keys are the browser's (its default action left alone), and after the end any other key
  // starts the program again.
  window.addEventListener("keydown", event => {
    if (isBrowserKey(event)) {
      event.stopImmediatePropagation();
      return;
    }
    if (event.key === "F11" || (event.key === "Enter" && event.altKey)) {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (!event.repeat) toggleFullScreen();
      return;
    }
    if (state === "running") {
      programTookKey(event);
    } else if ((state === "ended" || state === "stopped") && !event.repeat &&
               !["Shift", "Control", "Alt", "Meta", "AltGraph"].includes(event.key)) {
      event.preventDefault();
      start();
    }
  }, true);

  // A double click or a double tap switches full screen; its first click or tap was a key already.
  let lastTap = {time: -1e9, x: 0, y: 0};
  window.addEventListener("touchend", event => {
    if (event.touches.length > 0 || event.changedTouches.length !== 1) return;
    const touch = event.changedTouches[0];
    const now = performance.now();
    const near = Math.hypot(touch.clientX - lastTap.x, touch.clientY - lastTap.y) < 40;
    if (now - lastTap.time < 350 && near && state === "running") {
      lastTap.time = -1e9;
      event.preventDefault();
      event.stopImmediatePropagation();   // not a second key
      toggleFullScreen();
      return;
    }
    lastTap = {time: now, x: touch.clientX, y: touch.clientY};
    if (onTitle) {
      onTitle = false;
      hideNote();
    }
  }, {capture: true, passive: false});
  window.addEventListener("dblclick", event => { event.preventDefault(); toggleFullScreen(); });
  // A click is a key, as a tap is: it ends the title and starts the next run (Enter).
  window.addEventListener("click", event => {
    const started = startedByPointer;
    startedByPointer = false;
    if (started || state !== "running" || event.detail > 1 || !module || !module.asm) return;
    module._velorium_press_enter();
    if (onTitle) {
      onTitle = false;
      hideNote();
    }
  });
  window.addEventListener("pointerdown", () => {
    canvas.focus();
    startedByPointer = false;
    if (state === "ended" || state === "stopped") {
      startedByPointer = true;
      start();
    }
  });
  // The browser keeps the first Escape in real full screen for itself: say so.
  document.addEventListener("fullscreenchange", () => {
    if (document.fullscreenElement && state === "running" && !onTitle)
      showNote("Full screen: the first Escape leaves it, the next ends the program.", 4);
  });
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") holdWakeLock();
    else releaseWakeLock();
  });
  try {
    new ResizeObserver(entries => measure(entries[entries.length - 1]))
      .observe(canvas, {box: "device-pixel-content-box"});
  } catch (error) {
    new ResizeObserver(() => measure(null)).observe(canvas);
  }
  window.addEventListener("resize", () => measure(null));   // a new device pixel ratio moves no box

  // The period time the program has been charged so far, in seconds (benchmarks: the pace).
  function virtualSeconds() {
    return module && module.asm ? module._velorium_virtual_seconds() : 0;
  }
  function paused() {
    return Boolean(module && module.asm && module._velorium_paused());
  }

  window.velorium = {picture, screenshotURL, virtualSeconds, paused, ended: null, error: null, times: null,
                     device: () => ({...device})};
  measure(null);
  window.focus();
  start();
})();
