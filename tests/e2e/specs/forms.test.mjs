// Form fields in the real application, in one start: a form opens in the Annotate mode, its
// fields are filled from the form-fields panel and from the inputs on the page (each fill
// changing the page only inside that field's widgets), undo restores the page, and a saved copy
// holds the values; in the Edit mode the two field tools make fields and the field editor
// restyles, moves and resizes them. Screenshots of each state go to the test output.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, scenario, sleep } from "../lib/harness.mjs";
import { assertPassesQpdfCheck, copyCorpus } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const QPDF = process.env.VELLUM_QPDF ?? "qpdf";
const FORM = "forms/qpdf-field-types.pdf";
const PAGE = { width: 612, height: 792 };

function qpdfJson(file, key) {
  const result = spawnSync(QPDF, ["--json=2", `--json-key=${key}`, file], { encoding: "utf8" });
  assert.equal(result.status, 0, `qpdf --json ${file}: ${result.stderr}`);
  return JSON.parse(result.stdout)[key];
}

// The fields of a saved file by name, as qpdf reads them (each with its widgets).
function qpdfFields(file) {
  const byName = {};
  for (const field of qpdfJson(file, "acroform").fields) (byName[field.fullname] ??= []).push(field);
  return byName;
}

function qpdfObject(file, ref) {
  return qpdfJson(file, "qpdf")[1][`obj:${ref}`].value;
}

async function currentHandle(app) {
  return ui.newestTileHandle(app);
}

async function listed(app) {
  return (await app.call("list_form_fields_cmd", { handle: await currentHandle(app) })).ok;
}

// Waits until the page shows the document under a handle newer than `old`.
async function repainted(app, old) {
  await app.waitFor("the page drawn anew", async () => {
    const handle = await currentHandle(app);
    if (handle <= old || (await app.tilesRendering()) !== 0) return false;
    const drawn = await app.script(`const c = document.querySelector('.view [data-page-index="0"] canvas'); return c !== null && c.hasAttribute("width");`);
    return drawn;
  });
  await sleep(300);
}

// Keeps what page 0's canvas shows now, for `changedPixels`.
async function keepPage(app) {
  await app.script(`${ui.PAGE_PIXELS}
    const c = document.querySelector('.view [data-page-index="0"] canvas');
    window.__kept = pagePixels(c);`);
}

// How many pixels of page 0 differ from the kept ones, inside and outside the rects (in page
// points, grown by 2 points).
async function changedPixels(app, rects) {
  return app.script(
    `${ui.PAGE_PIXELS}
    const [rects, page] = arguments;
    const c = document.querySelector('.view [data-page-index="0"] canvas');
    const now = pagePixels(c).data;
    const kept = window.__kept.data;
    let inside = 0, outside = 0;
    for (let y = 0; y < c.height; y++) for (let x = 0; x < c.width; x++) {
      const i = (y * c.width + x) * 4;
      if (Math.abs(now[i] - kept[i]) + Math.abs(now[i + 1] - kept[i + 1]) + Math.abs(now[i + 2] - kept[i + 2]) <= 24) continue;
      const px = (x + 0.5) * page.width / c.width, py = page.height - (y + 0.5) * page.height / c.height;
      if (rects.some((r) => px >= r[0] - 2 && px <= r[2] + 2 && py >= r[1] - 2 && py <= r[3] + 2)) inside++; else outside++;
    }
    return { inside, outside };`,
    rects,
    PAGE,
  );
}

// One fill made by `act`; the page changes only inside the widgets of `name`.
async function fillAndCheck(app, name, act) {
  const old = await currentHandle(app);
  await keepPage(app);
  await act();
  await repainted(app, old);
  const rects = (await listed(app)).filter((f) => f.name === name).map((f) => f.rect);
  const changed = await changedPixels(app, rects);
  assert.ok(changed.inside > 0, `filling ${name} shows on the page`);
  assert.equal(changed.outside, 0, `filling ${name} changed the page outside its widgets`);
  await app.screenshot(`filled-${name}`);
}

async function setSelect(app, css, value) {
  const done = await app.script(
    `const s = document.querySelector(arguments[0]);
    if (!s) return false;
    s.value = arguments[1];
    s.dispatchEvent(new Event("change", { bubbles: true }));
    return true;`,
    css,
    value,
  );
  assert.ok(done, `no select ${css}`);
}

