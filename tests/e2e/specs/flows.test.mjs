// Batch flows through the web UI over the real back end: a flow made from a template, a step
// edited, the steps reordered by dragging, saved and listed after a restart; a flow the back end
// refuses shows its messages; a six-file run stopped during its second file; a redacting flow's summary; a merge
// over three corpus copies with live rows, its finished file opened in a new tab. Screenshots of each state go to the
// test output.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, scenario } from "../lib/harness.mjs";
import { assertPassesQpdfCheck, copyCorpus, pageCount } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

const FOUR_PAGES = "plain/samplefiles-pdflatex-4-pages.pdf";
const MULTIPAGE = "scanned/ocrmypdf-multipage.pdf";

async function pressText(app, text, within = ".flows-panel") {
  const pressed = await app.script(
    `const b = [...document.querySelectorAll(arguments[1] + " button")].find((x) => x.textContent.trim() === arguments[0] || x.getAttribute("aria-label") === arguments[0]);
     if (!b || b.disabled) return false;
     b.click();
     return true;`,
    text,
    within,
  );
  if (!pressed) throw new Error(`no enabled button "${text}"`);
}

async function openFlows(app) {
  await app.waitFor("the home screen's Flows", () =>
    app.script(`const b = [...document.querySelectorAll("button.quick-tool")].find((x) => x.textContent.trim().startsWith("Flows"));
      if (!b) return false;
      b.click();
      return true;`),
  );
  await app.waitFor("the flows panel", () => ui.exists(app, ".flows-panel"));
}

async function flowNames(app) {
  return app.script(`return [...document.querySelectorAll(".flows-panel .flow-card .flow-name")].map((x) => x.textContent.trim())`);
}

async function setField(app, css, value) {
  await app.script(
    `const f = document.querySelector(arguments[0]);
     f.value = arguments[1];
     f.dispatchEvent(new Event("input", { bubbles: true }));
     f.dispatchEvent(new Event("change", { bubbles: true }));`,
    css,
    value,
  );
}

async function stepLabels(app) {
  return app.script(`return [...document.querySelectorAll(".flows-panel .steps .step .step-title .label")].map((x) => x.textContent.trim())`);
}

// A new flow with the catalogue's steps of these labels, saved under name.
async function makeFlow(app, name, labels) {
  await pressText(app, "New flow");
  await setField(app, ".flows-panel .flow input[type=text]", name);
  for (const label of labels) {
    await app.script(
      `[...document.querySelectorAll(".flows-panel .catalogue-step")].find((b) => b.querySelector(".label").textContent.trim() === arguments[0]).click()`,
      label,
    );
  }
  await app.waitFor("the steps", async () => (await stepLabels(app)).length === labels.length);
}

async function outcome(app) {
  return app.waitFor("the run's outcome", () => app.script(`return document.querySelector(".flows-panel .outcome")?.textContent.trim() || null`), {
    timeoutMs: 180000,
  });
}

