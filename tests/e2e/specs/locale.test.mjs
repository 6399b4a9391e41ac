// The interface in each of its seven translated languages, in one app start: each language is
// chosen through the top bar's menu, then home, the three modes with their tools bar and rail, the
// catalogue, the pages panel with the split dialog, a document-wide dialog, the flows panel (when
// the catalogue has it) and the update panel are shown at 1100 by 800 and in the compact layout.
// Every text the page asked the tables for without finding an entry must be one the interface
// shows in English on purpose, and no text may be wider than its control except the file names
// and tab titles that are cut on purpose. Screenshots of every screen go to the test output.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { App, scenario } from "../lib/harness.mjs";
import { copyCorpus } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const TABLES = path.join(ROOT, "web/src/lib/i18n/tables");
const FOUR_PAGES = "plain/samplefiles-pdflatex-4-pages.pdf";
// VELLUM_LOCALES (codes joined by commas) runs some of them only, when looking into one.
const CODES = ["zh-Hans", "zh-Hant", "ja", "ko", "de", "es", "pt"].filter((c) => !process.env.VELLUM_LOCALES || process.env.VELLUM_LOCALES.split(",").includes(c));
// The frame's questions and the feature dialogs behind the pages panel's rows and the entries
// are opened in these two (one table of each script; every table holds the same keys, which
// scripts/test checks): each costs the run seconds in every language it is opened in.
const SWEPT = new Set(["ja", "de"]);
const SIZES = [
  { name: "wide", width: 1100, height: 800 },
  { name: "compact", width: 700, height: 800 },
];

// The texts shown in English on purpose, as the key script leaves them out of the list.
const ENGLISH_ONLY = new Set(JSON.parse(execFileSync(path.join(ROOT, "scripts/i18n-keys"), ["--english-only"], { encoding: "utf8" })));

// Every English text the sources can show, each as a pattern of the whole text ("{…}" and the
// "{name}" placeholders stand for what is put in): a dialog showing one of them, in a language
// whose table has no such text, shows it without the lookup.
const escape = (t) => t.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const patternOf = (t) => new RegExp(`^${escape(t).replace(/\\\{(…|\w+)\\\}/g, ".+?")}$`, "s");
const SOURCE_TEXTS = JSON.parse(execFileSync(path.join(ROOT, "scripts/i18n-keys"), ["--english-texts"], { encoding: "utf8" })).map((text) => ({
  text,
  re: patternOf(text),
}));
const ALLOWED = [...ENGLISH_ONLY].map(patternOf);

// The texts of what is open over the page (dialogs, side panels, menus and the toast): each text
// node as shown, and the names and tooltips of the controls.
const SHOWN_TEXTS = `
  const out = new Set();
  for (const root of document.querySelectorAll("[role=dialog], aside, .toast, .language .menu, .update .panel")) {
    if (root.getBoundingClientRect().width === 0) continue;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || el.closest("[hidden], .hidden") || el.getClientRects().length === 0) continue;
      const t = n.data.replace(/\\s+/g, " ").trim();
      if (t) out.add(t);
    }
    for (const el of root.querySelectorAll("[aria-label], [title], [placeholder]"))
      for (const a of ["aria-label", "title", "placeholder"]) {
        const t = el.getAttribute(a)?.replace(/\\s+/g, " ").trim();
        if (t) out.add(t);
      }
  }
  return [...out];`;

// Shown texts that are English texts of the sources, not a translation of the table (filled in
// or not: "{n} DPI" reads the same in every language) and not English on purpose.
function untranslatedShown(texts, translations) {
  return texts.filter((t) => {
    if (translations.some((re) => re.test(t)) || ALLOWED.some((re) => re.test(t))) return false;
    return SOURCE_TEXTS.some(({ re }) => re.test(t));
  });
}

// A table as the page has it: one `"key": "text",` line per entry.
function table(code) {
  const entries = new Map();
  for (const line of fs.readFileSync(path.join(TABLES, `${code}.ts`), "utf8").split("\n")) {
    const m = /^\t("(?:[^"\\]|\\.)*"): ("(?:[^"\\]|\\.)*"),?$/.exec(line);
    if (m) entries.set(JSON.parse(m[1]), JSON.parse(m[2]));
  }
  return entries;
}

const cssString = (s) => JSON.stringify(s);