// Where a page point lies on the screen, for pointer actions.
async function screenPoint(app, x, y) {
  return app.script(
    `const el = document.querySelector('.view [data-page-index="0"]');
    const r = el.getBoundingClientRect();
    const scale = r.width / arguments[2];
    return { x: Math.round(r.left + arguments[0] * scale), y: Math.round(r.top + (arguments[3] - arguments[1]) * scale) };`,
    x,
    y,
    PAGE.width,
    PAGE.height,
  );
}

// Scrolls the document view so the page point is in sight.
async function bringIntoView(app, y) {
  await app.script(
    `const view = document.querySelector(".view");
    const el = view.querySelector('[data-page-index="0"]');
    const r = el.getBoundingClientRect();
    const scale = r.width / arguments[1];
    view.scrollTop += r.top + (arguments[2] - arguments[0]) * scale - view.getBoundingClientRect().top - view.clientHeight / 2;`,
    y,
    PAGE.width,
    PAGE.height,
  );
  await sleep(300);
}

async function scrolledTo(app, css) {
  await app.script(`document.querySelector(arguments[0]).scrollIntoView({ block: "center" });`, css);
  await sleep(300);
}

async function drag(app, from, to) {
  const actions = app.driver.actions({ async: true });
  await actions.move({ x: from.x, y: from.y }).press().move({ x: Math.round((from.x + to.x) / 2), y: Math.round((from.y + to.y) / 2) }).move({ x: to.x, y: to.y }).release().perform();
}

async function saveAs(app, name) {
  const file = path.join(app.files, name);
  const saved = await app.call("save_document_as", { handle: await currentHandle(app), path: file });
  assert.ok(saved.ok, JSON.stringify(saved));
  return file;
}

