// support.js -- what the browser tests share: a static server for the built pages, the system's
// Chromium through puppeteer-core, and the native programs' headless runs to compare with.
import { createServer } from "node:http";
import { readFile, mkdtemp, rm } from "node:fs/promises";
import { existsSync } from "node:fs";
import { execFile } from "node:child_process";
import { tmpdir } from "node:os";
import { join, extname, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { createHash } from "node:crypto";
import { inflateSync } from "node:zlib";
import { promisify } from "node:util";
import puppeteer from "puppeteer-core";

const repository = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// scripts/test builds the pages (scripts/build-web) and the native programs here.
export const pagesDir = resolve(process.env.VELORIUM_WEB_DIR || join(repository, "build-web/pages"));
export const nativeDir = resolve(process.env.VELORIUM_NATIVE_DIR || join(repository, "build"));
export const chromium = process.env.CHROMIUM || "/usr/bin/chromium";

const types = {".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
               ".css": "text/css", ".png": "image/png"};

// Serves the pages folder on a free port of 127.0.0.1.
export async function startServer(folder = pagesDir) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path === "/" ? "index.html" : path.replace(/^\/+/, "");
    try {
      const body = await readFile(join(folder, file));
      response.writeHead(200, {"content-type": types[extname(file)] || "application/octet-stream"});
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise(done => server.listen(0, "127.0.0.1", done));
  return {server, origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise(done => server.close(done))};
}

// Debian's Chromium, headless, in a profile of its own; never a downloaded browser.
export async function launchBrowser(extraArguments = []) {
  const profile = await mkdtemp(join(tmpdir(), "velorium-chromium-"));
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, ...extraArguments];
  // Chromium will not start as root with its sandbox; any other user keeps it (user namespaces, or where
  // they are off, as in many containers, Debian's chromium-sandbox helper).
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  let browser;
  try {
    browser = await puppeteer.launch({executablePath: chromium, headless: true, args,
                                      defaultViewport: {width: 1280, height: 960}});
  } catch (error) {
    await rm(profile, {recursive: true, force: true});
    throw error;
  }
  return {browser, close: async () => { await browser.close(); await rm(profile, {recursive: true, force: true}); }};
}

// Opens a program page; log lines (console.log), errors and the requests the server refused (a missing
// file, the favicon a browser asks for too) are gathered.
export async function openPage(browser, url, viewport) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  const lines = [], errors = [], missing = [];
  page.on("console", message => { if (message.type() === "log") lines.push(message.text()); });
  page.on("pageerror", error => errors.push(String(error)));
  page.on("response", response => { if (response.status() >= 400) missing.push(response.url()); });
  await page.goto(url, {waitUntil: "load"});
  return {page, lines, errors, missing};
}

export function sha256(bytes) {
  return createHash("sha256").update(Buffer.from(bytes)).digest("hex");
}

// A PNG's rows, unfiltered: 8-bit RGB or RGBA (a page screenshot) or indexed with 8 bits or fewer a pixel
// (the native screenshot, one palette entry a register).
export function readPng(buffer) {
  let offset = 8, width = 0, height = 0, depth = 0, colourType = 0;
  const idat = [];
  let palette = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString("latin1", offset + 4, offset + 8);
    const data = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4); depth = data[8]; colourType = data[9];
      if (data[12] !== 0) throw new Error("interlaced PNG");
    } else if (type === "PLTE") {
      palette = Array.from({length: data.length / 3}, (_, i) => [data[3 * i], data[3 * i + 1], data[3 * i + 2]]);
    } else if (type === "IDAT") {
      idat.push(data);
    }
    offset += 12 + length;
  }
  const channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colourType];
  const bitsPerPixel = channels * depth;
  const stride = Math.ceil(width * bitsPerPixel / 8);
  const bpp = Math.max(1, bitsPerPixel / 8);
  const raw = inflateSync(Buffer.concat(idat));
  const rows = [];
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const row = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const left = i >= bpp ? row[i - bpp] : 0, up = previous[i], upLeft = i >= bpp ? previous[i - bpp] : 0;
      if (filter === 1) row[i] = (row[i] + left) & 255;
      else if (filter === 2) row[i] = (row[i] + up) & 255;
      else if (filter === 3) row[i] = (row[i] + ((left + up) >> 1)) & 255;
      else if (filter === 4) {
        const p = left + up - upLeft, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        row[i] = (row[i] + (pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft)) & 255;
      }
    }
    rows.push(row);
    previous = row;
  }
  return {width, height, depth, colourType, channels, rows, palette};
}

// The attributes and the palette of the native program's indexed screenshot.
export function readIndexedPng(buffer) {
  const png = readPng(buffer);
  if (png.colourType !== 3) throw new Error("not an indexed PNG");
  const {width, height, depth, rows} = png;
  const attributes = new Uint8Array(width * height);
  const perByte = 8 / depth;
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const byte = rows[y][Math.floor(x / perByte)];
      const shift = 8 - depth * (x % perByte + 1);
      attributes[y * width + x] = (byte >> shift) & ((1 << depth) - 1);
    }
  return {width, height, attributes, palette: png.palette};
}

// The colour of a page screenshot's pixel, [r, g, b].
export function pixelAt(png, x, y) {
  const at = x * png.channels;
  return [png.rows[y][at], png.rows[y][at + 1], png.rows[y][at + 2]];
}

// The native program's headless run: its run lines and its screenshot, or null without a native build.
export async function nativeRun(program, seed, limit) {
  const path = join(nativeDir, program);
  if (!existsSync(path)) return null;
  const folder = await mkdtemp(join(tmpdir(), "velorium-native-"));
  const shot = join(folder, "picture.png");
  const limitOption = program === "kestiran" ? "--frames" : "--steps";
  const {stdout} = await promisify(execFile)(path, ["--headless", "--seed", String(seed), limitOption, String(limit),
                                                    "--screenshot", shot]);
  const picture = readIndexedPng(await readFile(shot));
  await rm(folder, {recursive: true, force: true});
  return {lines: stdout.split("\n").filter(line => line), picture};
}