// Texts wider than their box: every visible block-level label, heading, button and cell whose
// content overflows it, apart from scrolling areas and the names the layout cuts on purpose.
const OVERFLOW = `
  const purposeful = ".tab-name, .path-bar, .doc-chip, .recent-list, .recent-menu, .view, .file-name, .name, .rows .label";
  const out = [];
  for (const el of document.querySelectorAll("button, label, legend, h1, h2, h3, h4, p, li, th, td, option, summary, [role=tab], [role=menuitem], [role=menuitemradio], .label, .detail, .caption, .group-label, .qlabel, .qdetail, .hint, .tag, .note")) {
    if (el.closest(purposeful)) continue;
    const box = el.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    const cs = getComputedStyle(el);
    if (cs.display === "inline" || cs.visibility === "hidden") continue;
    if (cs.overflowX === "auto" || cs.overflowX === "scroll") continue;
    if (el.textContent.trim() === "") continue;
    const row = { tag: el.tagName.toLowerCase(), cls: el.className?.baseVal ?? el.className, text: el.textContent.trim().slice(0, 80) };
    // Pushed past the edge of its panel or dialog, or of the window.
    const frame = el.parentElement?.closest("aside, [role=dialog], .sheet");
    const edge = Math.min(window.innerWidth, frame ? frame.getBoundingClientRect().right : Infinity);
    if (box.right > edge + 1 && !el.closest(".tools-bar, .rail")) {
      out.push({ ...row, scroll: Math.round(box.right), client: Math.round(edge) });
      continue;
    }
    if (el.scrollWidth > el.clientWidth + 1) out.push({ ...row, scroll: el.scrollWidth, client: el.clientWidth });
    // A button's lines running out of its height (onto the next one) are clipped as well.
    else if (el.tagName === "BUTTON" && cs.overflowY !== "auto" && cs.overflowY !== "scroll" && el.scrollHeight > el.clientHeight + 2) out.push({ ...row, scroll: el.scrollHeight, client: el.clientHeight });
  }
  // A box that clips what overflows it (a panel, a row of buttons) hides the part past its edge.
  for (const el of document.querySelectorAll("aside, section, header, footer, div")) {
    if (el.closest(purposeful)) continue;
    const cs = getComputedStyle(el);
    if ((cs.overflowX !== "hidden" && cs.overflowX !== "clip") || cs.textOverflow === "ellipsis" || el.clientWidth === 0) continue;
    if (el.scrollWidth > el.clientWidth + 1) out.push({ tag: el.tagName.toLowerCase(), cls: el.className?.baseVal ?? el.className, text: el.textContent.trim().slice(0, 80), scroll: el.scrollWidth, client: el.clientWidth });
  }
  // The top bar is one row: a control pushed onto a second one is a text too wide as well.
  const bar = [...(document.querySelector(".top-bar")?.children ?? [])].map((c) => c.getBoundingClientRect()).filter((r) => r.width > 0 && r.height > 0);
  const firstRow = Math.min(...bar.map((r) => r.bottom));
  if (bar.some((r) => r.top >= firstRow - 1)) out.push({ tag: "header", cls: "top-bar", text: "the top bar wraps onto a second row", scroll: document.querySelector(".top-bar").scrollHeight, client: Math.round(firstRow) });
  return out;`;

