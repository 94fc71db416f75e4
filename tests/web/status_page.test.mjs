// The status page in headless Chromium against the real brawl-server on a fresh SQLite file: one battle is fought
// through the HTTP API, then the page must show it with the seeded schools and the leaderboard, without a console
// error, on a desktop and a phone, and fall back to a note when /metrics is refused.
//   node status_page.test.mjs BRAWL_SERVER CHROMIUM SCREENSHOT_DIR
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const [serverBin, chromiumBin, shotDir] = process.argv.slice(2);
if (!serverBin || !chromiumBin || !shotDir) {
  console.error("usage: node status_page.test.mjs BRAWL_SERVER CHROMIUM SCREENSHOT_DIR");
  process.exit(2);
}
const started = Date.now();
const say = (text) => console.log(`status page: ${text} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
const scratch = mkdtempSync(path.join(os.tmpdir(), "brawl-web-"));

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The real program on its own ports; up once /healthz answers (20 s at most). A port taken between the probe and
// the bind is tried again on fresh ones.
async function startServer() {
  for (let attempt = 1; attempt <= 3; attempt++) {
    const [http, coin, room] = [await freePort(), await freePort(), await freePort()];
    const log = [];
    const child = spawn(serverBin, ["--database", `sqlite:${path.join(scratch, `server${attempt}.db`)}`,
                                    "--http-port", String(http), "--coin-port", String(coin),
                                    "--room-port", String(room), "--password-cost", "minimum", "--no-access-log"],
                        { stdio: ["ignore", "pipe", "pipe"] });
    child.stdout.on("data", (d) => log.push(d.toString()));
    child.stderr.on("data", (d) => log.push(d.toString()));
    let exited = false;
    child.once("exit", () => { exited = true; });
    const base = `http://127.0.0.1:${http}`;
    for (const deadline = Date.now() + 20000; Date.now() < deadline && !exited;) {
      try {
        if ((await fetch(base + "/healthz")).ok) return { child, base, log };
      } catch { /* not listening yet */ }
      await sleep(100);
    }
    child.kill("SIGKILL");
    if (!log.join("").includes("Address already in use")) throw new Error("brawl-server did not start:\n" + log.join(""));
  }
  throw new Error("brawl-server did not start: its ports were taken three times");
}

async function stopServer(server) {
  if (server.child.exitCode !== null) return server.child.exitCode;
  const code = new Promise((resolve) => server.child.once("exit", (c) => resolve(c)));
  server.child.kill("SIGTERM");
  return code;
}

// One API call the way the game makes it: a form, the session cookie it was given.
async function call(base, method, endpoint, fields, cookie) {
  const init = { method, headers: {} };
  if (cookie) init.headers.Cookie = cookie;
  if (fields) {
    init.headers["Content-Type"] = "application/x-www-form-urlencoded";
    init.body = new URLSearchParams(fields).toString();
  }
  const r = await fetch(base + endpoint, init);
  const body = await r.text();
  assert.equal(r.status, 200, `${method} ${endpoint}: ${r.status} ${body}`);
  return { json: JSON.parse(body), cookie: (r.headers.get("set-cookie") || "").split(";")[0] };
}

async function signup(base, name) {
  const r = await call(base, "POST", "/players/signup", { email: `${name.toLowerCase()}@example.org`, name, password: "pw-" + name });
  return { id: r.json.id, name, cookie: r.cookie };
}

// The page loaded until its first refresh is done, with what the browser said on the way.
async function open(browser, base, contextOptions, prepare) {
  const context = await browser.newContext(contextOptions);
  const page = await context.newPage();
  const problems = [];
  page.on("console", (m) => { if (m.type() === "error" || m.type() === "warning") problems.push(`console ${m.type()}: ${m.text()} (${m.location().url})`); });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
  if (prepare) await prepare(page);
  const answer = await page.goto(base + "/", { waitUntil: "load" });
  assert.equal(answer.status(), 200);
  await page.waitForSelector("body[data-state=ready]", { timeout: 15000 });
  return { context, page, problems };
}

const texts = (page, selector) => page.locator(selector).allTextContents();

