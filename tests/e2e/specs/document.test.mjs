// The web UI over the real back end, in one application start (and one restart at the end):
// opening through the dialog, painting, the live margin of long documents, zoom, the pages
// panel with undo and redo, saving a copy, the guards on unsaved work, protected files and the
// recent list. Screenshots of each state go to the test output.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, OUTPUT, scenario, sleep } from "../lib/harness.mjs";
import { assertPassesQpdfCheck, copyCorpus, engineRender, pageCount, repeatPages } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const FOUR_PAGES = "plain/samplefiles-pdflatex-4-pages.pdf";
const PROTECTED = "encrypted/pdfminer-aes-256-r6.pdf";
const LIVE_MARGIN = 800;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Shows the home screen over the open documents, so the next open mounts a fresh view.
async function goHome(app) {
  if (!(await ui.exists(app, ".view"))) return;
  await ui.click(app, '.top-bar button[aria-label="Home"]');
  await app.waitFor("the home screen", async () => !(await ui.exists(app, ".view")));
}

async function openFresh(app, file) {
  await goHome(app);
  const opened = await ui.openAndTimeFirstPaint(app, file);
  assert.equal(await ui.shownPath(app), file);
  return opened;
}

async function closeActiveTab(app) {
  const before = (await ui.tabNames(app)).length;
  await ui.click(app, ".tab-bar .tab.active button[aria-label='Close tab']");
  await app.waitFor("the tab to close", async () => (await ui.tabNames(app)).length === before - 1);
}

// Waits until every tile the view asked for is answered and no new request came for 1.5 s (a
// page that just became live asks within a frame, and a frame on a busy machine can take most of
// a second); answers the log's length.
async function tilesSettled(app) {
  let last = -1;
  let quietSince = 0;
  await app.waitFor(
    "the tile requests to settle",
    async () => {
      const n = (await app.tileLog()).length;
      const rendering = await app.tilesRendering();
      if (n !== last || rendering !== 0) quietSince = Date.now();
      last = n;
      return Date.now() - quietSince >= 1500;
    },
    { intervalMs: 100 },
  );
  return last;
}

async function waitForThumbnails(app, label, check) {
  let shown;
  await app.waitFor(label, async () => {
    shown = await ui.thumbnailShas(app);
    return Array.isArray(shown) && shown.every((s) => typeof s === "string") && check(shown);
  });
  return shown;
}

async function ensurePagesPanel(app) {
  if (!(await ui.exists(app, ".pages-panel"))) await ui.click(app, '.tools-bar button[aria-label="Toggle pages panel"]');
  await app.waitFor("the pages panel", () => ui.exists(app, ".pages-panel"));
}

const same = (expected) => (shown) => shown.length === expected.length && shown.every((s, i) => s === expected[i]);

