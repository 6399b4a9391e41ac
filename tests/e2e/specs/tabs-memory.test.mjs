// Many tabs in one window: 25 corpus files open at once, each shown in turn as it opens, and the
// web process's memory afterwards. A tab out of view keeps none of its page images; the run
// writes tabs-memory.txt (resident and proportional set of the web process) and checks the
// resident set against a bound a little above what it measures (370 to 390 MB; the window once
// held 1.6 GB, and 450 to 475 MB while each page image stayed a GPU texture of the worker's).
// A tab brought back shows its pages as it was left: the same place, the same zoom, the same
// pixels.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, OUTPUT, scenario, sleep } from "../lib/harness.mjs";
import { CORPUS, copyCorpus, pageCount } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const TABS = 25;
const MB = 1000 ** 2;
const BOUND = 430 * MB;

// The first TABS PDFs of the corpus outside the folders of protected, damaged and scanned files,
// in name order: every kind of page the reader meets, each opened without a question.
function corpusFiles() {
  const skip = new Set(["encrypted", "malformed", "scanned", "signed"]);
  const found = [];
  for (const folder of fs.readdirSync(CORPUS).sort()) {
    if (skip.has(folder) || !fs.statSync(path.join(CORPUS, folder)).isDirectory()) continue;
    for (const name of fs.readdirSync(path.join(CORPUS, folder)).sort()) {
      if (name.endsWith(".pdf")) found.push(`${folder}/${name}`);
    }
  }
  return found.slice(0, TABS);
}

// The web process's proportional set (its share of the pages it shares), in bytes.
function proportionalSet(pid) {
  const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const pss = /^Pss:\s+(\d+) kB/m.exec(rollup);
  return pss ? Number(pss[1]) * 1024 : null;
}

// The view's scroll offsets and zoom caption, and the pages in sight with their canvases.
async function viewState(app) {
  const place = await app.script(`const view = document.querySelector(".view");
    return { top: view.scrollTop, left: view.scrollLeft, zoom: document.querySelector(".top-bar .zoom .caption")?.textContent.trim() };`);
  return { ...place, caption: await ui.text(app, ".top-bar .page-caption") };
}

async function showTab(app, index, file) {
  await ui.click(app, `.tab-bar .tab:nth-child(${index + 1}) .tab-main`);
  await app.waitFor(`tab ${index + 1} to show`, async () => (await ui.shownPath(app)) === file);
}

describe("many tabs", () => {
  let app;
  let files;
  before(async () => {
    app = await App.start("tabs-memory");
    await ui.waitForUi(app);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  it("keeps the web process small with 25 tabs open", () =>
    scenario(app, "25 tabs", async () => {
      files = corpusFiles().map((relative, i) => copyCorpus(app.files, relative, `${String(i).padStart(2, "0")}-${path.basename(relative)}`));
      assert.equal(files.length, TABS);
      await app.call("test_hook_drop_files", { paths: files });
      await app.waitFor(`${TABS} tabs`, async () => (await ui.tabNames(app)).length === TABS, { timeoutMs: 120000 });
      await app.waitFor("the last tab's first page", async () => (await ui.shownPath(app)) === files.at(-1) && (await ui.pageBoxes(app)).some((b) => b.drawn));
      await app.waitFor("the tiles to be answered", async () => (await app.tilesRendering()) === 0);
      // What the page let go of is given back once its collector has run.
      await sleep(1500);
      const memory = await app.webProcessMemory();
      const pss = proportionalSet(memory.pid);
      fs.writeFileSync(
        path.join(OUTPUT, "tabs-memory.txt"),
        `web process with ${TABS} tabs: resident ${(memory.bytes / MB).toFixed(1)} MB, proportional ${pss === null ? "unknown" : (pss / MB).toFixed(1) + " MB"}\n`
      );
      await app.screenshot("25 tabs");
      assert.ok(memory.bytes <= BOUND, `the web process holds ${(memory.bytes / MB).toFixed(1)} MB with ${TABS} tabs`);
    }));

  it("shows a tab brought back as it was left: its place, its zoom and its pixels", () =>
    scenario(app, "tab back", async () => {
      // A file qpdf warns about counts as none.
      const pages = (file) => {
        try {
          return pageCount(file);
        } catch {
          return 0;
        }
      };
      const at = files.findIndex((f) => pages(f) >= 3);
      assert.ok(at >= 0 && at < TABS - 1, "a tab of three pages or more");
      await showTab(app, at, files[at]);
      await ui.click(app, '.top-bar button[aria-label="Zoom in"]');
      await app.waitFor("the zoom", async () => (await viewState(app)).zoom === "125%");
      await ui.scrollToPage(app, 1, 40);
      await app.waitFor("page 2 at the top", async () => (await viewState(app)).caption.startsWith("Page 2 "));
      await app.waitFor("page 2 drawn", async () => (await ui.pageBox(app, 1))?.drawn);
      await app.waitFor("the tiles to be answered", async () => (await app.tilesRendering()) === 0);
      const left = await viewState(app);
      const pixels = await ui.shownPageSha(app, 1);
      assert.ok(pixels?.sha, JSON.stringify(pixels));

      await showTab(app, TABS - 1, files[TABS - 1]);
      assert.equal(await app.script('return document.querySelectorAll(".view canvas").length') > 0, true);
      await showTab(app, at, files[at]);
      await app.waitFor("page 2 drawn again", async () => (await ui.pageBox(app, 1))?.drawn);
      const back = await viewState(app);
      assert.equal(back.zoom, left.zoom);
      assert.equal(back.caption, left.caption);
      assert.ok(Math.abs(back.top - left.top) <= 1 && back.left === left.left, `${JSON.stringify(left)} then ${JSON.stringify(back)}`);
      assert.deepEqual(await ui.shownPageSha(app, 1), pixels, "page 2 shows what it showed");
      await app.screenshot("tab back");
    }));
});
