// The document-wide tools through the web UI over the real back end: a protected file opened
// from the password prompt, saved and opened again with its owner password; Bates numbers and
// a watermark with a logo on the page, undone; a compressed and a password-protected copy.
// Screenshots of each state go to the test output.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, scenario } from "../lib/harness.mjs";
import { assertPassesQpdfCheck, copyCorpus } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const PROTECTED = "encrypted/pypdf-r6-both-passwords.pdf"; // user "foo", owner "bar"
const FOUR_PAGES = "plain/samplefiles-pdflatex-4-pages.pdf";
const SCANNED = "scanned/pikepdf-congress.pdf";

async function setMode(app, label) {
  await app.script(
    `const b = [...document.querySelectorAll('.modes button')].find((x) => x.textContent.trim() === arguments[0]);
     if (b && b.getAttribute('aria-checked') !== 'true') b.click();`,
    label,
  );
}

async function pressEntry(app, ariaLabel) {
  await ui.click(app, `.tools-bar button[aria-label="${ariaLabel}"]`);
}

async function typeInto(app, css, text) {
  const field = await app.driver.findElement(ui.By.css(css));
  await field.clear();
  await field.sendKeys(text);
}

async function pressDialogButton(app, label) {
  await ui.answerModal(app, label);
}

// The first page once it is painted and stays the same for a few polls (a page may be painted
// again at another size while the view settles).
async function painted(app) {
  let last = null;
  let quiet = 0;
  await app.waitFor(
    "the first page painted",
    async () => {
      const shown = (await ui.pageBoxes(app))[0]?.drawn ? await ui.shownPageSha(app, 0) : null;
      quiet = shown && !shown.error && shown.sha === last?.sha ? quiet + 1 : 0;
      last = shown;
      return quiet >= 3;
    },
    { intervalMs: 150 },
  );
  return last;
}

// Waits for the first page to show something other than `sha`.
async function paintedOtherThan(app, sha, label) {
  let shown;
  await app.waitFor(label, async () => {
    shown = await ui.shownPageSha(app, 0);
    return shown && !shown.error && shown.sha !== sha;
  });
  return shown.sha;
}

async function toast(app) {
  return app.waitFor("a toast", () => app.script(`return document.querySelector('.toast-host .toast')?.textContent?.trim() || null`));
}

function qpdf(...args) {
  return spawnSync(process.env.VELLUM_QPDF ?? "qpdf", args, { encoding: "utf8" });
}