describe("document", () => {
  let app;
  const timings = [];
  before(async () => {
    app = await App.start("document");
    await ui.waitForUi(app);
  });
  after(async () => {
    if (timings.length > 0) {
      const text = timings.map((t) => `${t.label}: median ${t.median.toFixed(0)} ms (runs ${t.runs.map((r) => r.toFixed(0)).join(", ")})`).join("\n");
      console.log(`time from choosing a file to the first page painted\n${text}`);
      fs.writeFileSync(path.join(OUTPUT, "open-timings.txt"), `${text}\n`);
    }
    await app?.screenshot("end");
    await app?.stop();
  });

  let first; // the file every later scenario keeps open in its first tab
  let firstSource; // its bytes as they were made

  it("opens a file through the open dialog and paints its first page from the tile scheme", () =>
    scenario(app, "open", async () => {
      await app.screenshot("home-empty");
      firstSource = repeatPages(app.files, "first-source.pdf", 1);
      first = path.join(app.files, "first.pdf");
      fs.copyFileSync(firstSource, first);
      const opened = await openFresh(app, first);
      assert.deepEqual(await ui.tabNames(app), ["first.pdf"]);
      assert.equal(await ui.bannerText(app), null);
      const [box] = await ui.pageBoxes(app);
      const width = Math.round(box.boxWidth * (await ui.devicePixelRatio(app)));
      assert.equal(opened.width, width, "the bitmap is requested at the page box's width in device pixels");
      const request = (await ui.tileRequests(app)).findLast((r) => r.page === 0 && r.width === width);
      assert.equal(request?.status, 200);
      const shown = await ui.shownPageSha(app, 0);
      const direct = await ui.fetchTile(app, request.handle, 0, width);
      assert.equal(shown.length, direct.length);
      assert.equal(shown.sha, direct.sha256, "the painted page is the tile URL's bitmap");
      assert.equal(shown.sha, engineRender(first, 0, width).sha256, "and the engine's own render");
      await app.screenshot("first-page");
    }));

  it("times the first paint of a 1-page and a 1,000-page file", () =>
    scenario(app, "timings", async () => {
      for (const [label, pages] of [["1 page", 1], ["1,000 pages", 1000]]) {
        const source = repeatPages(app.files, `timed-${pages}.pdf`, pages);
        const runs = [];
        for (let run = 0; run < 5; run++) {
          const file = path.join(app.files, `timed-${pages}-${run}.pdf`);
          fs.copyFileSync(source, file);
          runs.push((await openFresh(app, file)).ms);
          if (pages === 1000 && run === 0) await app.screenshot("thousand-pages");
          await closeActiveTab(app);
        }
        timings.push({ label, runs, median: median(runs) });
      }
      assert.deepEqual(await ui.tabNames(app), ["first.pdf"]);
    }));

  it("fetches only pages within the live margin after scrolling to page 150 of 300", () =>
    scenario(app, "long-document", async () => {
      const file = repeatPages(app.files, "three-hundred.pdf", 300);
      await openFresh(app, file);
      // Closed also when a check fails, so the scenarios after this one start as they expect.
      try {
        const handle = await ui.newestTileHandle(app);
        // The recent list's thumbnail is part of opening: wait for it, then for quiet.
        await app.waitFor("the recent-list thumbnail", async () => (await ui.tileRequests(app)).some((r) => r.handle === handle && r.width === 160));
        const mark = await tilesSettled(app);
        await ui.scrollToPage(app, 149);
        await app.waitFor("page 150 to be painted", async () => (await ui.pageBox(app, 149))?.drawn);
        await tilesSettled(app);
        assert.equal(await ui.text(app, ".top-bar .page-caption"), "Page 150 of 300");
        const near = await app.script(
          `const margin = arguments[0];
           const view = document.querySelector(".view").getBoundingClientRect();
           return [...document.querySelectorAll(".view [data-page-index]")]
             .filter((el) => { const r = el.getBoundingClientRect(); return r.bottom >= view.top - margin && r.top <= view.bottom + margin; })
             .map((el) => Number(el.dataset.pageIndex));`,
          LIVE_MARGIN,
        );
        assert.ok(near.includes(149) && near.length < 10, JSON.stringify(near));
        // Only the pages near the view have a box; the column keeps the height of all 300.
        const column = await app.script(`const view = document.querySelector(".view");
          const boxes = [...view.querySelectorAll("[data-page-index]")];
          const at = (i) => view.querySelector('[data-page-index="' + i + '"]').getBoundingClientRect().top;
          return { boxes: boxes.length, pitch: at(150) - at(149), height: view.scrollHeight };`);
        assert.ok(column.boxes < 20, `${column.boxes} page boxes`);
        assert.ok(Math.abs(column.height - (16 + 300 * column.pitch)) <= 2, JSON.stringify(column));
        const since = await ui.tileRequests(app, mark);
        assert.ok(since.length > 0, "scrolling fetched pages");
        for (const r of since) {
          assert.equal(r.handle, handle, r.path);
          assert.ok(near.includes(r.page), `page ${r.page + 1} is not within ${LIVE_MARGIN} px of the view (${near.map((p) => p + 1)})`);
        }
        await app.screenshot("page-150");

        // Zoom changes the requested width of every live page; back again, the cache answers.
        const page150 = await ui.pageBox(app, 149);
        const dpr = await ui.devicePixelRatio(app);
        for (const [button, zoom] of [["Zoom in", 1.25], ["Zoom out", 1]]) {
          const before = await tilesSettled(app);
          await ui.click(app, `.top-bar button[aria-label="${button}"]`);
          const want = Math.round(page150.boxWidth * zoom * dpr);
          await app.waitFor(`page 150 at ${want} px`, async () => (await ui.pageBox(app, 149))?.canvasWidth === want);
          await tilesSettled(app);
          assert.equal(await ui.text(app, ".top-bar .page-caption"), "Page 150 of 300", "the view stays on its page");
          const asked = await ui.tileRequests(app, before);
          assert.ok(asked.length > 0);
          assert.deepEqual([...new Set(asked.map((r) => r.width))], [want], `zoom ${zoom}: ${asked.map((r) => r.path)}`);
          if (zoom !== 1) await app.screenshot("zoomed");
        }
        assert.equal(await ui.text(app, ".top-bar .zoom .caption"), "100%");
      } catch (error) {
        await app.screenshot("FAILED-long-document-before-closing");
        throw error;
      } finally {
        await closeActiveTab(app);
      }
    }));

  let organised; // the four-page file the pages panel works on

  it("rotates, deletes, duplicates and reorders in the pages panel, each undone and redone", () =>
    scenario(app, "pages-panel", async () => {
      organised = copyCorpus(app.files, FOUR_PAGES, "four.pdf");
      await openFresh(app, organised);
      await ensurePagesPanel(app);
      const base = await waitForThumbnails(app, "four thumbnails", (s) => s.length === 4);
      assert.equal(new Set(base).size, 4, "the four pages look different");
      await app.screenshot("pages-panel");

      const row = (i, label) => `.pages-panel [data-page-row="${i}"] button[aria-label="${label}"]`;
      const undo = () => ui.click(app, '.top-bar button[aria-label="Undo"]');
      const redo = () => ui.click(app, '.top-bar button[aria-label="Redo"]');
      // One edit, then undo and redo, each checked against what the thumbnails show.
      const step = async (label, edit, expectAfter, before) => {
        await edit();
        const after = await waitForThumbnails(app, `${label}: the edit`, expectAfter);
        assert.equal(await ui.text(app, ".path-bar .unsaved"), "Unsaved");
        await undo();
        await waitForThumbnails(app, `${label}: undone`, same(before));
        await redo();
        await waitForThumbnails(app, `${label}: redone`, same(after));
        return after;
      };

      const landscape = async () => {
        const [box] = await ui.pageBoxes(app);
        return box.boxWidth > box.boxHeight;
      };
      assert.equal(await landscape(), false);
      const rotated = await step(
        "rotate the first page right",
        () => ui.click(app, row(0, "Rotate right")),
        (s) => s.length === 4 && s[0] !== base[0] && same(base.slice(1))(s.slice(1)),
        base,
      );
      assert.equal(await landscape(), true, "the first page box turned with the page");
      await app.screenshot("rotated");

      const deleted = await step(
        "delete the second page",
        async () => {
          await ui.click(app, row(1, "Delete page"));
          const asked = await ui.waitForModal(app, "Delete pages?");
          assert.equal(asked.message, "Delete page 2? You can undo this with ⌘Z.");
          await app.screenshot("delete-question");
          await ui.answerModal(app, "Delete");
        },
        same([rotated[0], rotated[2], rotated[3]]),
        rotated,
      );

      const duplicated = await step(
        "duplicate the first page",
        () => ui.click(app, row(0, "Duplicate page")),
        same([deleted[0], deleted[0], deleted[1], deleted[2]]),
        deleted,
      );

      // WebDriver cannot start a native drag: the page gets the events one drag would send.
      const dropLastOnTop = async () => {
        await app.script(`const rows = document.querySelectorAll(".pages-panel [data-page-row]");
          const from = rows[rows.length - 1];
          const onto = rows[0];
          const transfer = new DataTransfer();
          const at = onto.getBoundingClientRect();
          const point = { clientX: at.left + at.width / 2, clientY: at.top + 2 };
          const fire = (el, type, extra = {}) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer, ...extra }));
          fire(from, "dragstart");
          fire(onto, "dragover", point);
          fire(onto, "drop", point);
          fire(from, "dragend");`);
      };
      await step(
        "move the last page to the top",
        dropLastOnTop,
        same([duplicated[3], duplicated[0], duplicated[1], duplicated[2]]),
        duplicated,
      );
      await app.screenshot("reordered");
      assert.equal(await ui.text(app, ".pages-panel .count"), "1 selected", "the moved page stays selected");
    }));

  it("saves a copy that qpdf accepts", () =>
    scenario(app, "save-as", async () => {
      const copy = path.join(app.files, "four-copy.pdf");
      await app.queueDialogAnswers([{ paths: [copy] }]);
      await ui.click(app, '.tools-bar button[aria-label="Save as"]');
      await app.waitFor("the copy to be shown as saved", async () => (await ui.shownPath(app)) === copy && !(await ui.exists(app, ".path-bar .unsaved")));
      assertPassesQpdfCheck(assert, organised, copy);
      assert.equal(pageCount(copy), 4);
      assert.deepEqual(await ui.tabNames(app), ["first.pdf", "four-copy.pdf"]);
      assert.equal(await ui.bannerText(app), null);
    }));

  it("lays out the compact window", () =>
    scenario(app, "compact", async () => {
      await ui.resizeWindow(app, 700, 800);
      await app.waitFor("the compact top bar", () => ui.exists(app, ".app.compact"));
      await app.screenshot("compact-pages-panel");
      await ui.click(app, '.pages-panel button[aria-label="Close panel"]');
      await app.screenshot("compact-document");
      await ui.click(app, '.top-bar button[aria-label="More tools"]');
      await app.waitFor("the tools sheet", () => ui.exists(app, ".sheet .tools-bar"));
      await app.screenshot("compact-tools-sheet");
      await ui.click(app, '.top-bar button[aria-label="More tools"]');
      await app.waitFor("the tools sheet to close", async () => !(await ui.exists(app, ".sheet .tools-bar")));
      await ui.resizeWindow(app, 1100, 800);
      await app.waitFor("the wide layout", async () => !(await ui.exists(app, ".app.compact")));
    }));

  it("asks for the password of a protected file and leaves nothing behind when cancelled", () =>
    scenario(app, "password", async () => {
      const locked = copyCorpus(app.files, PROTECTED, "locked.pdf");
      const tabs = await ui.tabNames(app);
      await ui.openThroughDialog(app, locked);
      const asked = await ui.waitForModal(app, "Password required");
      assert.ok(asked.password, "the entry is masked");
      assert.equal(asked.message, "“locked.pdf” is password-protected. Enter its password to open it:");
      assert.deepEqual(asked.buttons, ["Cancel", "Open"]);
      await app.screenshot("password-prompt");
      await ui.answerModal(app, "Cancel");
      await ui.waitForNoModal(app);
      await app.waitFor("the open to end", async () => !(await app.script(`return document.querySelector('.top-bar button[aria-label="Open PDF…"]').disabled`)));
      assert.deepEqual(await ui.tabNames(app), tabs);
      assert.equal(await ui.bannerText(app), null);

      // A refused password asks again, and cancelling then leaves nothing either.
      await ui.openThroughDialog(app, locked);
      await ui.waitForModal(app, "Password required");
      const entry = await app.driver.findElement(ui.By.css(".dialog input[type=password]"));
      await entry.sendKeys("not the password");
      await ui.answerModal(app, "Open");
      await app.waitFor("the second question", async () => (await ui.modal(app))?.message === "That password didn't open “locked.pdf”. Try again:");
      await ui.answerModal(app, "Cancel");
      await ui.waitForNoModal(app);
      await app.waitFor("the open to end", async () => !(await app.script(`return document.querySelector('.top-bar button[aria-label="Open PDF…"]').disabled`)));
      assert.deepEqual(await ui.tabNames(app), tabs);
      assert.equal(await ui.bannerText(app), null);
    }));

  it("asks before closing a tab with unsaved changes", () =>
    scenario(app, "close-tab", async () => {
      // The copy is active and saved; one more edit makes it dirty.
      await ensurePagesPanel(app);
      await ui.click(app, '.pages-panel [data-page-row="0"] button[aria-label="Rotate left"]');
      await app.waitFor("the unsaved mark", () => ui.exists(app, ".tab-bar .tab.active .dirty"));
      await ui.click(app, ".tab-bar .tab.active button[aria-label='Close tab']");
      const asked = await ui.waitForModal(app, "Unsaved changes");
      assert.equal(asked.message, "“four-copy.pdf” has unsaved changes. Close it anyway?");
      await app.screenshot("close-tab-question");
      await ui.answerModal(app, "Cancel");
      await ui.waitForNoModal(app);
      assert.deepEqual(await ui.tabNames(app), ["first.pdf", "four-copy.pdf"]);
      await ui.click(app, ".tab-bar .tab.active button[aria-label='Close tab']");
      await ui.waitForModal(app, "Unsaved changes");
      await ui.answerModal(app, "Discard and close");
      await app.waitFor("the tab to close", async () => (await ui.tabNames(app)).length === 1);
      assert.equal(await ui.shownPath(app), first);
    }));

  it("asks before the window closes with unsaved changes", () =>
    scenario(app, "close-window", async () => {
      await ensurePagesPanel(app);
      await ui.click(app, '.pages-panel [data-page-row="0"] button[aria-label="Rotate right"]');
      await app.waitFor("the unsaved mark", () => ui.exists(app, ".path-bar .unsaved"));

      await app.waitForListener("close-requested");
      await app.closeMainWindow();
      const asked = await ui.waitForModal(app, "Unsaved changes");
      assert.equal(asked.message, "You have unsaved changes. Save them before you close?");
      assert.deepEqual(asked.buttons, ["Cancel", "Discard", "Save and continue"], "one question with every answer");
      await app.screenshot("close-window-question");
      await ui.answerModal(app, "Cancel");
      await ui.waitForNoModal(app);
      await sleep(300);
      assert.equal(await ui.modal(app), null, "a second question followed the first");
      assert.equal(await app.driver.getTitle(), "VellumCraft");
      assert.ok(await ui.exists(app, ".path-bar .unsaved"), "still open and unsaved");

      // Saving first lets the window go, with the edit in the file.
      const before = fs.readFileSync(first);
      await app.closeMainWindow();
      await ui.waitForModal(app, "Unsaved changes");
      await ui.answerModal(app, "Save and continue", { closesWindow: true });
      await app.waitFor("the window to close", async () => {
        try {
          await app.driver.getTitle();
          return false;
        } catch {
          return true;
        }
      });
      app.running = false;
      assert.ok(!fs.readFileSync(first).equals(before), "the edit was saved");
      assertPassesQpdfCheck(assert, firstSource, first);
    }));

  it("lists the recent documents with thumbnails after a restart", () =>
    scenario(app, "recents", async () => {
      await app.restart();
      await ui.waitForUi(app);
      const cards = await app.waitFor("the recent cards", async () => {
        const list = await app.script(`return [...document.querySelectorAll(".home .recent li")].map((li) => ({
          name: li.querySelector(".name")?.textContent,
          thumb: li.querySelector(".thumb img")?.getAttribute("src")?.slice(0, 23) ?? null,
        }))`);
        return list.length > 0 ? list : null;
      });
      // Newest first, six at most; a file that did not open is not listed.
      assert.deepEqual(
        cards.map((c) => c.name),
        ["four.pdf", "three-hundred.pdf", "timed-1000-4.pdf", "timed-1000-3.pdf", "timed-1000-2.pdf", "timed-1000-1.pdf"],
      );
      assert.equal(cards[0].thumb, "data:image/jpeg;base64,", JSON.stringify(cards));
      assert.equal(cards[1].thumb, "data:image/jpeg;base64,", JSON.stringify(cards));
      await app.screenshot("home-recents");
      await ui.resizeWindow(app, 700, 800);
      await app.screenshot("compact-home-recents");
      await ui.resizeWindow(app, 1100, 800);
    }));
});
