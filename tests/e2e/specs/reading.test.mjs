// The reading window as a user meets it, in one application start: the web view's own menu and
// reload keys never throw the open tabs away, a long document with the pages panel open paints,
// rotates and mounts only the rows in sight, each tab keeps its own place, the keys scroll the
// document, copied text is clean (line feeds on the system clipboard), ten tabs stay reachable,
// and the narrowest window keeps every control of its top bar, fits a file opened there to its
// width and closes its tools sheet with Escape. Screenshots of each state go to the test output, and reading-timings.txt holds the
// times of the long document.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Key, Origin } from "selenium-webdriver";
import { App, OUTPUT, scenario, sleep } from "../lib/harness.mjs";
import { TRACEMONKEY, copyCorpus, repeatPages } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const FOUR_PAGES = "plain/samplefiles-pdflatex-4-pages.pdf";
const GiB = 1024 ** 3;

const caption = (app) => ui.text(app, ".top-bar .page-caption");

async function waitForCaption(app, want) {
  await app.waitFor(`the caption "${want}"`, async () => (await caption(app)) === want);
}

// Opens through the dialog and waits until its first page is painted.
async function open(app, file) {
  const before = (await ui.tabNames(app)).length;
  await ui.openThroughDialog(app, file);
  await app.waitFor(`${path.basename(file)} to show`, async () => (await ui.shownPath(app)) === file && (await ui.tabNames(app)).length === before + 1);
  await app.waitFor(`the first page of ${path.basename(file)}`, async () => (await ui.pageBoxes(app)).some((b) => b.drawn));
}

// The view's scroll offset and the tops of the page boxes it has, relative to the view, by page
// index.
async function viewPlace(app) {
  return app.script(`const view = document.querySelector(".view");
    const top = view.getBoundingClientRect().top;
    return { scrollTop: view.scrollTop, tops: Object.fromEntries([...view.querySelectorAll("[data-page-index]")].map((el) => [el.dataset.pageIndex, el.getBoundingClientRect().top - top])) };`);
}

const scrollToPage = ui.scrollToPage;

async function activeElement(app) {
  return app.script(`const el = document.activeElement;
    return el ? el.tagName + (el.className ? "." + String(el.className).split(" ")[0] : "") + (el.getAttribute("aria-label") ? "[" + el.getAttribute("aria-label") + "]" : "") : null;`);
}

async function ensurePagesPanel(app) {
  if (!(await ui.exists(app, ".pages-panel"))) await ui.click(app, '.tools-bar button[aria-label="Toggle pages panel"]');
  await app.waitFor("the pages panel", () => ui.exists(app, ".pages-panel"));
}

async function goHome(app) {
  if (!(await ui.exists(app, ".view"))) return;
  await ui.click(app, '.top-bar button[aria-label="Home"]');
  await app.waitFor("the home screen", async () => !(await ui.exists(app, ".view")));
}

// The page's time of each command's latest reply (window.__replyAt[cmd]), from the next call on.
async function timeReplies(app) {
  await app.script(`window.__replyAt = {};
    const handler = window.webkit.messageHandlers.vellum;
    // Held, so that the wrapper carrying the timed postMessage is not collected and made anew.
    window.__timedHandler = handler;
    if (!handler.__timed) {
      const post = handler.postMessage;
      handler.postMessage = function (text) {
        const reply = post.call(this, text);
        const cmd = JSON.parse(text).cmd;
        reply.then(() => { window.__replyAt[cmd] = performance.now(); });
        return reply;
      };
      handler.__timed = true;
    }`);
}

// The web process of the application `pid` (its child), from /proc.
function webProcessOf(pid) {
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      if (stat.includes("(WebKitWebProces") && stat.split(") ")[1].split(" ")[1] === String(pid)) return Number(entry);
    } catch {
      // ended meanwhile
    }
  }
  throw new Error(`no web process of ${pid}`);
}

