// pages.test.js -- both program pages in the system's Chromium: the known-good runs and the native
// headless runs reproduced (run lines on the console, picture() against the screenshot), the title as a
// person sees it, keys, Escape and the start again, the limit, and the parameters a page refuses.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launchBrowser, openPage, sha256, readPng, pixelAt, nativeRun, expand } from "./support.js";

let server, chromium;
before(async () => {
  server = await startServer();
  chromium = await launchBrowser();
});
after(async () => {
  await chromium?.close();
  await server?.close();
});

const width = 640, height = 480;

// Two animation frames: what the program last put on the canvas is on the screen.
const painted = page => page.evaluate(() => new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done))));

// The line at the foot of the page, or null while it is hidden.
const noteText = page => page.evaluate(() => {
  const note = document.getElementById("note");
  return note.hidden ? null : note.textContent;
});

async function shownPicture(page) {
  return page.evaluate(() => {
    const shown = window.velorium.picture();
    return shown && {attributes: Array.from(shown.attributes), palette: shown.palette};
  });
}

// Runs a page at full speed without its title until its limit; returns the run lines and the picture.
async function runToLimit(program, seed, limit) {
  const limitName = program === "kestiran" ? "frames" : "steps";
  const {page, lines, errors} = await openPage(chromium.browser,
    `${server.origin}/${program}.html?seed=${seed}&${limitName}=${limit}&speed=max&title=0&log=1`);
  const how = await page.evaluate(() => window.velorium.ended);
  const picture = await shownPicture(page);
  return {page, how, lines, errors, picture};
}

// From ../../shared/vectors.md: runs computed independently of this code.
const knownRuns = [
  {program: "kestiran", seed: 1, limit: 60000, lines: [
    "run 1 dot points=10 class=10 frames=18160 end=distance",
    "run 2 line points=11 class=4 frames=4176 end=distance",
    "run 3 dot points=11 class=0 frames=2073 end=distance",
    "run 4 line points=10 class=3 frames=2912 end=distance",
    "run 5 dot points=14 class=3 frames=16477 end=distance",
    "run 6 line points=14 class=9 frames=16202 end=limit"]},
  {program: "kestiran", seed: 2, limit: 3000, lines: ["run 1 dot points=10 class=2 frames=3000 end=limit"],
   sha256: "2c6b8b713c77503e49646855767ac4790a5fb1c7b86867f06dd0c19bdeaf8fa9",
   registers: "0,0,0 35,60,27 13,44,39 31,17,40 33,43,8 37,11,46 54,34,31 11,5,62 8,31,38 14,6,49 40,41,30 21,63,63 63,21,21 63,21,63 63,63,21 63,63,63"},
  {program: "dorvak", seed: 1, limit: 2000000, lines: [
    "run 1 threshold=27 half_side=5 steps=122137 end=score",
    "run 2 threshold=4 half_side=2 steps=1407808 end=score",
    "run 3 threshold=61 half_side=4 steps=470055 end=limit"],
   sha256: "b6be3d522604077e326b6de438e2fa6d559b5cb3b4da9f136e05f0e18fb00aae",
   registers: "0,0,0 48,42,22 32,7,16 37,47,52 34,39,52 59,48,52 28,53,2 63,60,36 35,63,7 40,19,9 50,33,18 7,1,58 62,38,7 42,59,16 57,21,0 21,56,55"},
  {program: "dorvak", seed: 2, limit: 150000, lines: ["run 1 threshold=28 half_side=2 steps=150000 end=limit"],
   sha256: "c9d2c9972c39ea3984b2742c3c6069263c92415154a42451cab713cb18b3cf7a",
   registers: "0,0,0 35,60,27 13,44,39 31,17,40 33,43,8 37,11,46 54,34,31 11,5,62 8,31,38 14,6,49 40,41,30 42,24,39 37,7,10 54,61,32 56,63,21 16,27,51"},
];

