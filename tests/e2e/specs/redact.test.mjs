// Redaction through the web UI over the real back end: the Redact tool's box on a plain page,
// on a page turned a quarter and on one turned a half, both cropped away from the origin (the
// box lands where it was dragged, and the saved copy's text lacks the words under it); the box
// fill kept across a restart; Find & redact on a file of personal details (tags, snippets, an
// unchecked hit that stays, the notice, undo clearing it). Screenshots of each state go to the
// test output.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Origin } from "selenium-webdriver";
import { App, scenario } from "../lib/harness.mjs";
import { assertPassesQpdfCheck, copyCorpus, pdftotextLines, turnedPage } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const SOURCE = "plain/samplefiles-pdflatex-4-pages.pdf";
const QPDF = process.env.VELLUM_QPDF ?? "qpdf";

const collapsed = (text) => text.replace(/\s+/g, " ").trim();

function pdftotext(file, ...args) {
  const result = spawnSync("pdftotext", ["-cropbox", ...args, file, "-"], { encoding: "utf8" });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout;
}

// A one-page file of personal details in Helvetica, one per line; qpdf writes its cross-reference.
function detailsFile(folder) {
  const lines = [
    "Write to jane.doe@example.com about the lease.",
    "Or call 415-555-0132 after six.",
    "Card 4111 1111 1111 1111 on file.",
    "Nothing personal on this line.",
  ];
  const show = lines.map((l, i) => `BT /F1 14 Tf 72 ${700 - 30 * i} Td (${l}) Tj ET`).join("\n");
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    `<< /Length ${show.length} >>\nstream\n${show}\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  ];
  let body = "%PDF-1.7\n";
  const offsets = [];
  objects.forEach((o, i) => {
    offsets.push(body.length);
    body += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) body += `${String(at).padStart(10, "0")} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  const raw = path.join(folder, "details.raw.pdf");
  const file = path.join(folder, "details.pdf");
  fs.writeFileSync(raw, body, "latin1");
  const made = spawnSync(QPDF, [raw, file], { encoding: "utf8" });
  assert.equal(made.status, 0, made.stderr);
  return { file, lines };
}

async function setMode(app, label) {
  await app.script(
    `const b = [...document.querySelectorAll('.modes button')].find((x) => x.textContent.trim() === arguments[0]);
     if (b && b.getAttribute('aria-checked') !== 'true') b.click();`,
    label,
  );
}

async function pickTool(app, label) {
  const picked = await app.script(
    `const b = [...document.querySelectorAll('.rail .tool')].find((x) => x.textContent.trim() === arguments[0]);
     if (!b) return false;
     b.click();
     return true;`,
    label,
  );
  assert.ok(picked, `the rail has "${label}"`);
}

async function goHome(app) {
  if (!(await ui.exists(app, ".view"))) return;
  await ui.click(app, '.top-bar button[aria-label="Home"]');
  await app.waitFor("the home screen", async () => !(await ui.exists(app, ".view")));
}

async function saveCopy(app, name) {
  const file = path.join(app.files, name);
  const saved = await app.call("save_document_as", { handle: await ui.newestTileHandle(app), path: file });
  assert.ok(saved.ok, JSON.stringify(saved));
  return file;
}

async function pageBox(app) {
  return app.script(`const r = document.querySelector('.view [data-page-index="0"]').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };`);
}

// A drag on the first page between two points of the page as shown (points, origin top left).
async function dragOnPage(app, shownWidth, from, to) {
  const page = await pageBox(app);
  const scale = page.width / shownWidth;
  const at = (p) => ({ x: Math.round(page.left + p.x * scale), y: Math.round(page.top + p.y * scale), origin: Origin.VIEWPORT });
  await app.driver
    .actions({ async: true })
    .move(at(from))
    .press()
    .move({ ...at({ x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 }), duration: 100 })
    .move({ ...at(to), duration: 100 })
    .release()
    .perform();
}

