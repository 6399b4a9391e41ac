// OCR in the web view, timed the way a user meets it: the real application under Xvfb (driven by
// WebKitGTK's WebDriver through the end-to-end harness; the application needs the test hooks),
// the document opened, the OCR entry pressed, English chosen, and the clock stopped when the
// recognised layer has been written (Undo comes on). Run twice on the same document, undone in
// between: the first run includes making the workers and loading the engine and its model, the
// second reuses them.
//
//   node bench/ocr/webview_ocr.mjs <application> <file.pdf> <pages>
//
// Prints one line of JSON with seconds for the whole document, for the first run and the second:
// "cold", "warm" on the clock, and processor seconds (user and system), which a machine busy with
// other work changes less:
//   "coldCpu", "warmCpu"              the web process, every thread: the OCR workers, the
//                                     compiler threads, and the page's own drawing;
//   "coldAppCpu", "warmAppCpu"        the application's process: the page renders for the
//                                     workers, the layer written, the window;
//   "coldEngineCpu", "warmEngineCpu"  the web process's worker threads and its compiler threads
//                                     alone: the recognition itself, what the back end's
//                                     Tesseract processes spend (the page view's one tile worker
//                                     is among the workers).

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

// Processor seconds of a /proc stat line.
const secondsOf = (stat) => {
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
};
const processSeconds = (pid) => secondsOf(fs.readFileSync(`/proc/${pid}/stat`, "utf8"));

// Web workers' threads, and JavaScriptCore's compiler threads ("Wasm Worklist Helper Thread",
// "JIT Worklist Helper Thread": the kernel keeps the last 15 characters of a name).
const ENGINE_THREAD = /^(WebCore: Worker|.* Helper Thread|JITWorker)$/;

// The processor seconds of each engine thread of the process, by thread id.
function engineThreads(pid) {
  const seconds = new Map();
  for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
      if (ENGINE_THREAD.test(stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")))) seconds.set(tid, secondsOf(stat));
    } catch {
      // a thread that ended meanwhile
    }
  }
  return seconds;
}

// What the engine threads spent since `before` (a thread that ended in between is not counted:
// the OCR workers live as long as the application).
function engineSince(pid, before) {
  let total = 0;
  for (const [tid, seconds] of engineThreads(pid)) total += seconds - (before.get(tid) ?? 0);
  return total;
}

const app = await App.start("webview-ocr");
try {
  await ui.waitForUi(app);
  await ui.resizeWindow(app, 1100, 800);
  const copy = path.join(app.files, path.basename(file));
  fs.copyFileSync(file, copy);
  await ui.openShown(app, copy);
  await ui.setMode(app, "Edit");
  const undo = `document.querySelector('.top-bar button[aria-label="Undo"]')`;
  const { pid } = await app.webProcessMemory();
  const appPid = Number((await app.call("test_hook_process")).ok);
  const run = async () => {
    await ui.pressEntry(app, "OCR document");
    await ui.waitForModal(app, "Recognise text");
    const web = processSeconds(pid);
    const own = processSeconds(appPid);
    const engine = engineThreads(pid);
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
    return { seconds, cpu: processSeconds(pid) - web, appCpu: processSeconds(appPid) - own, engineCpu: engineSince(pid, engine) };
  };
  const cold = await run();
  await app.script(`${undo}.click()`);
  await app.waitFor("the layer undone", () => app.script(`return ${undo}.disabled`));
  // The undone document settled before the second run: an OCR entry pressed the moment Undo
  // goes off can still meet the document's handle from before the undo ("unknown document
  // handle", seen on the six-page file).
  await app.waitFor("the pages drawn again", async () => (await app.tilesRendering()) === 0);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const warm = await run();
  console.log(
    JSON.stringify({
      pages: Number(pagesText),
      cold: cold.seconds,
      warm: warm.seconds,
      coldCpu: cold.cpu,
      warmCpu: warm.cpu,
      coldAppCpu: cold.appCpu,
      warmAppCpu: warm.appCpu,
      coldEngineCpu: cold.engineCpu,
      warmEngineCpu: warm.engineCpu,
    }),
  );
} finally {
  await app.stop();
}
