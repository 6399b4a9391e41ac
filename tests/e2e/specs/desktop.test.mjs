// The window as a desktop user meets it, in one application start at the default 1100 by 800:
// a click on a note in Read mode shows its text and deletes nothing; the note tool's prompt takes
// the keys typed right after the click; every mode's tools bar is one row (its height written to
// the test output); the merge question's second answer says what it does and Escape stops the
// merge before any chooser; the error banner closes by its button and by Escape; the page-images
// export counts its pages while it runs; keys typed as the X server delivers them land in the
// first field of the properties and of the Bates tab, Enter on the question before a tab with
// edits is discarded keeps the tab, and an edit right after Ctrl+Z goes to the document the undo
// left; scrolling a 1,000-page file through pages not drawn yet is timed frame by frame (the
// median and percentiles go to frame-timings.txt; only that frames were measured is checked);
// Escape and Enter stop the image export of that file, keeping the images written. Screenshots
// of each state go to the test output.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Key, Origin } from "selenium-webdriver";
import { App, OUTPUT, scenario } from "../lib/harness.mjs";
import { copyCorpus, repeatPages } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const NOTE = "annotated/qpdf-comment-annotation.pdf";
const FOUR_PAGES = "plain/samplefiles-pdflatex-4-pages.pdf";

async function handle(app) {
  return (await ui.tileRequests(app)).at(-1).handle;
}

async function annotations(app, pageIndex = 0) {
  const answer = await app.call("list_page_annotations", { handle: await handle(app), pageIndex });
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.ok;
}

// A real pointer press and release at a point of an upright page, given in user-space points
// (the page's box is its size in points at the view's 96/72 CSS pixels a point).
async function clickPagePoint(app, pageIndex, x, y) {
  const box = await app.script(
    `const r = document.querySelector('.view [data-page-index="' + arguments[0] + '"]').getBoundingClientRect();
     return { left: r.left, bottom: r.bottom };`,
    pageIndex,
  );
  const scale = (96 / 72) * (await zoom(app));
  const at = { x: Math.round(box.left + x * scale), y: Math.round(box.bottom - y * scale), origin: Origin.VIEWPORT };
  await app.driver.actions({ async: true }).move(at).press().release().perform();
}

async function zoom(app) {
  const shown = await app.script(`return document.querySelector('.top-bar .zoom button.caption')?.textContent ?? '100%'`);
  return Number(/(\d+)%/.exec(shown)?.[1] ?? 100) / 100;
}

async function pressRail(app, label) {
  await app.waitFor(`the rail's ${label}`, () =>
    app.script(
      `const b = [...document.querySelectorAll('.rail button.tool')].find((x) => x.textContent.trim() === arguments[0]);
       if (!b) return false;
       b.click();
       return true;`,
      label,
    ),
  );
}

// Every text an element showed while something ran, in order, kept by the page itself.
async function watchTexts(app, css) {
  await app.script(
    `window.__seen = [];
     const look = () => {
       for (const el of document.querySelectorAll(arguments[0])) {
         const t = el.textContent.trim();
         if (t && window.__seen.at(-1) !== t) window.__seen.push(t);
       }
     };
     window.__seenObserver?.disconnect();
     window.__seenObserver = new MutationObserver(look);
     window.__seenObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
     look();`,
    css,
  );
}

// Scrolls the view (or the element `within`) one step a frame from the top of page `from` (back
// and forth over the same step when `back`) and answers the time between frames, the place it
// reached and the pages drawn.
async function scrollFrames(app, { from = 0, frames, step, back = false, within = ".view" }) {
  if (within === ".view") await ui.scrollToPage(app, from);
  return app.asyncScript(
    `const [from, frames, step, back, within, done] = arguments;
     const view = document.querySelector(within);
     const start = view.querySelector('[data-page-index="' + from + '"]')?.offsetTop ?? 0;
     view.scrollTop = start;
     const times = [];
     let last = null;
     let n = 0;
     const tick = (now) => {
       if (last !== null) times.push(now - last);
       last = now;
       if (n++ >= frames) return done({ times, top: view.scrollTop, drawn: view.querySelectorAll('[data-page-index] canvas[width]').length });
       view.scrollTop = back ? start + (n % 2) * step : view.scrollTop + step;
       requestAnimationFrame(tick);
     };
     requestAnimationFrame(tick);`,
    from,
    frames,
    step,
    back,
    within,
  );
}

