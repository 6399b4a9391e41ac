// Annotate mode through the web UI over the real back end: highlight, underline and strike-out
// dragged over lines of a corpus text page (the quads are the text's lines, the tile shows the
// marks), a note through the prompt, ink, a rectangle and an ellipse; the comments panel listing
// each; deleting with select (asked) and erase (at once) with undo and redo; the saved copy
// checked with qpdf and pdftoppm; flatten and remove markup; links of outline-links/ files followed;
// marks drawn and erased on a page turned a quarter.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Origin } from "selenium-webdriver/lib/input.js";
import { App, scenario } from "../lib/harness.mjs";
import { assertPassesQpdfCheck, copyCorpus, qpdfCheck } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const FOUR_PAGES = "plain/samplefiles-pdflatex-4-pages.pdf";
const PAGE_LINKS = "outline-links/qpdf-link-annots.pdf";
const WEB_LINK = "outline-links/samplefiles-libre-office-link.pdf";
const QPDF = process.env.VELLUM_QPDF ?? "qpdf";

async function setMode(app, label) {
  await app.script(
    `[...document.querySelectorAll(".modes button")].find((b) => b.textContent.trim() === arguments[0])?.click();`,
    label,
  );
  await app.waitFor(`the ${label} mode`, () =>
    app.script(`return document.querySelector(".modes button[aria-checked=true]")?.textContent.trim() === arguments[0];`, label),
  );
}

async function selectTool(app, label) {
  const pressed = await app.script(
    `const b = [...document.querySelectorAll(".rail button.tool")].find((x) => x.textContent.trim() === arguments[0]);
     if (!b) return false;
     b.click();
     return true;`,
    label,
  );
  assert.ok(pressed, `the rail has no tool "${label}"`);
  await app.waitFor(`the ${label} tool`, () =>
    app.script(
      `return [...document.querySelectorAll(".rail button.tool")].find((x) => x.textContent.trim() === arguments[0])?.getAttribute("aria-pressed") === "true";`,
      label,
    ),
  );
}

// A page point (points, origin bottom left) as a viewport point of the page's box.
async function viewportPoint(app, pageIndex, x, y, size) {
  const box = await app.script(
    `const r = document.querySelector('.view [data-page-index="' + arguments[0] + '"]').getBoundingClientRect();
     return { left: r.left, top: r.top, width: r.width };`,
    pageIndex,
  );
  const scale = box.width / size.width;
  return { x: Math.round(box.left + x * scale), y: Math.round(box.top + (size.height - y) * scale) };
}

// Scrolls the view so that a page's height y (points from the bottom) sits in its middle.
async function scrollTo(app, pageIndex, y, size) {
  await app.script(
    `const [index, y, h] = arguments;
     const view = document.querySelector(".view");
     const page = view.querySelector('[data-page-index="' + index + '"]');
     const scale = page.getBoundingClientRect().height / h;
     const top = page.getBoundingClientRect().top - view.getBoundingClientRect().top + view.scrollTop;
     view.scrollTop = Math.max(0, top + (h - y) * scale - view.clientHeight / 2);`,
    pageIndex,
    y,
    size.height,
  );
  await new Promise((r) => setTimeout(r, 200));
}

// Presses at one page point and releases at another, moving through the points between.
async function drag(app, pageIndex, from, to, size, steps = 8) {
  const points = [];
  for (let i = 0; i <= steps; i++) {
    const x = from[0] + ((to[0] - from[0]) * i) / steps;
    const y = from[1] + ((to[1] - from[1]) * i) / steps;
    points.push(await viewportPoint(app, pageIndex, x, y, size));
  }
  let actions = app.driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, ...points[0] }).press();
  for (const p of points.slice(1)) actions = actions.move({ origin: Origin.VIEWPORT, ...p, duration: 20 });
  await actions.release().perform();
}

async function tap(app, pageIndex, at, size) {
  const p = await viewportPoint(app, pageIndex, at[0], at[1], size);
  await app.driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, ...p }).press().release().perform();
}

// The colour the page's canvas shows at a page point.
async function shownColour(app, pageIndex, x, y, pageSize) {
  return app.script(
    `${ui.PAGE_PIXELS}
     const [index, x, y, w, h] = arguments;
     const c = document.querySelector('.view [data-page-index="' + index + '"] canvas');
     if (!c || !c.hasAttribute("width")) return null;
     const px = Math.floor((x * c.width) / w), py = Math.floor(((h - y) * c.height) / h);
     return [...pagePixels(c, px, py, 1, 1).data.slice(0, 3)];`,
    pageIndex,
    x,
    y,
    pageSize.width,
    pageSize.height,
  );
}