describe("reading", () => {
  let app;
  let appPid; // known once the crash scenario runs: WebDriver cannot end the application after it
  const timings = [];
  before(async () => {
    app = await App.start("reading");
    await ui.waitForUi(app);
  });
  after(async () => {
    // After the crash WebDriver has no session left to end the application with.
    if (appPid && fs.existsSync(`/proc/${appPid}`)) process.kill(appPid, "SIGTERM");
    if (timings.length > 0) {
      const text = timings.join("\n");
      console.log(text);
      fs.writeFileSync(path.join(OUTPUT, "reading-timings.txt"), `${text}\n`);
    }
    await app?.screenshot("end");
    await app?.stop();
  });

  let paper; // the tracemonkey paper, 14 pages, open in the first tab from here on
  let four; // a four-page file in the second tab

  it("shows no web view menu on a right click, and no key or reload throws the tabs away", () =>
    scenario(app, "menu-and-reload", async () => {
      paper = copyCorpus(app.files, TRACEMONKEY, "paper.pdf");
      four = copyCorpus(app.files, FOUR_PAGES, "four.pdf");
      await open(app, paper);
      await open(app, four);
      await app.script(`window.__stillTheSamePage = true;
        window.__seenKeys = [];
        window.addEventListener("keydown", (e) => window.__seenKeys.push(e.key), true);`);

      const [box] = await app.script(`const r = document.querySelector('.view [data-page-index="0"]').getBoundingClientRect();
        return [{ x: r.left + r.width / 2, y: r.top + 200 }];`);
      await app.rightClick(box.x, box.y);
      await app.waitFor("the right click to reach the web view", async () => (await app.menus()).refused > 0);
      await sleep(300);
      assert.equal((await app.menus()).shown, 0, "a menu is on screen");
      await app.screenShot("right-click");
      assert.deepEqual(await ui.tabNames(app), ["paper.pdf", "four.pdf"]);

      // Reload and history keys, as the X server delivers them and as WebDriver types them.
      for (const key of [{ key: "F5" }, { key: "r", ctrl: true }, { key: "R", ctrl: true, shift: true }, { key: "Left", alt: true }]) {
        await app.pressKey(key);
      }
      await app.pressKey({ key: "a" });
      await app.waitFor("the plain key to reach the page", async () => (await app.script("return window.__seenKeys")).includes("a"));
      assert.deepEqual(await app.script("return window.__seenKeys"), ["a"], "the reload keys reached the page");
      await app.driver.actions().sendKeys(Key.F5).perform();
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys("r").keyUp(Key.CONTROL).perform();
      await sleep(500);
      assert.equal(await app.script("return window.__stillTheSamePage === true"), true, "the page was loaded again");
      assert.deepEqual(await ui.tabNames(app), ["paper.pdf", "four.pdf"]);

      // A reload the page asks for itself waits for the unsaved-work question: Cancel keeps it.
      await ensurePagesPanel(app);
      await ui.click(app, '.pages-panel [data-page-row="0"] button[aria-label="Rotate right"]');
      await app.waitFor("the unsaved mark", () => ui.exists(app, ".path-bar .unsaved"));
      await app.queueDialogAnswers(["cancel"]);
      await app.script("location.reload()");
      await app.waitFor("the question to take its answer", async () => (await app.queuedDialogAnswers()) === 0);
      await sleep(300);
      assert.equal(await app.script("return window.__stillTheSamePage === true"), true, "the page was loaded again");
      assert.deepEqual(await ui.tabNames(app), ["paper.pdf", "four.pdf"]);
      await ui.click(app, '.pages-panel button[aria-label="Close panel"]');
      await app.screenshot("tabs-kept");
    }));

  it("starts a file opened after another tab was scrolled at its page 1, and each tab keeps its place", () =>
    scenario(app, "tab-places", async () => {
      await ui.click(app, ".tab-bar .tab:first-child .tab-main");
      await app.waitFor("the paper's tab", async () => (await ui.shownPath(app)) === paper);
      await scrollToPage(app, 5);
      await waitForCaption(app, "Page 6 of 14");

      const fifteen = repeatPages(app.files, "fifteen.pdf", 15);
      await open(app, fifteen);
      await waitForCaption(app, "Page 1 of 15");
      const fresh = await viewPlace(app);
      assert.equal(fresh.scrollTop, 0, "the new tab's view is at its top");
      assert.ok(fresh.tops[0] >= 0 && fresh.tops[0] < 40, JSON.stringify([fresh.tops[0], fresh.tops[1]]));
      await app.screenshot("new-tab-at-page-1");

      await scrollToPage(app, 9);
      await waitForCaption(app, "Page 10 of 15");
      await ui.click(app, ".tab-bar .tab:first-child .tab-main");
      await waitForCaption(app, "Page 6 of 14");
      const back = await viewPlace(app);
      assert.ok(Math.abs(back.tops[5]) <= 2, `page 6 is at the top again (${back.tops[5]})`);
      await ui.click(app, ".tab-bar .tab:last-child .tab-main");
      await waitForCaption(app, "Page 10 of 15");

      // The home screen and back: the same place.
      await goHome(app);
      await ui.click(app, '.top-bar button[aria-label="Home"]');
      await waitForCaption(app, "Page 10 of 15");
      assert.ok(Math.abs((await viewPlace(app)).tops[9]) <= 2);
    }));

  it("scrolls with the keys right after opening, and Space after a toolbar click scrolls instead of pressing it", () =>
    scenario(app, "keys", async () => {
      const copy = path.join(app.files, "paper-keys.pdf");
      fs.copyFileSync(paper, copy);
      await open(app, copy);
      assert.equal(await activeElement(app), "DIV.view", "the view has the focus after opening");
      const start = (await viewPlace(app)).scrollTop;
      await app.driver.actions().sendKeys(Key.PAGE_DOWN).perform();
      await app.waitFor("PageDown to scroll", async () => (await viewPlace(app)).scrollTop > start + 300);
      await app.driver.actions().sendKeys(Key.END).perform();
      await app.waitFor("End to reach the last page", async () => (await caption(app)) === "Page 14 of 14");
      await app.driver.actions().sendKeys(Key.HOME).perform();
      await app.waitFor("Home to go back up", async () => (await viewPlace(app)).scrollTop === 0);

      await ui.click(app, '.zoom button[aria-label="Zoom in"]');
      assert.equal(await ui.text(app, ".top-bar .zoom .caption"), "125%");
      assert.equal(await activeElement(app), "DIV.view", "the button kept the focus");
      const zoomed = (await viewPlace(app)).scrollTop;
      await app.driver.actions().sendKeys(Key.SPACE).perform();
      await app.waitFor("Space to scroll", async () => (await viewPlace(app)).scrollTop > zoomed + 300);
      assert.equal(await ui.text(app, ".top-bar .zoom .caption"), "125%", "Space pressed the button again");
      await app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.SPACE).keyUp(Key.SHIFT).perform();
      await app.waitFor("Shift+Space to scroll back", async () => Math.abs((await viewPlace(app)).scrollTop - zoomed) < 2);

      // The Home button too: Space after it leaves the home screen where it is.
      await ui.click(app, '.top-bar button[aria-label="Home"]');
      await app.waitFor("the home screen", async () => !(await ui.exists(app, ".view")));
      await app.driver.actions().sendKeys(Key.SPACE).perform();
      await sleep(300);
      assert.equal(await ui.exists(app, ".view"), false, "Space pressed Home again");
      await ui.click(app, '.top-bar button[aria-label="Home"]');
      await app.waitFor("the document", () => ui.exists(app, ".view"));
      await ui.click(app, '.zoom button[aria-label="Zoom out"]');
      await app.screenshot("keys");
    }));

  it("copies the hyphenated line ends of the paper's abstract without control characters", () =>
    scenario(app, "copy", async () => {
      await ui.click(app, ".tab-bar .tab:first-child .tab-main");
      await app.waitFor("the paper's tab", async () => (await ui.shownPath(app)) === paper);
      // The abstract in sight: "Abstract" at the view's top.
      await ui.scrollToPage(app, 0);
      await app.script(`const view = document.querySelector(".view");
        const box = view.querySelector('[data-page-index="0"]');
        const r = box.getBoundingClientRect();
        view.scrollTop += r.top - view.getBoundingClientRect().top + (792 - 460) * (r.width / 612);`);
      await waitForCaption(app, "Page 1 of 14");
      // From the top left of "Dynamic" to the end of "programs." (points from the bottom left).
      const [from, to] = await app.script(`const box = document.querySelector('.view [data-page-index="0"]').getBoundingClientRect();
        const scale = box.width / 612;
        const at = (x, y) => ({ x: Math.round(box.left + x * scale), y: Math.round(box.top + (792 - y) * scale) });
        return [at(56, 438), at(89, 308)];`);
      await app.driver
        .actions()
        .move({ origin: Origin.VIEWPORT, x: from.x, y: from.y })
        .press()
        .move({ origin: Origin.VIEWPORT, x: Math.round((from.x + to.x) / 2), y: Math.round((from.y + to.y) / 2), duration: 100 })
        .move({ origin: Origin.VIEWPORT, x: to.x, y: to.y, duration: 100 })
        .release()
        .perform();
      await app.waitFor("the selection", () => ui.exists(app, ".view .selection"));
      await app.screenshot("selection");
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys("c").keyUp(Key.CONTROL).perform();
      await app.waitFor("the copy toast", async () => /^Copied \d+ characters\.$/.test((await ui.text(app, ".toast .text span:last-child")) ?? ""));
      const copied = await app.waitFor("the clipboard", async () => {
        const text = await app.clipboard();
        return typeof text === "string" && text.includes("programs") ? text : null;
      });
      assert.ok(copied.startsWith("Dynamic languages"), JSON.stringify(copied.slice(0, 60)));
      // Line feeds on the system clipboard, as the copy reports them.
      assert.ok(copied.includes("com-\npile"), JSON.stringify(copied.slice(0, 120)));
      assert.ok(!copied.includes("\r"), "a carriage return on the clipboard");
      assert.ok(!copied.includes("\u0002"), "the hyphen marker reached the clipboard");
      assert.deepEqual([...copied].filter((c) => c < " " && !"\t\n\r".includes(c)), []);
      fs.writeFileSync(path.join(OUTPUT, "reading-copied.txt"), copied);

      // Select-all in the document highlights none of the interface's own labels.
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys("a").keyUp(Key.CONTROL).perform();
      const selected = await app.script("return String(window.getSelection())");
      assert.ok(!/Pages|Save a copy|Read|Annotate/.test(selected), JSON.stringify(selected.slice(0, 80)));
      await app.script("window.getSelection().removeAllRanges()");
    }));

  it("keeps the active one of ten tabs in sight and shows that the strip scrolls", () =>
    scenario(app, "ten-tabs", async () => {
      for (let i = (await ui.tabNames(app)).length; i < 10; i++) {
        const copy = path.join(app.files, `tab-${i + 1}.pdf`);
        fs.copyFileSync(four, copy);
        await open(app, copy);
      }
      assert.equal((await ui.tabNames(app)).length, 10);
      const inSight = () =>
        app.script(`const strip = document.querySelector(".tab-bar").getBoundingClientRect();
          const tab = document.querySelector(".tab-bar .tab.active").getBoundingClientRect();
          return tab.left >= strip.left - 0.5 && tab.right <= strip.right + 0.5;`);
      for (const width of [1100, 700]) {
        if (width !== 1100) await ui.resizeWindow(app, width, 800);
        await app.waitFor(`the active tab in sight at ${width} px`, inSight);
        assert.ok(await ui.exists(app, ".tab-strip.fade-start"), "the strip shows tabs before it");
        assert.ok(await ui.exists(app, '.tab-strip button[aria-label="Earlier tabs"]:not([disabled])'));
        await app.screenshot(`ten-tabs-${width}`);
      }
      // The earlier arrow brings the first tab back; picking it keeps it in sight.
      while (!(await ui.exists(app, ".tab-strip:not(.fade-start)"))) {
        await ui.click(app, '.tab-strip button[aria-label="Earlier tabs"]');
        await sleep(400);
      }
      await ui.click(app, ".tab-bar .tab:first-child .tab-main");
      await app.waitFor("the first tab", async () => (await ui.shownPath(app)) === paper);
      assert.ok(await inSight());
      await ui.click(app, ".tab-bar .tab:last-child .tab-main");
      await app.waitFor("the last tab in sight", inSight);
      await app.screenshot("last-tab-again");
      await ui.resizeWindow(app, 1100, 800);
    }));

  it("keeps every control of the top bar inside a window 420 px wide", () =>
    scenario(app, "narrow", async () => {
      await ui.resizeWindow(app, 420, 800);
      await app.waitFor("the compact top bar", () => ui.exists(app, ".app.compact"));
      await sleep(200);
      const outside = await app.script(`const width = window.innerWidth;
        const bar = document.querySelector(".top-bar").getBoundingClientRect();
        return { rows: bar.height > 60, out: [...document.querySelectorAll(".top-bar button")].map((b) => ({ label: b.getAttribute("aria-label") ?? b.textContent.trim(), r: b.getBoundingClientRect() }))
          .filter(({ r }) => r.width === 0 || r.left < 0 || r.right > width || r.bottom > bar.bottom + 0.5).map(({ label }) => label) };`);
      assert.deepEqual(outside.out, [], "controls outside the window");
      assert.equal(outside.rows, false, "the top bar wrapped at 420 px");
      const labels = await app.script(`return [...document.querySelectorAll(".top-bar button")].map((b) => b.getAttribute("aria-label") ?? b.textContent.trim())`);
      for (const label of ["Home", "Open", "Save", "Undo", "Redo", "More tools", "Language"]) assert.ok(labels.includes(label), `${label} in ${labels}`);
      await app.screenshot("top-bar-420");

      // The mode pill shows each button whole: icon and label inside it, not against its top.
      const pill = await app.script(`const pill = document.querySelector(".top-bar .modes").getBoundingClientRect();
        return [...document.querySelectorAll(".top-bar .modes button")].map((b) => {
          const r = b.getBoundingClientRect();
          const icon = b.querySelector(".icon")?.getBoundingClientRect() ?? r;
          return { label: b.textContent.trim(), inside: r.top >= pill.top && r.bottom <= pill.bottom, iconGap: icon.top - r.top };
        });`);
      for (const b of pill) {
        assert.ok(b.inside, `${b.label} outside the pill`);
        assert.ok(b.iconGap >= 4, `the icon of ${b.label} ${b.iconGap} px below the button's top`);
      }

      // A file opened in the narrow window comes up at the width of the view, its right edge in sight.
      const a4 = copyCorpus(app.files, "plain/samplefiles-libreoffice-writer.pdf", "narrow-a4.pdf");
      await open(app, a4);
      const fit = await app.script(`const view = document.querySelector(".view");
        const page = view.querySelector('[data-page-index="0"]').getBoundingClientRect();
        return { overflow: view.scrollWidth - view.clientWidth, right: page.right, viewRight: view.getBoundingClientRect().left + view.clientWidth };`);
      assert.equal(fit.overflow, 0, "a horizontal scroll bar");
      assert.ok(fit.right <= fit.viewRight, `the page's right edge at ${fit.right} beyond the view's ${fit.viewRight}`);
      await app.screenshot("opened-at-420");

      // Escape, as the X server delivers it, closes the tools sheet, and the next click lands on
      // what it is aimed at; a press beside the open sheet closes it and reaches its control too.
      const refused = (await app.menus()).refused;
      await app.rightClick(200, 300); // the window takes the keyboard, as a click on it gives it
      await app.waitFor("the right click to reach the web view", async () => (await app.menus()).refused > refused);
      const sheet = () => ui.exists(app, ".sheet .tools-bar");
      const zoom = () => ui.text(app, ".zoom");
      await ui.click(app, '.top-bar button[aria-label="More tools"]');
      await app.waitFor("the tools sheet", sheet);
      await app.screenshot("tools-sheet-420");
      await app.pressKey({ key: "Escape" });
      await app.waitFor("Escape to close the tools sheet", async () => !(await sheet()));
      let before = await zoom();
      await ui.click(app, '.zoom button[aria-label="Zoom in"]');
      await app.waitFor("the click after Escape to zoom in", async () => (await zoom()) !== before);
      await ui.click(app, '.top-bar button[aria-label="More tools"]');
      await app.waitFor("the tools sheet", sheet);
      before = await zoom();
      await ui.click(app, '.zoom button[aria-label="Zoom out"]');
      await app.waitFor("the press beside the sheet to close it", async () => !(await sheet()));
      await app.waitFor("the press beside the sheet to zoom out", async () => (await zoom()) !== before);

      await ui.resizeWindow(app, 1100, 800);
      await app.waitFor("the wide layout", async () => !(await ui.exists(app, ".app.compact")));
    }));

  // How fast it paints and rotates goes to reading-timings.txt, not into a verdict: a machine
  // busy with other tests is slow without anything being wrong.
  it("paints a 1,000-page file with the pages panel open, rotates its first page, in under 1 GB", () =>
    scenario(app, "thousand-pages", async () => {
      const long = repeatPages(app.files, "thousand.pdf", 1000);
      await ensurePagesPanel(app);
      await goHome(app);
      await timeReplies(app);
      const mark = (await app.tileLog()).length;
      await app.queueDialogAnswers([{ paths: [long] }]);
      await app.waitFor("the open button", () => app.script(`return !document.querySelector('.top-bar button[aria-label="Open PDF…"]').disabled`));
      const opened = await app.asyncScript(
        `const done = arguments[0];
        const start = performance.now();
        document.querySelector('.top-bar button[aria-label="Open PDF…"]').click();
        const poll = () => {
          const c = document.querySelector('.view [data-page-index="0"] canvas');
          if (c && c.hasAttribute("width")) {
            const now = performance.now();
            const reply = window.__replyAt.open_document;
            return done({ fromClick: now - start, fromReply: reply === undefined ? null : now - reply });
          }
          if (document.querySelector(".banner")) return done({ error: document.querySelector(".banner").textContent });
          if (performance.now() - start > 60000) return done({ error: "no page painted" });
          requestAnimationFrame(poll);
        };
        requestAnimationFrame(poll);`,
      );
      assert.equal(opened.error, undefined, opened.error);
      assert.equal(typeof opened.fromReply, "number", `the open reply was not seen ${JSON.stringify(opened)}`);
      await app.waitFor("the pages panel over the long file", () => ui.exists(app, '.pages-panel [data-page-row="999"]'));
      await app.waitFor("the first thumbnails", async () => (await ui.thumbnailShas(app)).filter((s) => typeof s === "string").length >= 4);
      await app.screenshot("thousand-first-paint");

      // The button is disabled while the window is busy with the document (on a loaded machine,
      // for a while after it opens); it is pressed once it takes a click, as a user would.
      const rotated = await app.asyncScript(
        `const done = arguments[0];
        const asked = performance.now();
        let start = null;
        const poll = () => {
          if (start === null) {
            const button = document.querySelector('.pages-panel [data-page-row="0"] button[aria-label="Rotate right"]');
            if (button && !button.disabled) {
              button.click();
              start = performance.now();
            } else if (performance.now() - asked > 50000) {
              return done({ error: "the rotate button never took a click" });
            }
            return requestAnimationFrame(poll);
          }
          const c = document.querySelector('.view [data-page-index="0"] canvas');
          if (c && c.width > c.height) {
            const now = performance.now();
            const reply = window.__replyAt.rotate_pages_cmd;
            return done({ ms: now - start, fromReply: reply === undefined ? null : now - reply });
          }
          if (performance.now() - start > 60000) return done({ error: "the rotated page was not painted" });
          requestAnimationFrame(poll);
        };
        requestAnimationFrame(poll);`,
      );
      assert.equal(rotated.error, undefined, rotated.error);
      assert.equal(typeof rotated.fromReply, "number", "the rotate reply was not seen");
      await app.waitFor("the rotated thumbnail", async () => (await ui.thumbnailShas(app)).filter((s) => typeof s === "string").length >= 4);
      await app.screenshot("thousand-rotated");

      // The panel holds only the rows near its visible part, and asked only for their thumbnails.
      const dpr = await ui.devicePixelRatio(app);
      const thumbnails = (await ui.tileRequests(app, mark)).filter((r) => r.width === Math.round(64 * dpr));
      const mounted = await app.script(`return document.querySelectorAll(".pages-panel [data-page-row] .thumb-button").length`);
      assert.ok(mounted > 4 && mounted < 40, `${mounted} rows mounted`);
      assert.ok(thumbnails.length < 100, `${thumbnails.length} thumbnails asked for`);
      // Scrolled to the middle, the rows there come in and those at the top go.
      await app.script(`const rows = document.querySelector(".pages-panel .rows");
        rows.scrollTop += rows.querySelector('[data-page-row="500"]').getBoundingClientRect().top - rows.getBoundingClientRect().top;`);
      await app.waitFor("the thumbnails of the middle rows", async () =>
        app.script(`const c = document.querySelector('.pages-panel [data-page-row="501"] canvas'); return c !== null && c.hasAttribute("width");`),
      );
      assert.equal(await ui.exists(app, '.pages-panel [data-page-row="0"] .thumb-button'), false);
      await app.screenshot("thousand-panel-middle");
      const memory = await app.webProcessMemory();

      timings.push(
        `1,000 pages with the pages panel open: first page painted ${opened.fromReply.toFixed(0)} ms after the open reply (${opened.fromClick.toFixed(0)} ms after the click)`,
        `rotating page 1: repainted ${rotated.fromReply.toFixed(0)} ms after the rotate reply (${rotated.ms.toFixed(0)} ms after the click)`,
        `thumbnails asked for while opening and rotating: ${thumbnails.length}; rows mounted: ${mounted}`,
        `web process memory (VmRSS): ${(memory.bytes / 1024 ** 2).toFixed(0)} MB`,
      );
      assert.ok(memory.bytes < GiB, `the web process holds ${memory.bytes} bytes`);
      await ui.click(app, '.pages-panel button[aria-label="Close panel"]');
    }));

  // Last: WebDriver ends its session when the page crashes, so what follows is read from the
  // application's processes and files.
  it("after a crash of the web process, closes the documents and loads its page again once the question allows it", () =>
    scenario(app, "crash", async () => {
      // four.pdf still holds the rotation of the first scenario.
      assert.ok(await ui.exists(app, ".tab-bar .tab .dirty"), "no document is dirty");
      appPid = Number((await app.call("test_hook_process")).ok);
      const runtime = app.home.dirs.XDG_RUNTIME_DIR;
      const workingCopies = () =>
        fs.readdirSync(runtime).filter((d) => d.startsWith(`vellumcraft-${appPid}-`)).flatMap((d) => fs.readdirSync(path.join(runtime, d)));
      assert.ok(workingCopies().length >= 10, `working copies: ${workingCopies()}`);
      await app.screenshot("before-crash");
      const crashed = await app.webProcessMemory();
      await app.queueDialogAnswers(["accept"]);
      process.kill(crashed.pid, "SIGKILL");
      app.running = false;
      await app.waitFor("the documents to be closed", () => workingCopies().length === 0);
      await app.waitFor("a new web process for the page", async () => {
        try {
          return (await webProcessOf(appPid)) !== crashed.pid;
        } catch {
          return false;
        }
      });
    }));
});
