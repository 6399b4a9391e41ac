// Text selection on turned, cropped pages through the real web view and back end: a drag over
// two lines where the page shows them selects those lines (the copied text is what pdftotext
// reads there), and the selection is drawn over them. One page is turned a quarter, one half a
// turn; both are cut to a box away from the origin.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { Key, Origin } from "selenium-webdriver";
import { App, scenario } from "../lib/harness.mjs";
import { pdftotextLines, turnedPage } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const SOURCE = "plain/samplefiles-pdflatex-4-pages.pdf";
// The page's own MediaBox is 595.276 x 841.89; turned and flattened it keeps its size as shown.
const CASES = [
  { rotation: 90, cropBox: [20, 30, 800, 570], shown: { width: 540, height: 780 } },
  { rotation: 180, cropBox: [25, 35, 580, 800], shown: { width: 555, height: 765 } },
];

const collapsed = (text) => text.replace(/\s+/g, " ").trim();

// Goes back to the home screen, so that the next open shows a fresh view.
async function goHome(app) {
  if (!(await ui.exists(app, ".view"))) return;
  await ui.click(app, '.top-bar button[aria-label="Home"]');
  await app.waitFor("the home screen", async () => !(await ui.exists(app, ".view")));
}

describe("selection", () => {
  let app;
  before(async () => {
    app = await App.start("selection");
    await ui.waitForUi(app);
    // The copied text, kept where the test can read it (the page's clipboard may be refused).
    await app.script(`Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text) => { window.__copied = text; } },
    });`);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  for (const { rotation, cropBox, shown } of CASES) {
    it(`selects two lines dragged over on a page turned ${rotation} and cropped`, () =>
      scenario(app, `turned-${rotation}`, async () => {
        const file = turnedPage(app.files, `turned-${rotation}.pdf`, SOURCE, { rotation, cropBox });
        await goHome(app);
        await ui.openAndTimeFirstPaint(app, file);
        const lines = pdftotextLines(file);
        const k = lines.findIndex((l, i) => i + 1 < lines.length && lines[i + 1].block === l.block);
        assert.ok(k >= 0, "a paragraph of two lines");
        const [a, b] = [lines[k], lines[k + 1]];
        const area = { left: Math.min(a.left, b.left), top: Math.min(a.top, b.top), right: Math.max(a.right, b.right), bottom: Math.max(a.bottom, b.bottom) };

        const page = await app.script(`const r = document.querySelector('.view [data-page-index="0"]').getBoundingClientRect();
          return { left: r.left, top: r.top, width: r.width, height: r.height };`);
        const scale = page.width / shown.width;
        assert.ok(Math.abs(page.height / scale - shown.height) < 1, "the page box is the cropped page turned");
        const at = (x, y) => ({ x: Math.round(page.left + x * scale), y: Math.round(page.top + y * scale), origin: Origin.VIEWPORT });
        await app.driver
          .actions({ async: true })
          .move(at(area.left, area.top))
          .press()
          .move({ ...at((area.left + area.right) / 2, (area.top + area.bottom) / 2), duration: 100 })
          .move({ ...at(area.right, area.bottom), duration: 100 })
          .release()
          .perform();
        await app.waitFor("the selection to be drawn", () => ui.exists(app, '.view [data-page-index="0"] .selection'));
        await app.screenshot(`turned-${rotation}-selected`);

        // Drawn over the two lines as pdftotext places them (points, within a few).
        const drawn = await app.script(`const page = document.querySelector('.view [data-page-index="0"]').getBoundingClientRect();
          const boxes = [...document.querySelectorAll('.view [data-page-index="0"] .selection')].map((el) => el.getBoundingClientRect());
          return {
            left: Math.min(...boxes.map((r) => r.left)) - page.left, top: Math.min(...boxes.map((r) => r.top)) - page.top,
            right: Math.max(...boxes.map((r) => r.right)) - page.left, bottom: Math.max(...boxes.map((r) => r.bottom)) - page.top,
          };`);
        for (const side of ["left", "top", "right", "bottom"])
          assert.ok(Math.abs(drawn[side] / scale - area[side]) < 3, `the selection's ${side} edge: ${drawn[side] / scale} where pdftotext has ${area[side]}`);

        await app.script("window.__copied = undefined;");
        await app.driver.actions({ async: true }).keyDown(Key.CONTROL).sendKeys("c").keyUp(Key.CONTROL).perform();
        const copied = await app.waitFor("the copied text", () => app.script("return window.__copied ?? null"));
        assert.equal(collapsed(copied), collapsed(`${a.text} ${b.text}`));
        assert.equal(await ui.bannerText(app), null);
      }));
  }
});