describe("forms", () => {
  let app;
  let form;
  before(async () => {
    app = await App.start("forms");
    await ui.waitForUi(app);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  it("opens a form in the Annotate mode with its fields listed", () =>
    scenario(app, "open", async () => {
      form = copyCorpus(app.files, FORM);
      await ui.openThroughDialog(app, form);
      await app.waitFor("the page", () => ui.exists(app, '.view [data-page-index="0"] canvas[width]'));
      await app.waitFor("the Annotate mode", async () => (await ui.text(app, '.modes [aria-checked="true"]'))?.trim() === "Annotate");
      await ui.click(app, '.tools-bar button[aria-label="Toggle form fields panel"]');
      await app.waitFor("the form fields panel", () => ui.exists(app, ".forms-panel [data-field-row]"));
      const rows = await app.script(`return [...document.querySelectorAll(".forms-panel [data-field-row]")].map((r) => r.dataset.fieldRow)`);
      assert.deepEqual(rows, ["text", "r1", "checkbox1", "checkbox2", "checkbox3", "r2", "text2", "combolist1", "list1", "drop1", "combodrop1"]);
      await app.screenshot("opened");
    }));

  it("fills each kind of field from the panel", () =>
    scenario(app, "panel", async () => {
      await fillAndCheck(app, "text", async () => {
        const input = await app.driver.findElement(ui.By.css('.forms-panel input[aria-label="text"]'));
        await input.click();
        await input.sendKeys("Hello panel", "\uE007");
      });
      await fillAndCheck(app, "checkbox1", () => ui.click(app, '.forms-panel input[type=checkbox][aria-label="checkbox1"]'));
      await fillAndCheck(app, "r1", () => ui.click(app, '.forms-panel [data-field-row="r1"] label:nth-of-type(2) input'));
      await fillAndCheck(app, "combolist1", () => setSelect(app, '.forms-panel select[aria-label="combolist1"]', "pi"));
      await fillAndCheck(app, "list1", () => setSelect(app, '.forms-panel select[aria-label="list1"]', "seven"));
      const fields = await listed(app);
      const byName = (n) => fields.filter((f) => f.name === n);
      assert.equal(byName("text")[0].value, "Hello panel");
      assert.equal(byName("checkbox1")[0].isChecked, true);
      assert.deepEqual(byName("r1").map((f) => f.isChecked), [false, true, false]);
      assert.equal(byName("combolist1")[0].value, "pi");
      assert.equal(byName("list1")[0].value, "seven");
    }));

  it("fills a text field and a check box from the inputs on the page, and undo restores the page", () =>
    scenario(app, "page", async () => {
      await scrolledTo(app, '.view input[type=text][data-name="text2"]');
      await fillAndCheck(app, "text2", async () => {
        const input = await app.driver.findElement(ui.By.css('.view input[type=text][data-name="text2"]'));
        await input.click();
        await app.screenshot("page-input-focused");
        // The old text selected, so typing replaces it.
        await app.script(`document.querySelector('.view input[type=text][data-name="text2"]').select();`);
        await input.sendKeys("Typed on the page", "\uE007");
      });
      await keepPage(app);
      const beforeBox = await ui.shownPageSha(app, 0);
      await fillAndCheck(app, "checkbox3", () => ui.click(app, '.view input[type=checkbox][data-name="checkbox3"]'));
      const old = await currentHandle(app);
      await ui.click(app, '.top-bar button[aria-label="Undo"]');
      await repainted(app, old);
      assert.equal((await ui.shownPageSha(app, 0)).sha, beforeBox.sha, "undo shows the page as it was");
      assert.equal((await listed(app)).find((f) => f.name === "checkbox3").isChecked, false);
      await app.screenshot("undone");
    }));

  it("saves a copy that holds the values", () =>
    scenario(app, "save", async () => {
      const copy = path.join(app.files, "filled.pdf");
      await app.queueDialogAnswers([{ paths: [copy] }]);
      await ui.click(app, '.tools-bar button[aria-label="Save as"]');
      await app.waitFor("the copy", async () => (await ui.shownPath(app)) === copy);
      assertPassesQpdfCheck(assert, form, copy);
      const fields = qpdfFields(copy);
      assert.equal(fields.text[0].value, "u:Hello panel");
      assert.equal(fields.text2[0].value, "u:Typed on the page");
      assert.equal(fields.checkbox1[0].value, "/Yes");
      assert.equal(fields.checkbox3[0].value, "/Off");
      assert.deepEqual(fields.r1.map((w) => w.annotation.appearancestate), ["/Off", "/2", "/Off"]);
      assert.equal(fields.combolist1[0].value, "u:pi");
      assert.equal(fields.list1[0].value, "u:seven");
    }));

  it("makes a text field with a click and a check box with a drag in the Edit mode", () =>
    scenario(app, "create", async () => {
      await ui.click(app, '.modes button[role="radio"]:nth-child(3)');
      await app.script(`[...document.querySelectorAll(".rail button")].find((b) => b.textContent.trim() === "Add text field").click();`);
      await bringIntoView(app, 80);
      let old = await currentHandle(app);
      const at = await screenPoint(app, 260, 60);
      await drag(app, at, at);
      await repainted(app, old);
      await app.waitFor("the new field focused", async () =>
        app.script(`return document.activeElement?.dataset?.name === "text_1"`),
      );
      let fields = await listed(app);
      const text = fields.find((f) => f.name === "text_1");
      // 160 by 22 points with its top-left corner at the click (pointer positions are whole pixels).
      const wanted = [260, 38, 420, 60];
      assert.ok(text.rect.every((v, i) => Math.abs(v - wanted[i]) < 1), `${text.rect}`);
      assert.ok(Math.abs(text.rect[2] - text.rect[0] - 160) < 0.01 && Math.abs(text.rect[3] - text.rect[1] - 22) < 0.01);
      await app.screenshot("text-field-made");

      await app.script(`[...document.querySelectorAll(".rail button")].find((b) => b.textContent.trim() === "Add checkbox").click();`);
      old = await currentHandle(app);
      await drag(app, await screenPoint(app, 330, 100), await screenPoint(app, 370, 80));
      await repainted(app, old);
      fields = await listed(app);
      const box = fields.find((f) => f.name === "checkbox_1");
      assert.ok(box, "a check box named checkbox_1");
      const [x0, y0, x1, y1] = box.rect;
      assert.ok(Math.abs(x1 - x0 - (y1 - y0)) < 0.01, `a square: ${box.rect}`);
      assert.ok(Math.abs(y1 - 100) < 1.5 && Math.abs(x0 - 330) < 1.5, "hanging from the top-left corner of the drag");
      await app.waitFor("the field editor", () => ui.exists(app, '.view [data-field-editor^="checkbox_1#"]'));
      await app.screenshot("check-box-made");
    }));

  it("restyles, moves and resizes fields with the field editor", () =>
    scenario(app, "editor", async () => {
      // The check box made last is picked: a new mark and colour.
      let old = await currentHandle(app);
      await ui.click(app, '.view [role="toolbar"][aria-label="Checkbox"] button[aria-label="Cross"]');
      await repainted(app, old);
      old = await currentHandle(app);
      await ui.click(app, '.view [role="toolbar"][aria-label="Checkbox"] button[aria-label="Blue"]');
      await repainted(app, old);
      let file = await saveAs(app, "mark.pdf");
      let box = qpdfFields(file).checkbox_1[0];
      let dict = qpdfObject(file, box.object);
      assert.equal(dict["/MK"]["/CA"], "u:8");
      assert.equal(dict["/DA"], "u:/ZaDb 0 Tf 0.08 0.3 0.8 rg");
      await app.screenshot("mark-changed");

      // Arrow keys move it by a point, ten with Shift.
      const before = (await listed(app)).find((f) => f.name === "checkbox_1").rect;
      old = await currentHandle(app);
      const grip = await app.driver.findElement(ui.By.css('.view [data-field-editor^="checkbox_1#"] button[aria-label="Move field"]'));
      await grip.sendKeys("\uE014");
      await repainted(app, old);
      file = await saveAs(app, "moved.pdf");
      box = qpdfFields(file).checkbox_1[0];
      const rect = qpdfObject(file, box.object)["/Rect"];
      assert.ok(Math.abs(rect[0] - (before[0] + 1)) < 0.01, `moved right by a point: ${rect} from ${before}`);

      // Dragging the corner 30 px right makes the square larger.
      old = await currentHandle(app);
      const corner = await app.script(`const r = document.querySelector('.view [data-field-editor^="checkbox_1#"] .corner').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
      await drag(app, corner, { x: corner.x + 30, y: corner.y + 5 });
      await repainted(app, old);
      const resized = (await listed(app)).find((f) => f.name === "checkbox_1").rect;
      assert.ok(resized[2] - resized[0] > before[2] - before[0] + 10, `larger: ${resized} from ${before}`);
      assert.ok(Math.abs(resized[2] - resized[0] - (resized[3] - resized[1])) < 0.01, "still a square");
      file = await saveAs(app, "resized.pdf");
      assert.deepEqual(qpdfObject(file, qpdfFields(file).checkbox_1[0].object)["/Rect"].map(Math.round), resized.map(Math.round));
      await app.screenshot("check-box-resized");

      // The text field: picked by focusing its input under the text field tool.
      await app.script(`[...document.querySelectorAll(".rail button")].find((b) => b.textContent.trim() === "Add text field").click();`);
      await app.script(`document.querySelector('.view input[data-name="text_1"]').focus();`);
      await app.waitFor("the text field's editor", () => ui.exists(app, '.view [role="toolbar"][aria-label="Text field"] select[aria-label="Font"]:not([disabled])'));
      for (const [css, value] of [
        ['select[aria-label="Font"]', "courier"],
        ['select[aria-label="Font size"]', "14"],
      ]) {
        old = await currentHandle(app);
        await setSelect(app, `.view [role="toolbar"][aria-label="Text field"] ${css}`, value);
        await repainted(app, old);
        await app.waitFor("the editor again", () => ui.exists(app, `.view [role="toolbar"][aria-label="Text field"] ${css}:not([disabled])`));
      }
      old = await currentHandle(app);
      await ui.click(app, '.view [role="toolbar"][aria-label="Text field"] button[aria-label="Red"]');
      await repainted(app, old);
      file = await saveAs(app, "restyled.pdf");
      const da = qpdfObject(file, qpdfFields(file).text_1[0].object)["/DA"];
      assert.equal(da, "u:/Cour 14 Tf 0.78 0.1 0.12 rg");
      await app.screenshot("text-field-restyled");
    }));
});
