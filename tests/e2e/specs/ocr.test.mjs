// OCR in the real web view, find, contents and compare through the web UI over the real back
// end, in one application start: a scan recognised in English becomes searchable, the find bar
// finds and steps through its words, undo takes the layer away; a bookmark scrolls to its page;
// a comparison with a copy that lacks a page lists the pages that changed, and an entry scrolls
// to its page and marks its place. No request leaves the app's origin. Screenshots of each state go to the test output.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { App, scenario } from "../lib/harness.mjs";
import { copyCorpus, repeatPages } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const SCANNED = "scanned/pikepdf-congress.pdf";
const OUTLINES = "outline-links/pikepdf-outlines.pdf";
const FOUR_PAGES = "plain/samplefiles-pdflatex-4-pages.pdf";

async function open(app, file) {
  await ui.openThroughDialog(app, file);
  await app.waitFor("the document", async () => (await ui.shownPath(app)) === file);
  await app.waitFor("the first page painted", async () => (await ui.pageBoxes(app)).some((b) => b.drawn));
}

const count = (app) => ui.text(app, ".find-bar .count");

// The count once the search for the whole query has answered: each key typed starts a search
// after a pause, so on a busy machine the count of "th" can show before the one of "the". The
// count is taken when it reads the same twice, longer apart than that pause.
async function settledCount(app, pattern) {
  let last = null;
  return app.waitFor(
    `a count like ${pattern} that stays`,
    async () => {
      const now = await count(app);
      const settled = now !== null && pattern.test(now) && now === last;
      last = now;
      return settled ? now : null;
    },
    { intervalMs: 700 }
  );
}

// Every resource the page itself fetched: the app origin's assets and the tile scheme only.
async function foreignRequests(app) {
  return app.script(`return performance.getEntriesByType("resource").map((e) => e.name)
    .filter((name) => !name.startsWith("vellumcraft://localhost/") && !name.startsWith("tile:"));`);
}