describe("document tools", () => {
  let app;
  before(async () => {
    app = await App.start("doctools");
    await ui.waitForUi(app);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  it("opens a protected file with its password after a wrong one, and saves it protected", () =>
    scenario(app, "protected", async () => {
      const locked = copyCorpus(app.files, PROTECTED, "locked.pdf");
      await ui.openThroughDialog(app, locked);
      await ui.waitForModal(app, "Password required");
      await typeInto(app, ".dialog input[type=password]", "wrong");
      await pressDialogButton(app, "Open");
      await app.waitFor("the second question", async () => (await ui.modal(app))?.message === "That password didn't open “locked.pdf”. Try again:");
      await typeInto(app, ".dialog input[type=password]", "foo");
      await app.screenshot("protected-second-try");
      await pressDialogButton(app, "Open");
      await ui.waitForNoModal(app);
      const first = await painted(app);
      assert.ok(first && !first.error, "the page is painted");
      assert.deepEqual(await ui.tabNames(app), ["locked.pdf"]);
      assert.equal(await ui.bannerText(app), null);
      await app.screenshot("protected-open");

      await setMode(app, "Read");
      await pressEntry(app, "Document properties");
      await ui.waitForModal(app, "Document properties");
      await app.waitFor("the properties", () => ui.exists(app, '[data-testid="properties-encrypted"]'));
      assert.equal(await ui.text(app, '[data-testid="properties-encrypted"]'), "Yes");
      await app.screenshot("protected-properties");
      await pressDialogButton(app, "Close");
      await ui.waitForNoModal(app);

      // An edit, then save: the file stays protected, and its owner password opens it.
      await setMode(app, "Edit");
      await pressEntry(app, "Number pages");
      await ui.waitForModal(app, "Number pages");
      await pressDialogButton(app, "Number all 1 pages");
      await ui.waitForNoModal(app);
      await app.waitFor("the unsaved mark", () => ui.exists(app, ".tab-bar .tab.active .dirty, .path-bar .unsaved"));
      await ui.click(app, '.top-bar button[aria-label="Save"]');
      await app.waitFor("the save", async () => !(await ui.exists(app, ".path-bar .unsaved")));
      assert.equal(qpdf("--requires-password", locked).status, 0, "saved protected");
      assert.equal(qpdf("--password=bar", "--check", locked).status, 0);

      // A new start, and the owner password opens the saved file.
      await app.restart();
      await ui.waitForUi(app);
      await ui.openThroughDialog(app, locked);
      await ui.waitForModal(app, "Password required");
      await typeInto(app, ".dialog input[type=password]", "bar");
      await pressDialogButton(app, "Open");
      await ui.waitForNoModal(app);
      await painted(app);
      await app.screenshot("protected-reopened-as-owner");
      await app.restart();
      await ui.waitForUi(app);
    }));

  it("stamps Bates numbers and a watermark with a logo; undo takes them away", () =>
    scenario(app, "stamps", async () => {
      const file = copyCorpus(app.files, FOUR_PAGES, "four.pdf");
      await ui.openThroughDialog(app, file);
      const original = (await painted(app)).sha;
      await setMode(app, "Edit");

      await pressEntry(app, "Number pages");
      await ui.waitForModal(app, "Number pages");
      await app.script(`[...document.querySelectorAll('.dialog [role=tab]')].find((b) => b.textContent.trim() === 'Bates').click()`);
      await typeInto(app, ".dialog input[type=text]", "B-");
      await app.waitFor("the preview", async () => (await ui.text(app, ".dialog .preview")) === "First page will read B-000001");
      await app.screenshot("bates-dialog");
      await pressDialogButton(app, "Number all 4 pages");
      await ui.waitForNoModal(app);
      const numbered = await paintedOtherThan(app, original, "the numbered page");
      assert.match(await toast(app), /Pages numbered/);
      await app.screenshot("bates-numbered");

      await pressEntry(app, "Watermark document");
      await ui.waitForModal(app, "Watermark");
      // A logo made in the page: a red square with a transparent hole, as a PNG file.
      await app.asyncScript(`const done = arguments[0];
        const c = document.createElement('canvas');
        c.width = 64; c.height = 64;
        const g = c.getContext('2d');
        g.fillStyle = '#c00'; g.fillRect(0, 0, 64, 64); g.clearRect(16, 16, 32, 32);
        c.toBlob((blob) => {
          const input = document.querySelector('[data-testid="watermark-logo-input"]');
          const files = new DataTransfer();
          files.items.add(new File([blob], 'logo.png', { type: 'image/png' }));
          input.files = files.files;
          input.dispatchEvent(new Event('change', { bubbles: true }));
          done(true);
        }, 'image/png');`);
      await app.waitFor("the logo", async () => (await ui.text(app, ".dialog .logo .name")) === "logo.png");
      await app.screenshot("watermark-dialog");
      await pressDialogButton(app, "Apply to all pages");
      await ui.waitForNoModal(app);
      await paintedOtherThan(app, numbered, "the watermarked page");
      await app.screenshot("watermarked");

      const undo = () => ui.click(app, '.top-bar button[aria-label="Undo"]');
      await undo();
      await app.waitFor("the numbered page again", async () => (await ui.shownPageSha(app, 0))?.sha === numbered);
      await undo();
      await app.waitFor("the original page again", async () => (await ui.shownPageSha(app, 0))?.sha === original);
      await app.screenshot("stamps-undone");
    }));

  it("saves a compressed copy and a password-protected copy", () =>
    scenario(app, "copies", async () => {
      const scanned = copyCorpus(app.files, SCANNED, "scan.pdf");
      await ui.openThroughDialog(app, scanned);
      await painted(app);
      await setMode(app, "Edit");

      await pressEntry(app, "Save a compressed copy");
      await ui.waitForModal(app, "Save a compressed copy");
      await app.waitFor("the survey", () => ui.exists(app, '[data-testid="compress-survey"]'));
      await app.script(`document.querySelector('.dialog input[value="balanced"]').click()`);
      await app.screenshot("compress-dialog");
      const small = path.join(app.files, "scan-small.pdf");
      await app.queueDialogAnswers([{ paths: [small] }]);
      await pressDialogButton(app, "Choose where to save…");
      await ui.waitForNoModal(app);
      assert.match(await toast(app), /Compressed copy saved: .* → .*smaller/);
      await app.screenshot("compress-toast");
      assertPassesQpdfCheck(assert, scanned, small);

      await pressEntry(app, "Protect with a password");
      await ui.waitForModal(app, "Protect with a password");
      const fields = await app.driver.findElements(ui.By.css(".dialog input[type=password]"));
      await fields[0].sendKeys("s3cret-Pass");
      await fields[1].sendKeys("s3cret-Pass");
      await app.screenshot("password-dialog");
      const locked = path.join(app.files, "scan-locked.pdf");
      await app.queueDialogAnswers([{ paths: [locked] }]);
      await pressDialogButton(app, "Save protected copy…");
      await ui.waitForNoModal(app);
      assert.match(await toast(app), /Saved a password-protected copy/);
      assert.equal(qpdf("--requires-password", locked).status, 0, "the copy needs its password");
      assert.equal(qpdf("--password=s3cret-Pass", "--check", locked).status, 0);
      assert.equal(await ui.bannerText(app), null);
      await app.screenshot("password-copy-saved");
    }));
});
