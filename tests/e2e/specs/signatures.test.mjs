// Signatures through the web UI over the real back end: one drawn on the pad with pointer actions
// and placed by a tap (an ink annotation), a name typed in each handwriting font and placed upright
// in the ink colour, a picture chosen through the file input, thresholded and placed; the saved
// signatures after a restart; tapping after deleting the armed one; the badge of a signed file.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, it } from "node:test";
import { Origin } from "selenium-webdriver/lib/input.js";
import { App, scenario } from "../lib/harness.mjs";
import { copyCorpus } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const PLAIN = "plain/samplefiles-pdflatex-4-pages.pdf";
const TWO_SIGNATURES = "signed/pdfium-two_signatures.pdf";
const FONTS = ["Dancing Script", "Great Vibes", "Caveat"];
const BLUE = [20, 77, 204];

// The first page's size in points, as pdfinfo reads it.
function firstPageSize(file) {
  const info = execFileSync("pdfinfo", [file]).toString();
  const [, width, height] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  return { width: Number(width), height: Number(height) };
}

async function setMode(app, label) {
  await app.script(
    `[...document.querySelectorAll(".modes button")].find((b) => b.textContent.trim() === arguments[0])?.click();`,
    label,
  );
  await app.waitFor(`the ${label} mode`, () =>
    app.script(`return document.querySelector(".modes button[aria-checked=true]")?.textContent.trim() === arguments[0];`, label),
  );
}

async function pressSignatureTool(app) {
  const pressed = await app.script(
    `const b = [...document.querySelectorAll(".rail button.tool")].find((x) => x.textContent.trim() === "Signature");
     if (!b) return false;
     b.click();
     return true;`,
  );
  assert.ok(pressed, "the rail has no Signature tool");
}

async function toast(app) {
  return app.waitFor("a toast", () =>
    app.script(`const t = document.querySelector(".toast-host .toast");
      return t ? t.querySelector(".text span")?.textContent ?? null : null;`),
  );
}

async function dismissToast(app) {
  await app.script(`document.querySelector(".toast-host .toast button")?.click();`);
  await app.waitFor("the toast to go", async () => !(await ui.exists(app, ".toast-host .toast")));
}

async function handle(app) {
  return ui.newestTileHandle(app);
}

async function annotations(app) {
  return (await app.call("list_page_annotations", { handle: await handle(app), pageIndex: 0 })).ok;
}

async function pageBox(app) {
  return app.script(
    `const r = document.querySelector('.view [data-page-index="0"]').getBoundingClientRect();
     return { left: r.left, top: r.top, width: r.width, height: r.height };`,
  );
}

// A page point (points, origin bottom left) as a viewport point.
async function viewportPoint(app, x, y, size) {
  const box = await pageBox(app);
  const scale = box.width / size.width;
  return { x: Math.round(box.left + x * scale), y: Math.round(box.top + (size.height - y) * scale) };
}

async function tap(app, at, size) {
  const p = await viewportPoint(app, at[0], at[1], size);
  await app.driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, ...p }).press().release().perform();
}

// The page canvas's pixels of the ink colour inside a page rect: how many, and their box (points).
async function inkPixels(app, rect, size, colour) {
  return app.script(
    `${ui.PAGE_PIXELS}
     const [rect, w, h, colour] = arguments;
     const c = document.querySelector('.view [data-page-index="0"] canvas');
     if (!c || !c.hasAttribute("width")) return null;
     const sx = c.width / w, sy = c.height / h;
     const x0 = Math.floor(rect[0] * sx), x1 = Math.ceil(rect[2] * sx);
     const y0 = Math.floor((h - rect[3]) * sy), y1 = Math.ceil((h - rect[1]) * sy);
     const data = pagePixels(c, x0, y0, x1 - x0, y1 - y0).data;
     let count = 0, minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
     for (let y = 0; y < y1 - y0; y++) for (let x = 0; x < x1 - x0; x++) {
       const i = 4 * (y * (x1 - x0) + x);
       if (Math.abs(data[i] - colour[0]) > 40 || Math.abs(data[i + 1] - colour[1]) > 40 || Math.abs(data[i + 2] - colour[2]) > 40) continue;
       count++;
       minX = Math.min(minX, x); maxX = Math.max(maxX, x); minY = Math.min(minY, y); maxY = Math.max(maxY, y);
     }
     return { count, width: (maxX - minX + 1) / sx, height: (maxY - minY + 1) / sy };`,
    rect,
    size.width,
    size.height,
    colour,
  );
}