test("the known-good runs: run lines on the console, the picture and the registers at the limit", async () => {
  for (const run of knownRuns) {
    const name = `${run.program} seed=${run.seed} limit=${run.limit}`;
    const result = await runToLimit(run.program, run.seed, run.limit);
    assert.equal(result.how, "limit", name);
    assert.deepEqual(result.lines, run.lines, name);
    assert.deepEqual(result.errors, [], name);
    if (run.sha256) {
      assert.equal(sha256(result.picture.attributes), run.sha256, name);
      assert.equal(result.picture.palette.map(c => c.join(",")).join(" "), run.registers, name);
    }
    await result.page.close();
  }
});

// Line runs and other seeds: whatever the native headless program prints and draws, the page does too.
test("runs equal the native headless runs: lines, attributes, registers", async t => {
  const runs = [["kestiran", 7, 25000], ["kestiran", 123456, 9000], ["dorvak", 5, 300000], ["dorvak", 4294967295, 60000]];
  for (const [program, seed, limit] of runs) {
    const native = await nativeRun(program, seed, limit);
    if (!native) {
      // CI builds the native programs first (scripts/test): there a missing one is a failure.
      assert.ok(!process.env.CI || process.env.CI === "false", "no native build to compare with");
      t.skip("no native build to compare with");
      return;
    }
    const name = `${program} seed=${seed} limit=${limit}`;
    const result = await runToLimit(program, seed, limit);
    assert.deepEqual(result.lines, native.lines, name);
    assert.ok(Buffer.from(result.picture.attributes).equals(Buffer.from(native.picture.attributes)),
              `${name}: the attributes differ from the native screenshot's`);
    const nativeColours = native.picture.palette.slice(0, 16).map(c => c.join(","));
    assert.deepEqual(result.picture.palette.map(c => c.slice(0, 3).map(expand).join(",")), nativeColours, name);
    await result.page.close();
  }
});

// The page's pixels at the page's scale: each picture pixel a square of `scale` pixels, centred, the
// surround in register 16's colour (black).
function assertPageShows(png, picture, scale, left, top, what) {
  let wrong = 0, first = "";
  for (let y = 0; y < png.height; ++y) {
    for (let x = 0; x < png.width; ++x) {
      const px = Math.floor((x - left) / scale), py = Math.floor((y - top) / scale);
      const inside = x >= left && y >= top && px < width && py < height;
      const expected = inside ? picture.palette[picture.attributes[py * width + px]].map(expand) : [0, 0, 0];
      const seen = pixelAt(png, x, y);
      if (seen.some((v, i) => v !== expected[i])) {
        if (!wrong) first = `at ${x},${y}: ${seen} instead of ${expected}`;
        ++wrong;
      }
    }
  }
  assert.equal(wrong, 0, `${what}: ${wrong} page pixels wrong, first ${first}`);
}