async function commentRows(app) {
  return app.script(`return [...document.querySelectorAll(".comments-panel [data-annotation-row]")].map((r) => ({
      subtype: r.querySelector(".subtype")?.textContent, page: r.querySelector(".caption")?.textContent, contents: r.querySelector(".contents")?.textContent ?? null }));`);
}

async function waitForRows(app, what, check) {
  let rows;
  await app.waitFor(what, async () => {
    rows = await commentRows(app);
    return check(rows);
  });
  return rows;
}

async function toast(app) {
  return app.waitFor("a toast", () =>
    app.script(`const t = document.querySelector(".toast-host .toast");
      return t ? [t.querySelector("strong")?.textContent, t.querySelector(".text span")?.textContent].filter(Boolean).join(" ") : null;`),
  );
}

async function dismissToast(app) {
  await app.script(`document.querySelector(".toast-host .toast button")?.click();`);
  await app.waitFor("the toast to go", async () => !(await ui.exists(app, ".toast-host .toast")));
}

async function currentHandle(app) {
  return ui.newestTileHandle(app);
}

// The colour pdftoppm shows at a page point of a saved file, at 72 dpi (a binary PPM on stdout).
function popplerColour(file, page, x, y, pageHeight) {
  const out = execFileSync("pdftoppm", ["-r", "72", "-f", String(page + 1), "-l", String(page + 1), "-singlefile", file], {
    maxBuffer: 64 << 20,
  });
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(out.subarray(0, 40).toString("latin1"));
  const width = Number(header[1]);
  const at = header[0].length + (Math.floor(pageHeight - y) * width + Math.floor(x)) * 3;
  return [out[at], out[at + 1], out[at + 2]];
}

// The first page's size in points, as pdfinfo reads it.
function firstPageSize(file) {
  const info = execFileSync("pdfinfo", [file]).toString();
  const [, width, height] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  return { width: Number(width), height: Number(height) };
}
const near = (a, b, tolerance = 12) => a && a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

