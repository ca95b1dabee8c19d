// bench.js -- the web pages' figures in headless Chromium (scripts/bench-web): speed=max throughput
// against the native headless program in the same run, CPU of the browser's processes at the default
// pace beside a bare animation loop and a page drawing one pixel a frame, the pace the page keeps, time
// to the title, the download size.
import { readFile, readdir, stat, mkdtemp, writeFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { join } from "node:path";
import { startServer, launchBrowser, openPage, pagesDir, nativeDir } from "./support.js";

const cpuSeconds = Number(process.env.VELORIUM_CPU_SECONDS || 30);
const ticksPerSecond = 100;   // USER_HZ on Linux
const server = await startServer();
const rows = [];
const row = (figure, measured, goal = "") => { rows.push([figure, measured, goal]); console.error(`${figure}: ${measured}`); };

async function nativeSeconds(program, seed, limit) {
  const option = program === "kestiran" ? "--frames" : "--steps";
  const start = process.hrtime.bigint();
  await promisify(execFile)(join(nativeDir, program), ["--headless", "--seed", String(seed), option, String(limit)]);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// From the program's start (the module created) to its end at the limit, in page time.
async function pageSeconds(browser, program, seed, limit) {
  const name = program === "kestiran" ? "frames" : "steps";
  const {page} = await openPage(browser, `${server.origin}/${program}.html?seed=${seed}&${name}=${limit}&speed=max&title=0`);
  await page.evaluate(() => window.velorium.ended);
  const times = await page.evaluate(() => window.velorium.times);
  await page.close();
  return (times.end - times.start) / 1000;
}

// The median and the spread of some values, as "median [min-max]".
function spread(values, digits, scale = 1) {
  const sorted = [...values].sort((a, b) => a - b), n = sorted.length;
  const median = n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  const shown = v => (v * scale).toPrecision(digits);
  return `${shown(median)} [${shown(sorted[0])}-${shown(sorted[n - 1])}]`;
}

// utime + stime of a process and all its descendants, in seconds.
async function treeCpu(rootPid) {
  const stats = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const text = await readFile(`/proc/${entry}/stat`, "utf8");
      const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
      stats.set(Number(entry), {ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12])});
    } catch { /* gone meanwhile */ }
  }
  let ticks = 0;
  for (const [pid, info] of stats) {
    for (let p = pid; p; p = stats.get(p)?.ppid) {
      if (p === rootPid) { ticks += info.ticks; break; }
    }
  }
  return ticks / ticksPerSecond;
}

// CPU of a fresh browser with one page open, over cpuSeconds once the page has settled.
async function browserCpu(url) {
  const chromium = await launchBrowser();
  const {page} = await openPage(chromium.browser, url);
  await new Promise(done => setTimeout(done, 2000));
  const pid = chromium.browser.process().pid;
  const before = await treeCpu(pid), start = Date.now();
  await new Promise(done => setTimeout(done, cpuSeconds * 1000));
  const used = (await treeCpu(pid)) - before, wall = (Date.now() - start) / 1000;
  await page.close();
  await chromium.close();
  return 100 * used / wall;
}

const chromium = await launchBrowser();
const runs = [["kestiran", "frames/s", 3, 4000000], ["dorvak", "steps/s", 1, 30000000]];
// Native and page runs taken in turn, five rounds (the order reversed every other round); each ratio is
// one round's.
const rounds = 5;
for (const [program, unit, seed, limit] of runs) {
  const nativeRates = [], webRates = [], ratios = [];
  for (let round = 0; round < rounds; ++round) {
    let native, web;
    if (round % 2 === 0) {
      native = await nativeSeconds(program, seed, limit);
      web = await pageSeconds(chromium.browser, program, seed, limit);
    } else {
      web = await pageSeconds(chromium.browser, program, seed, limit);
      native = await nativeSeconds(program, seed, limit);
    }
    nativeRates.push(limit / native);
    webRates.push(limit / web);
    ratios.push(native / web);
  }
  row(`${program} speed=max ${unit}, page / native headless (median [min-max] of ${rounds} alternated rounds)`,
      `${spread(webRates, 3)} / ${spread(nativeRates, 3)} = ${spread(ratios, 2, 100)} %`, ">= 50 %");
}