test("the title screen as a person sees it, at the largest whole scale, centred", async () => {
  // 1400 x 1000 takes the picture twice over, 60 pixels of surround left and right, 20 above and below.
  const {page, errors} = await openPage(chromium.browser, `${server.origin}/dorvak.html?seed=9`,
                                        {width: 1400, height: 1000, deviceScaleFactor: 1});
  await page.waitForFunction(() => window.velorium.picture() && window.velorium.picture().attributes.some(a => a));
  const picture = await shownPicture(page);
  // White text on rows 2, 4 and 6 of the text grid, nothing anywhere else.
  const textRows = new Set();
  picture.attributes.forEach((a, i) => { if (a) textRows.add(Math.floor(Math.floor(i / width) / 16) + 1); });
  assert.deepEqual([...textRows].sort(), [2, 4, 6]);
  assert.ok(picture.attributes.every(a => a === 0 || a === 15));
  // The line at the foot says how to go on; the picture beneath it is the program's.
  assert.match(await noteText(page), /^Press a key or tap to start/);
  await page.evaluate(() => { document.getElementById("note").hidden = true; });
  await painted(page);
  const png = readPng(await page.screenshot({type: "png"}));
  assertPageShows(png, picture, 2, 60, 20, "the title screen");
  const scrolls = await page.evaluate(() => [document.documentElement.scrollWidth > innerWidth,
                                             document.documentElement.scrollHeight > innerHeight]);
  assert.deepEqual(scrolls, [false, false], "scroll bars");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a HiDPI screen: the canvas has a pixel for every device pixel", async () => {
  // 1000 x 800 CSS pixels at 1.5 device pixels each: the program draws into 1500 x 1200 pixels (the
  // picture twice over in them), and the browser shows them one to one.
  const {page} = await openPage(chromium.browser, `${server.origin}/kestiran.html?seed=1`,
                                {width: 1000, height: 800, deviceScaleFactor: 1.5});
  await page.waitForFunction(() => document.getElementById("picture").width === 1500);
  const size = await page.evaluate(() => {
    const canvas = document.getElementById("picture");
    const box = canvas.getBoundingClientRect();
    return [canvas.width, canvas.height, box.width * devicePixelRatio, box.height * devicePixelRatio];
  });
  assert.deepEqual(size, [1500, 1200, 1500, 1200]);
  await page.close();
});