// The same steady scroll over a plain box of text laid over the window: what scrolling costs
// this web view on this machine with no page in it at all.
async function plainScrollFrames(app) {
  await app.script(`const box = document.createElement('div');
    box.id = 'plain-scroll';
    box.style.cssText = 'position: fixed; inset: 0; overflow: auto; background: #fff; z-index: 10000';
    box.innerHTML = '<div style="height: 6000px; font: 14px sans-serif">' + 'A line of plain text.<br>'.repeat(400) + '</div>';
    document.body.append(box);`);
  try {
    return await scrollFrames(app, { frames: 60, step: 60, back: true, within: "#plain-scroll" });
  } finally {
    await app.script(`document.getElementById('plain-scroll')?.remove()`);
  }
}

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

// A right click on the path bar as GTK gets it: the web view takes the keyboard, as a user's
// click into the window gives it (without a window manager nothing else does), so that the keys
// pressed next reach the page through GTK as typed keys do.
async function takeKeyboard(app) {
  const at = await app.script(`const r = document.querySelector('.path-bar').getBoundingClientRect();
    return { x: Math.round(r.right - 60), y: Math.round(r.top + r.height / 2) };`);
  const refused = (await app.menus()).refused;
  await app.rightClick(at.x, at.y);
  await app.waitFor("the right click to reach the web view", async () => (await app.menus()).refused > refused);
}

// Types text key by key as the X server delivers it (GDK key names: letters, digits, "space").
async function typeKeys(app, text) {
  for (const c of text) await app.pressKey({ key: c === " " ? "space" : c });
}

const focusedField = (app) =>
  app.script(`const el = document.activeElement;
    return el && el.closest('.dialog[role=dialog]') && el.matches('input, textarea') ? { value: el.value, label: el.closest('label')?.textContent.trim() ?? null } : null;`);

