// Closing the window: the page is asked while it listens; without a listener the window closes.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { App, scenario, sleep } from "../lib/harness.mjs";

describe("close guard", () => {
  let app;
  before(async () => {
    app = await App.start("close");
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

  it("closes the window directly when nobody listens", () =>
    scenario(app, "close-direct", async () => {
      // Stop every listener the page registered.
      for (let id = 1; id <= 64; id++) await app.call("plugin:event|unlisten", { event: "close-requested", eventId: id });
      await app.closeMainWindow();
      await app.waitFor(
        "the window to close",
        async () => {
          try {
            await app.driver.getTitle();
            return false;
          } catch {
            return true;
          }
        },
        { timeoutMs: 10000 },
      );
      app.running = false;
    }));

  it("closes on request again after a restart in the same home", () =>
    scenario(app, "close-by-page", async () => {
      await app.restart();
      assert.equal(await app.driver.getTitle(), "VellumCraft");
      // The page answers close-requested itself (nothing is open, so it calls close_window).
      await app.waitFor("the page's close-requested listener", async () => {
        await app.closeMainWindow();
        await sleep(300);
        try {
          await app.driver.getTitle();
          return false;
        } catch {
          return true;
        }
      });
      app.running = false;
    }));
});
