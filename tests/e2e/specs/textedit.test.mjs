// Edit mode's text and image editing over the real back end: the inline editor on a paragraph
// and on a run, its messages, the move tools with Shift, moving an image, and the toast for text
// without a character map. Screenshots of each state go to the test output.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { App, scenario } from "../lib/harness.mjs";
import { copyCorpus } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const WRITER = "plain/samplefiles-libreoffice-writer.pdf";
const SIMPLE = "plain/pdfminer-simple1.pdf";
const GOOGLE = "plain/samplefiles-google-doc-document.pdf";
const QPDF = process.env.VELLUM_QPDF ?? "qpdf";

async function goHome(app) {
  if (!(await ui.exists(app, ".view"))) return;
  await ui.click(app, '.top-bar button[aria-label="Home"]');
  await app.waitFor("the home screen", async () => !(await ui.exists(app, ".view")));
}

// Opens the file through the UI; the page sizes in points (pdfinfo's) place clicks on it.
async function openFresh(app, file) {
  await goHome(app);
  await ui.openAndTimeFirstPaint(app, file);
  assert.equal(await ui.shownPath(app), file);
  const info = execFileSync("pdfinfo", ["-f", "1", "-l", "9999", file]).toString();
  app.pageSizes = [...info.matchAll(/^Page +\d+ size: +([\d.]+) x ([\d.]+)/gm)].map((m) => ({ width: Number(m[1]), height: Number(m[2]) }));
}

async function chooseTool(app, label) {
  if (!(await app.script(`return document.querySelector('.modes [role="radio"][aria-checked="true"]')?.textContent.trim()`))?.includes("Edit")) {
    await app.script(`[...document.querySelectorAll('.modes [role="radio"]')].find((b) => b.textContent.trim() === "Edit").click()`);
  }
  await app.waitFor(`the ${label} tool`, () =>
    app.script(`return [...document.querySelectorAll(".rail button.tool")].some((b) => b.textContent.trim() === arguments[0])`, label),
  );
  await app.script(`[...document.querySelectorAll(".rail button.tool")].find((b) => b.textContent.trim() === arguments[0]).click()`, label);
}

// WebKitWebDriver's actions reach no pointer handler of the page, so the gestures are the page's
// own pointer events at the screen point of a page point (x right, y up, in points).
const POINTER = `
  const [page, points, shift, sizes] = arguments;
  const layer = document.querySelector('.view [data-page-index="' + page + '"] .layer');
  const box = layer.getBoundingClientRect();
  const scale = box.width / sizes[page].width;
  const at = (p) => ({ clientX: box.left + p.x * scale, clientY: box.top + (sizes[page].height - p.y) * scale });
  const fire = (type, p) => layer.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, composed: true,
    pointerId: 7, pointerType: "mouse", isPrimary: true, button: 0, buttons: type === "pointerup" ? 0 : 1, shiftKey: shift, ...at(p) }));
`;

async function clickPage(app, page, x, y) {
  await app.script(`${POINTER} fire("pointerdown", points[0]); fire("pointerup", points[0]);`, page, [{ x, y }], false, app.pageSizes);
}

async function dragPage(app, page, x, y, toX, toY, { shift = false } = {}) {
  const mid = { x: (x + toX) / 2 + 1, y: (y + toY) / 2 + 3 };
  await app.script(`${POINTER} fire("pointerdown", points[0]); fire("pointermove", points[1]); fire("pointermove", points[2]);`,
    page, [{ x, y }, mid, { x: toX, y: toY }], shift, app.pageSizes);
  await app.screenshot("dragging");
  await app.script(`${POINTER} fire("pointerup", points[0]);`, page, [{ x: toX, y: toY }], shift, app.pageSizes);
}

// The scale of the page box: CSS pixels per point.
async function pageScale(app, page) {
  const width = await app.script(`return document.querySelector('.view [data-page-index="' + arguments[0] + '"] .layer').getBoundingClientRect().width`, page);
  return width / app.pageSizes[page].width;
}

async function typeInEditor(app, ...keys) {
  const box = await app.driver.findElement(ui.By.css(".inline-editor .box"));
  await box.sendKeys(...keys);
}

async function editor(app) {
  return app.script(`const box = document.querySelector(".inline-editor .box");
    if (!box) return null;
    const s = getComputedStyle(box);
    return { text: box.innerText, fontSize: parseFloat(s.fontSize), fontFamily: s.fontFamily, color: s.color,
             error: document.querySelector(".inline-editor .error")?.textContent ?? null };`);
}

