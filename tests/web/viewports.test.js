// viewports.test.js -- the program page's picture on desktops and phones at every common device pixel
// ratio: each picture pixel a whole block of device pixels of its one colour, nothing cropped, centred;
// below 1x the picture averaged down, never pixels dropped; scale=fit sharp; and the index's pictures.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launchBrowser, openPage, readPng, pixelAt, expand } from "./support.js";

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

// dorvak's first run of seed 1, to its end: squares of fifteen colours over the whole picture, with
// one-pixel edges between them.
const address = "dorvak.html?seed=1&steps=122137&speed=max&title=0";

// Two animation frames after the program's end: its last putImageData is on the screen.
async function finishedPage(viewport, query = "") {
  const {page, errors} = await openPage(chromium.browser, `${server.origin}/${address}${query}`, viewport);
  assert.equal(await page.evaluate(() => window.velorium.ended), "limit");
  // The line at the limit is tested on its own; here the picture alone.
  await page.evaluate(() => { document.getElementById("note").hidden = true; });
  await page.evaluate(() => new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done))));
  const shown = await page.evaluate(() => {
    const p = window.velorium.picture();
    return {attributes: Array.from(p.attributes), palette: p.palette, device: window.velorium.device(),
            scroll: [document.documentElement.scrollWidth > document.documentElement.clientWidth,
                     document.documentElement.scrollHeight > document.documentElement.clientHeight],
            canvas: (() => { const r = document.getElementById("picture").getBoundingClientRect();
                             return [r.left, r.top, r.right, r.bottom]; })(),
            layout: [document.documentElement.clientWidth, document.documentElement.clientHeight]};
  });
  const png = readPng(await page.screenshot({type: "png"}));
  return {page, errors, png, ...shown};
}

function colourOf(picture, x, y) {
  return picture.palette[picture.attributes[y * width + x]].map(expand);
}

// Each picture pixel a block of scale x scale device pixels of its colour, the block grid at (left,
// top), the rest the border (black); counts the wrong device pixels and names the first.
function wrongPixels(png, picture, scale, left, top) {
  let wrong = 0, first = "";
  for (let y = 0; y < png.height; ++y) {
    for (let x = 0; x < png.width; ++x) {
      const px = Math.floor((x - left) / scale), py = Math.floor((y - top) / scale);
      const inside = x >= left && y >= top && px < width && py < height;
      const expected = inside ? colourOf(picture, px, py) : [0, 0, 0];
      const seen = pixelAt(png, x, y);
      if (seen.some((v, i) => v !== expected[i])) {
        if (!wrong) first = `at ${x},${y}: ${seen} instead of ${expected}`;
        ++wrong;
      }
    }
  }
  return {wrong, first};
}

// The canvas is the layout viewport, never more (a phone zooms out to show a page wider than it), and
// the program draws into as many pixels as the screenshot has.
function assertCoversTheViewport(shown, what) {
  assert.deepEqual(shown.scroll, [false, false], `${what}: scroll bars`);
  assert.deepEqual(shown.canvas, [0, 0, shown.layout[0], shown.layout[1]], `${what}: the canvas's box`);
  assert.deepEqual([shown.device.width, shown.device.height], [shown.png.width, shown.png.height],
                   `${what}: device pixels drawn against the screen's`);
}

const desktop = (w, h, ratio) => ({width: w, height: h, deviceScaleFactor: ratio});
const phone = (w, h, ratio) => ({width: w, height: h, deviceScaleFactor: ratio, isMobile: true, hasTouch: true});