describe("annotate", () => {
  let app;
  before(async () => {
    app = await App.start("annotate");
    await ui.waitForUi(app);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  let file;
  let size;
  const lines = []; // the first three lines of text, as the back end's quads

  it("marks lines of text and draws, and the comments panel lists each", () =>
    scenario(app, "marks", async () => {
      file = copyCorpus(app.files, FOUR_PAGES, "marked.pdf");
      await ui.openShown(app, file);
      const info = (await app.call("list_page_annotations", { handle: await currentHandle(app), pageIndex: 0 })).ok;
      assert.deepEqual(info, []);
      size = firstPageSize(file);
      await setMode(app, "Annotate");
      await ui.click(app, '.tools-bar button[aria-label="Toggle comments panel"]');
      await app.waitFor("the comments panel", () => ui.exists(app, ".comments-panel"));
      assert.match(await ui.text(app, ".comments-panel .state"), /No annotations yet/);

      const handle = await currentHandle(app);
      const quads = (await app.call("text_selection_quads_cmd", { request: { handle, pageIndex: 0, x0: 98, y0: 757, x1: 520, y1: 715 } })).ok;
      assert.ok(quads.length >= 3, JSON.stringify(quads));
      lines.push(...quads.slice(0, 3));
      const h = size.height;
      const across = (q) => [
        [q[0] - 1, q[3] - 1],
        [q[2] + 1, q[1] + 1],
      ];
      for (const [tool, line] of [["Highlight", lines[0]], ["Underline", lines[1]], ["Strikeout", lines[2]]]) {
        await selectTool(app, tool);
        const [from, to] = across(line);
        const count = (await commentRows(app)).length;
        await drag(app, 0, from, to, size);
        await waitForRows(app, `the ${tool} row`, (rows) => rows.length === count + 1);
      }
      await app.screenshot("marked-lines");
      const listed = (await app.call("list_page_annotations", { handle: await currentHandle(app), pageIndex: 0 })).ok;
      assert.deepEqual(listed.map((a) => a.subtype), ["Highlight", "Underline", "StrikeOut"]);
      for (let i = 0; i < 3; i++) {
        for (let k = 0; k < 4; k++) assert.ok(Math.abs(listed[i].rect[k] - lines[i][k]) < 0.01, `mark ${i} is its line: ${listed[i].rect} vs ${lines[i]}`);
      }

      // The tile shows the marks: the highlight tints the space between two words, the
      // strike-out crosses the third line.
      const mid = (q) => [(q[0] + q[2]) / 2, (q[1] + q[3]) / 2];
      await app.waitFor("the highlight on the page", async () => {
        const c = await shownColour(app, 0, 129.3, mid(lines[0])[1], size);
        return c && c[0] > 240 && c[2] < 220;
      });

      await selectTool(app, "Note");
      await tap(app, 0, [420, 820], size);
      await ui.waitForModal(app, "Add note");
      await app.script(`const i = document.querySelector(".dialog[role=dialog] input"); i.value = "Check this paragraph"; i.dispatchEvent(new Event("input", { bubbles: true }));`);
      await ui.answerModal(app, "Add");
      await waitForRows(app, "the note row", (rows) => rows.some((r) => r.subtype === "FreeText"));

      await scrollTo(app, 0, 65, size);
      await selectTool(app, "Draw");
      await drag(app, 0, [40, 60], [200, 90], size, 12);
      await waitForRows(app, "the ink row", (rows) => rows.some((r) => r.subtype === "Ink"));
      await selectTool(app, "Rectangle");
      await drag(app, 0, [250, 40], [350, 90], size);
      await waitForRows(app, "the rectangle row", (rows) => rows.some((r) => r.subtype === "Square"));
      await selectTool(app, "Ellipse");
      await drag(app, 0, [400, 40], [520, 90], size);
      const rows = await waitForRows(app, "the ellipse row", (r) => r.some((x) => x.subtype === "Circle"));
      assert.deepEqual(rows, [
        { subtype: "Highlight", page: "p.1", contents: null },
        { subtype: "Underline", page: "p.1", contents: null },
        { subtype: "StrikeOut", page: "p.1", contents: null },
        { subtype: "FreeText", page: "p.1", contents: "Check this paragraph" },
        { subtype: "Ink", page: "p.1", contents: null },
        { subtype: "Square", page: "p.1", contents: null },
        { subtype: "Circle", page: "p.1", contents: null },
      ]);
      assert.equal(await ui.bannerText(app), null);
      await app.screenshot("seven-marks");
    }));

  it("saves a copy that passes qpdf and shows the marks in pdftoppm", () =>
    scenario(app, "saved", async () => {
      const before = path.join(app.files, "before.pdf");
      fs.copyFileSync(path.join(process.env.VELLUM_CORPUS_DIR ?? "", FOUR_PAGES), before);
      await ui.click(app, '.top-bar button[aria-label="Save"]');
      await app.waitFor("the save", async () => !(await ui.exists(app, ".path-bar .unsaved")));
      assertPassesQpdfCheck(assert, before, file);
      const h = size.height;
      const highlight = popplerColour(file, 0, 129.3, (lines[0][1] + lines[0][3]) / 2, h);
      assert.ok(highlight[0] > 240 && highlight[2] < 220, `highlight: ${highlight}`);
      assert.ok(near(popplerColour(file, 0, 250, 65, h), [255, 235, 59], 20) || near(popplerColour(file, 0, 251, 65, h), [255, 235, 59], 20), "the rectangle's side");
      assert.ok(near(popplerColour(file, 0, 300, 20, h), [255, 255, 255], 2), "white beside the marks");
    }));

  it("deletes with select after asking and with erase at once; undo and redo", () =>
    scenario(app, "delete", async () => {
      const h = size.height;
      await selectTool(app, "Select");
      await scrollTo(app, 0, 65, size);
      await tap(app, 0, [250.5, 65], size);
      const asked = await ui.waitForModal(app, "Delete annotation?");
      assert.equal(asked.message, "Delete this square annotation? You can undo this with ⌘Z.");
      await app.screenshot("delete-asked");
      await ui.answerModal(app, "Delete");
      await waitForRows(app, "six rows", (rows) => rows.length === 6 && !rows.some((r) => r.subtype === "Square"));
      await selectTool(app, "Erase");
      await tap(app, 0, [460, 89.5], size);
      await waitForRows(app, "five rows", (rows) => rows.length === 5 && !rows.some((r) => r.subtype === "Circle"));
      assert.equal(await ui.modal(app), null, "erase does not ask");
      await ui.click(app, '.top-bar button[aria-label="Undo"]');
      await waitForRows(app, "the ellipse back", (rows) => rows.length === 6 && rows.some((r) => r.subtype === "Circle"));
      await ui.click(app, '.top-bar button[aria-label="Redo"]');
      await waitForRows(app, "the ellipse gone again", (rows) => rows.length === 5);
      await app.screenshot("after-redo");
    }));

  it("flattens after asking, says what went, and undoes", () =>
    scenario(app, "flatten", async () => {
      await ui.click(app, '.tools-bar button[aria-label="Flatten"]');
      const asked = await ui.waitForModal(app, "Flatten");
      assert.match(asked.message, /^Markup becomes part of the page/);
      assert.deepEqual(asked.buttons.slice(-1), ["Flatten markup"]);
      await app.screenshot("flatten-asked");
      await ui.answerModal(app, "Flatten markup");
      assert.equal(await toast(app), "Flatten Flattened 5 items. ⌘Z undoes it.");
      await waitForRows(app, "no rows", (rows) => rows.length === 0);
      // The marks are part of the page now: the highlight still tints its line.
      await app.waitFor("the highlight drawn into the page", async () => {
        const c = await shownColour(app, 0, 129.3, (lines[0][1] + lines[0][3]) / 2, size);
        return c && c[0] > 240 && c[2] < 220;
      });
      await app.screenshot("flattened");
      await dismissToast(app);
      await ui.click(app, '.top-bar button[aria-label="Undo"]');
      await waitForRows(app, "the marks back", (rows) => rows.length === 5);
    }));

  it("removes markup after asking and says what went", () =>
    scenario(app, "remove-markup", async () => {
      await ui.click(app, '.tools-bar button[aria-label="Remove markup"]');
      const asked = await ui.waitForModal(app, "Remove markup");
      assert.match(asked.message, /Highlights, notes, ink and stamps are deleted from every page/);
      await ui.answerModal(app, "Remove markup");
      assert.equal(await toast(app), "Remove markup Removed 5 annotations. ⌘Z undoes it.");
      await waitForRows(app, "no rows", (rows) => rows.length === 0);
      await app.screenshot("markup-removed");
      await dismissToast(app);
    }));

  it("follows a page link, asks before a web link and refuses a script link", () =>
    scenario(app, "links", async () => {
      const pages = copyCorpus(app.files, PAGE_LINKS, "page-links.pdf");
      await ui.openShown(app, pages);
      await setMode(app, "Annotate");
      await selectTool(app, "Select");
      // Four links on each page; the fourth of page 1 goes to page 4.
      await app.waitFor("the links", async () => (await commentRows(app)).length === 16);
      await tap(app, 0, [77, 551], firstPageSize(pages));
      await app.waitFor("page 4 in view", async () => (await ui.text(app, ".top-bar .page-caption")) === "Page 4 of 4");
      await app.screenshot("page-link-followed");

      const web = copyCorpus(app.files, WEB_LINK, "web-link.pdf");
      await ui.openShown(app, web);
      await setMode(app, "Annotate");
      await selectTool(app, "Select");
      await app.waitFor("the link", async () => (await commentRows(app)).length === 1);
      await tap(app, 0, [150, 778], firstPageSize(web));
      const asked = await ui.waitForModal(app, "Open this link?");
      assert.equal(asked.message, "https://martin-thoma.com/");
      assert.deepEqual(asked.buttons.slice(-1), ["Open link"]);
      await app.screenshot("web-link-asked");
      await ui.answerModal(app, "Cancel");
      await ui.waitForNoModal(app);

      const broken = path.join(app.files, "script-link-src.pdf");
      fs.writeFileSync(
        broken,
        "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n" +
          "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >> endobj\n" +
          "4 0 obj << /Type /Annot /Subtype /Link /Rect [72 690 300 720] /Border [0 0 0] /A << /S /URI /URI (javascript:alert\\(1\\)) >> >> endobj\n" +
          "5 0 obj << /Length 42 >> stream\nBT /F1 24 Tf 72 700 Td (Script link) Tj ET\nendstream endobj\n" +
          "6 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\ntrailer << /Size 7 /Root 1 0 R >>\n%%EOF\n",
      );
      const script = path.join(app.files, "script-link.pdf");
      try {
        execFileSync(QPDF, [broken, script], { stdio: "ignore" });
      } catch (e) {
        if (e.status !== 3) throw e; // warnings about the rebuilt cross-reference table
      }
      assert.equal(qpdfCheck(script).status, 0);
      await ui.openShown(app, script);
      await setMode(app, "Annotate");
      await selectTool(app, "Select");
      await app.waitFor("the link", async () => (await commentRows(app)).length === 1);
      await tap(app, 0, [150, 705], firstPageSize(script));
      const refused = await ui.waitForModal(app, "Link not opened");
      assert.equal(refused.message, "This link points to javascript:alert(1), which is not a web or email address, so it is not opened.");
      await app.screenshot("script-link-refused");
      await ui.answerModal(app, "OK");
      await ui.waitForNoModal(app);
    }));

  // A letter page turned a quarter clockwise is 792 wide and 612 high as shown; a point shown at
  // (x, y) is the user space point (612 - y, x).
  it("places marks drawn on a turned page where they were drawn, and erases them there", () =>
    scenario(app, "turned", async () => {
      const turned = path.join(app.files, "turned.pdf");
      execFileSync(QPDF, [path.join(process.env.VELLUM_CORPUS_DIR ?? "", FOUR_PAGES), "--rotate=+90:1", turned]);
      const user = firstPageSize(turned);
      const shown = { width: user.height, height: user.width };
      const toUser = ([x, y]) => [user.width - y, x];
      await ui.openShown(app, turned);
      await setMode(app, "Annotate");
      await selectTool(app, "Rectangle");
      await scrollTo(app, 0, 150, shown);
      // Wider than the view as shown: its left part in view, where the marks go.
      await app.script(`document.querySelector(".view").scrollLeft = 0;`);
      await drag(app, 0, [100, 100], [300, 200], shown);
      await waitForRows(app, "the rectangle row", (rows) => rows.some((r) => r.subtype === "Square"));
      await selectTool(app, "Draw");
      await drag(app, 0, [330, 120], [450, 180], shown, 12);
      await waitForRows(app, "the ink row", (rows) => rows.some((r) => r.subtype === "Ink"));
      await selectTool(app, "Note");
      await tap(app, 0, [150, 250], shown);
      await ui.waitForModal(app, "Add note");
      await app.script(`const i = document.querySelector(".dialog[role=dialog] input"); i.value = "Turned"; i.dispatchEvent(new Event("input", { bubbles: true }));`);
      await ui.answerModal(app, "Add");
      await waitForRows(app, "the note row", (rows) => rows.some((r) => r.subtype === "FreeText"));
      await app.screenshot("turned-marks");

      const listed = (await app.call("list_page_annotations", { handle: await currentHandle(app), pageIndex: 0 })).ok;
      assert.deepEqual(listed.map((a) => a.subtype), ["Square", "Ink", "FreeText"]);
      // The note's text starts at the click: its upper left corner in user space.
      const click = toUser([150, 250]);
      const note = listed[2].rect;
      assert.ok(Math.abs(note[0] - click[0]) <= 1.5 && Math.abs(note[3] - click[1]) <= 1.5, `the note at the click: ${note} vs ${click}`);
      const within = (rect, want, slack) => rect.every((v, i) => Math.abs(v - want[i]) <= slack);
      const [a, b] = [toUser([100, 100]), toUser([300, 200])];
      const square = [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])];
      assert.ok(within(listed[0].rect, square, 1.5), `the rectangle in user space: ${listed[0].rect} vs ${square}`);
      const [c, d] = [toUser([330, 120]), toUser([450, 180])];
      const stroke = [Math.min(c[0], d[0]), Math.min(c[1], d[1]), Math.max(c[0], d[0]), Math.max(c[1], d[1])];
      assert.ok(within(listed[1].rect, stroke, 4), `the ink's box in user space: ${listed[1].rect} vs ${stroke}`);

      // The tile shows the rectangle's left side where it was drawn.
      const yellow = [255, 235, 59];
      await app.waitFor("the rectangle's side on the turned page", async () => {
        for (const x of [100, 101]) if (near(await shownColour(app, 0, x, 150, shown), yellow, 20)) return true;
        return false;
      });

      await ui.click(app, '.top-bar button[aria-label="Save"]');
      await app.waitFor("the save", async () => !(await ui.exists(app, ".path-bar .unsaved")));
      assert.equal(qpdfCheck(turned).status, 0);
      const side = [100, 101].map((x) => popplerColour(turned, 0, x, 150, shown.height));
      assert.ok(side.some((px) => near(px, yellow, 20)), `pdftoppm shows the rectangle's side where it was drawn: ${side}`);

      // A click is taken to user space as well: erase at the rectangle's shown side.
      await selectTool(app, "Erase");
      await tap(app, 0, [100.5, 150], shown);
      await waitForRows(app, "the rectangle erased", (rows) => rows.length === 2 && !rows.some((r) => r.subtype === "Square"));
    }));
});