describe("the window at its default size", () => {
  let app;
  before(async () => {
    app = await App.start("desktop");
    await ui.waitForUi(app);
    await ui.resizeWindow(app, 1100, 800);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  it("shows a note's text when it is clicked in Read mode, and the note stays", () =>
    scenario(app, "read-note", async () => {
      const file = copyCorpus(app.files, NOTE, "note.pdf");
      const before = fs.readFileSync(file);
      await ui.openShown(app, file);
      await ui.setMode(app, "Read");
      const marks = await annotations(app);
      const note = marks.find((a) => a.subtype === "Text");
      assert.ok(note, JSON.stringify(marks));
      const [x0, y0, x1, y1] = note.rect;
      await clickPagePoint(app, 0, (x0 + x1) / 2, (y0 + y1) / 2);
      await app.waitFor("the comments panel at the note", () => ui.exists(app, ".comments-panel .row[aria-current=true]"));
      assert.equal(await ui.modal(app), null, "no question, no deletion");
      const shown = await ui.text(app, ".comments-panel .row[aria-current=true]");
      assert.match(shown, /Text/);
      if (note.contents) assert.ok(shown.includes(note.contents.trim()), `${shown} shows ${note.contents}`);
      await app.screenshot("read-note-text");
      // The document still has it, unchanged and not dirty.
      const after = await annotations(app);
      assert.ok(after.some((a) => a.subtype === "Text" && JSON.stringify(a.id) === JSON.stringify(note.id)), JSON.stringify(after));
      assert.equal(await app.script(`return document.querySelector('.path-bar .unsaved') === null`), true);
      assert.deepEqual(fs.readFileSync(file), before);
      await app.script(`document.querySelector('.comments-panel button[aria-label="Close panel"]').click()`);
    }));

  it("takes the keys typed right after the note tool's click in its prompt", () =>
    scenario(app, "note-prompt", async () => {
      await ui.setMode(app, "Annotate");
      await pressRail(app, "Note");
      const before = (await annotations(app)).length;
      await clickPagePoint(app, 0, 300, 400);
      await ui.waitForModal(app, "Add note");
      // Typed at once, with no click into the field first.
      await app.driver.actions({ async: true }).sendKeys("Typed at once").perform();
      assert.equal(await app.script(`return document.querySelector('.dialog[role=dialog] input').value`), "Typed at once");
      assert.equal(await app.script(`return document.activeElement === document.querySelector('.dialog[role=dialog] input')`), true);
      await app.screenshot("note-prompt-typed");
      await app.driver.actions({ async: true }).sendKeys(Key.ENTER).perform();
      await ui.waitForNoModal(app);
      await app.waitFor("the new note", async () => (await annotations(app)).length === before + 1);
      assert.ok((await annotations(app)).some((a) => (a.contents ?? "").includes("Typed at once")));
      await pressRail(app, "Select");
    }));

  it("lays every mode's tools bar out on one row at 1100 by 800", () =>
    scenario(app, "one-row", async () => {
      const rows = [];
      for (const mode of ["Read", "Annotate", "Edit"]) {
        await ui.setMode(app, mode);
        await app.script("return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
        const bar = await app.script(`const bar = document.querySelector('.tools-bar');
          const sections = [...bar.children].filter((c) => c.offsetWidth > 0);
          const body = document.querySelector('.view').getBoundingClientRect();
          return { height: bar.getBoundingClientRect().height, tops: sections.map((s) => s.offsetTop), fit: Number(bar.dataset.fit),
                   labels: [...bar.querySelectorAll('.entry .label')].filter((l) => l.offsetWidth > 0).length,
                   chrome: Math.round(body.top) };`);
        rows.push(`${mode}: tools bar ${bar.height.toFixed(1)} px high, ${bar.labels} labels shown (fit level ${bar.fit}), page area from ${bar.chrome} px`);
        assert.equal(new Set(bar.tops).size, 1, `${mode}: the bands sit on ${new Set(bar.tops).size} rows`);
        assert.ok(bar.height < 70, `${mode}: ${bar.height} px`);
        await app.screenshot(`one-row-${mode.toLowerCase()}`);
      }
      fs.writeFileSync(path.join(OUTPUT, "toolsbar-rows.txt"), rows.join("\n") + "\n");
      await ui.setMode(app, "Read");
    }));

  it("asks about the open document with a second answer that says what it does; Escape stops the merge", () =>
    scenario(app, "merge-question", async () => {
      const waiting = await app.queueDialogAnswers([{ paths: [] }]);
      const files = fs.readdirSync(app.files).length;
      await app.script(`document.querySelector('.tools-bar button[aria-label="Toggle pages panel"]').click()`);
      await app.waitFor("the pages panel", () => ui.exists(app, ".pages-panel"));
      await app.script(`[...document.querySelectorAll('.pages-panel button')].find((b) => b.textContent.trim() === 'Merge PDFs…').click()`);
      const question = await ui.waitForModal(app, "Merge PDFs");
      // The open document has the note added above: the question says it has unsaved changes.
      assert.ok(
        ["Include the document you currently have open in this merge?", "This document has unsaved changes. Include its current content in the merge?"].includes(question.message),
        question.message,
      );
      assert.deepEqual(question.buttons, ["Leave it out", "Include it"]);
      await app.screenshot("merge-question");
      await app.driver.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
      await ui.waitForNoModal(app);
      // No chooser opened (its queued answer is still waiting), nothing written.
      assert.equal(await app.queuedDialogAnswers(), waiting);
      assert.equal(fs.readdirSync(app.files).length, files);
      assert.equal(await ui.bannerText(app), null);
      // "Leave it out" goes on to the chooser, which takes the queued answer: no files, no merge.
      await app.script(`[...document.querySelectorAll('.pages-panel button')].find((b) => b.textContent.trim() === 'Merge PDFs…').click()`);
      await ui.waitForModal(app, "Merge PDFs");
      await ui.answerModal(app, "Leave it out");
      await ui.waitForNoModal(app);
      await app.waitFor("the chooser to take its answer", async () => (await app.queuedDialogAnswers()) === waiting - 1);
      assert.equal(fs.readdirSync(app.files).length, files);
      await app.script(`document.querySelector('.pages-panel button[aria-label="Close panel"]').click()`);
    }));

  it("closes the open-error banner by its button and by Escape", () =>
    scenario(app, "banner", async () => {
      for (const how of ["button", "Escape"]) {
        await ui.openThroughDialog(app, path.join(app.files, `missing-${how}.pdf`));
        await app.waitFor("the error banner", () => ui.exists(app, ".banner"));
        await app.screenshot(`banner-${how}`);
        if (how === "button") await ui.click(app, '.banner button[aria-label="Dismiss"]');
        else {
          await app.script(`document.querySelector('.view')?.focus()`);
          await app.driver.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
        }
        await app.waitFor(`the banner closed by ${how}`, async () => !(await ui.exists(app, ".banner")));
      }
    }));

  it("counts the pages while it exports them as images", () =>
    scenario(app, "page-images", async () => {
      const file = copyCorpus(app.files, FOUR_PAGES, "four.pdf");
      await ui.openShown(app, file);
      await ui.setMode(app, "Read");
      const out = path.join(app.files, "images");
      fs.mkdirSync(out);
      await ui.pressEntry(app, "Export pages as images");
      await app.waitFor("the export dialog", () => ui.exists(app, ".dialog[role=dialog]"));
      await app.script(`document.querySelector('.dialog input[name=image-dpi][value="300"]').click()`);
      await app.queueDialogAnswers([{ folder: out }]);
      await watchTexts(app, ".dialog[role=dialog] footer .btn.primary");
      await app.script(`document.querySelector('.dialog[role=dialog] footer .btn.primary').click()`);
      // A picture of the count while it shows (the export may be done before one is taken).
      const counting = await app
        .waitFor("the page count on the button", () => app.script(`return /^Exporting [1-4] of 4…$/.test(document.querySelector('.dialog[role=dialog] footer .btn.primary')?.textContent.trim() ?? '')`), {
          timeoutMs: 30000,
          intervalMs: 20,
        })
        .catch(() => false);
      if (counting) await app.screenshot("page-images-counting");
      await app.waitFor("the export to end", async () => !(await ui.exists(app, ".dialog[role=dialog]")), { timeoutMs: 120000 });
      const seen = await app.script(`return window.__seen`);
      assert.ok(seen.some((t) => /^Exporting [1-4] of 4…$/.test(t)), JSON.stringify(seen));
      assert.equal(fs.readdirSync(out).length, 4);
    }));

  it("puts the keys typed into the properties and the Bates tab in their first field", () =>
    scenario(app, "typed-fields", async () => {
      await takeKeyboard(app);
      await ui.setMode(app, "Read");
      await ui.pressEntry(app, "Document properties");
      await ui.waitForModal(app, "Document properties");
      await app.waitFor("the title field", () => ui.exists(app, ".dialog[role=dialog] .fields input"));
      // Typed at once, with no click into a field, and saved with Enter.
      await typeKeys(app, "Ada Lovelace");
      await app.waitFor("the typed title", async () => (await focusedField(app))?.value === "Ada Lovelace");
      assert.equal((await focusedField(app)).label, "Title");
      await app.screenshot("properties-typed");
      await app.pressKey({ key: "Return" });
      await ui.waitForNoModal(app);
      const properties = await app.call("document_properties_cmd", { handle: await handle(app) });
      assert.equal(properties.ok?.title, "Ada Lovelace", JSON.stringify(properties));

      await ui.setMode(app, "Edit");
      await ui.pressEntry(app, "Number pages");
      await ui.waitForModal(app, "Number pages");
      await ui.click(app, '.dialog[role=dialog] [role=tab]:nth-child(2)');
      await typeKeys(app, "ACME");
      await app.waitFor("the typed prefix", async () => (await focusedField(app))?.value === "ACME");
      assert.equal((await focusedField(app)).label, "Prefix");
      await app.pressKey({ key: "Escape" });
      await ui.waitForNoModal(app);
    }));

  it("keeps the tab when Enter answers the question before discarding it", () =>
    scenario(app, "enter-keeps-tab", async () => {
      // The title saved above left the document with unsaved changes.
      await app.waitFor("the unsaved mark", () => ui.exists(app, ".tab-bar .tab.active .dirty"));
      const tabs = await ui.tabNames(app);
      await takeKeyboard(app);
      await ui.click(app, ".tab-bar .tab.active button[aria-label='Close tab']");
      const asked = await ui.waitForModal(app, "Unsaved changes");
      assert.deepEqual(asked.buttons, ["Cancel", "Discard and close"]);
      assert.equal(await app.script(`return document.activeElement?.textContent.trim()`), "Cancel");
      await app.pressKey({ key: "Return" });
      await ui.waitForNoModal(app);
      assert.deepEqual(await ui.tabNames(app), tabs);
      assert.ok(await ui.exists(app, ".tab-bar .tab.active .dirty"), "the edits are still there");
    }));

  it("takes an edit pressed right after Ctrl+Z, with no stale handle", () =>
    scenario(app, "edit-after-undo", async () => {
      await app.script(`document.querySelector('.tools-bar button[aria-label="Toggle pages panel"]').click()`);
      await app.waitFor("the pages panel", () => ui.exists(app, ".pages-panel"));
      const row = (i, label) => `.pages-panel [data-page-row="${i}"] button[aria-label="${label}"]`;
      const turned = async (i) => {
        const box = (await ui.pageBoxes(app))[i];
        return box.boxWidth > box.boxHeight;
      };
      await ui.click(app, row(0, "Rotate right"));
      await app.waitFor("the first page turned", () => turned(0));
      // While the undo runs, the window is busy: the edits wait, their buttons disabled (a
      // press on one then does nothing), and the next edit goes to the document the undo left.
      await app.script(`window.__busySeen = false;
        window.__busyWatch?.disconnect();
        window.__busyWatch = new MutationObserver(() => {
          const b = document.querySelector(arguments[0]);
          if (b?.disabled) {
            window.__busySeen = true;
            b.click();
          }
        });
        window.__busyWatch.observe(document.querySelector('.pages-panel'), { subtree: true, attributes: true, attributeFilter: ['disabled'] });`, row(1, "Rotate left"));
      await takeKeyboard(app);
      await app.pressKey({ key: "z", ctrl: true });
      await app.waitFor("the undo of the first turn", async () => !(await turned(0)));
      assert.equal(await app.script(`window.__busyWatch.disconnect(); return window.__busySeen`), true, "the edits stayed enabled while the undo ran");
      await ui.click(app, row(1, "Rotate left"));
      await app.waitFor("the edit right after the undo", () => turned(1));
      assert.equal(await ui.bannerText(app), null);
      assert.equal((await ui.pageBoxes(app)).filter((b) => b.boxWidth > b.boxHeight).length, 1);
      // And the new edit is undone in its turn, on the handle it left.
      await app.pressKey({ key: "z", ctrl: true });
      await app.waitFor("the second turn undone", async () => !(await turned(1)));
      assert.equal(await ui.bannerText(app), null);
      await app.script(`document.querySelector('.pages-panel button[aria-label="Close panel"]').click()`);
    }));

  it("times the frames while scrolling through a thousand pages not drawn yet", () =>
    scenario(app, "frames", async () => {
      const file = repeatPages(app.files, "long.pdf", 1000);
      await ui.openShown(app, file);
      await app.waitFor("the first page painted", async () => (await ui.pageBoxes(app)).some((b) => b.drawn));
      // The same steady scroll over a plain box of text and over the first page, drawn already:
      // what a frame costs here with nothing new to draw (the machine's own floor, for reading
      // the figure below). Then from page 3 on, one step a frame: every page it reaches is new.
      const plain = await plainScrollFrames(app);
      const floor = await scrollFrames(app, { from: 0, frames: 60, step: 60, back: true });
      const result = await scrollFrames(app, { from: 3, frames: 240, step: 60 });
      const sorted = [...result.times].sort((a, b) => a - b);
      const p90 = sorted[Math.floor(sorted.length * 0.9)];
      const p95 = sorted[Math.floor(sorted.length * 0.95)];
      const line = `scrolling a 1,000-page file through pages not drawn yet, 60 px a frame for ${result.times.length} frames: median ${median(result.times).toFixed(1)} ms, 90th percentile ${p90.toFixed(1)} ms, 95th percentile ${p95.toFixed(1)} ms, longest ${sorted.at(-1).toFixed(1)} ms (${result.drawn} pages drawn where it stopped); the same scroll over a page drawn already: median ${median(floor.times).toFixed(1)} ms; over a plain box of text: median ${median(plain.times).toFixed(1)} ms`;
      fs.writeFileSync(path.join(OUTPUT, "frame-timings.txt"), line + "\n");
      console.log(line);
      assert.ok(result.times.length >= 200, `${result.times.length} frames measured`);
      await app.waitFor("the pages where the scroll stopped", async () => (await ui.pageBoxes(app)).some((b) => b.drawn && b.index > 10));
      await app.screenshot("frames-scrolled");
    }));

  it("stops an image export of a thousand pages after the page in hand, keeping the images written", () =>
    scenario(app, "stop-images", async () => {
      // The 1,000-page file of the scroll above is shown.
      await ui.setMode(app, "Read");
      const out = path.join(app.files, "thousand-images");
      fs.mkdirSync(out);
      await takeKeyboard(app);
      await ui.pressEntry(app, "Export pages as images");
      await app.waitFor("the export dialog", () => ui.exists(app, ".dialog[role=dialog]"));
      await app.queueDialogAnswers([{ folder: out }]);
      await app.script(`document.querySelector('.dialog[role=dialog] footer .btn.primary').click()`);
      await app.waitFor("the first images", () => fs.readdirSync(out).length >= 2, { timeoutMs: 60000, intervalMs: 20 });
      // Escape asks what becomes of the images; Enter takes the answer in focus, which keeps them.
      await app.pressKey({ key: "Escape" });
      // The question over the export's own dialog, the last one on the page.
      const asked = await app.waitFor("the stop question", () =>
        app.script(`const d = [...document.querySelectorAll(".dialog[role=dialog]")].at(-1);
          return d?.querySelector("h2")?.textContent === "Stop the export?"
            ? { buttons: [...d.querySelectorAll("footer button")].map((b) => b.textContent.trim()), focused: document.activeElement?.textContent.trim() }
            : null;`),
      );
      assert.deepEqual(asked, { buttons: ["Stop and remove them", "Stop and keep them"], focused: "Stop and keep them" });
      await app.screenshot("stop-images-question");
      await app.pressKey({ key: "Return" });
      await app.waitFor("the export to stop", async () => !(await ui.exists(app, ".dialog[role=dialog]")), { timeoutMs: 60000 });
      const toast = await app.waitFor("the stop toast", async () => {
        const text = await ui.text(app, ".toast .text span:last-child");
        return text?.startsWith("Stopped:") ? text : null;
      });
      const kept = fs.readdirSync(out).length;
      assert.ok(kept > 0 && kept < 1000, `${kept} images kept`);
      assert.equal(toast, `Stopped: ${kept} images kept in ${out}.`);
      assert.equal(await ui.bannerText(app), null);
    }));
});
