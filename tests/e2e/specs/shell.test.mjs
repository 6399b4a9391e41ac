// The page, IPC, tiles and navigation policy of the real application, in one app start.

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, APP_ORIGIN, scenario, sleep } from "../lib/harness.mjs";
import { copyCorpus, engineRender, TRACEMONKEY } from "../lib/files.mjs";
import { fetchTile } from "../lib/ui.mjs";

describe("shell", () => {
  let app;
  before(async () => {
    app = await App.start("shell");
    await app.screenshot("started");
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  it("loads the embedded page under the content security policy", () =>
    scenario(app, "page", async () => {
      assert.equal(await app.driver.getCurrentUrl(), `${APP_ORIGIN}/`);
      assert.equal(await app.driver.getTitle(), "VellumCraft");
      const rect = await app.driver.manage().window().getRect();
      assert.deepEqual([rect.width, rect.height], [1100, 800]);
      const page = await app.asyncScript(`const done = arguments[0];
        fetch("/index.html").then(async (r) => done({
          status: r.status, type: r.headers.get("content-type"), csp: r.headers.get("content-security-policy"),
          version: await (await fetch("/app/version.json")).text(),
          html: await r.clone().text(),
          fallback: (await (await fetch("/no/such/route")).text()).includes("<title>VellumCraft</title>"),
        }), (e) => done({ error: String(e) }));`);
      assert.equal(page.status, 200);
      assert.match(page.type, /^text\/html/);
      assert.match(page.csp, /^script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+; worker-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'$/);
      assert.equal(page.version, '{"version":"1.0.2"}');
      assert.ok(page.fallback, "a path that names no file answers the entry page");
      // Every inline script of the built page is allowed by its hash, taken from the built file.
      const inline = [...page.html.matchAll(/<script(?![^>]*\ssrc\s*=)[^>]*>([\s\S]*?)<\/script>/gi)].map((m) => m[1]);
      assert.ok(inline.length > 0, "the entry page has its start-up script inline");
      for (const script of inline) {
        const hash = `'sha256-${createHash("sha256").update(script, "utf8").digest("base64")}'`;
        assert.ok(page.csp.includes(hash), `${hash} is missing from the policy`);
      }
      // Website data lives in the per-user application folder.
      assert.ok(fs.existsSync(path.join(app.home.dirs.XDG_DATA_HOME, "com.vellumcraft.desktop")));
    }));

  it("does not run a script added at run time without a hash", () =>
    scenario(app, "injected-script", async () => {
      const result = await app.asyncScript(`const done = arguments[0];
        const violations = [];
        document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
        const script = document.createElement("script");
        script.textContent = "window.__injected = true;";
        document.head.appendChild(script);
        let evaluated = false;
        try { evaluated = (0, eval)("true"); } catch { evaluated = false; }
        setTimeout(() => done({ injected: window.__injected === true, evaluated, violations }), 300);`);
      assert.equal(result.injected, false);
      assert.equal(result.evaluated, false);
      assert.ok(result.violations.some((d) => d.startsWith("script-src")), JSON.stringify(result.violations));
    }));

  it("answers commands with envelopes and rejects with the bare error value", () =>
    scenario(app, "commands", async () => {
      assert.deepEqual(await app.call("plugin:app|version"), { ok: "1.0.2" });
      assert.deepEqual(await app.call("plugin:app|name"), { ok: "VellumCraft" });
      assert.deepEqual(await app.call("plugin:app|identifier"), { ok: "com.vellumcraft.desktop" });
      // Closing a document that is not open is never an error.
      assert.deepEqual(await app.call("close_document", { handle: 987654 }), { ok: null });
      const refused = await app.call("open_document", { path: "/nonexistent/file.pdf" });
      assert.deepEqual(Object.keys(refused), ["err"]);
      assert.ok(typeof refused.err === "string" || typeof refused.err === "object");
      assert.deepEqual(await app.call("no_such_cmd", {}), { err: "command no_such_cmd not found" });
    }));

  it("answers a message that nests too deep or holds a number beyond a double, and goes on", () =>
    scenario(app, "hostile-messages", async () => {
      const replies = await app.asyncScript(`const done = arguments[0];
        const post = (text) => window.webkit.messageHandlers.vellum.postMessage(text).then(JSON.parse);
        const deep = '{"cmd": "plan_split_cmd", "args": {"pageCount": 3, "mode": ' + "[".repeat(100000) + "]".repeat(100000) + "}}";
        Promise.all([post('{"cmd": "save_document", "args": {"handle": 1e400}}'), post(deep),
                     post(JSON.stringify({ cmd: "plugin:app|name", args: {} }))]).then(done, (e) => done(String(e)));`);
      assert.deepEqual(replies, [
        { err: "invalid args `handle` for command `save_document`: number `1e400` is out of range" },
        { err: "invalid args `mode` for command `plan_split_cmd`: the JSON nests deeper than 512 levels" },
        { ok: "VellumCraft" },
      ]);
    }));

  it("delivers events to the page in order and before the call's reply", () =>
    scenario(app, "events", async () => {
      const seen = await app.asyncScript(`const done = arguments[0];
        const seen = [];
        const deliver = window.__vellumShell.event;
        window.__vellumShell.event = function (name, payload) {
          if (name.startsWith("e2e-")) seen.push([name, JSON.parse(payload)]);
          return deliver.apply(this, arguments);
        };
        const emit = (event, payload) => window.webkit.messageHandlers.vellum.postMessage(
          JSON.stringify({ cmd: "plugin:event|emit", args: { event, payload } }));
        Promise.all([emit("e2e-one", { n: 1 }), emit("e2e-two", "text \u00e9"), emit("e2e-three", null)])
          .then(() => { const before = seen.length; window.__vellumShell.event = deliver; done({ before, seen }); });`);
      assert.equal(seen.before, 3, "every event arrived before its call resolved");
      assert.deepEqual(seen.seen, [["e2e-one", { n: 1 }], ["e2e-two", "text \u00e9"], ["e2e-three", null]]);
    }));

  it("checks the shell's own commands against the permission list", () =>
    scenario(app, "acl", async () => {
      assert.deepEqual(await app.call("plugin:window|set_size", { width: 10, height: 10 }), {
        err: "Command plugin:window|set_size not allowed by ACL",
      });
      assert.deepEqual(await app.call("plugin:window|close"), { err: "Command plugin:window|close not allowed by ACL" });
      assert.deepEqual(await app.call("plugin:window|title"), { err: "Command plugin:window|title not allowed by ACL" });
      assert.deepEqual(await app.call("plugin:opener|open_url", { url: "file:///etc/passwd" }), {
        err: "Not allowed to open url file:///etc/passwd",
      });
      assert.deepEqual(await app.call("plugin:dialog|open", [1, 2]), {
        err: "the arguments of plugin:dialog|open must be a JSON object",
      });
    }));

  it("answers dialogs from the test queue", () =>
    scenario(app, "dialogs", async () => {
      await app.queueDialogAnswers([{ paths: ["/tmp/a.pdf", "/tmp/b.pdf"] }, { paths: ["/tmp/one.pdf"] }, "cancel", { folder: "/tmp" }]);
      assert.deepEqual(await app.call("plugin:dialog|open", { options: { multiple: true, filters: [{ name: "PDF", extensions: ["pdf"] }] } }), {
        ok: ["/tmp/a.pdf", "/tmp/b.pdf"],
      });
      assert.deepEqual(await app.call("plugin:dialog|save", { options: { defaultPath: "x.pdf" } }), { ok: "/tmp/one.pdf" });
      assert.deepEqual(await app.call("plugin:dialog|open", { options: {} }), { ok: null });
      assert.deepEqual(await app.call("plugin:dialog|open", { options: { directory: true } }), { ok: "/tmp" });
    }));

  it("serves tile errors with the page's origin allowed", () =>
    scenario(app, "tiles", async () => {
      const tiles = await app.asyncScript(`const done = arguments[0];
        const get = async (url) => { const r = await fetch(url); return { status: r.status, text: await r.text() }; };
        Promise.all([get("tile://localhost/1/0/200"), get("tile://localhost/5/+/800"), get("tile://localhost/%35/0/800")])
          .then(done, (e) => done({ error: String(e) }));`);
      // The fetches succeed at all only because Access-Control-Allow-Origin names this page.
      assert.deepEqual(tiles, [
        { status: 404, text: "unknown document handle 1" },
        { status: 400, text: "malformed tile request path" },
        { status: 400, text: "malformed tile request path" },
      ]);
      // Answers finish in any order: a refused path at once, a render when it is done.
      const byPath = (a, b) => a.path.localeCompare(b.path);
      const log = await app.tileLog();
      assert.deepEqual(log.slice(-3).sort(byPath), [
        { path: "/1/0/200", status: 404 },
        { path: "/5/+/800", status: 400 },
        { path: "/%35/0/800", status: 400 },
      ].sort(byPath));
    }));

  it("serves the engine's own render of a page, byte for byte", () =>
    scenario(app, "engine-tiles", async () => {
      const file = copyCorpus(app.files, TRACEMONKEY);
      const opened = await app.call("open_document", { path: file, password: null });
      assert.ok(opened.ok, JSON.stringify(opened));
      const { handle, page_count: pages } = opened.ok;
      assert.equal(pages, 14);
      // A page at the view's width, another at a thumbnail's, and one again from the cache.
      for (const [page, width] of [[0, 816], [5, 64], [13, 1213], [0, 816]]) {
        const tile = await fetchTile(app, handle, page, width);
        const own = engineRender(file, page, width);
        assert.equal(tile.status, 200, JSON.stringify(tile));
        assert.equal(tile.type, "application/octet-stream");
        assert.equal(Number(tile.width), own.width);
        assert.equal(Number(tile.height), own.height);
        assert.equal(tile.length, Number(tile.width) * Number(tile.height) * 4, "the body is the headers' size");
        assert.equal(tile.length, own.length);
        assert.equal(tile.sha256, own.sha256, `page ${page} at ${width} px differs from the engine's render`);
      }
      const beyond = await app.asyncScript(`const done = arguments[0];
        fetch("tile://localhost/${handle}/14/800").then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ error: String(e) }));`);
      assert.deepEqual(beyond, { status: 404, text: "page index 14 out of range (document has 14 pages)" });
      // An edit gives the document a new handle; tiles of the old one are gone.
      const rotated = await app.call("rotate_pages_cmd", { handle, pageIndices: [0], deltaDegrees: 90 });
      assert.ok(rotated.ok, JSON.stringify(rotated));
      assert.notEqual(rotated.ok.handle, handle);
      const stale = await app.asyncScript(`const done = arguments[0];
        fetch("tile://localhost/${handle}/0/816").then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ error: String(e) }));`);
      assert.deepEqual(stale, { status: 404, text: `unknown document handle ${handle}` });
      const turned = await fetchTile(app, rotated.ok.handle, 0, 816);
      assert.equal(turned.status, 200);
      assert.ok(Number(turned.height) < Number(turned.width), "the rotated first page is landscape");
      assert.deepEqual(await app.call("close_document", { handle: rotated.ok.handle }), { ok: null });
    }));

  it("keeps the app page when the page tries to leave it or open windows and frames", () =>
    scenario(app, "navigation", async () => {
      await app.script("window.__stillHere = 'yes'");
      const handles = await app.driver.getAllWindowHandles();
      await app.script(`location.href = "http://127.0.0.1:9/";`);
      await sleep(500);
      const opened = await app.script(`return window.open("http://127.0.0.1:9/") === null;`);
      const frames = await app.asyncScript(`const done = arguments[0];
        const violations = [];
        document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
        const own = document.createElement("iframe");
        own.src = "/app/version.json";
        const away = document.createElement("iframe");
        away.src = "http://127.0.0.1:9/";
        document.body.append(own, away);
        setTimeout(() => {
          let ownText = null;
          try { ownText = own.contentDocument?.body?.textContent ?? null; } catch { ownText = "cross-origin"; }
          done({ ownText, violations });
        }, 800);`);
      await sleep(300);
      assert.equal(await app.driver.getCurrentUrl(), `${APP_ORIGIN}/`);
      assert.equal(await app.script("return window.__stillHere"), "yes");
      assert.ok(opened, "window.open answers null");
      assert.deepEqual(await app.driver.getAllWindowHandles(), handles);
      assert.ok(!String(frames.ownText ?? "").includes("1.0.2"), `the frame loaded: ${frames.ownText}`);
      assert.ok(frames.violations.includes("frame-src"), JSON.stringify(frames.violations));
    }));
});
