// OCR in the web view, timed the way a user meets it: the real application under Xvfb (driven by
// WebKitGTK's WebDriver through the end-to-end harness), the document opened, the OCR entry
// pressed, English chosen, and the clock stopped when the recognised layer has been written (Undo
// comes on). Run twice on the same document, undone in between: the first run includes making the
// workers and loading the engine and its model, the second reuses them.
//
//   node bench/ocr/webview_ocr.mjs <application> <file.pdf> <pages>
//
// Prints one line of JSON: {"pages", "cold", "warm", "coldCpu", "warmCpu"}: seconds for the whole
// document, on the clock and of the web process's processor time (all its threads, the OCR
// workers among them), which a machine busy with other work changes less.

import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const [appPath, file, pagesText] = process.argv.slice(2);
if (!appPath || !file || !pagesText) {
  console.error("usage: webview_ocr.mjs <application> <file.pdf> <pages>");
  process.exit(2);
}
process.env.VELLUMCRAFT_APP = appPath;
process.env.VELLUM_TEST_OUTPUT ??= fs.mkdtempSync(path.join(os.tmpdir(), "vellum-webview-ocr-"));
const { App } = await import("../../tests/e2e/lib/harness.mjs");
const ui = await import("../../tests/e2e/lib/ui.mjs");

const app = await App.start("webview-ocr");
try {
  await ui.waitForUi(app);
  await ui.resizeWindow(app, 1100, 800);
  const copy = path.join(app.files, path.basename(file));
  fs.copyFileSync(file, copy);
  await ui.openShown(app, copy);
  await app.script(`[...document.querySelectorAll('.modes button')].find((b) => b.textContent.trim() === 'Edit').click()`);
  const undo = `document.querySelector('.top-bar button[aria-label="Undo"]')`;
  // The web process's processor seconds so far (user and system, every thread), from /proc.
  const { pid } = await app.webProcessMemory();
  const cpu = () => {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
    return (Number(fields[11]) + Number(fields[12])) / 100;
  };
  const run = async () => {
    const cpuBefore = cpu();
    await app.waitFor("the OCR entry", () =>
      app.script(`const b = document.querySelector('.tools-bar button[aria-label="OCR document"]'); if (!b || b.disabled) return false; b.click(); return true;`),
    );
    await ui.waitForModal(app, "Recognise text");
    await app.script(
      `window.__ocrStart = performance.now();
       [...document.querySelectorAll(".dialog[role=dialog] footer button")].find((b) => b.textContent.trim() === "Run OCR").click();`,
    );
    // Polled from here, not waited for inside the page: a long document takes longer than a
    // script may run.
    const seconds = await app.waitFor(
      "the recognised layer",
      () =>
        app.script(`const u = ${undo};
          if (document.querySelector(".banner")) return -1;
          return u && !u.disabled ? (performance.now() - window.__ocrStart) / 1000 : null;`),
      { timeoutMs: 30 * 60_000, intervalMs: 100 },
    );
    if (seconds < 0) throw new Error(`the web view's OCR failed: ${await ui.bannerText(app)}`);
    return { seconds, cpu: cpu() - cpuBefore };
  };
  const cold = await run();
  await app.script(`${undo}.click()`);
  await app.waitFor("the layer undone", () => app.script(`return ${undo}.disabled`));
  const warm = await run();
  console.log(JSON.stringify({ pages: Number(pagesText), cold: cold.seconds, warm: warm.seconds, coldCpu: cold.cpu, warmCpu: warm.cpu }));
} finally {
  await app.stop();
}
