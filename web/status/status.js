// The status page: reads the server's public endpoints (and /metrics where this address may) and fills the page.
// Every text from the server goes in as text, never as markup.
"use strict";

const REFRESH_MS = 30000;

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function fill(list, items, emptyText) {
  list.replaceChildren(...(items.length ? items : [el("li", "empty", emptyText)]));
}

// The server's dates are UTC ("2026-12-25 19:04:05"); shown in the reader's own time.
function when(stamp) {
  const d = new Date(String(stamp).replace(" ", "T") + "Z");
  if (Number.isNaN(d.getTime())) return String(stamp);
  return d.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

function day(stamp) {
  const d = new Date(String(stamp).replace(" ", "T") + "Z");
  return Number.isNaN(d.getTime()) ? String(stamp) : d.toLocaleDateString(undefined, { dateStyle: "medium" });
}

async function getJson(path) {
  const r = await fetch(path, { cache: "no-store" });
  if (!r.ok) throw new Error(path + " answered " + r.status);
  return r.json();
}

function setPill(id, level, text) {
  const pill = document.getElementById(id);
  pill.dataset.level = level;
  pill.textContent = text;
}

async function loadHealth() {
  try {
    const live = await fetch("/healthz", { cache: "no-store" });
    setPill("live", live.ok ? "good" : "bad", live.ok ? "Serving" : "Not serving");
  } catch (e) {
    setPill("live", "bad", "Unreachable");
    setPill("ready", "bad", "Not ready");
    return;
  }
  try {
    const ready = await fetch("/readyz", { cache: "no-store" });
    const why = (await ready.text()).trim();
    setPill("ready", ready.ok ? "good" : "bad", ready.ok ? "Ready" : "Not ready");
    document.getElementById("ready").title = why;
  } catch (e) {
    setPill("ready", "bad", "Not ready");
  }
}

// The samples of a Prometheus text exposition: name{labels} -> value, the labels kept as written.
function parseMetrics(text) {
  const samples = new Map();
  for (const line of text.split("\n")) {
    if (!line || line.startsWith("#")) continue;
    const m = /^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[^}]*\})?\s+(\S+)/.exec(line);
    if (m) samples.set(m[1] + (m[2] || ""), Number(m[3]));
  }
  return samples;
}

function sum(samples, name) {
  let total = 0, found = false;
  for (const [key, value] of samples)
    if (key === name || key.startsWith(name + "{")) {
      total += value;
      found = true;
    }
  return found ? total : null;
}

async function loadFigures() {
  const tiles = document.getElementById("figures");
  const note = document.getElementById("figures-note");
  const r = await fetch("/metrics", { cache: "no-store" }).catch(() => null);
  if (!r || !r.ok) {
    tiles.replaceChildren();
    note.hidden = false;
    note.textContent = r && r.status === 403
      ? "Figures from /metrics are served to the operator's addresses only."
      : "The figures could not be read.";
    return;
  }
  const s = parseMetrics(await r.text());
  const figures = [
    ["Battles served", sum(s, "brawl_battles_served_total")],
    ["Battles settled", sum(s, "brawl_battles_settled_total")],
    ["Requests", sum(s, "brawl_http_requests_total")],
    ["Connections", s.get('brawl_open_connections{service="http"}') ?? null],
    ["Rooms", sum(s, "brawl_rooms")],
    ["Room members", sum(s, "brawl_room_members")],
  ];
  tiles.replaceChildren(...figures.map(([label, value]) => {
    const tile = el("div");
    tile.append(el("dt", "", label), el("dd", "", value === null ? "–" : value.toLocaleString()));
    return tile;
  }));
  note.hidden = false;
  note.textContent = "Counted by this server process since it started.";
}

async function loadLeaderboard() {
  const { Items: players } = await getJson("/players/gettoprank");
  fill(document.getElementById("leaderboard"), players.map((p, k) => {
    const li = el("li");
    li.append(el("span", "place", String(k + 1)), el("span", "name grow", p.name || "(no name)"),
              el("span", "coins", Number(p.coin).toLocaleString()));
    return li;
  }), "Nobody has played yet.");
}

async function loadSchools() {
  const { Items: schools } = await getJson("/players/getschools");
  fill(document.getElementById("schools"), schools.map((s) => {
    const li = el("li");
    const text = el("span", "grow");
    const owner = el("span", "dim");
    owner.append("held by ", el("strong", "owner", s.player_name || "nobody"), " since " + day(s.owned_since));
    text.append(el("span", "name school", s.name), owner);
    li.append(el("span", "flag"), text);
    return li;
  }), "No schools yet.");
}

// Only the server's own paths and web addresses become links.
function safeLink(url) {
  return typeof url === "string" && (/^\/(?!\/)/.test(url) || /^https?:\/\//i.test(url)) ? url : "";
}

async function loadBattles() {
  const { battles } = await getJson("/status/battles.json");
  fill(document.getElementById("battles"), battles.map((b) => {
    const li = el("li", "battle");
    const fight = el("span", "fight grow");
    fight.append(el("span", "name", b.attacker || "(unknown)"), el("span", "vs", "vs"),
                 el("span", "name", b.defender || "(nobody)"));
    const won = b.winner === "attacker";
    li.append(fight, el("span", "badge " + (won ? "won" : "held"), won ? "Attack won" : "Defence held"));
    const meta = el("span", "meta", (b.school ? "for " + b.school + " · " : "") + when(b.date));
    const link = safeLink(b.replay);
    if (link) {
      const a = el("a", "replay", "Replay");
      a.href = link;
      meta.append(" · ", a);
    }
    li.append(meta);
    return li;
  }), "No battles fought yet.");
}

// Each part on its own: one that fails says so in place and leaves the others.
async function part(listId, load) {
  try {
    await load();
  } catch (e) {
    const list = document.getElementById(listId);
    if (list && list.tagName !== "DL") fill(list, [], "Could not be read just now.");
    return false;
  }
  return true;
}

async function refresh() {
  const results = await Promise.all([
    loadHealth().then(() => true),
    part("figures", loadFigures),
    part("leaderboard", loadLeaderboard),
    part("schools", loadSchools),
    part("battles", loadBattles),
  ]);
  const stamp = new Date().toLocaleTimeString(undefined, { timeStyle: "medium" });
  document.getElementById("updated").textContent =
    (results.every(Boolean) ? "Updated " : "Partly updated ") + stamp + " · refreshed every 30 s";
  document.body.dataset.state = "ready";
}

refresh();
setInterval(refresh, REFRESH_MS);
