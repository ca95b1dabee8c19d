// velorium.js -- the page around one program (kestiran.html, dorvak.html): starts the program's module,
// fits the canvas to whole device pixels, full screen, the screen wake lock, the end of the program and
// its start again, and window.velorium for tests and embedding. The program itself decides everything
// else: its options come from the page's address, its keys from the page's events (web.cpp).
"use strict";
(() => {
  const body = document.body;
  const canvas = document.getElementById("picture");
  const message = document.getElementById("message");
  const name = body.dataset.program;
  const createProgram = window[body.dataset.factory];
  const width = 640, height = 480;

  let module = null;        // the running program's module
  let state = "starting";   // running, ended (after Escape), stopped (at the limit), refused
  let finalPicture = null;  // {attributes, registers} as the program left them
  let wakeLock = null;
  let resolveEnded = null;

  // The largest whole number of device pixels per picture pixel that fits; below 1, the whole picture
  // scaled down.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const scale = Math.floor(Math.min(innerWidth * ratio / width, innerHeight * ratio / height));
    const cssScale = scale >= 1 ? scale / ratio : Math.min(innerWidth / width, innerHeight / height);
    canvas.style.width = width * cssScale + "px";
    canvas.style.height = height * cssScale + "px";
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
    if (how === "escape") {
      // As the return to text mode: the picture goes, one line says how to come back.
      state = "ended";
      canvas.getContext("2d").clearRect(0, 0, width, height);
      canvas.hidden = true;
      body.style.background = "#000";
      showMessage(name + " has ended. Press a key, click or tap to start it again.");
    } else {
      state = "stopped";   // the last picture stays
    }
    body.classList.add("stopped");
    resolveEnded(how);
  }

  function start() {
    state = "running";
    finalPicture = null;
    message.hidden = true;
    canvas.hidden = false;
    body.classList.remove("stopped");
    window.velorium.ended = new Promise(resolve => { resolveEnded = resolve; });
    let lastError = "";
    const times = window.velorium.times = {start: performance.now(), picture: 0, end: 0};
    const config = {
      canvas,
      print: line => console.log(line),
      printErr: line => { lastError = line; console.error(line); },
      onOpen: () => { holdWakeLock(); },
      onBorder: colour => {
        body.style.background = colour;
        // The first picture is on the screen once the frame after it begins.
        if (!times.picture) requestAnimationFrame(() => { times.picture = times.picture || performance.now(); });
      },
      onEnd: programEnded,
      onExit: status => {
        if (status !== 2) return;
        // A parameter the program refuses: its one line instead of the picture.
        state = "refused";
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

  // The program leaves by exit(), which unwinds its stack as an exception; that is its end, not a fault.
  window.addEventListener("unhandledrejection", event => {
    if (event.reason && event.reason.name === "ExitStatus") event.preventDefault();
  });
  window.addEventListener("error", event => {
    if (event.error && event.error.name === "ExitStatus") event.preventDefault();
  });

  // Full screen is the page's, not the program's: these keys never reach it.
  window.addEventListener("keydown", event => {
    if (event.key === "F11" || (event.key === "Enter" && event.altKey)) {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (!event.repeat) toggleFullScreen();
      return;
    }
    if (state === "ended" && !event.repeat && !["Shift", "Control", "Alt", "Meta", "AltGraph"].includes(event.key)) {
      event.preventDefault();
      start();
    }
  }, true);
  window.addEventListener("dblclick", event => { event.preventDefault(); toggleFullScreen(); });
  window.addEventListener("pointerdown", () => {
    canvas.focus();
    if (state === "ended") start();
  });
  window.addEventListener("resize", fit);
  document.addEventListener("fullscreenchange", fit);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") holdWakeLock();
    else releaseWakeLock();
  });

  // The period time the program has been charged so far, in seconds (benchmarks: the pace).
  function virtualSeconds() {
    return module && module.asm ? module._velorium_virtual_seconds() : 0;
  }

  window.velorium = {picture, screenshotURL, virtualSeconds, ended: null, error: null, times: null};
  fit();
  window.focus();
  start();
})();