test("whole device pixels per picture pixel at every ratio, phones and desktops, nothing cropped, centred", async () => {
  const viewports = [
    desktop(1280, 960, 1), desktop(1400, 1000, 1), desktop(1000, 700, 1.25), desktop(1000, 800, 1.5),
    desktop(1001, 777, 1.5), desktop(1100, 700, 1.75), desktop(1366, 768, 2), desktop(1280, 800, 3),
    phone(360, 640, 3), phone(640, 360, 3), phone(412, 915, 2.625), phone(915, 412, 2.625),
    phone(393, 851, 2.75), phone(851, 393, 2.75), phone(768, 1024, 2), phone(800, 1280, 1.5),
  ];
  for (const viewport of viewports) {
    const what = `${viewport.width} x ${viewport.height} at ${viewport.deviceScaleFactor}${viewport.isMobile ? ", a phone" : ""}`;
    const shown = await finishedPage(viewport);
    assertCoversTheViewport(shown, what);
    const {png} = shown;
    const scale = Math.floor(Math.min(png.width / width, png.height / height));
    assert.ok(scale >= 1, what);
    const left = Math.floor((png.width - width * scale) / 2), top = Math.floor((png.height - height * scale) / 2);
    // Centred: the two margins differ by at most one device pixel.
    assert.ok(png.width - width * scale - 2 * left <= 1 && png.height - height * scale - 2 * top <= 1, what);
    const {wrong, first} = wrongPixels(png, shown, scale, left, top);
    assert.equal(wrong, 0, `${what}: ${wrong} device pixels wrong, first ${first}`);
    assert.deepEqual(shown.errors, [], what);
    await shown.page.close();
  }
});

// The picture under 640 x 480 device pixels: each device pixel the mean of the picture pixels it covers,
// by area (the core's shrink, the desktop's), so one-pixel lines stay and no column is dropped.
test("below 1x the whole picture, each device pixel the area average of what it covers", async () => {
  for (const viewport of [phone(360, 640, 1), desktop(500, 400, 1), desktop(600, 300, 1.5)]) {
    const what = `${viewport.width} x ${viewport.height} at ${viewport.deviceScaleFactor}`;
    const shown = await finishedPage(viewport);
    assertCoversTheViewport(shown, what);
    const {png} = shown;
    // The largest 4:3 area, centred.
    const unit = Math.min(Math.floor(png.width / 4), Math.floor(png.height / 3));
    const vw = 4 * unit, vh = 3 * unit;
    const left = Math.floor((png.width - vw) / 2), top = Math.floor((png.height - vh) / 2);
    let worst = 0, where = "";
    for (let y = 0; y < png.height; ++y) {
      for (let x = 0; x < png.width; ++x) {
        let expected = [0, 0, 0];
        if (x >= left && x < left + vw && y >= top && y < top + vh) {
          // The device pixel covers picture [x0, x1) x [y0, y1).
          const x0 = (x - left) * width / vw, x1 = (x - left + 1) * width / vw;
          const y0 = (y - top) * height / vh, y1 = (y - top + 1) * height / vh;
          const sum = [0, 0, 0];
          for (let py = Math.floor(y0); py < y1; ++py) {
            for (let px = Math.floor(x0); px < x1; ++px) {
              const area = (Math.min(px + 1, x1) - Math.max(px, x0)) * (Math.min(py + 1, y1) - Math.max(py, y0));
              colourOf(shown, px, py).forEach((c, i) => { sum[i] += c * area; });
            }
          }
          expected = sum.map(v => v / ((x1 - x0) * (y1 - y0)));
        }
        const seen = pixelAt(png, x, y);
        const off = Math.max(...seen.map((v, i) => Math.abs(v - expected[i])));
        if (off > worst) { worst = off; where = `${x},${y}: ${seen} against ${expected.map(v => v.toFixed(1))}`; }
      }
    }
    assert.ok(worst <= 2, `${what}: a device pixel ${worst} from the average, at ${where}`);
    await shown.page.close();
  }
});

