// Closing the window: the page is asked while it listens; without a listener the shell asks the
// native unsaved-work question when a document is dirty, and closes at once when none is.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, scenario, sleep } from "../lib/harness.mjs";
import { CORPUS, copyCorpus } from "../lib/files.mjs";

const SOURCE = "plain/samplefiles-pdflatex-4-pages.pdf";

async function windowGone(app) {
  try {
    await app.driver.getTitle();
    return false;
  } catch {
    return true;
  }
}

// Stops every listener the page registered, so the shell must decide by itself.
async function silencePage(app) {
  await app.waitForListener("close-requested");
  for (let id = 1; id <= 64; id++) await app.call("plugin:event|unlisten", { event: "close-requested", eventId: id });
  assert.equal((await app.listeners())["close-requested"], undefined, "the page still listens");
}

describe("close guard", () => {
  let app;
  before(async () => {
    app = await App.start("close");
    await app.waitForListener("close-requested");
    // Count "close-requested" here instead of handing it to the page, which would close at once.
    await app.script(`window.__closeRequests = 0;
      const deliver = window.__vellumShell.event;
      window.__vellumShell.event = function (name, payload) {
        if (name === "close-requested") { window.__closeRequests++; return; }
        return deliver.apply(this, arguments);
      };`);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  it("turns every close request into close-requested while the page listens", () =>
    scenario(app, "close-requested", async () => {
      await app.closeMainWindow();
      await app.waitFor("the first close-requested", async () => (await app.script("return window.__closeRequests")) === 1);
      await app.closeMainWindow();
      await app.waitFor("the second close-requested", async () => (await app.script("return window.__closeRequests")) === 2);
      await sleep(200);
      assert.equal(await app.driver.getTitle(), "VellumCraft");
      await app.screenshot("held-open");
    }));

  it("asks the native unsaved-work question when a document is dirty and the page cannot answer", () =>
    scenario(app, "unsaved-question", async () => {
      const file = copyCorpus(app.files, SOURCE);
      const opened = await app.call("open_document", { path: file, password: null });
      const rotated = await app.call("rotate_pages_cmd", { handle: opened.ok.handle, pageIndices: [1], deltaDegrees: 90 });
      assert.equal(rotated.ok.is_dirty, true, JSON.stringify(rotated));
      await silencePage(app);

      // Cancel keeps the window and the document.
      assert.equal(await app.queueDialogAnswers(["cancel"]), 1);
      await app.closeMainWindow();
      await app.waitFor("the question to take its answer", async () => (await app.queuedDialogAnswers()) === 0);
      assert.equal(await app.driver.getTitle(), "VellumCraft");
      const still = await app.call("save_document_as", { handle: rotated.ok.handle, path: path.join(app.files, "kept.pdf") });
      assert.equal(still.ok?.page_count, 4, "the dirty document is still open after Cancel");

      // Closing anyway ends the application; the unsaved edit never reaches the user's file and
      // no working copy is left behind.
      await app.call("rotate_pages_cmd", { handle: still.ok.handle, pageIndices: [2], deltaDegrees: 90 });
      await app.queueDialogAnswers(["accept"]);
      await app.closeMainWindow();
      await app.waitFor("the window to close", () => windowGone(app));
      app.running = false;
      assert.ok(fs.readFileSync(file).equals(fs.readFileSync(path.join(CORPUS, SOURCE))), "the user's file is unchanged");
      const runtime = app.home.dirs.XDG_RUNTIME_DIR;
      await app.waitFor("the working copies to be removed", () =>
        fs.readdirSync(runtime).every((name) => !name.startsWith("vellumcraft-")),
      );
    }));

  it("closes the window directly when nobody listens and nothing is dirty", () =>
    scenario(app, "close-direct", async () => {
      await app.restart();
      await silencePage(app);
      await app.closeMainWindow();
      await app.waitFor("the window to close", () => windowGone(app));
      app.running = false;
    }));

  it("closes on request again after a restart in the same home", () =>
    scenario(app, "close-by-page", async () => {
      await app.restart();
      assert.equal(await app.driver.getTitle(), "VellumCraft");
      // The page answers close-requested itself (nothing is open, so it calls close_window).
      await app.waitForListener("close-requested");
      await app.closeMainWindow();
      await app.waitFor("the window to close", () => windowGone(app));
      app.running = false;
    }));
});
