// Starts the real application under WebKitGTK's WebDriver and drives it.
//
// Each test file gets a fresh HOME and XDG folders (kept across a restart within the file), its
// own WebKitWebDriver on a free local port, and screenshots in the test output folder.

import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

export const APP = process.env.VELLUMCRAFT_APP;
export const OUTPUT = process.env.VELLUM_TEST_OUTPUT ?? path.resolve("test-output");
export const APP_ORIGIN = "vellumcraft://localhost";
const DRIVER = process.env.WEBKIT_WEBDRIVER ?? "/usr/bin/WebKitWebDriver";

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The deadline is generous: it only matters when the condition never holds, and a machine busy
// with other tests can be slow to get there.
async function waitFor(what, check, { timeoutMs = 60000, intervalMs = 100 } = {}) {
  const until = Date.now() + timeoutMs;
  let last;
  while (Date.now() < until) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
}

function freshHome(name) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `vellum-e2e-${name}-`));
  const dirs = {
    HOME: path.join(root, "home"),
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    XDG_RUNTIME_DIR: path.join(root, "runtime"),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return { root, dirs };
}

export class App {
  constructor(name, args, binary) {
    this.name = name.replace(/[^A-Za-z0-9_-]/g, "_");
    this.shots = 0;
    this.args = args;
    this.binary = binary;
  }

  // Starts the driver with a fresh home, then the application. `args` go on the application's
  // command line after the automation switch (file paths, for instance); a function gets the
  // app with its folders made and answers them. `binary` runs another copy of the
  // application (a copy of its folder, say) instead of VELLUMCRAFT_APP.
  static async start(name, { args = [], binary = APP } = {}) {
    if (!binary || !fs.existsSync(binary)) throw new Error(`VELLUMCRAFT_APP does not name the application (${binary})`);
    const app = new App(name, args, binary);
    app.home = freshHome(app.name);
    fs.mkdirSync(OUTPUT, { recursive: true });
    // This file's screenshots of an earlier run would mix with the new ones.
    for (const old of fs.readdirSync(OUTPUT)) if (old.startsWith(`${app.name}-`) && old.endsWith(".png")) fs.rmSync(path.join(OUTPUT, old));
    // Documents the test works on: copies, never the corpus itself.
    app.files = path.join(app.home.root, "files");
    fs.mkdirSync(app.files, { recursive: true });
    if (typeof args === "function") app.args = args(app);
    app.port = await freePort();
    const env = {
      ...process.env,
      ...app.home.dirs,
      // Screenshots render fine under Xvfb as it is; WEBKIT_DISABLE_DMABUF_RENDERER=1 even makes
      // them hang (as WEBKIT_DISABLE_COMPOSITING_MODE=1 does), so the renderer stays the machine's.
      // Xvfb has no GPU, though: WebKit's GPU painting would run on Mesa's software rasterizer,
      // which costs the run about half again the processor time of Skia's own CPU painting.
      WEBKIT_SKIA_ENABLE_CPU_RENDERING: process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ?? "1",
      GTK_A11Y: "none",
      NO_AT_BRIDGE: "1",
    };
    app.driverLog = fs.createWriteStream(path.join(OUTPUT, `${app.name}-driver.log`));
    app.driverProcess = spawn(DRIVER, [`--port=${app.port}`, "--host=127.0.0.1"], { env, stdio: ["ignore", "pipe", "pipe"] });
    app.driverProcess.stdout.pipe(app.driverLog);
    app.driverProcess.stderr.pipe(app.driverLog);
    await waitFor("WebKitWebDriver", () => fetch(`http://127.0.0.1:${app.port}/status`).then((r) => r.ok));
    await app.launch();
    return app;
  }