async function waitForEdit(app) {
  await app.waitFor("the unsaved mark", () => ui.exists(app, ".path-bar .unsaved"));
  await app.waitFor("the busy flag to clear", async () => !(await ui.exists(app, ".top-bar button[aria-label='Open PDF…']:disabled")));
}

describe("redaction", () => {
  let app;
  before(async () => {
    app = await App.start("redact");
    await ui.waitForUi(app);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  const CASES = [
    // The page's MediaBox is 595.276 x 841.89; turned and flattened it keeps its size as shown.
    { label: "plain", shownWidth: 595.276, make: (folder) => copyCorpus(folder, SOURCE, "plain.pdf") },
    { label: "turned-90", shownWidth: 540, make: (folder) => turnedPage(folder, "turned-90.pdf", SOURCE, { rotation: 90, cropBox: [20, 30, 800, 570] }) },
    { label: "turned-180-cropped", shownWidth: 555, make: (folder) => turnedPage(folder, "turned-180.pdf", SOURCE, { rotation: 180, cropBox: [25, 35, 580, 800] }) },
  ];

  for (const { label, shownWidth, make } of CASES) {
    it(`the Redact tool removes the line dragged over (${label})`, () =>
      scenario(app, label, async () => {
        const file = make(app.files);
        await goHome(app);
        await ui.openAndTimeFirstPaint(app, file);
        await setMode(app, "Edit");
        await pickTool(app, "Redact");

        const lines = pdftotextLines(file).filter((l) => l.words.length >= 3);
        assert.ok(lines.length >= 3, "a page of several lines");
        const target = lines[Math.floor(lines.length / 2)];
        await dragOnPage(app, shownWidth, { x: target.left - 2, y: target.top - 1 }, { x: target.right + 2, y: target.bottom + 1 });
        const confirm = await ui.waitForModal(app, "Redact this area?");
        assert.equal(confirm.message, "The underlying text and images in this area are permanently removed, not just covered over.");
        await app.screenshot(`${label}-confirm`);
        await ui.answerModal(app, "Redact");
        await ui.waitForNoModal(app);
        await waitForEdit(app);
        assert.equal(await ui.modal(app), null, "no alert: nothing of it can be read");
        assert.equal(await ui.bannerText(app), null);
        await app.screenshot(`${label}-redacted`);

        const saved = await saveCopy(app, `${label}-redacted.pdf`);
        assertPassesQpdfCheck(assert, file, saved);
        // The page repeats its lines: the one dragged over is there once less.
        const count = (text, line) => text.split(line).length - 1;
        const line = collapsed(target.text);
        const beforeText = collapsed(pdftotext(file, "-f", "1", "-l", "1"));
        const afterText = collapsed(pdftotext(saved, "-f", "1", "-l", "1"));
        assert.equal(count(afterText, line), count(beforeText, line) - 1, `the saved copy still reads "${target.text}"`);
        // pdftotext's -x -y cut does not follow a turned page's crop as its -bbox does: the plain page only.
        if (label === "plain") {
          const inBox = pdftotext(saved, "-f", "1", "-l", "1", "-x", String(Math.ceil(target.left + 1)), "-y", String(Math.ceil(target.top + 1)),
            "-W", String(Math.floor(target.right - target.left - 2)), "-H", String(Math.floor(target.bottom - target.top - 2)));
          assert.equal(collapsed(inBox), "", "pdftotext reads nothing where the box is");
        }
        // Lines well away from the box stay, so the box landed on the line dragged over.
        const far = pdftotextLines(file).filter((l) => l.words.length >= 3 && (l.bottom < target.top - 20 || l.top > target.bottom + 20));
        assert.ok(far.length > 0);
        for (const l of far) assert.ok(afterText.includes(collapsed(l.text)), `the line "${l.text}" away from the box is gone`);
      }));
  }

  it("keeps the box fill across a restart", () =>
    scenario(app, "fill", async () => {
      const file = copyCorpus(app.files, SOURCE, "fill.pdf");
      await goHome(app);
      await ui.openAndTimeFirstPaint(app, file);
      await setMode(app, "Edit");
      await pickTool(app, "Redact");
      await ui.click(app, '.rail button[aria-label="Redaction box: black"]');
      assert.equal(await app.script(`return document.querySelector('.rail button[aria-label="Redaction box: black"]').getAttribute('aria-pressed')`), "true");
      await app.screenshot("fill-black");
      await app.restart();
      await ui.waitForUi(app);
      await ui.openAndTimeFirstPaint(app, file);
      await setMode(app, "Edit");
      await pickTool(app, "Redact");
      assert.equal(await app.script(`return document.querySelector('.rail button[aria-label="Redaction box: black"]').getAttribute('aria-pressed')`), "true");
      assert.equal(await app.script(`return localStorage.getItem('vellumcraft.redactFill')`), "black");
      await app.screenshot("fill-after-restart");
      // Back to white for the scenarios after this one.
      await ui.click(app, '.rail button[aria-label="Redaction box: white"]');
    }));

  it("finds personal details, redacts the checked ones, and undo clears the notice", () =>
    scenario(app, "find-and-redact", async () => {
      const { file } = detailsFile(app.files);
      await goHome(app);
      await ui.openAndTimeFirstPaint(app, file);
      await setMode(app, "Edit");
      await app.script(`document.querySelector('.tools-bar button[aria-label="Find & redact"]').click()`);
      await app.waitFor("the panel", () => ui.exists(app, ".redact-panel"));
      await ui.click(app, ".redact-panel .find");
      await app.waitFor("the hits", () => ui.exists(app, ".redact-panel .hit"));
      const rows = await app.script(`return [...document.querySelectorAll('.redact-panel .hit')].map((r) => ({
        tag: r.querySelector('.tag').textContent.trim(), page: r.querySelector('.page').textContent.trim(),
        match: r.querySelector('mark').textContent, snippet: r.querySelector('.snippet').textContent }))`);
      const byTag = Object.fromEntries(rows.map((r) => [r.tag, r]));
      assert.deepEqual(Object.keys(byTag).sort(), ["Card", "Email", "Phone"]);
      assert.equal(byTag.Email.match, "jane.doe@example.com");
      assert.ok(byTag.Email.snippet.includes("Write to jane.doe@example.com about"), byTag.Email.snippet);
      assert.equal(byTag.Phone.match, "415-555-0132");
      assert.equal(byTag.Card.page, "p.1");
      assert.equal(await ui.text(app, ".redact-panel .summary span"), `${rows.length} matches on 1 page`);
      await app.screenshot("find-hits");

      // The phone number stays: its hit is unchecked.
      const phone = rows.findIndex((r) => r.tag === "Phone");
      await ui.click(app, `.redact-panel .hit[data-hit-index="${phone}"] input[type=checkbox]`);
      const n = rows.length - 1;
      assert.equal((await ui.text(app, ".redact-panel .apply")).trim(), `Redact ${n} items`);
      await app.screenshot("find-one-unchecked");
      await ui.click(app, ".redact-panel .apply");
      await ui.waitForModal(app, `Redact ${n} items?`);
      await ui.answerModal(app, `Redact ${n} items`);
      await ui.waitForNoModal(app);
      const notice = await app.waitFor("the notice", () => ui.text(app, ".redact-panel .notice"));
      assert.equal(notice, `Redacted ${n} items. Checked the saved file: none of it can be found. ⌘Z undoes it.`);
      assert.equal(await ui.exists(app, ".redact-panel .hit"), false);
      await app.screenshot("find-redacted");

      const saved = await saveCopy(app, "details-redacted.pdf");
      assertPassesQpdfCheck(assert, file, saved);
      const text = pdftotext(saved);
      assert.ok(!text.includes("jane.doe@example.com"));
      assert.ok(!text.includes("4111 1111"));
      assert.ok(text.includes("415-555-0132"), "the unchecked hit stays");
      assert.ok(text.includes("Nothing personal on this line."));

      await ui.click(app, '.top-bar button[aria-label="Undo"]');
      await app.waitFor("the notice to clear", async () => !(await ui.exists(app, ".redact-panel .notice")));
      await app.screenshot("find-undone");
    }));
});
