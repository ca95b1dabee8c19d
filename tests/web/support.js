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
import { promisify } from "node:util";
import puppeteer from "puppeteer-core";
import pngjs from "pngjs";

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

// A DAC component, six bits, as the eight bits the screen shows: the top bits repeated below.
export const expand = c => (c << 2) | (c >> 4);

// A PNG decoded by pngjs: its width, height and data, four bytes a pixel (red, green, blue, alpha), and
// for an indexed one its palette, [red, green, blue, alpha] an entry.
export function readPng(buffer) {
  return pngjs.PNG.sync.read(buffer);
}

// The attributes and the palette of the native program's indexed screenshot: each pixel's entry found
// again from its colour, which tells them apart only while no two entries share a colour.
export function readIndexedPng(buffer) {
  const png = readPng(buffer);
  if (!Array.isArray(png.palette)) throw new Error("not an indexed PNG");
  const palette = png.palette.map(entry => entry.slice(0, 3));
  const entryOf = new Map();
  palette.forEach((colour, index) => {
    const key = colour.join(",");
    if (entryOf.has(key)) throw new Error(`palette entries ${entryOf.get(key)} and ${index} share the colour ${key}`);
    entryOf.set(key, index);
  });
  const attributes = new Uint8Array(png.width * png.height);
  for (let i = 0; i < attributes.length; ++i)
    attributes[i] = entryOf.get(`${png.data[4 * i]},${png.data[4 * i + 1]},${png.data[4 * i + 2]}`);
  return {width: png.width, height: png.height, attributes, palette};
}

// The colour of a page screenshot's pixel, [r, g, b].
export function pixelAt(png, x, y) {
  const at = 4 * (y * png.width + x);
  return [png.data[at], png.data[at + 1], png.data[at + 2]];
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