// The pace: period time charged against page time over ten seconds at the default pace.
{
  const {page} = await openPage(chromium.browser, `${server.origin}/dorvak.html?seed=1&title=0`);
  await new Promise(done => setTimeout(done, 500));
  const first = await page.evaluate(() => [window.velorium.virtualSeconds(), performance.now()]);
  await new Promise(done => setTimeout(done, 10000));
  const last = await page.evaluate(() => [window.velorium.virtualSeconds(), performance.now()]);
  row("period time per page second, dorvak at the default pace, 10 s",
      ((last[0] - first[0]) / ((last[1] - first[1]) / 1000)).toFixed(3), "1");
  await page.close();
}

// Navigation to the first picture on the screen, median of seven.
for (const program of ["kestiran", "dorvak"]) {
  const times = [];
  for (let i = 0; i < 7; ++i) {
    const {page} = await openPage(chromium.browser, `${server.origin}/${program}.html`);
    await page.waitForFunction(() => window.velorium.times && window.velorium.times.picture > 0);
    times.push(await page.evaluate(() => window.velorium.times.picture));
    await page.close();
  }
  times.sort((a, b) => a - b);
  row(`${program}: navigation to the title on the screen, local server`, `${times[3].toFixed(0)} ms`, "<= 300 ms");
}
await chromium.close();

for (const program of ["kestiran", "dorvak"]) {
  const wasm = (await stat(join(pagesDir, `${program}.wasm`))).size, js = (await stat(join(pagesDir, `${program}.js`))).size;
  row(`${program}.wasm + ${program}.js`, `${(wasm / 1000).toFixed(1)} kB + ${(js / 1000).toFixed(1)} kB = ${((wasm + js) / 1000).toFixed(1)} kB`, "<= 250 kB");
}

// CPU at the default pace, beside two pages that do nothing else: one whose animation frame only asks
// for the next (the floor of an animation loop), and one that draws one pixel a frame (each frame a
// picture of its own). All of them in turn, the order reversed every other round; each ratio is one
// round's.
const floorFolder = await mkdtemp(join(tmpdir(), "velorium-floor-"));
await writeFile(join(floorFolder, "bare.html"), `<!doctype html><script>
(function frame() { requestAnimationFrame(frame); })();
</script>`);
await writeFile(join(floorFolder, "pixel.html"), `<!doctype html><canvas width="1" height="1"></canvas><script>
const c = document.querySelector("canvas").getContext("2d"); let n = 0;
(function frame() { c.fillStyle = n++ % 2 ? "#fff" : "#000"; c.fillRect(0, 0, 1, 1); requestAnimationFrame(frame); })();
</script>`);
const floor = await startServer(floorFolder);
const cpuPages = [
  ["bare", `${floor.origin}/bare.html`],
  ["pixel", `${floor.origin}/pixel.html`],
  ["kestiran", `${server.origin}/kestiran.html?seed=3&title=0`],
  ["dorvak", `${server.origin}/dorvak.html?seed=1&title=0`],
  ["title", `${server.origin}/kestiran.html?seed=3`],
];
const cpuRounds = Number(process.env.VELORIUM_CPU_ROUNDS || 3);
const cpu = new Map(cpuPages.map(([name]) => [name, []]));
for (let round = 0; round < cpuRounds; ++round) {
  for (const [name, url] of round % 2 === 0 ? cpuPages : [...cpuPages].reverse())
    cpu.get(name).push(await browserCpu(url));
}
const ratios = (name, base) => cpu.get(name).map((value, round) => value / cpu.get(base)[round]);
const cpuRoundsText = `median [min-max] of ${cpuRounds} alternated rounds`;
row(`CPU of the browser's processes, ${cpuSeconds} s (${cpuRoundsText}): a bare requestAnimationFrame loop`,
    `${spread(cpu.get("bare"), 3)} %`, "the floor");
row(`CPU, an empty page drawing one pixel a frame, ${cpuSeconds} s`,
    `${spread(cpu.get("pixel"), 3)} % = ${spread(ratios("pixel", "bare"), 3)} x the bare loop`, "for comparison");
for (const [name, what] of [["kestiran", "kestiran at the default pace"], ["dorvak", "dorvak at the default pace"],
                            ["title", "kestiran's title screen"]]) {
  row(`CPU, ${what}, ${cpuSeconds} s`,
      `${spread(cpu.get(name), 3)} % = ${spread(ratios(name, "bare"), 3)} x the bare loop, ` +
      `${spread(ratios(name, "pixel"), 3)} x the one-pixel page`, "<= 1.5 x the bare loop");
}
await floor.close();
await rm(floorFolder, {recursive: true, force: true});
await server.close();

console.log("| figure | measured | goal |");
console.log("|---|---|---|");
for (const [figure, measured, goal] of rows) console.log(`| ${figure} | ${measured} | ${goal} |`);
