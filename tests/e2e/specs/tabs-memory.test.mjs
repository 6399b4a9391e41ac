// Many tabs in one window: 25 corpus files open at once, each shown in turn as it opens, and the
// web process's memory afterwards. A tab out of view keeps none of its page images; the run
// writes tabs-memory.txt (resident and proportional set of the web process) and checks the
// resident set against a bound well below what the window once held (1.6 GB).

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, OUTPUT, scenario, sleep } from "../lib/harness.mjs";
import { CORPUS, copyCorpus } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const TABS = 25;
const MB = 1000 ** 2;
const BOUND = 600 * MB;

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

describe("many tabs", () => {
  let app;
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
      const files = corpusFiles().map((relative, i) => copyCorpus(app.files, relative, `${String(i).padStart(2, "0")}-${path.basename(relative)}`));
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
});