async function openNewSignature(app) {
  if (!(await ui.exists(app, ".signatures-panel"))) await ui.click(app, '.tools-bar button[aria-label="Toggle signatures panel"]');
  await ui.click(app, ".signatures-panel button.new");
  await ui.waitForModal(app, "New signature");
}

async function showTab(app, label) {
  await app.script(
    `[...document.querySelectorAll(".dialog[role=dialog] [role=tab]")].find((b) => b.textContent.trim() === arguments[0]).click();`,
    label,
  );
}

async function typeInto(app, css, text) {
  await app.script(
    `const i = document.querySelector(arguments[0]); i.value = arguments[1]; i.dispatchEvent(new Event("input", { bubbles: true }));`,
    css,
    text,
  );
}

async function saveSignature(app) {
  await ui.click(app, ".dialog[role=dialog] footer button.primary:not([disabled])");
  await ui.waitForNoModal(app);
}

async function panelRows(app) {
  return app.script(`return [...document.querySelectorAll(".signatures-panel .row")].map((r) => ({
    name: r.querySelector(".name").textContent, armed: r.querySelector(".use").getAttribute("aria-pressed") === "true" }));`);
}

// Waits for one more annotation of `subtype` than `before` had, and answers it.
async function placed(app, before, subtype) {
  let found;
  await app.waitFor(`a new ${subtype}`, async () => {
    const now = await annotations(app);
    if (now.length !== before.length + 1) return false;
    found = now.at(-1);
    return found.subtype === subtype;
  });
  return found;
}