describe("OCR, find, contents and compare", () => {
  let app;
  before(async () => {
    app = await App.start("ocr");
    await ui.waitForUi(app);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  it("recognises a scan in the web view; find steps through its words; undo removes them", () =>
    scenario(app, "ocr", async () => {
      // Three pages of the scan: the run counts them as it goes.
      const scan = repeatPages(app.files, "scan.pdf", 3, SCANNED, 1);
      await open(app, scan);
      await ui.setMode(app, "Edit");
      await ui.pressEntry(app, "OCR document");
      const question = await ui.waitForModal(app, "Recognise text");
      assert.equal(question.message, "Which language is the text in?");
      await app.screenshot("ocr-language");
      await app.script(`window.__ocrStatus = [];
        window.__ocrObserver = new MutationObserver(() => {
          const t = document.querySelector(".toast")?.textContent.trim();
          if (t && window.__ocrStatus.at(-1) !== t) window.__ocrStatus.push(t);
        });
        window.__ocrObserver.observe(document.body, { subtree: true, childList: true, characterData: true });`);
      await ui.answerModal(app, "Run OCR");
      await ui.waitForNoModal(app);
      await app.waitFor("the page count", () => app.script(`return /page [1-3] of 3/.test(document.querySelector(".toast")?.textContent ?? "")`), { timeoutMs: 60000 });
      await app.screenshot("ocr-progress");
      await app.waitFor("the text layer", () => app.script(`return !document.querySelector('.top-bar button[aria-label="Undo"]').disabled`), {
        timeoutMs: 240000,
      });
      const status = await app.script(`window.__ocrObserver.disconnect(); return window.__ocrStatus`);
      assert.ok(status.some((t) => /Recognising page [1-3] of 3…/.test(t)), JSON.stringify(status));
      assert.equal(await ui.bannerText(app), null);
      assert.deepEqual(await foreignRequests(app), []);

      await app.driver.findElement(ui.By.css(".view")).click();
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys("f").keyUp(Key.CONTROL).perform();
      await app.waitFor("the find bar", () => ui.exists(app, ".find-bar input"));
      const input = await app.driver.findElement(ui.By.css(".find-bar input"));
      await input.sendKeys("the");
      const total = Number((await settledCount(app, /^1 of \d+$/)).split(" of ")[1]);
      assert.ok(total >= 2, `${total} hits of "the"`);
      // The same page three times: the first shows a third of the hits.
      assert.equal(total % 3, 0, `${total} hits over three copies of one page`);
      await app.waitFor("the first page's hits", async () =>
        (await app.script(`return document.querySelectorAll('.view [data-page-index="0"] .surface .hit').length`)) >= total / 3);
      await app.screenshot("ocr-find");
      // Previous from the first wraps to the last; next from there to the first.
      await ui.click(app, '.find-bar button[aria-label="Previous match"]');
      assert.equal(await count(app), `${total} of ${total}`);
      await ui.click(app, '.find-bar button[aria-label="Next match"]');
      assert.equal(await count(app), `1 of ${total}`);
      await ui.click(app, '.find-bar button[aria-label="Toggle results list"]');
      await app.waitFor("the results list", () => ui.exists(app, ".results-panel .hit"));
      await app.screenshot("ocr-results");

      await ui.click(app, '.top-bar button[aria-label="Undo"]');
      await app.waitFor("no hits after undo", async () => (await count(app)) === "No matches");
      await app.screenshot("ocr-undone");
      await ui.click(app, '.find-bar button[aria-label="Close find bar"]');
    }));

  it("scrolls to a bookmark's page from the contents panel", () =>
    scenario(app, "contents", async () => {
      const file = copyCorpus(app.files, OUTLINES, "outlines.pdf");
      await open(app, file);
      await ui.setMode(app, "Read");
      await ui.pressEntry(app, "Toggle contents panel");
      await app.waitFor("the bookmarks", () => ui.exists(app, ".contents-panel .entry"));
      const target = await app.script(`const b = [...document.querySelectorAll('.contents-panel .entry:not(:disabled)')]
        .find((x) => Number(x.querySelector('.page')?.textContent) > 1);
        if (!b) return null;
        b.click();
        return Number(b.querySelector('.page').textContent);`);
      assert.ok(target, "a bookmark past page 1");
      await app.waitFor(`page ${target} in view`, async () => (await ui.text(app, ".top-bar .page-caption"))?.startsWith(`Page ${target} of`));
      await app.screenshot("contents");
      assert.deepEqual(await foreignRequests(app), []);
    }));

  it("compares with a changed copy, lists the changed pages and marks an entry's place", () =>
    scenario(app, "compare", async () => {
      const file = copyCorpus(app.files, FOUR_PAGES, "four.pdf");
      const changed = path.join(app.files, "without-page-2.pdf");
      execFileSync("qpdf", [file, "--pages", file, "1,3-z", "--", changed]);
      await open(app, file);
      await ui.setMode(app, "Read");
      await app.queueDialogAnswers([{ paths: [changed] }]);
      await ui.pressEntry(app, "Compare documents");
      await app.waitFor("the report", () => ui.exists(app, ".compare-panel .entry"), { timeoutMs: 60000 });
      assert.equal(await ui.bannerText(app), null);
      assert.equal(await ui.text(app, ".compare-panel .with"), "Compared with without-page-2.pdf");
      assert.equal(await ui.text(app, ".compare-panel .note"), "This document has 4 pages; the other has 3.");
      // Page 1 is the same in both; from page 2 on each page meets the next one of this file.
      const headings = await app.script(`return [...document.querySelectorAll('.compare-panel h3')].map((h) => h.textContent.trim())`);
      assert.deepEqual(headings, ["Page 2", "Page 3", "Page 4"]);
      await app.screenshot("compare-report");

      const picked = await app.script(`const b = [...document.querySelectorAll('.compare-panel .entry:not(:disabled)')]
        .find((x) => x.closest('ul').previousElementSibling.textContent.trim() === 'Page 3');
        if (!b) return false;
        b.click();
        return true;`);
      assert.ok(picked, "an entry of page 3");
      // The entry's place is marked on page 3 and scrolled into sight.
      await app.waitFor("the marked region in sight", () =>
        app.script(`const r = document.querySelector('.view [data-page-index="2"] [data-region]');
          const v = document.querySelector('.view');
          if (!r || !v) return false;
          const a = r.getBoundingClientRect(), b = v.getBoundingClientRect();
          return a.top >= b.top && a.bottom <= b.bottom;`),
      );
      const marks = await app.script(`return [document.querySelectorAll('.view [data-region]').length,
        document.querySelectorAll('.view [data-page-index="2"] [data-region]').length]`);
      assert.equal(marks[0], marks[1], "every mark on page 3");
      assert.ok(await ui.exists(app, ".compare-panel .entry.active"));
      await app.screenshot("compare-entry");
      assert.deepEqual(await foreignRequests(app), []);
      await ui.click(app, '.compare-panel button[aria-label="Close panel"]');
      await app.waitFor("the panel closed", async () => !(await ui.exists(app, ".compare-panel")));
    }));

  // With find, contents, compare and OCR the bar's bands no longer fit one row of a 1,100 px
  // window; every button must still take the pointer (a bar scrolling sideways lost the lower
  // half of its buttons to its overlay scrollbar).
  it("lets every entry of the tools bar take a click at its centre in each mode", () =>
    scenario(app, "tools-bar", async () => {
      for (const mode of ["Read", "Annotate", "Edit"]) {
        await ui.setMode(app, mode);
        await app.waitFor(`the ${mode} bar laid out`, () => app.script(`return document.querySelector('.tools-bar .entry') !== null`));
        const missed = await app.script(`const bar = document.querySelector('.tools-bar');
          const missed = [];
          for (const b of bar.querySelectorAll('button')) {
            b.scrollIntoView({ inline: 'nearest', block: 'nearest' });
            const r = b.getBoundingClientRect();
            const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            if (!b.contains(at)) missed.push(b.getAttribute('aria-label') ?? b.textContent.trim());
          }
          bar.scrollLeft = 0;
          return { missed, overflowing: bar.scrollWidth > bar.clientWidth };`);
        assert.deepEqual(missed.missed, [], `${mode}: ${missed.overflowing ? "overflowing" : "fitting"}`);
      }
      await app.screenshot("tools-bar");
      await ui.setMode(app, "Read");
    }));
});