  // A WebDriver session starts the application; the page is the embedded one.
  async launch() {
    const capabilities = new Capabilities({
      "webkitgtk:browserOptions": { binary: this.binary, args: ["--automation", ...this.args] },
    });
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${this.port}`));
    this.driver = await WebDriver.createSession(executor, capabilities);
    // WebDriver's own 30 s would cut short the page-side waits (up to a minute) on a loaded machine.
    await this.driver.manage().setTimeouts({ script: 120000 });
    // Loaded, and its scripts have run far enough to take the shell's calls.
    await waitFor("the page", async () => {
      const url = await this.driver.getCurrentUrl();
      const ready = await this.driver.executeScript("return document.readyState === 'complete' && typeof window.__vellumShell === 'object'");
      return url.startsWith(APP_ORIGIN) && ready;
    });
    this.running = true;
  }

  // Ends this process and starts it again with the same home.
  async restart() {
    await this.quitSession();
    await this.launch();
  }

  async quitSession() {
    if (!this.driver) return;
    try {
      await this.driver.quit();
    } catch {
      // the application may have gone already
    }
    this.driver = undefined;
    this.running = false;
  }

  async stop() {
    await this.quitSession();
    if (this.driverProcess && this.driverProcess.exitCode === null) {
      this.driverProcess.kill("SIGTERM");
      await Promise.race([new Promise((r) => this.driverProcess.once("exit", r)), sleep(3000)]);
    }
    try {
      fs.rmSync(this.home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch {
      // a web process still writing its caches: the folder is temporary anyway
    }
  }

  // Posts one IPC call the way the page does and answers the envelope: {ok} or {err}.
  async call(cmd, args = {}) {
    const text = await this.driver.executeAsyncScript(
      `const [cmd, args, done] = arguments;
       window.webkit.messageHandlers.vellum.postMessage(JSON.stringify({ cmd, args }))
         .then((reply) => done(reply), (error) => done("__rejected__:" + String(error)));`,
      cmd,
      args,
    );
    if (typeof text !== "string" || text.startsWith("__rejected__:")) {
      throw new Error(`the shell answered ${cmd} without an envelope: ${text}`);
    }
    return JSON.parse(text);
  }

  async script(body, ...args) {
    return this.driver.executeScript(body, ...args);
  }

  async asyncScript(body, ...args) {
    return this.driver.executeAsyncScript(body, ...args);
  }

  async waitFor(what, check, options) {
    return waitFor(what, check, options);
  }

  // Test-build hooks of the shell.
  // Answers: {paths: [...]}, {folder: "..."}, "accept" (the unsaved-work question's "Close
  // Anyway") or "cancel". Resolves to the number still waiting.
  async queueDialogAnswers(answers) {
    return (await this.call("test_hook_dialog_answers", { answers })).ok;
  }
  async queuedDialogAnswers() {
    return this.queueDialogAnswers([]);
  }
  // Asks the shell to close the window as a window manager would. The request is posted after
  // this script has returned: the window may be gone before a later reply could reach the driver.
  async closeMainWindow() {
    await this.script(`setTimeout(() => window.webkit.messageHandlers.vellum.postMessage(JSON.stringify({ cmd: "test_hook_close_window", args: {} })), 50);`);
  }
  // The page's listener count per event, as the shell knows them.
  async listeners() {
    return (await this.call("test_hook_listeners")).ok;
  }
  async waitForListener(event) {
    await waitFor(`the page to listen for ${event}`, async () => ((await this.listeners())[event] ?? 0) > 0);
  }
  async tileLog() {
    return (await this.call("test_hook_tile_log")).ok;
  }
  async tilesRendering() {
    return (await this.call("test_hook_tiles_rendering")).ok;
  }
  // A right click at a point of the view (CSS pixels from its top left), as GTK gets it from the
  // X server: WebDriver's own clicks reach the page without the web view's context menu.
  async rightClick(x, y) {
    await this.call("test_hook_right_click", { x, y });
  }
  // A key as GTK gets it from the X server: {key: a GDK key name ("F5", "r", "Left"), ctrl, shift, alt}.
  async pressKey(key) {
    await this.call("test_hook_key", key);
  }
  // The context menus the shell refused and the GTK menus shown now.
  async menus() {
    return (await this.call("test_hook_menus")).ok;
  }
  // The text on the system clipboard (null when it holds none).
  async clipboard() {
    return (await this.call("test_hook_clipboard")).ok;
  }
  // The resident memory of the application's web process, in bytes, read from /proc.
  async webProcessMemory() {
    const pid = String((await this.call("test_hook_process")).ok);
    for (const entry of fs.readdirSync("/proc")) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
        const [, rest] = stat.split(") ");
        if (rest.split(" ")[1] !== pid || !stat.includes("(WebKitWebProces")) continue;
        const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${entry}/status`, "utf8"));
        if (rss) return { pid: Number(entry), bytes: Number(rss[1]) * 1024 };
      } catch {
        // a process that ended meanwhile
      }
    }
    throw new Error(`no web process of the application (pid ${pid}) in /proc`);
  }

  // The whole X screen, GTK's own windows and menus included (screenshot() shows the page alone).
  async screenShot(label) {
    const file = path.join(OUTPUT, `${this.name}-${String(++this.shots).padStart(2, "0")}-${label}-screen.png`);
    const answer = await this.call("test_hook_screen", { path: file });
    if (answer.err) throw new Error(`the screen shot failed: ${JSON.stringify(answer.err)}`);
    return file;
  }

  // The page's drop event with these paths, as dropping the files on the window raises it.
  async dropFiles(paths) {
    return (await this.call("test_hook_drop_files", { paths })).ok;
  }

  async screenshot(label) {
    if (!this.running) return undefined;
    const file = path.join(OUTPUT, `${this.name}-${String(++this.shots).padStart(2, "0")}-${label}.png`);
    try {
      // What the page shows once its fonts are in and two frames have been painted.
      await this.driver.executeAsyncScript(`const done = arguments[0];
        const limit = setTimeout(done, 2000);
        document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => { clearTimeout(limit); done(); })));`);
      fs.writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), "base64"));
      return file;
    } catch {
      return undefined;
    }
  }
}

// Runs one scenario; on failure a screenshot is saved before the error goes on.
export async function scenario(app, label, body) {
  try {
    await body();
  } catch (error) {
    const shot = await app.screenshot(`FAILED-${label.replace(/[^A-Za-z0-9]+/g, "-")}`);
    if (shot) error.message += `\n(screenshot: ${shot})`;
    throw error;
  }
}

export { sleep, waitFor };