describe("interface languages", () => {
  let app;
  let file;
  before(async () => {
    app = await App.start("locale");
    await ui.waitForUi(app);
    file = copyCorpus(app.files, FOUR_PAGES, "four.pdf");
    await ui.openAndTimeFirstPaint(app, file);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  for (const code of CODES) {
    it(`shows every screen in ${code} without untranslated or clipped texts`, () =>
      scenario(app, code, async () => {
        const entries = table(code);
        const translations = [...new Set(entries.values())].map(patternOf);
        const L = (english) => entries.get(english) || english;
        const problems = [];
        const english = [];
        const shot = async (label) => {
          await app.script("return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
          await app.screenshot(`${code}-${label}`);
          for (const o of await app.script(OVERFLOW)) problems.push(`${label}: "${o.text}" (${o.tag}.${o.cls}) needs ${o.scroll} px of ${o.client} px`);
          for (const t of untranslatedShown(await app.script(SHOWN_TEXTS), translations)) english.push(`${label}: "${t}"`);
        };
        const pressByText = (css, text) =>
          app.script(
            `const b = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.trim().includes(arguments[1]) || x.getAttribute("aria-label") === arguments[1]);
             if (!b) return false;
             b.click();
             return true;`,
            css,
            text,
          );
        // Pressed by the page's own click: the texts are under test here, not the pointer (a
        // tooltip left by the last press may lie over the next button).
        const press = async (css) => {
          await app.waitFor(`${css} to be enabled`, () => app.script(`const b = document.querySelector(arguments[0]); return b !== null && !b.disabled`, css));
          await app.script(`document.querySelector(arguments[0]).click()`, css);
        };
        const closeDialog = async () => {
          await press(`.dialog[role=dialog] header button[aria-label=${cssString(L("Close"))}]`);
          await ui.waitForNoModal(app);
        };

        // The language menu: its button, then the item carrying the code as its language.
        await ui.resizeWindow(app, 1100, 800);
        await press(".top-bar .language button.trigger");
        await app.waitFor("the language menu", () => ui.exists(app, ".language .menu"));
        await app.screenshot(`${code}-language-menu`);
        await press(`.language .menu button[lang=${cssString(code)}]`);
        await app.waitFor(`the page in ${code}`, async () => (await app.script("return document.documentElement.lang")) === code);
        assert.equal(await app.script("return localStorage.getItem('vellumcraft.locale')"), code);
        assert.equal(await ui.exists(app, ".language .menu"), false, "choosing closes the menu");
        // Geist has no CJK glyphs: the regional Noto Sans CJK face follows the language.
        const face = { ja: "Noto Sans CJK JP", ko: "Noto Sans CJK KR", "zh-Hans": "Noto Sans CJK SC", "zh-Hant": "Noto Sans CJK TC" }[code];
        if (face) assert.match(await app.script("return getComputedStyle(document.querySelector('.top-bar button')).fontFamily"), new RegExp(`^"?Geist"?, "?${face}"?,`));

        for (const size of SIZES) {
          await ui.resizeWindow(app, size.width, size.height);
          const compact = size.name === "compact";
          await app.waitFor(`the ${size.name} layout`, async () => (await ui.exists(app, ".app.compact")) === compact);
          const s = (label) => `${size.name}-${label}`;

          // Home, entered and left by its button.
          const home = `.top-bar button[aria-label=${cssString(L("Home"))}]`;
          await press(home);
          await app.waitFor("the home screen", () => ui.exists(app, ".home"));
          await shot(s("home"));
          await press(home);
          await app.waitFor("the document", async () => !(await ui.exists(app, ".home")));

          // The three modes, each with its tools bar (a sheet in the compact layout) and rail.
          const modes = await app.script("return document.querySelectorAll('.modes button').length");
          assert.equal(modes, 3);
          for (let i = 0; i < modes; i++) {
            await app.script(`document.querySelectorAll('.modes button')[${i}].click()`);
            await app.waitFor("the mode", async () => (await app.script(`return document.querySelectorAll('.modes button')[${i}].getAttribute('aria-checked')`)) === "true");
            if (compact) {
              await press(`.top-bar button[aria-label=${cssString(L("More tools"))}]`);
              await app.waitFor("the tools sheet", () => ui.exists(app, ".sheet .tools-bar"));
            }
            await shot(s(`mode-${i + 1}`));
            // The document-wide actions keep their labels in the wide window: their icons alone say little.
            if (!compact) assert.equal(await ui.exists(app, ".tools-bar section[data-band=document].icons"), false, `${code} mode ${i + 1}: the Document band as icons`);
            if (compact) {
              await press(`.top-bar button[aria-label=${cssString(L("More tools"))}]`);
              await app.waitFor("the sheet to close", async () => !(await ui.exists(app, ".sheet .tools-bar")));
            }
          }

          // Read mode from here: its tools bar has the catalogue, the properties and the flows.
          await app.script(`document.querySelectorAll('.modes button')[0].click()`);
          const openTools = async () => {
            if (!compact) return;
            await press(`.top-bar button[aria-label=${cssString(L("More tools"))}]`);
            await app.waitFor("the tools sheet", () => ui.exists(app, ".sheet .tools-bar"));
          };

          await openTools();
          assert.ok(await pressByText(".tools-bar button.entry", L("All tools")), "the tools bar has the catalogue");
          await app.waitFor("the catalogue", () => ui.exists(app, ".dialog .catalogue"));
          await shot(s("catalogue"));
          await closeDialog();

          await openTools();
          await press(`.tools-bar button[aria-label=${cssString(L("Toggle pages panel"))}]`);
          await app.waitFor("the pages panel", () => ui.exists(app, ".pages-panel"));
          await shot(s("pages-panel"));
          assert.ok(await pressByText(".pages-panel .tools button", L("Split into files…")));
          await app.waitFor("the split dialog", () => ui.exists(app, ".dialog[role=dialog]"));
          await shot(s("split"));
          await closeDialog();
          await press(`.pages-panel button[aria-label=${cssString(L("Close panel"))}]`);

          // At the default size, the frame's questions and the feature dialogs behind the rows
          // and entries: each one's texts must be looked up (or be English on purpose).
          if (!compact && SWEPT.has(code)) {
            const aria = (label) => `button[aria-label=${cssString(L(label))}]`;
            const cancelModal = async () => {
              await app.script(`document.querySelector(".dialog[role=dialog] header button").click()`);
              await ui.waitForNoModal(app);
            };
            await press(`.tools-bar ${aria("Toggle pages panel")}`);
            await app.waitFor("the pages panel", () => ui.exists(app, ".pages-panel"));
            for (const [row, label] of [["Delete page", "delete-page"], ["Insert blank page", "insert-blank"], ["Crop by numbers", "crop-numbers"]]) {
              await press(`.pages-panel [data-page-row="1"] ${aria(row)}`);
              await app.waitFor(`the question of ${row}`, () => ui.exists(app, ".dialog[role=dialog]"));
              await shot(s(label));
              await cancelModal();
            }
            assert.ok(await pressByText(".pages-panel .tools button", L("Merge PDFs…")));
            await app.waitFor("the merge question", () => ui.exists(app, ".dialog[role=dialog]"));
            await shot(s("merge-question"));
            await cancelModal();
            await press(`.pages-panel ${aria("Close panel")}`);

            await press(`.tools-bar ${aria("Export pages as images")}`);
            await app.waitFor("the page-images dialog", () => ui.exists(app, ".dialog[role=dialog]"));
            await shot(s("page-images"));
            await closeDialog();

            await app.script(`document.querySelectorAll('.modes button')[1].click()`);
            await press(`.tools-bar ${aria("Toggle comments panel")}`);
            await app.waitFor("the comments panel", () => ui.exists(app, ".comments-panel"));
            await shot(s("comments"));
            await press(`.comments-panel ${aria("Close panel")}`);

            await app.script(`document.querySelectorAll('.modes button')[2].click()`);
            for (const [entry, label] of [["Watermark document", "watermark"], ["Number pages", "page-numbers"], ["Protect with a password", "password"]]) {
              await press(`.tools-bar ${aria(entry)}`);
              await app.waitFor(`the ${label} dialog`, () => ui.exists(app, ".dialog[role=dialog]"));
              await shot(s(label));
              await closeDialog();
            }
            await press(`.tools-bar ${aria("Find & redact")}`);
            await app.waitFor("the find-and-redact panel", () => ui.exists(app, ".redact-panel"));
            await shot(s("find-redact"));
            await press(`.redact-panel ${aria("Close panel")}`);
            await app.script(`document.querySelectorAll('.modes button')[0].click()`);
          }

          await openTools();
          await press(`.tools-bar button[aria-label=${cssString(L("Document properties"))}]`);
          await app.waitFor("the properties", () => ui.exists(app, ".dialog[role=dialog]"));
          await app.waitFor("the properties read", async () => !(await app.script(`return document.querySelector(".dialog[role=dialog]").textContent.includes(arguments[0])`, L("Reading the document…"))));
          await shot(s("properties"));
          await closeDialog();

          await openTools();
          if (await pressByText(".tools-bar button.entry", L("Flows"))) {
            await app.waitFor("the flows panel", () => ui.exists(app, ".flows-panel"));
            await shot(s("flows"));
            await press(`.flows-panel header button[aria-label=${cssString(L("Close"))}]`);
            await app.waitFor("the flows panel to close", async () => !(await ui.exists(app, ".flows-panel")));
          } else if (compact) {
            await press(`.top-bar button[aria-label=${cssString(L("More tools"))}]`);
          }

          // The update panel, opened from its button after the language menu.
          await press(".top-bar .update button.trigger");
          await app.waitFor("the update panel", () => ui.exists(app, ".top-bar .update .panel"));
          await shot(s("update"));
          await press(".top-bar .update button.trigger");
          await app.waitFor("the update panel to close", async () => !(await ui.exists(app, ".top-bar .update .panel")));
        }

        const missed = await app.script(`return [...(window.__vellumI18nMisses?.get(arguments[0]) ?? [])]`, code);
        const untranslated = missed.filter((text) => !ENGLISH_ONLY.has(text));
        // All three at once: what the tables lack, what skips them, and what does not fit.
        assert.deepEqual(
          { untranslated, english: [...new Set(english)], tooWide: problems },
          { untranslated: [], english: [], tooWide: [] },
          `${code}: texts shown without an entry, English texts shown without the lookup, texts wider than their control`,
        );
      }));
  }

  it("records what it was asked for only under automation, and English needs no table", () =>
    scenario(app, "english", async () => {
      assert.equal(await app.script("return navigator.webdriver === true && window.__vellumI18nMisses instanceof Map"), true);
      await ui.click(app, ".top-bar .language button.trigger");
      await ui.click(app, `.language .menu button[lang="en"]`);
      await app.waitFor("the page in English", async () => (await app.script("return document.documentElement.lang")) === "en");
      assert.equal(await app.script("return window.__vellumI18nMisses.has('en')"), false);
      assert.ok(await ui.exists(app, '.top-bar button[aria-label="Home"]'));
    }));
});