describe("signatures", () => {
  let app;
  let file;
  let size;
  before(async () => {
    app = await App.start("signatures");
    await ui.waitForUi(app);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  it("draws on the pad, saves, and a tap places an ink annotation", () =>
    scenario(app, "drawn", async () => {
      file = copyCorpus(app.files, PLAIN, "signing.pdf");
      await ui.openShown(app, file);
      size = firstPageSize(file);
      await setMode(app, "Annotate");
      await pressSignatureTool(app);
      await app.waitFor("the signatures panel", () => ui.exists(app, ".signatures-panel"));
      assert.match(await ui.text(app, ".signatures-panel .state"), /No saved signatures yet/);
      assert.match(await toast(app), /^Draw a signature first/);
      await dismissToast(app);

      await openNewSignature(app);
      assert.equal(await app.script(`return document.querySelector(".dialog[role=dialog] footer button.primary").disabled`), true);
      const pad = await app.script(`const r = document.querySelector("[data-testid=signature-pad]").getBoundingClientRect(); return { x: r.left, y: r.top };`);
      const at = (x, y) => ({ origin: Origin.VIEWPORT, x: Math.round(pad.x + x), y: Math.round(pad.y + y), duration: 15 });
      let actions = app.driver.actions({ async: true }).move(at(60, 150)).press();
      for (let i = 1; i <= 20; i++) actions = actions.move(at(60 + i * 15, 150 - 60 * Math.sin((i * Math.PI) / 10)));
      actions = actions.release().move(at(120, 170)).press().move(at(250, 172)).move(at(380, 168)).release();
      await actions.perform();
      await app.waitFor("the strokes to count", () =>
        app.script(`return !document.querySelector(".dialog[role=dialog] footer button.primary").disabled`),
      );
      await typeInto(app, ".dialog[role=dialog] input.name", "Scribble");
      await app.screenshot("drawn-pad");
      await saveSignature(app);
      assert.equal(await toast(app), "Tap the page to place your signature, or drag to choose its size. To use a different one, tap Signature again.");
      assert.deepEqual(await panelRowsAfterOpen(app), [{ name: "Scribble", armed: true }]);

      const before = await annotations(app);
      await tap(app, [300, 400], size);
      const ink = await placed(app, before, "Ink");
      const [x0, y0, x1, y1] = ink.rect;
      // Fitted into the 180 by 60 box around the tap, widened by 2 points.
      assert.ok(x1 - x0 <= 184.01 && y1 - y0 <= 64.01, `ink rect ${ink.rect}`);
      assert.ok(Math.abs((x0 + x1) / 2 - 300) < 1 && Math.abs((y0 + y1) / 2 - 400) < 1, `ink rect ${ink.rect}`);
      assert.equal(await ui.bannerText(app), null);
      await app.screenshot("drawn-placed");
    }));

  async function panelRowsAfterOpen(app) {
    if (!(await ui.exists(app, ".signatures-panel"))) await ui.click(app, '.tools-bar button[aria-label="Toggle signatures panel"]');
    await app.waitFor("the signatures panel", () => ui.exists(app, ".signatures-panel"));
    const rows = await panelRows(app);
    await ui.click(app, '.signatures-panel button[aria-label="Close panel"]');
    return rows;
  }

  it("types a name in each font and places it upright in the ink colour", () =>
    scenario(app, "typed", async () => {
      await ui.click(app, '.tools-bar button[aria-label="Toggle signatures panel"]');
      await ui.click(app, '.signatures-panel .swatch[aria-label="Blue"]');
      for (const [i, font] of FONTS.entries()) {
        await openNewSignature(app);
        await showTab(app, "Type");
        await typeInto(app, '.dialog[role=dialog] input[placeholder="Type your name"]', "Ann Example");
        await app.script(
          `[...document.querySelectorAll(".dialog[role=dialog] .style")].find((l) => l.querySelector(".label").textContent === arguments[0]).querySelector("input").click();`,
          font,
        );
        await app.waitFor("the fonts", () => app.script(`return document.querySelector(".dialog[role=dialog] .sample.loading") === null`));
        if (i === 0) await app.screenshot("typed-dialog");
        await saveSignature(app);
        const before = await annotations(app);
        const y = 700 - i * 90;
        await tap(app, [300, y], size);
        const stamp = await placed(app, before, "Stamp");
        assert.ok(Math.abs((stamp.rect[0] + stamp.rect[2]) / 2 - 300) < 1, `${font}: ${stamp.rect}`);
        let ink;
        await app.waitFor(`${font} on the page in blue`, async () => {
          ink = await inkPixels(app, [210, y - 30, 390, y + 30], size, BLUE);
          return ink && ink.count > 150;
        });
        // "Ann Example" is far wider than high: upright, not turned.
        assert.ok(ink.width > 2.5 * ink.height, `${font}: blue ink ${JSON.stringify(ink)}`);
        await dismissToast(app).catch(() => {});
      }
      assert.equal(await ui.bannerText(app), null);
      await app.screenshot("typed-placed");
    }));

  it("chooses a picture, thresholds it and places it", () =>
    scenario(app, "image", async () => {
      await openNewSignature(app);
      await showTab(app, "Image");
      assert.match(await ui.text(app, ".dialog[role=dialog] .hint"), /works best/);
      // A grey-on-white scan made in the page, handed to the file input as the user's choice.
      await app.asyncScript(`const done = arguments[arguments.length - 1];
        const c = document.createElement("canvas"); c.width = 900; c.height = 300;
        const g = c.getContext("2d");
        g.fillStyle = "#fff"; g.fillRect(0, 0, 900, 300);
        g.strokeStyle = "#303030"; g.lineWidth = 14; g.lineCap = "round";
        g.beginPath(); g.moveTo(150, 200); g.bezierCurveTo(300, 40, 450, 260, 750, 90); g.stroke();
        g.fillStyle = "#d0d0d0"; g.fillRect(40, 30, 40, 40);
        c.toBlob((blob) => {
          const dt = new DataTransfer();
          dt.items.add(new File([blob], "my signature.png", { type: "image/png" }));
          const input = document.querySelector("[data-testid=signature-image-input]");
          input.files = dt.files;
          input.dispatchEvent(new Event("change", { bubbles: true }));
          done(true);
        }, "image/png");`);
      await app.waitFor("the preview", () => ui.exists(app, '.dialog[role=dialog] img[alt="Signature preview"]'));
      const size1 = await app.waitFor("the preview decoded", () =>
        app.script(`const i = document.querySelector('.dialog[role=dialog] img[alt="Signature preview"]'); return i.naturalWidth > 0 ? [i.naturalWidth, i.naturalHeight] : null;`),
      );
      // The page's own 900 by 300 scan: the stroke with a margin, not the whole picture.
      assert.ok(size1[0] < 700 && size1[1] < 250, `preview ${size1}`);
      // The light grey square is ink at 250, not at 200: a lower threshold crops it away.
      await app.script(`const s = document.querySelector(".dialog[role=dialog] input[type=range]"); s.value = "250"; s.dispatchEvent(new Event("input", { bubbles: true }));`);
      await app.waitFor("the wider crop", () =>
        app.script(`const i = document.querySelector('.dialog[role=dialog] img[alt="Signature preview"]'); return i.naturalWidth > arguments[0];`, size1[0]),
      );
      await app.script(`const s = document.querySelector(".dialog[role=dialog] input[type=range]"); s.value = "200"; s.dispatchEvent(new Event("input", { bubbles: true }));`);
      await app.waitFor("the crop again", () =>
        app.script(`const i = document.querySelector('.dialog[role=dialog] img[alt="Signature preview"]'); return i.naturalWidth === arguments[0];`, size1[0]),
      );
      await app.screenshot("image-dialog");
      await saveSignature(app);
      const before = await annotations(app);
      await tap(app, [300, 460], size);
      const stamp = await placed(app, before, "Stamp");
      assert.ok(Math.abs((stamp.rect[0] + stamp.rect[2]) / 2 - 300) < 1, `${stamp.rect}`);
      assert.deepEqual(
        (await panelRowsAfterOpen(app)).map((r) => [r.name, r.armed]),
        [["Scribble", false], ["Ann Example", false], ["Ann Example", false], ["Ann Example", false], ["my signature", true]],
      );
      await app.screenshot("image-placed");
    }));

  it("keeps the saved signatures over a restart; tapping after deleting the armed one alerts", () =>
    scenario(app, "restart", async () => {
      await app.restart();
      await ui.waitForUi(app);
      await ui.openShown(app, copyCorpus(app.files, PLAIN, "second.pdf"));
      await setMode(app, "Annotate");
      await ui.click(app, '.tools-bar button[aria-label="Toggle signatures panel"]');
      await app.waitFor("the rows", async () => (await panelRows(app)).length === 5);
      assert.deepEqual((await panelRows(app)).at(-1), { name: "my signature", armed: true });
      await app.screenshot("restarted-panel");
      await app.script(`[...document.querySelectorAll(".signatures-panel .row")].at(-1).querySelector('button[aria-label="Delete signature"]').click();`);
      await ui.waitForModal(app, "Delete signature?");
      await ui.answerModal(app, "Delete");
      await app.waitFor("the row to go", async () => (await panelRows(app)).length === 4);

      await pressSignatureTool(app);
      const before = await annotations(app);
      await tap(app, [300, 400], size);
      const shown = await app.waitFor("the alert", async () => {
        const m = await ui.modal(app);
        return m && m.message ? m : null;
      });
      assert.equal(shown.message, "That saved signature is no longer available.");
      await app.screenshot("no-longer-available");
      await ui.answerModal(app, "OK");
      await ui.waitForNoModal(app);
      await tap(app, [300, 400], size);
      const next = await ui.waitForModal(app, "No signature selected");
      assert.match(next.message, /^Pick a saved signature in the Signatures panel first/);
      await ui.answerModal(app, "OK");
      assert.deepEqual(await annotations(app), before);
    }));

  it("shows the two signatures of a signed file in the badge and its alert", () =>
    scenario(app, "signed", async () => {
      await ui.openShown(app, copyCorpus(app.files, TWO_SIGNATURES, "two.pdf"));
      await app.waitFor("the badge", async () => (await ui.text(app, ".signature-badge"))?.trim() === "2 signatures");
      await app.screenshot("signed-badge");
      await ui.click(app, ".signature-badge");
      const alert = await ui.waitForModal(app, "Signatures");
      const lines = alert.message.split("\n");
      assert.equal(lines[0], "NOT CRYPTOGRAPHICALLY VERIFIED — this only shows what the document itself claims.");
      assert.ok(lines.includes("Signature 2"), alert.message);
      assert.equal(lines.filter((l) => l.startsWith("  Byte range looks structurally sound: ")).length, 2);
      await app.screenshot("signed-alert");
      await ui.answerModal(app, "OK");
    }));
});