let server;
let browser;
let failed = false;
try {
  server = await startServer();
  const { base } = server;
  say(`brawl-server up at ${base}`);

  // One battle between two new players: the defender sets a squad, the attacker fetches them and wins.
  const attacker = await signup(base, "Kilat");
  const defender = await signup(base, "Guntur");
  await call(base, "POST", "/players/card/submit/", { card_0: "1", card_1: "2", card_2: "0", card_3: "0", card_4: "0",
                                                      card_5: "0", player_id: String(defender.id) }, defender.cookie);
  await call(base, "POST", "/players/getmusuhdata", { player_id: String(defender.id) }, attacker.cookie);
  await call(base, "POST", "/players/sendresult", { penyerang_id: String(attacker.id), bertahan_id: String(defender.id),
                                                    result: "1" }, attacker.cookie);
  const schools = (await call(base, "GET", "/players/getschools")).json.Items;
  const top = (await call(base, "GET", "/players/gettoprank")).json.Items;
  assert.ok(schools.length >= 10, "the seeded schools are there on first start");
  for (const p of [attacker, defender]) assert.ok(top.some((t) => t.id === p.id), `${p.name} is in the top ten`);
  say(`one battle fought (${attacker.name} beat ${defender.name}); ${schools.length} schools, ${top.length} ranked`);

  browser = await chromium.launch({ executablePath: chromiumBin, headless: true,
                                    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"] });
  say(`Chromium ${browser.version()} launched`);
  mkdirSync(shotDir, { recursive: true });

  // Desktop.
  {
    const { context, page, problems } = await open(browser, base, { viewport: { width: 1280, height: 800 } });
    assert.deepEqual(problems, [], "the page loads without console errors");
    assert.equal(await page.textContent("#live"), "Serving");
    assert.equal(await page.textContent("#ready"), "Ready");

    const shownSchools = await texts(page, "#schools li");
    assert.equal(shownSchools.length, schools.length);
    for (const s of schools)
      assert.ok(shownSchools.some((row) => row.includes(s.name) && row.includes(s.player_name)),
                `school ${s.name} of ${s.player_name} is shown: ${shownSchools.join(" | ")}`);

    const battles = await texts(page, "#battles li");
    assert.equal(battles.length, 1, battles.join(" | "));
    assert.match(battles[0], new RegExp(`${attacker.name}\\s*vs\\s*${defender.name}.*Attack won`));

    const ranks = await texts(page, "#leaderboard li");
    assert.equal(ranks.length, top.length);
    top.forEach((t, k) => assert.ok(ranks[k].includes(t.name) && ranks[k].replace(/\D/g, "").endsWith(String(t.coin)),
                                    `rank ${k + 1}: ${t.name} with ${t.coin}, shown "${ranks[k]}"`));

    // From loopback the metrics are served: the settled battle is counted.
    const figures = Object.fromEntries(await page.$$eval("#figures div", (ds) =>
      ds.map((d) => [d.querySelector("dt").textContent, d.querySelector("dd").textContent])));
    assert.equal(figures["Battles settled"], "1", JSON.stringify(figures));
    assert.equal(figures["Battles served"], "1", JSON.stringify(figures));

    await page.screenshot({ path: path.join(shotDir, "status-desktop.png") });
    await context.close();
    say("desktop 1280x800: schools, the battle, the leaderboard and the figures shown; no console error");
  }

  // Phone: one column, nothing wider than the screen.
  {
    const { context, page, problems } = await open(browser, base, { viewport: { width: 390, height: 844 },
                                                                   deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    assert.deepEqual(problems, []);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `the page is ${width} px wide on a 390 px screen`);
    const columns = await page.$$eval("main > .card", (cs) => new Set(cs.map((c) => Math.round(c.getBoundingClientRect().left))).size);
    assert.equal(columns, 1, "one column on a phone");
    assert.ok((await texts(page, "#battles li"))[0].includes(attacker.name));
    await page.screenshot({ path: path.join(shotDir, "status-phone.png") });
    await context.close();
    say("phone 390x844: one column, no sideways scrolling");
  }

  // An address /metrics refuses: a note in place of the figures, the rest as before.
  {
    const { context, page, problems } = await open(browser, base, { viewport: { width: 1280, height: 800 } }, (p) =>
      p.route("**/metrics", (r) => r.fulfill({ status: 403, contentType: "application/json", body: '{"error":"no"}' })));
    assert.deepEqual(problems.filter((p) => !p.includes("/metrics")), []);
    assert.equal(await page.locator("#figures div").count(), 0);
    assert.match(await page.textContent("#figures-note"), /operator's addresses only/);
    assert.equal((await texts(page, "#schools li")).length, schools.length);
    await context.close();
    say("metrics refused: the note shows, the rest is unchanged");
  }

  const code = await stopServer(server);
  assert.equal(code, 0, "brawl-server stops cleanly on SIGTERM");
  say(`passed; screenshots in ${shotDir}`);
} catch (e) {
  failed = true;
  console.error(e);
  if (server) console.error("server log:\n" + server.log.join(""));
} finally {
  if (browser) await browser.close();
  if (server && server.child.exitCode === null) server.child.kill("SIGKILL");
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