test("a key ends the title, Pause holds the run, Escape ends the program, a key starts it again", async () => {
  const {page, errors} = await openPage(chromium.browser, `${server.origin}/kestiran.html?seed=5&speed=max&log=1`);
  const titleShown = () => window.velorium.picture() &&
    window.velorium.picture().attributes.slice(16 * 640, 32 * 640).some(a => a === 15);
  await page.waitForFunction(titleShown);
  // Escape at the title is a key like any other: the first run starts, the program goes on.
  await page.keyboard.press("Escape");
  // The run draws its points in attributes 1 and up; the title has only 0 and 15.
  await page.waitForFunction(() => window.velorium.picture().attributes.some(a => a !== 0 && a !== 15));
  const stillRunning = await page.evaluate(() => Promise.race([window.velorium.ended,
    new Promise(done => setTimeout(() => done("running"), 300))]));
  assert.equal(stillRunning, "running");
  // Pause holds the program: its period clock stands still until the next key, which only ends the pause.
  await page.keyboard.press("Pause");
  await page.waitForFunction(() => window.velorium.paused());
  const held = await page.evaluate(async () => {
    const before = window.velorium.virtualSeconds();
    await new Promise(done => setTimeout(done, 300));
    return [before, window.velorium.virtualSeconds()];
  });
  assert.equal(held[1], held[0], "the clock moved during the pause");
  await page.keyboard.press("b");
  await page.waitForFunction(() => !window.velorium.paused());
  await page.waitForFunction(held => window.velorium.virtualSeconds() > held, {}, held[1]);
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => window.velorium.ended), "escape");
  const ended = await page.evaluate(() => ({message: document.getElementById("message").hidden ? null :
                                              document.getElementById("message").textContent,
                                            canvas: document.getElementById("picture").hidden}));
  assert.match(ended.message, /^kestiran has ended\. Press a key/);
  assert.equal(ended.canvas, true, "the picture is gone");
  const png = readPng(await page.screenshot({type: "png"}));
  let bright = 0;
  for (let y = 0; y < png.height; ++y) for (let x = 0; x < png.width; ++x) if (pixelAt(png, x, y).some(v => v > 200)) ++bright;
  assert.equal(bright, 0, "black apart from the grey line");
  // A key starts the program again: a new module, the title first.
  await page.keyboard.press("x");
  await page.waitForFunction(titleShown);
  assert.equal(await page.evaluate(() => document.getElementById("message").hidden), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test("at the limit the last picture stays on the page, a line says why, and a key starts it again", async () => {
  const result = await runToLimit("dorvak", 2, 150000);
  assert.equal(await noteText(result.page),
               "dorvak stopped at its limit (steps=150000). Press a key, click or tap to start it again.");
  await result.page.evaluate(() => { document.getElementById("note").hidden = true; });
  await painted(result.page);
  const png = readPng(await result.page.screenshot({type: "png"}));
  // The test's viewport, 1280 x 960, takes the picture exactly twice over.
  assertPageShows(png, result.picture, 2, 0, 0, "the last picture");
  assert.equal(await result.page.evaluate(() => document.getElementById("message").hidden), true);
  // screenshotURL gives the same picture as a PNG.
  const url = await result.page.evaluate(() => window.velorium.screenshotURL());
  const shot = readPng(Buffer.from(url.replace(/^data:image\/png;base64,/, ""), "base64"));
  assert.equal(shot.width, 640);
  assertPageShows(shot, result.picture, 1, 0, 0, "screenshotURL");
  // A key starts the program again, from its first run (title=0), the same run as before.
  const before = result.lines.length;
  await result.page.keyboard.press("x");
  assert.equal(await result.page.evaluate(() => window.velorium.ended), "limit");
  assert.deepEqual(result.lines.slice(before), result.lines.slice(0, before));
  await result.page.close();
});

// At the default pace the program waits on the pace's timer between presentations and on no
// animation frame: what it draws must still reach the screen, within a presentation.
test("at the default pace each presentation reaches the screen, and a paused picture is the program's", async () => {
  const {page, errors} = await openPage(chromium.browser, `${server.origin}/dorvak.html?seed=1&title=0`);
  await page.waitForFunction(() => window.velorium.picture() && window.velorium.picture().attributes.some(a => a));
  // Read between two of the program's turns; its virtual time moves on only after it has presented
  // what it had drawn by then. dorvak's colour stays colour until its run ends (a later square may
  // cover part of one in another colour).
  const [drawn, drawnAt] = await page.evaluate(() => {
    const p = window.velorium.picture();
    return [{attributes: Array.from(p.attributes), palette: p.palette}, window.velorium.virtualSeconds()];
  });
  await page.waitForFunction(at => window.velorium.virtualSeconds() > at, {}, drawnAt);
  await painted(page);
  let png = readPng(await page.screenshot({type: "png"}));
  // The test's viewport, 1280 x 960, takes the picture exactly twice over.
  let coloured = 0, missing = 0, first = "";
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const attribute = drawn.attributes[y * width + x];
      if (!attribute) continue;
      ++coloured;
      const seen = pixelAt(png, 2 * x, 2 * y);
      if (!drawn.palette.slice(1).some(colour => colour.map(expand).every((v, i) => v === seen[i]))) {
        if (!missing) first = `picture pixel ${x},${y}: ${seen}, no colour of attributes 1 to 15`;
        ++missing;
      }
    }
  }
  assert.ok(coloured > 0);
  assert.equal(missing, 0, `${missing} of ${coloured} drawn pixels not on the screen, first ${first}`);
  // Held by Pause, the screen is the picture exactly.
  await page.keyboard.press("Pause");
  await page.waitForFunction(() => window.velorium.paused());
  const picture = await shownPicture(page);
  await painted(page);
  png = readPng(await page.screenshot({type: "png"}));
  assertPageShows(png, picture, 2, 0, 0, "the paused picture");
  assert.deepEqual(errors, []);
  await page.close();
});

// A hidden tab has no frames, and the paced program, which waits on timers, must not run on there.
test("a hidden tab holds the program at the default pace, and shown again it goes on", async () => {
  const {page, errors} = await openPage(chromium.browser, `${server.origin}/kestiran.html?seed=3&title=0`);
  await page.waitForFunction(() => window.velorium.virtualSeconds() > 0);
  const other = await chromium.browser.newPage();
  await other.bringToFront();
  await page.waitForFunction(() => document.hidden);
  // It may finish the service it was in; then its period clock stands still.
  const held = await page.waitForFunction(async () => {
    const before = window.velorium.virtualSeconds();
    await new Promise(done => setTimeout(done, 300));
    return window.velorium.virtualSeconds() === before && before;
  }, {timeout: 5000});
  const heldAt = await held.jsonValue();
  await page.bringToFront();
  await page.waitForFunction(at => !document.hidden && window.velorium.virtualSeconds() > at, {}, heldAt);
  await other.close();
  assert.deepEqual(errors, []);
  await page.close();
});

