// Self-update against a local HTTPS feed server, the application run from a temporary copy of
// its folder: the quiet check, the panel's states, a tampered package refused, a signed one
// installed over the copy and the application restarted from it.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { APP, App, scenario, sleep } from "../lib/harness.mjs";
import { copyCorpus } from "../lib/files.mjs";
import { makeCertificate, startFeedServer } from "../lib/feed_server.mjs";
import * as ui from "../lib/ui.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const FEED = "/vellumcraft/releases/latest.json";
const NOTES = "Pages open faster.\nFewer surprises.";
const SOURCE = "plain/samplefiles-pdflatex-4-pages.pdf";

// The processes whose executable is this file (the application's copy), by pid.
function runningFrom(executable) {
  const pids = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) === executable) pids.push(Number(entry));
    } catch {
      // gone, or not ours
    }
  }
  return pids;
}

function ended(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]?.startsWith("Z") ?? true;
  } catch {
    return true;
  }
}

// The folder the application runs from: its executable (without debug information, so the
// package stays small) and Pdfium.
function copyAppFolder(into) {
  fs.mkdirSync(into, { recursive: true });
  const exe = path.join(into, "vellumcraft");
  try {
    execFileSync("objcopy", ["--strip-debug", APP, exe]);
  } catch {
    fs.copyFileSync(APP, exe);
  }
  fs.chmodSync(exe, 0o755);
  fs.copyFileSync(path.join(path.dirname(APP), "libpdfium.so"), path.join(into, "libpdfium.so"));
  return exe;
}

function folderBytes(folder) {
  return Object.fromEntries(fs.readdirSync(folder).sort().map((name) => [name, fs.readFileSync(path.join(folder, name))]));
}

function assertSameFolder(actual, expected, what) {
  assert.deepEqual(Object.keys(actual), Object.keys(expected), `${what}: the names`);
  for (const name of Object.keys(expected)) assert.ok(actual[name].equals(expected[name]), `${what}: ${name}`);
}

// The control's state as the page shows it.
async function panel(app) {
  return app.script(`
    const root = document.querySelector(".top-bar .update");
    if (!root) return null;
    const p = root.querySelector(".panel");
    return {
      dot: root.querySelector(".dot") !== null,
      open: p !== null,
      state: p?.dataset.state ?? null,
      heading: p?.querySelector("h2")?.textContent ?? null,
      notes: p?.querySelector(".notes")?.textContent ?? null,
      text: p?.textContent.trim() ?? null,
      buttons: p ? [...p.querySelectorAll("button")].map((b) => b.textContent.trim()) : [],
    };`);
}

async function waitForState(app, state, timeoutMs = 60000) {
  return app.waitFor(`the update panel in "${state}"`, async () => {
    const shown = await panel(app);
    return shown?.state === state ? shown : null;
  }, { timeoutMs });
}

// Clicks in the page's script, so no mouse press closes the panel on the way.
async function press(app, css, label) {
  const pressed = await app.script(
    `const b = [...document.querySelectorAll(arguments[0])].find((x) => arguments[1] === null || x.textContent.trim() === arguments[1]);
     if (!b) return false;
     b.click();
     return true;`,
    css,
    label ?? null,
  );
  assert.ok(pressed, `no ${label ?? css} to press`);
}

const toggle = (app) => press(app, '.top-bar .update button.trigger');

// Records every text the panel shows from now on, and holds the page's restart call until
// releaseRestart(), so the texts can be read before the process goes.
async function recordPanel(app) {
  await app.script(`
    const handler = window.webkit.messageHandlers.vellum;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (text) => {
      if (JSON.parse(text).cmd !== "plugin:process|restart") return post(text);
      return new Promise((resolve, reject) => {
        window.__releaseRestart = () => post(text).then(resolve, reject);
      });
    };
    window.__updateSeen = [];
    const root = document.querySelector(".top-bar .update");
    const note = () => {
      const text = root.querySelector(".panel")?.textContent.trim();
      if (text && window.__updateSeen.at(-1) !== text) window.__updateSeen.push(text);
    };
    new MutationObserver(note).observe(root, { subtree: true, childList: true, characterData: true });
    note();`);
}

