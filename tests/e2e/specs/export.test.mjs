// Export and PDFs from pictures through the web UI over the real back end: Word, Excel (both
// choices, and a document without tables), Markdown to a file and to a remembered vault, plain
// text, page images into a chosen folder, the no-text alert on a scan, and pictures gathered from
// the catalogue, the Open chooser and a drop, reordered, one removed, made into a new tab.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, scenario } from "../lib/harness.mjs";
import { assertPassesQpdfCheck, copyCorpus, CORPUS, pageCount } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const FOUR_PAGES = "plain/samplefiles-pdflatex-4-pages.pdf";
const TABLES = "tables-columns/pdfplumber-senate-expenditures.pdf";
const SCAN = "scanned/pikepdf-congress.pdf";

async function goHome(app) {
  if (!(await ui.exists(app, ".view"))) return;
  await ui.click(app, '.top-bar button[aria-label="Home"]');
  await app.waitFor("the home screen", async () => !(await ui.exists(app, ".view")));
}

async function openFresh(app, file) {
  await goHome(app);
  await ui.openAndTimeFirstPaint(app, file);
  assert.equal(await ui.shownPath(app), file);
}

// Presses an entry of the tools bar by its label.
async function runEntry(app, label) {
  await ui.click(app, `.tools-bar button[aria-label="${label}"]`);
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

// The choice dialog's options, and picking one by its value before confirming.
async function choiceOptions(app) {
  return app.script(`return [...document.querySelectorAll(".dialog[role=dialog] select option")].map((o) => ({ value: o.value, label: o.textContent }));`);
}
async function choose(app, value, confirm) {
  await app.script(
    `const s = document.querySelector(".dialog[role=dialog] select"); s.value = arguments[0]; s.dispatchEvent(new Event("change", { bubbles: true }));`,
    value,
  );
  await ui.answerModal(app, confirm);
}

async function waitForFile(app, file) {
  await app.waitFor(`${path.basename(file)} to be written`, () => fs.existsSync(file) && fs.statSync(file).size > 0);
}

function unzipTest(file) {
  execFileSync("unzip", ["-tq", file]);
}

describe("export", () => {
  let app;
  before(async () => {
    app = await App.start("export");
    await ui.waitForUi(app);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  it("exports a document as Word", () =>
    scenario(app, "word", async () => {
      await openFresh(app, copyCorpus(app.files, FOUR_PAGES));
      const out = path.join(app.files, "four.docx");
      await app.queueDialogAnswers([{ paths: [out] }]);
      await runEntry(app, "Export as Word");
      assert.equal(await toast(app), `Word document Saved ${out}.`);
      await waitForFile(app, out);
      unzipTest(out);
      await app.screenshot("word-saved");
      await dismissToast(app);
    }));

  it("exports Excel by tables and by pages; a document without tables offers pages only", () =>
    scenario(app, "excel", async () => {
      // The four-page document has no tables: one choice, and the message says so.
      await runEntry(app, "Export as Excel");
      let asked = await ui.waitForModal(app, "Export as Excel");
      assert.match(asked.message, /^No tables were found in this document/);
      assert.deepEqual((await choiceOptions(app)).map((o) => o.value), ["pages"]);
      await app.screenshot("excel-no-tables");
      const pages = path.join(app.files, "four.xlsx");
      await app.queueDialogAnswers([{ paths: [pages] }]);
      await ui.answerModal(app, "Export");
      assert.equal(await toast(app), `Excel workbook Saved ${pages}.`);
      await waitForFile(app, pages);
      unzipTest(pages);
      await dismissToast(app);

      await openFresh(app, copyCorpus(app.files, TABLES));
      for (const [value, name] of [["tables", "senate-tables.xlsx"], ["pages", "senate-pages.xlsx"]]) {
        await runEntry(app, "Export as Excel");
        asked = await ui.waitForModal(app, "Export as Excel");
        assert.equal(asked.message, "Numbers are kept as numbers, so columns can be summed.");
        const options = await choiceOptions(app);
        assert.deepEqual(options.map((o) => o.value), ["tables", "pages"]);
        assert.match(options[0].label, /^One sheet per table \(\d+ found\)$/);
        if (value === "tables") await app.screenshot("excel-choices");
        const out = path.join(app.files, name);
        await app.queueDialogAnswers([{ paths: [out] }]);
        await choose(app, value, "Export");
        assert.equal(await toast(app), `Excel workbook Saved ${out}.`);
        await waitForFile(app, out);
        unzipTest(out);
        await dismissToast(app);
      }
    }));

  it("exports Markdown to a file, then into a vault it remembers", () =>
    scenario(app, "markdown", async () => {
      const file = path.join(app.files, "senate.md");
      await runEntry(app, "Export as Markdown");
      await ui.waitForModal(app, "Export as Markdown");
      assert.deepEqual((await choiceOptions(app)).map((o) => o.label), ["Save as a Markdown file", "Save to an Obsidian vault…"]);
      await app.queueDialogAnswers([{ paths: [file] }]);
      await choose(app, "file", "Export");
      assert.equal(await toast(app), `Markdown Saved ${file}.`);
      await waitForFile(app, file);
      assert.match(fs.readFileSync(file, "utf8"), /\| DHAW20190001 \| 05\/03\/2019 \|/);
      await dismissToast(app);

      const vault = path.join(app.files, "Vault");
      fs.mkdirSync(vault);
      await runEntry(app, "Export as Markdown");
      await ui.waitForModal(app, "Export as Markdown");
      await app.queueDialogAnswers([{ folder: vault }]);
      await choose(app, "pick", "Export");
      assert.equal(await toast(app), `Markdown Saved ${vault}/pdfplumber-senate-expenditures.md.`);
      await dismissToast(app);
      // Remembered: offered and chosen first next time, written without a chooser.
      fs.rmSync(path.join(vault, "pdfplumber-senate-expenditures.md"));
      await runEntry(app, "Export as Markdown");
      await ui.waitForModal(app, "Export as Markdown");
      assert.deepEqual((await choiceOptions(app)).map((o) => o.label), ["Save as a Markdown file", "Save to Vault", "Choose a different folder…"]);
      await app.screenshot("markdown-vault");
      await ui.answerModal(app, "Export");
      assert.equal(await toast(app), `Markdown Saved ${vault}/pdfplumber-senate-expenditures.md.`);
      await waitForFile(app, path.join(vault, "pdfplumber-senate-expenditures.md"));
      await dismissToast(app);
    }));

  it("exports plain text", () =>
    scenario(app, "text", async () => {
      const out = path.join(app.files, "senate.txt");
      await app.queueDialogAnswers([{ paths: [out] }]);
      await runEntry(app, "Export as plain text");
      assert.equal(await toast(app), `Plain text Saved ${out}.`);
      await waitForFile(app, out);
      assert.match(fs.readFileSync(out, "utf8"), /^DOCUMENT NO\./);
      await dismissToast(app);
    }));

  it("exports every page as an image into a chosen folder", () =>
    scenario(app, "page-images", async () => {
      await openFresh(app, copyCorpus(app.files, FOUR_PAGES, "report.pdf"));
      await runEntry(app, "Export pages as images");
      await ui.waitForModal(app, "Export pages as images");
      await app.screenshot("page-images-dialog");
      const folder = path.join(app.files, "pages");
      fs.mkdirSync(folder);
      await app.queueDialogAnswers([{ folder }]);
      await ui.answerModal(app, "Export");
      assert.equal(await toast(app), `Page images Saved 4 images to ${folder}.`);
      await ui.waitForNoModal(app);
      assert.deepEqual(fs.readdirSync(folder).sort(), ["report-page-01.png", "report-page-02.png", "report-page-03.png", "report-page-04.png"]);
      await dismissToast(app);
    }));

  it("a scan has no text to export, but its pages become images", () =>
    scenario(app, "scan", async () => {
      await openFresh(app, copyCorpus(app.files, SCAN));
      for (const entry of ["Export as Markdown", "Export as plain text", "Export as Word", "Export as Excel"]) {
        await runEntry(app, entry);
        const alert = await ui.waitForModal(app, "No text to export");
        assert.match(alert.message, /^This document has no text layer/);
        if (entry === "Export as Word") await app.screenshot("no-text");
        await ui.answerModal(app, "OK");
        await ui.waitForNoModal(app);
      }
      await runEntry(app, "Export pages as images");
      await ui.waitForModal(app, "Export pages as images");
      await ui.answerModal(app, "Cancel");
      await ui.waitForNoModal(app);
    }));

  it("makes a PDF from pictures gathered from the catalogue, the Open chooser and a drop", () =>
    scenario(app, "pictures", async () => {
      const pictures = ["pikepdf-congress_im0.jpg", "samplefiles-smile.png", "ocrmypdf-baiona_color.jpg", "pikepdf-pike-cartoon.png"].map(
        (name) => copyCorpus(app.files, `images/${name}`),
      );
      await goHome(app);
      const names = () => app.script(`return [...document.querySelectorAll(".dialog[role=dialog] li .name")].map((e) => e.textContent);`);
      // A picture chosen in the Open chooser starts a list instead of opening.
      await ui.openThroughDialog(app, pictures[2]);
      await ui.waitForModal(app, "Create PDF from images");
      assert.deepEqual(await names(), ["ocrmypdf-baiona_color.jpg"]);
      assert.equal(await ui.shownPath(app), null);
      await ui.answerModal(app, "Cancel");
      await ui.waitForNoModal(app);
      // The catalogue's entry asks for pictures; they make the list anew.
      await app.queueDialogAnswers([{ paths: [pictures[0], pictures[1]] }]);
      const pressed = await app.script(
        `const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim().startsWith("Create PDF from images"));
         if (!b) return false; b.click(); return true;`,
      );
      assert.ok(pressed, "the home screen offers Create PDF from images");
      await ui.waitForModal(app, "Create PDF from images");
      assert.deepEqual(await names(), ["pikepdf-congress_im0.jpg", "samplefiles-smile.png"]);
      // A drop adds its picture, and so does the dialog's own button.
      await app.dropFiles([pictures[3]]);
      await app.waitFor("the dropped picture", async () => (await names()).length === 3);
      await app.queueDialogAnswers([{ paths: [pictures[2]] }]);
      await app.script(`[...document.querySelectorAll(".dialog[role=dialog] button")].find((x) => x.textContent.trim() === "Add images…").click();`);
      await app.waitFor("four pictures listed", async () => (await names()).length === 4);
      assert.deepEqual(await names(), ["pikepdf-congress_im0.jpg", "samplefiles-smile.png", "pikepdf-pike-cartoon.png", "ocrmypdf-baiona_color.jpg"]);
      // The colour map up to the top, the smile removed.
      for (let i = 0; i < 3; i++) await ui.click(app, `.dialog[role=dialog] li:nth-child(${4 - i}) button[aria-label="Move up"]`);
      await ui.click(app, `.dialog[role=dialog] li:nth-child(3) button[aria-label="Remove"]`);
      assert.deepEqual(await names(), ["ocrmypdf-baiona_color.jpg", "pikepdf-congress_im0.jpg", "pikepdf-pike-cartoon.png"]);
      await app.screenshot("pictures-dialog");
      const out = path.join(app.files, "pictures.pdf");
      await app.queueDialogAnswers([{ paths: [out] }]);
      await ui.answerModal(app, "Create PDF");
      await ui.waitForNoModal(app);
      await app.waitFor("the new tab to paint its first page", () =>
        app.script(`const c = document.querySelector('.view [data-page-index="0"] canvas'); return !!c && c.hasAttribute("width");`),
      );
      assert.equal(await ui.shownPath(app), out);
      assert.equal(pageCount(out), 3);
      assertPassesQpdfCheck(assert, path.join(CORPUS, FOUR_PAGES), out);
      await app.screenshot("pictures-created");
    }));
});