test("a bad parameter is one line on the page naming it, and nothing starts", async () => {
  const refusals = [
    ["kestiran.html?seed=abc", "kestiran: seed takes a whole number from 0 to 4294967295, not 'abc'"],
    ["kestiran.html?speed=0", "kestiran: speed takes a number from 0.01 to 1000000, or 'max', not '0'"],
    ["dorvak.html?steps=-4", "dorvak: steps takes a whole number from 1 to 18446744073709551615, not '-4'"],
    ["dorvak.html?frames=10", "dorvak: unknown parameter 'frames' (the page takes seed, speed, steps, scale, title and log)"],
    ["kestiran.html?title=yes", "kestiran: title takes 0 or 1, not 'yes'"],
    ["kestiran.html?scale=big", "kestiran: scale takes a whole factor from 1 to 16, 'whole' or 'fit', not 'big'"],
    // Only names that are a link's tracking tags are passed over.
    ["kestiran.html?utm=1&seed=2", "kestiran: unknown parameter 'utm' (the page takes seed, speed, frames, scale, title and log)"],
  ];
  for (const [address, line] of refusals) {
    const {page} = await openPage(chromium.browser, `${server.origin}/${address}`);
    await page.waitForFunction(() => !document.getElementById("message").hidden);
    const shown = await page.evaluate(() => ({text: document.getElementById("message").textContent,
                                              canvas: document.getElementById("picture").hidden}));
    assert.deepEqual(shown, {text: line, canvas: true}, address);
    await page.close();
  }
});

test("the index page shows both programs with their pictures and links to them", async () => {
  // Every page has its icon: no request of theirs, the browser's own for the icon included, is refused.
  for (const [program, limit] of [["kestiran", "frames"], ["dorvak", "steps"]]) {
    const {page, missing} = await openPage(chromium.browser, `${server.origin}/${program}.html?title=0&speed=max&${limit}=1`);
    await page.evaluate(() => window.velorium.ended);
    await page.evaluate(() => new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done))));
    assert.equal(await page.evaluate(() => document.querySelector("link[rel=icon]").href.endsWith(".png")), true);
    assert.deepEqual(missing, [], program);
    await page.close();
  }
  const {page, errors, missing} = await openPage(chromium.browser, `${server.origin}/`);
  const shown = await page.evaluate(() => ({
    pictures: Array.from(document.images, image => [image.getAttribute("src"), image.naturalWidth]),
    links: [...new Set(Array.from(document.links, link => link.getAttribute("href")).filter(h => !h.includes("?")))],
  }));
  assert.deepEqual(shown.pictures, [["kestiran.png", 640], ["dorvak.png", 640]]);
  assert.deepEqual(shown.links, ["kestiran.html", "dorvak.html"]);
  assert.deepEqual(errors, []);
  assert.deepEqual(missing, []);
  await page.close();
});