describe("batch flows", () => {
  let app;
  before(async () => {
    app = await App.start("flows");
    await ui.waitForUi(app);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  it("makes a flow from a template, edits and reorders it, and keeps it across a restart", () =>
    scenario(app, "template", async () => {
      await openFlows(app);
      await app.screenshot("list-empty");
      assert.match(await ui.text(app, ".flows-panel .body"), /No flows yet/);
      await app.script(
        `[...document.querySelectorAll(".flows-panel .template-card")].find((c) => c.textContent.includes("Archive scans")).querySelector("button").click()`,
      );
      await app.waitFor("the editor", async () => (await stepLabels(app)).length === 2);
      assert.deepEqual(await stepLabels(app), ["Compress", "Page numbers"]);

      // Edit the page numbers: the Bates preset.
      await app.script(`document.querySelectorAll(".flows-panel .steps .step .step-title")[1].click()`);
      await app.waitFor("the step's settings", () => ui.exists(app, ".flows-panel .step-editor"));
      await pressText(app, "Bates", ".flows-panel .step-editor");
      await app.waitFor("the Bates summary", async () =>
        (await ui.text(app, ".flows-panel .steps .step:nth-child(2) .summary")) === "From ABC-000001, continuing across files",
      );
      await app.screenshot("bates-step");

      // Drag the page numbers above the compression.
      await app.script(`const rows = document.querySelectorAll(".flows-panel .steps .step");
        const data = new DataTransfer();
        rows[1].querySelector(".grip").dispatchEvent(new DragEvent("dragstart", { bubbles: true, dataTransfer: data }));
        rows[0].dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: data }));
        rows[0].dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: data }));`);
      await app.waitFor("the new order", async () => (await stepLabels(app))[0] === "Page numbers");
      await setField(app, ".flows-panel .flow input[type=text]", "Numbered archive");
      await app.screenshot("edited");
      await pressText(app, "Save flow");
      await app.waitFor("the list", async () => (await flowNames(app)).includes("Numbered archive"));
      assert.match(await ui.text(app, ".flows-panel .flow-card .detail"), /2 steps · Page numbers → Compress/);
      await app.screenshot("saved");

      await app.restart();
      await ui.waitForUi(app);
      await openFlows(app);
      await app.waitFor("the saved flow after a restart", async () => (await flowNames(app)).includes("Numbered archive"));
      await app.screenshot("listed-after-restart");
    }));

  it("shows the back end's messages for a flow it refuses", () =>
    scenario(app, "invalid", async () => {
      await makeFlow(app, "Bad stamp", ["Watermark"]);
      // A text that draws nothing visible: the check the page asks is the run's own, and both refuse it.
      await setField(app, ".flows-panel .step-editor input[type=text]", " \uFEFF ");
      await app.waitFor("the check's warning", async () => (await ui.text(app, ".flows-panel .issue"))?.includes("The watermark needs some text."));
      await pressText(app, "Save flow");
      await app.waitFor("the list", async () => (await flowNames(app)).includes("Bad stamp"));
      await app.script(
        `[...document.querySelectorAll(".flows-panel .flow-card")].find((c) => c.textContent.includes("Bad stamp")).querySelector("button").click()`,
      );
      const file = copyCorpus(app.files, FOUR_PAGES, "plain.pdf");
      const out = path.join(app.files, "out-invalid");
      fs.mkdirSync(out);
      await app.queueDialogAnswers([{ paths: [file] }, { folder: out }]);
      await pressText(app, "Choose PDFs…");
      await app.waitFor("the picked file", async () => (await ui.text(app, ".flows-panel .files"))?.includes("plain.pdf"));
      await pressText(app, "Choose folder…");
      await app.waitFor("the folder", async () => (await ui.text(app, ".flows-panel .folder")) === "out-invalid");
      await pressText(app, "Run flow");
      await app.waitFor("the refusal", async () => (await ui.text(app, ".flows-panel .error"))?.includes("The watermark has no text."));
      assert.deepEqual(fs.readdirSync(out), []);
      await app.screenshot("refused");
      await pressText(app, "Back to flows");
    }));

  it("stops a six-file run after the file in progress, and shows the press at once", () =>
    scenario(app, "stop", async () => {
      await makeFlow(app, "Shrink scans", ["Compress", "Rotate pages"]);
      await pressText(app, "Save flow");
      await app.waitFor("the list", async () => (await flowNames(app)).includes("Shrink scans"));
      await app.script(
        `[...document.querySelectorAll(".flows-panel .flow-card")].find((c) => c.textContent.includes("Shrink scans")).querySelector("button").click()`,
      );
      const files = [];
      for (let i = 0; i < 6; i++) files.push(copyCorpus(app.files, MULTIPAGE, `scan-${i}.pdf`));
      const out = path.join(app.files, "out-stop");
      fs.mkdirSync(out);
      await app.queueDialogAnswers([{ paths: files }, { folder: out }]);
      await pressText(app, "Choose PDFs…");
      await pressText(app, "Choose folder…");
      await app.waitFor("the folder", async () => (await ui.text(app, ".flows-panel .folder")) === "out-stop");
      await pressText(app, "Run flow");
      // During the second file: Stop, and what was done and in progress at that moment.
      const pressed = await app.waitFor(
        "the second file in progress",
        () =>
          app.script(`const rows = [...document.querySelectorAll(".flows-panel .result")];
            if (rows[1]?.dataset.state !== "running") return null;
            const stop = [...document.querySelectorAll(".flows-panel button")].find((b) => b.textContent.trim() === "Stop after this file");
            if (!stop) return null;
            const states = rows.map((r) => r.dataset.state);
            const heading = document.querySelector(".flows-panel .progress")?.textContent.trim();
            stop.click();
            return { states, heading };`),
        { intervalMs: 20, timeoutMs: 120000 },
      );
      assert.equal(pressed.heading, "Processing 2 of 6…");
      // Taken at once: the button says so and is disabled within the next frames.
      await app.waitFor(
        "the press shown on the button",
        () => app.script(`return [...document.querySelectorAll(".flows-panel button")].some((b) => b.textContent.trim() === "Stopping after this file…" && b.disabled)`),
        { timeoutMs: 1000, intervalMs: 20 },
      );
      await app.screenshot("stopping");
      const heading = await outcome(app);
      const m = /^Stopped — (\d+) of (\d+) written$/.exec(heading);
      assert.ok(m, heading);
      // Written after the press: at most the file that was in progress.
      const allowed = new Set(pressed.states.flatMap((state, i) => (state === "ok" || state === "running" ? [`scan-${i}-processed.pdf`] : [])));
      const written = fs.readdirSync(out).sort();
      assert.ok(written.length < files.length, written.join(", "));
      for (const name of written) assert.ok(allowed.has(name), `${name} written after Stop during file 2 (rows then: ${pressed.states.join(", ")})`);
      assert.equal(written.length, Number(m[1]));
      for (const name of written) assertPassesQpdfCheck(assert, files[0], path.join(out, name));
      await app.screenshot("stopped");
      await pressText(app, "Back to flows");
    }));

  it("shows the summary of a redacting flow", () =>
    scenario(app, "redact", async () => {
      await makeFlow(app, "Scrub", ["Find & redact"]);
      await app.script(`const t = document.querySelector(".flows-panel .step-editor textarea");
        t.value = "meaning";
        t.dispatchEvent(new Event("input", { bubbles: true }));`);
      await pressText(app, "Save flow");
      await app.waitFor("the list", async () => (await flowNames(app)).includes("Scrub"));
      await app.script(
        `[...document.querySelectorAll(".flows-panel .flow-card")].find((c) => c.querySelector(".flow-name").textContent.trim() === "Scrub").querySelector("button").click()`,
      );
      const file = copyCorpus(app.files, FOUR_PAGES, "letter.pdf");
      const out = path.join(app.files, "out-redact");
      fs.mkdirSync(out);
      await app.queueDialogAnswers([{ paths: [file] }, { folder: out }]);
      await pressText(app, "Choose PDFs…");
      await pressText(app, "Choose folder…");
      await app.waitFor("the folder", async () => (await ui.text(app, ".flows-panel .folder")) === "out-redact");
      await pressText(app, "Run flow");
      assert.equal(await outcome(app), "Done — 1 of 1 written");
      const summary = path.join(out, "redaction-summary.txt");
      assert.equal(await ui.text(app, ".flows-panel .summary-location"), `Summary of what was redacted: ${summary}`);
      assert.match(fs.readFileSync(summary, "utf8"), /^Flow: Scrub\nSteps: Find & redact\nOutputs: 1 written, 0 failed\n/);
      await app.screenshot("redacted");
      await pressText(app, "Back to flows");
    }));

  it("merges three files with live rows and opens the result in a new tab", () =>
    scenario(app, "merge", async () => {
      await makeFlow(app, "Join", ["Merge into one"]);
      await pressText(app, "Save flow");
      await app.waitFor("the list", async () => (await flowNames(app)).includes("Join"));
      await app.script(
        `[...document.querySelectorAll(".flows-panel .flow-card")].find((c) => c.querySelector(".flow-name").textContent.trim() === "Join").querySelector("button").click()`,
      );
      const files = ["a.pdf", "b.pdf", "c.pdf"].map((name) => copyCorpus(app.files, FOUR_PAGES, name));
      const out = path.join(app.files, "out-merge");
      fs.mkdirSync(out);
      await app.queueDialogAnswers([{ paths: files }, { folder: out }]);
      await pressText(app, "Choose PDFs…");
      await pressText(app, "Choose folder…");
      await app.waitFor("the folder", async () => (await ui.text(app, ".flows-panel .folder")) === "out-merge");
      // Every state each row shows, in order, as the page draws it.
      await app.script(`window.__flowRowStates = [];
        new MutationObserver(() => {
          document.querySelectorAll(".flows-panel .result").forEach((row, i) => {
            const states = (window.__flowRowStates[i] ??= []);
            const state = row.dataset.state;
            if (states.at(-1) !== state) states.push(state);
          });
        }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-state"] });`);
      await pressText(app, "Run flow");
      assert.equal(await outcome(app), "Done — 1 of 1 written");
      const states = await app.script(`return window.__flowRowStates`);
      for (const row of states.slice(0, 3)) assert.equal(row.at(-1), "ok", JSON.stringify(states));
      assert.ok(states.slice(0, 3).some((row) => row.includes("waiting") || row.includes("running")), JSON.stringify(states));
      const rows = await app.script(`return [...document.querySelectorAll(".flows-panel .result .detail")].map((x) => x.textContent.trim())`);
      assert.deepEqual(rows.slice(0, 3), ["into the merge", "into the merge", "into the merge"]);
      const merged = path.join(out, "a-processed.pdf");
      assert.equal(pageCount(merged), 12);
      assertPassesQpdfCheck(assert, files[0], merged);
      await app.screenshot("merged");

      await pressText(app, "Open");
      await app.waitFor("the merged file in a tab", async () => (await ui.tabNames(app)).includes("a-processed.pdf"));
      assert.equal(await ui.exists(app, ".flows-panel"), false);
      await app.screenshot("merged-open");
    }));
});