// scale=fit, as --scale fit: the largest 4:3 area, each picture pixel a block of whole device pixels
// with at most one seam row or column between blocks, a seam the mean of its two neighbours.
test("scale=fit fills the height sharply, seams the mean of their neighbours", async () => {
  const viewport = desktop(1000, 800, 1.5);   // 1500 x 1200: 1500 x 1125, blocks of 2 and 3
  const shown = await finishedPage(viewport, "&scale=fit");
  assertCoversTheViewport(shown, "fit");
  const {png} = shown;
  const unit = Math.min(Math.floor(png.width / 4), Math.floor(png.height / 3));
  const vw = 4 * unit, vh = 3 * unit;
  const left = Math.floor((png.width - vw) / 2), top = Math.floor((png.height - vh) / 2);
  assert.deepEqual([vw, vh], [1500, 1125]);
  // Each device column and row maps to one picture column or row, or is a seam between two.
  const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 1);
  let wrong = 0, first = "", exact = 0;
  for (let y = 0; y < png.height; ++y) {
    for (let x = 0; x < png.width; ++x) {
      const seen = pixelAt(png, x, y);
      if (x < left || x >= left + vw || y < top || y >= top + vh) {
        if (!near(seen, [0, 0, 0])) ++wrong;
        continue;
      }
      const fx = (x - left + 0.5) * width / vw - 0.5, fy = (y - top + 0.5) * height / vh - 0.5;
      const xs = [Math.max(0, Math.floor(fx)), Math.min(width - 1, Math.ceil(fx))];
      const ys = [Math.max(0, Math.floor(fy)), Math.min(height - 1, Math.ceil(fy))];
      const candidates = [];
      for (const py of ys) for (const px of xs) candidates.push(colourOf(shown, px, py));
      const mean = (a, b) => a.map((v, i) => (v + b[i]) / 2);
      const blends = [...candidates, mean(candidates[0], candidates[1]), mean(candidates[0], candidates[2]),
                      mean(candidates[1], candidates[3]), mean(candidates[2], candidates[3]),
                      mean(mean(candidates[0], candidates[1]), mean(candidates[2], candidates[3]))];
      if (candidates.some(c => c.every((v, i) => v === seen[i]))) ++exact;
      if (!blends.some(c => near(seen, c))) {
        if (!wrong) first = `${x},${y}: ${seen}`;
        ++wrong;
      }
    }
  }
  assert.equal(wrong, 0, `fit: ${wrong} device pixels neither a picture pixel nor a seam, first ${first}`);
  // Sharp: 1500 columns for 640 leave 220 seams, 1125 rows for 480 leave 165: about 72 % of the device
  // pixels lie inside a block, and more where neighbours share a colour.
  assert.ok(exact / (vw * vh) >= 0.72, `fit: only ${(100 * exact / (vw * vh)).toFixed(1)} % of the pixels sharp`);
  await shown.page.close();
});

test("the page follows a change of size: a phone turned, a window made smaller", async () => {
  // No limit: the program runs until the page closes (ten million steps at full speed are over in
  // less than a second, before the page has turned).
  const {page} = await openPage(chromium.browser, `${server.origin}/dorvak.html?seed=1&speed=max&title=0`,
                                phone(360, 640, 3));
  await page.waitForFunction(() => window.velorium.picture() && window.velorium.picture().attributes.some(a => a));
  for (const viewport of [phone(640, 360, 3), desktop(700, 500, 1), desktop(1400, 1100, 1)]) {
    await page.setViewport(viewport);
    const expected = [Math.round(viewport.width * viewport.deviceScaleFactor),
                      Math.round(viewport.height * viewport.deviceScaleFactor)];
    await page.waitForFunction(expected => {
      const c = document.getElementById("picture");
      return c.width === expected[0] && c.height === expected[1];
    }, {}, expected);
  }
  await page.close();
});

test("the index page's pictures keep the picture's shape at every width", async () => {
  for (const viewport of [phone(360, 640, 3), desktop(1280, 960, 1), desktop(700, 900, 1)]) {
    const {page, errors} = await openPage(chromium.browser, `${server.origin}/`, viewport);
    await page.waitForFunction(() => Array.from(document.images).every(image => image.complete && image.naturalWidth));
    const shapes = await page.evaluate(() => Array.from(document.images, image => {
      const r = image.getBoundingClientRect();
      // The border is outside the picture.
      return [r.width - 2, r.height - 2];
    }));
    for (const [w, h] of shapes) {
      assert.ok(Math.abs(w / h - 4 / 3) < 0.01, `${viewport.width} wide: ${w} x ${h}`);
      assert.ok(w <= viewport.width, `${viewport.width} wide: ${w} across`);
    }
    assert.deepEqual(errors, []);
    await page.close();
  }
});