async function waitForEditor(app) {
  return app.waitFor("the inline editor", () => editor(app));
}

// The first character's baseline in the editor, from its box and the font's ascent, in page px.
async function editorBaseline(app) {
  return app.script(`const box = document.querySelector(".inline-editor .box");
    const range = document.createRange();
    const node = box.querySelector("span").firstChild;
    range.setStart(node, 0);
    range.setEnd(node, 1);
    const rect = range.getClientRects()[0];
    const ctx = document.createElement("canvas").getContext("2d");
    const s = getComputedStyle(box);
    ctx.font = s.fontStyle + " " + s.fontWeight + " " + s.fontSize + " " + s.fontFamily;
    const m = ctx.measureText("Hg");
    const surface = box.closest(".surface").getBoundingClientRect();
    return rect.top + m.fontBoundingBoxAscent - surface.top;`);
}

async function pageListing(app, command, page = 0) {
  const handle = await ui.newestTileHandle(app);
  const reply = await app.call(command, { handle, pageIndex: page });
  assert.ok(reply.ok, JSON.stringify(reply.err));
  return reply.ok;
}

describe("text editing", () => {
  let app;

  before(async () => {
    app = await App.start("textedit");
    await ui.waitForUi(app);
  });

  after(async () => {
    await app?.stop();
  });

  it("edits the libreoffice paragraph in place and saves it", async () => {
    await scenario(app, "paragraph", async () => {
      const file = copyCorpus(app.files, WRITER);
      await openFresh(app, file);
      const handle = await ui.newestTileHandle(app);
      const [paragraph] = (await app.call("list_paragraphs_cmd", { handle, pageIndex: 0 })).ok;
      const runs = (await app.call("list_text_runs_cmd", { handle, pageIndex: 0 })).ok;
      await chooseTool(app, "Edit text");
      await clickPage(app, 0, paragraph.left + 40, paragraph.firstBaseline + 3);
      const shown = await waitForEditor(app);
      await app.screenshot("paragraph-editor");
      const at = { scale: await pageScale(app, 0) };
      assert.equal(shown.text.replace(/\s+/g, " ").trim(), paragraph.text);
      assert.match(shown.fontFamily, /^"Deja Vu Sans", "?DejaVuSans"?, Helvetica/);
      assert.equal(shown.color, "rgb(0, 0, 0)");
      assert.ok(Math.abs(shown.fontSize - runs[0].drawnSize * at.scale) < 0.05, `font size ${shown.fontSize}`);
      const baseline = await editorBaseline(app);
      const expected = (app.pageSizes[0].height - paragraph.firstBaseline) * at.scale;
      assert.ok(Math.abs(baseline - expected) < 1.5, `the editor's baseline ${baseline} px, the text's ${expected} px`);

      // "Lorem" becomes "Lerom", committed with Ctrl+Enter.
      await app.script(`const box = document.querySelector(".inline-editor .box");
        const node = box.querySelector("span").firstChild;
        const range = document.createRange();
        range.setStart(node, 0);
        range.setEnd(node, 5);
        const sel = getSelection();
        sel.removeAllRanges();
        sel.addRange(range);`);
      await typeInEditor(app, "Lerom");
      await app.screenshot("paragraph-changed");
      await typeInEditor(app, Key.chord(Key.CONTROL, Key.ENTER));
      await app.waitFor("the editor to close", async () => (await editor(app)) === null);
      await app.waitFor("the page under a new handle", async () => (await ui.newestTileHandle(app)) > handle);
      await app.screenshot("paragraph-saved");
      await ui.click(app, '.top-bar button[aria-label="Save"]');
      await app.waitFor("the save", async () => !(await ui.exists(app, ".path-bar .unsaved")));
      const text = execFileSync("pdftotext", ["-q", file, "-"]).toString();
      assert.match(text, /Lerom ipsum/);
    });
  });

  it("edits a run with Enter and keeps the editor open for a character no font has", async () => {
    await scenario(app, "run", async () => {
      const file = copyCorpus(app.files, SIMPLE);
      await openFresh(app, file);
      await chooseTool(app, "Edit text");
      const before = await ui.newestTileHandle(app);
      const runs = await pageListing(app, "list_text_runs_cmd");
      await clickPage(app, 0, runs[0].rect[0] + 10, runs[0].baseline + 5);
      await waitForEditor(app);
      await app.script(`const box = document.querySelector(".inline-editor .box"); getSelection().selectAllChildren(box);`);
      await typeInEditor(app, "\u0142ódź", Key.ENTER);
      const refused = await app.waitFor("the message in the editor", async () => (await editor(app))?.error);
      await app.screenshot("run-refused");
      assert.match(refused, /^Can't use these characters: \u0142.*standard PDF font/);
      assert.equal(await ui.newestTileHandle(app), before, "nothing was committed");

      await app.script(`const box = document.querySelector(".inline-editor .box"); getSelection().selectAllChildren(box); box.focus();`);
      await typeInEditor(app, "Howdy World", Key.ENTER);
      await app.waitFor("the editor to close", async () => (await editor(app)) === null);
      await app.waitFor("the page under a new handle", async () => (await ui.newestTileHandle(app)) > before);
      const after = await pageListing(app, "list_text_runs_cmd");
      assert.ok(after.some((r) => r.text === "Howdy World"));
      await app.screenshot("run-edited");
    });
  });

  it("moves a run with Shift held along one axis", async () => {
    await scenario(app, "move-text", async () => {
      await chooseTool(app, "Move text");
      await app.waitFor("the Shift toast", () => ui.exists(app, ".toast"));
      assert.match(await ui.text(app, ".toast"), /Hold Shift while dragging/);
      const runs = await pageListing(app, "list_text_runs_cmd");
      const run = runs.find((r) => r.text === "Hello World");
      const before = await ui.newestTileHandle(app);
      await dragPage(app, 0, run.rect[0] + 5, run.baseline + 5, run.rect[0] + 45, run.baseline + 17, { shift: true });
      await app.waitFor("the move", async () => (await ui.newestTileHandle(app)) > before);
      const moved = (await pageListing(app, "list_text_runs_cmd")).at(-1);
      assert.equal(moved.text, "Hello World");
      assert.equal(moved.baseline, run.baseline, "Shift kept the run on its line: dy 0");
      assert.ok(Math.abs(moved.rect[0] - run.rect[0] - 40) < 1, `moved by ${moved.rect[0] - run.rect[0]}`);
      await app.screenshot("text-moved");
    });
  });

  it("moves the google-doc image", async () => {
    await scenario(app, "move-image", async () => {
      const file = copyCorpus(app.files, GOOGLE);
      await openFresh(app, file);
      await chooseTool(app, "Move image");
      const [image] = await pageListing(app, "list_image_placements_cmd");
      const cx = (image.rect[0] + image.rect[2]) / 2;
      const cy = (image.rect[1] + image.rect[3]) / 2;
      const before = await ui.newestTileHandle(app);
      await dragPage(app, 0, cx, cy, cx + 30, cy - 20);
      await app.waitFor("the move", async () => (await ui.newestTileHandle(app)) > before);
      const after = (await pageListing(app, "list_image_placements_cmd")).at(-1);
      assert.ok(Math.abs(after.rect[0] - image.rect[0] - 30) < 1.5 && Math.abs(after.rect[1] - image.rect[1] + 20) < 1.5,
        `the image went from ${image.rect} to ${after.rect}`);
      await app.screenshot("image-moved");
    });
  });

  it("shows the toast for a Type0 run without a character map", async () => {
    await scenario(app, "no-tounicode", async () => {
      // The google-doc file with its ToUnicode entries renamed away.
      const qdf = path.join(app.files, "qdf.pdf");
      execFileSync(QPDF, ["--qdf", "--object-streams=disable", copyCorpus(app.files, GOOGLE, "source.pdf"), qdf]);
      const stripped = fs.readFileSync(qdf).toString("latin1").replaceAll("/ToUnicode ", "/XoUnicode ");
      const file = path.join(app.files, "no-tounicode.pdf");
      fs.writeFileSync(file, Buffer.from(stripped, "latin1"));
      await openFresh(app, file);
      await chooseTool(app, "Edit text");
      const runs = await pageListing(app, "list_text_runs_cmd");
      const title = runs.find((r) => !r.isEditable);
      assert.ok(title, "a run without a character map");
      await clickPage(app, 0, (title.rect[0] + title.rect[2]) / 2, title.baseline + 3);
      await app.waitFor("the toast", async () => /can't be edited/.test((await ui.text(app, ".toast")) ?? ""));
      assert.equal(await editor(app), null);
      await app.screenshot("not-editable-toast");
    });
  });
});