describe("self-update", () => {
  let app;
  let work;
  let copy;
  let exe;
  let server;
  let certificate;
  let port;
  let routes = {};
  const packages = {};

  before(async () => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), "vellum-e2e-update-"));
    copy = path.join(work, "app");
    exe = copyAppFolder(copy);
    certificate = makeCertificate(work);
    execFileSync("minisign", ["-G", "-W", "-p", path.join(work, "release.pub"), "-s", path.join(work, "release.key")], { stdio: "ignore" });
    const key = fs.readFileSync(path.join(work, "release.pub")).toString("base64");

    // The release: the same program with bytes of its own at the end, so the installed files
    // can be told from the old ones.
    const next = path.join(work, "next");
    fs.mkdirSync(next);
    fs.writeFileSync(path.join(next, "vellumcraft"), Buffer.concat([fs.readFileSync(exe), Buffer.from("\nvellumcraft 1.0.3\n")]), { mode: 0o755 });
    fs.copyFileSync(path.join(copy, "libpdfium.so"), path.join(next, "libpdfium.so"));
    packages.files = folderBytes(next);

    // A port that nothing answers yet: the first start finds the server stopped.
    const probe = await startFeedServer({ ...certificate, routes: {} });
    port = probe.port;
    await probe.close();
    const base = `https://127.0.0.1:${port}`;
    execFileSync(path.join(ROOT, "scripts/package-release"), [
      "--app", next, "--key", path.join(work, "release.key"), "--url-base", `${base}/download`,
      "--version", "1.0.3", "--notes", NOTES, "--out", path.join(work, "release"),
    ], { stdio: "ignore" });
    const name = "vellumcraft-1.0.3-linux-x86_64.tar.gz";
    packages.route = `/download/${name}`;
    packages.good = path.join(work, "release", name);
    packages.feed = fs.readFileSync(path.join(work, "release", "latest.json"), "utf8");
    const tampered = fs.readFileSync(packages.good);
    tampered[Math.floor(tampered.length / 2)] ^= 0x01;
    packages.bad = path.join(work, "tampered.tar.gz");
    fs.writeFileSync(packages.bad, tampered);

    app = await App.start("update", {
      binary: exe,
      args: [`--update-feed=${base}${FEED}`, `--update-key=${key}`, `--update-ca=${certificate.cert}`],
    });
    await ui.waitForUi(app);
  });

  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
    await server?.close();
    // The process the update started is ours to end.
    for (const pid of runningFrom(exe)) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {
        // already gone
      }
    }
    fs.rmSync(work, { recursive: true, force: true });
  });

  const serve = async () => {
    server = await startFeedServer({ ...certificate, routes: () => routes, port });
  };

  it("with the server stopped, the quiet check shows nothing; opening the panel shows the error", () =>
    scenario(app, "no-server", async () => {
      await sleep(5500);
      assert.deepEqual(await panel(app), { dot: false, open: false, state: null, heading: null, notes: null, text: null, buttons: [] });
      await toggle(app);
      const shown = await waitForState(app, "error");
      assert.match(shown.text, /could not reach the update server/);
      assert.deepEqual(shown.buttons, ["Try again"]);
      assert.equal(shown.dot, false);
      await app.screenshot("error");
    }));

  it("a feed of the running version is the latest one", () =>
    scenario(app, "latest", async () => {
      routes = { [FEED]: { text: JSON.stringify({ ...JSON.parse(packages.feed), version: "1.0.2" }) } };
      await serve();
      await press(app, ".top-bar .update .panel button", "Try again");
      const shown = await waitForState(app, "current");
      assert.equal(shown.text, "You're on the latest version.");
      await app.screenshot("latest");
    }));

  it("the quiet check 4 s after start shows the dot and the panel the new version", () =>
    scenario(app, "available", async () => {
      routes = { [FEED]: { text: packages.feed }, [packages.route]: { file: packages.bad } };
      const asked = server.requests.length;
      await app.restart();
      await ui.waitForUi(app);
      // Counted from the page's own start, which comes before the control's: the moment this
      // test sees the page can be a second or more later on a busy machine.
      const startedAt = await app.script("return performance.timeOrigin");
      await app.waitFor("the dot", async () => (await panel(app)).dot);
      const first = server.requests.slice(asked).find((r) => r.path === FEED);
      assert.ok(first, "the feed was asked for");
      assert.ok(first.at - startedAt >= 3500, `the quiet check ran ${(first.at - startedAt).toFixed(0)} ms after the page started`);
      await toggle(app);
      const shown = await waitForState(app, "available");
      assert.equal(shown.heading, "Version 1.0.3 is available");
      assert.equal(shown.notes, NOTES);
      assert.deepEqual(shown.buttons, ["Update and restart"]);
      await app.screenshot("available");
    }));

  it("with a dirty document the unsaved-work questions come first; declined, nothing is fetched", () =>
    scenario(app, "dirty", async () => {
      const file = copyCorpus(app.files, SOURCE);
      await ui.openAndTimeFirstPaint(app, file);
      if (!(await ui.exists(app, ".pages-panel"))) await ui.click(app, '.tools-bar button[aria-label="Toggle pages panel"]');
      await ui.click(app, '.pages-panel [data-page-row="0"] button[aria-label="Rotate left"]');
      await app.waitFor("the unsaved mark", () => ui.exists(app, ".path-bar .unsaved"));
      if (!(await panel(app)).open) await toggle(app);
      await waitForState(app, "available");
      const asked = server.requests.length;
      await press(app, ".top-bar .update .panel button", "Update and restart");
      const question = await ui.waitForModal(app, "Unsaved changes");
      assert.equal(question.message, "You have unsaved changes. Save them before you restart?");
      await app.screenshot("question");
      await ui.answerModal(app, "Cancel");
      await ui.waitForNoModal(app);
      const shown = await waitForState(app, "available");
      assert.equal(shown.dot, true);
      await sleep(500);
      assert.deepEqual(server.requests.slice(asked), [], "nothing was fetched");
    }));

  it("a tampered package is refused: the copy stays as it was and nothing restarts", () =>
    scenario(app, "tampered", async () => {
      const before = folderBytes(copy);
      const running = runningFrom(exe);
      assert.equal(running.length, 1, `one application process runs from the copy: ${running}`);
      await press(app, ".top-bar .update .panel button", "Update and restart");
      await ui.waitForModal(app, "Unsaved changes");
      await ui.answerModal(app, "Discard");
      const shown = await waitForState(app, "error");
      assert.equal(shown.text.replace("Try again", "").trim(), "the update package failed verification: the signature does not match the package");
      assert.ok(server.requests.some((r) => r.path === packages.route), "the package was fetched");
      await app.screenshot("tampered");
      await sleep(1000);
      assertSameFolder(folderBytes(copy), before, "the copy after the refused package");
      assert.deepEqual(runningFrom(exe), running, "no new process");
    }));

  it("a signed package installs with its progress, and the application restarts from the copy", () =>
    scenario(app, "installed", async () => {
      // Served in pieces, so the progress has steps to show.
      routes = { [FEED]: { text: packages.feed }, [packages.route]: { file: packages.good, chunkBytes: 256 * 1024, delayMs: 60 } };
      await press(app, ".top-bar .update .panel button", "Try again");
      await waitForState(app, "available");
      // In German the version heading and the download line stay in English.
      await ui.click(app, ".top-bar .language button.trigger");
      await ui.click(app, '.top-bar .language .menu button[lang="de"]');
      await app.waitFor("German", async () => (await app.script("return document.documentElement.lang")) === "de");
      if (!(await panel(app)).open) await toggle(app);
      const shown = await waitForState(app, "available");
      assert.equal(shown.heading, "Version 1.0.3 is available");

      const [old] = runningFrom(exe);
      await recordPanel(app);
      await press(app, ".top-bar .update .panel .btn.primary");
      // The unsaved-work question and the restart line are translated.
      await ui.waitForModal(app, "Ungespeicherte Änderungen");
      await ui.answerModal(app, "Verwerfen");
      await app.waitFor("the restart", () => app.script("return typeof window.__releaseRestart === 'function'"));
      const seen = await app.script("return window.__updateSeen");
      assert.ok(seen.includes("Downloading…") || seen[0].startsWith("Downloading… "), JSON.stringify(seen));
      const percents = seen.map((t) => /^Downloading… (\d+)%$/.exec(t)?.[1]).filter(Boolean).map(Number);
      assert.ok(percents.length >= 3, `the percentage was shown as it rose: ${JSON.stringify(seen)}`);
      assert.deepEqual(percents, [...percents].sort((a, b) => a - b), "it only rises");
      assert.equal(percents.at(-1), 100);
      assert.equal(seen.at(-1), "Wird neu gestartet…");
      assert.equal((await panel(app)).dot, true);
      await app.screenshot("restarting");
      // Released after this script returns: the page goes with the process.
      await app.script("setTimeout(() => window.__releaseRestart(), 50)");
      await app.waitFor("the old process to end", () => ended(old));
      app.running = false;
      const fresh = await app.waitFor("a new process from the copy", () => runningFrom(exe).find((pid) => pid !== old));
      assert.ok(fresh > 0);
      assertSameFolder(folderBytes(copy), packages.files, "the copy after the update");
    }));
});