test("on a touch screen a tap is a key and a tap with two fingers is Escape", async () => {
  const {page, errors} = await openPage(chromium.browser, `${server.origin}/dorvak.html?seed=3`,
                                        {width: 480, height: 800, deviceScaleFactor: 2, isMobile: true, hasTouch: true});
  await page.waitForFunction(() => window.velorium.picture() && window.velorium.picture().attributes.some(a => a === 15));
  // Portrait: the canvas is the phone's 960 x 1600 device pixels, which take the picture once.
  const box = await page.evaluate(() => {
    const c = document.getElementById("picture"), r = c.getBoundingClientRect();
    return [c.width, c.height, ...[r.left, r.top, r.width, r.height].map(v => Math.round(v * devicePixelRatio))];
  });
  assert.deepEqual(box, [960, 1600, 0, 0, 960, 1600]);
  await page.touchscreen.tap(240, 400);
  await page.waitForFunction(() => window.velorium.picture().attributes.some(a => a !== 0 && a !== 15));
  const cdp = await page.createCDPSession();
  const fingers = [{x: 200, y: 400, id: 1}, {x: 280, y: 400, id: 2}];
  await cdp.send("Input.dispatchTouchEvent", {type: "touchStart", touchPoints: fingers});
  await cdp.send("Input.dispatchTouchEvent", {type: "touchEnd", touchPoints: []});
  assert.equal(await page.evaluate(() => Promise.race([window.velorium.ended,
    new Promise(done => setTimeout(() => done("still running"), 5000))])), "escape");
  assert.deepEqual(errors, []);
  await page.close();
});

// The browser's own keys stay the browser's: reload, the address bar, history, find, print, save,
// bookmarks, the developer tools. Sent as the browser would (cancelable keydowns at the focused
// canvas): none has its default action taken from it, none reaches the program, on the title or in a
// run; the program's keys do, and after Escape the browser's keys still do not start it again.
test("the browser's own keys pass to the browser and never reach the program", async () => {
  const {page, errors} = await openPage(chromium.browser, `${server.origin}/kestiran.html?seed=5&speed=max`);
  await page.waitForFunction(() => window.velorium.picture() && window.velorium.picture().attributes.some(a => a === 15));
  const browserKeys = [
    {key: "F5", code: "F5"}, {key: "F5", code: "F5", ctrlKey: true}, {key: "F5", code: "F5", shiftKey: true},
    {key: "r", code: "KeyR", ctrlKey: true}, {key: "R", code: "KeyR", ctrlKey: true, shiftKey: true},
    {key: "l", code: "KeyL", ctrlKey: true}, {key: "F6", code: "F6"}, {key: "d", code: "KeyD", altKey: true},
    {key: "ArrowLeft", code: "ArrowLeft", altKey: true}, {key: "ArrowRight", code: "ArrowRight", altKey: true},
    {key: "f", code: "KeyF", ctrlKey: true}, {key: "g", code: "KeyG", ctrlKey: true}, {key: "F3", code: "F3"},
    {key: "p", code: "KeyP", ctrlKey: true}, {key: "s", code: "KeyS", ctrlKey: true},
    {key: "d", code: "KeyD", ctrlKey: true}, {key: "F12", code: "F12"},
    {key: "I", code: "KeyI", ctrlKey: true, shiftKey: true}, {key: "J", code: "KeyJ", ctrlKey: true, shiftKey: true},
    {key: "u", code: "KeyU", ctrlKey: true}, {key: "r", code: "KeyR", metaKey: true},
  ];
  const programKeys = [{key: "a", code: "KeyA"}, {key: " ", code: "Space"}, {key: "c", code: "KeyC", ctrlKey: true},
                       {key: "F4", code: "F4"}, {key: "ArrowLeft", code: "ArrowLeft"}, {key: "Backspace", code: "Backspace"}];
  // Each key's keydown and keyup; whether its default action was taken from the browser.
  const send = keys => page.evaluate(keys => keys.map(init => {
    const target = document.activeElement || document.body;
    const down = new KeyboardEvent("keydown", {...init, bubbles: true, cancelable: true});
    target.dispatchEvent(down);
    target.dispatchEvent(new KeyboardEvent("keyup", {...init, bubbles: true, cancelable: true}));
    return down.defaultPrevented;
  }), keys);
  const runShown = () => page.evaluate(() => window.velorium.picture().attributes.some(a => a !== 0 && a !== 15));
  const virtual = () => page.evaluate(() => window.velorium.virtualSeconds());

  // On the title: the browser keys leave it up, and their defaults alone.
  assert.deepEqual(await send(browserKeys), browserKeys.map(() => false));
  await painted(page);
  assert.equal(await runShown(), false, "a browser key ended the title");
  assert.match(await noteText(page), /^Press a key or tap/);
  // A key the program reads is the program's: its default is taken, the run starts.
  assert.deepEqual(await send(programKeys.slice(0, 1)), [true]);
  await page.waitForFunction(() => window.velorium.picture().attributes.some(a => a !== 0 && a !== 15));
  assert.equal(await noteText(page), null, "the line goes with the title");

  // In a run: the program keys are taken (each starts the next run); the browser keys are not.
  assert.deepEqual(await send(programKeys), programKeys.map(() => true));
  const runsBefore = await page.evaluate(() => window.velorium.virtualSeconds());
  assert.deepEqual(await send(browserKeys), browserKeys.map(() => false));
  assert.ok(await virtual() >= runsBefore);

  // After Escape a browser key does not start the program again; a key of its own does.
  await send([{key: "Escape", code: "Escape"}]);
  assert.equal(await page.evaluate(() => window.velorium.ended), "escape");
  assert.deepEqual(await send(browserKeys), browserKeys.map(() => false));
  await painted(page);
  assert.equal(await page.evaluate(() => document.getElementById("message").hidden), false, "started again by a browser key");
  assert.deepEqual(await send([{key: "x", code: "KeyX"}]), [true]);
  await page.waitForFunction(() => document.getElementById("message").hidden &&
                             window.velorium.picture() && window.velorium.picture().attributes.some(a => a === 15));
  assert.deepEqual(errors, []);
  await page.close();
});

test("a shared link's tracking tags are passed over: the program starts and runs as without them", async () => {
  const tags = "utm_source=newsletter&utm_medium=email&utm_campaign=winter&fbclid=IwAR2x&gclid=Cj0KCQ&msclkid=5";
  const {page, lines, errors} = await openPage(chromium.browser,
    `${server.origin}/kestiran.html?${tags}&seed=2&frames=3000&speed=max&title=0&log=1`);
  assert.equal(await page.evaluate(() => window.velorium.ended), "limit");
  assert.equal(await page.evaluate(() => window.velorium.error), null);
  assert.deepEqual(lines, ["run 1 dot points=10 class=2 frames=3000 end=limit"]);
  assert.equal(sha256((await shownPicture(page)).attributes), knownRuns[1].sha256);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a click ends the title as a key does, and its double click is full screen", async () => {
  const {page, errors} = await openPage(chromium.browser, `${server.origin}/dorvak.html?seed=3`);
  await page.waitForFunction(() => window.velorium.picture() && window.velorium.picture().attributes.some(a => a === 15));
  await page.mouse.click(640, 480);
  await page.waitForFunction(() => window.velorium.picture().attributes.some(a => a !== 0 && a !== 15));
  await page.mouse.click(640, 480, {clickCount: 2});
  await page.waitForFunction(() => document.fullscreenElement !== null && !document.getElementById("note").hidden);
  assert.match(await noteText(page), /first Escape leaves it/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("on a touch screen a double tap switches full screen, its second tap no key", async () => {
  // kestiran seed 3's first run lasts 2,184 frames: at the period pace a limit of 2,000 ends it about
  // two seconds after the title, long after the double tap.
  const {page, lines, errors} = await openPage(chromium.browser, `${server.origin}/kestiran.html?seed=3&frames=2000&log=1`,
                                               {width: 412, height: 915, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true});
  await page.waitForFunction(() => window.velorium.picture() && window.velorium.picture().attributes.some(a => a === 15));
  await page.touchscreen.tap(200, 450);
  await page.touchscreen.tap(202, 452);
  await page.waitForFunction(() => document.fullscreenElement !== null);
  // The first tap ended the title; had the second been a key too, run 1 would have been cut short.
  assert.equal(await page.evaluate(() => window.velorium.ended), "limit");
  assert.deepEqual(lines, ["run 1 dot points=11 class=0 frames=2000 end=limit"]);
  assert.deepEqual(errors, []);
  await page.close();
});
