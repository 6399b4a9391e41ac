// Driving the web UI of the real application: what a user clicks, and what the page shows.

import { By } from "selenium-webdriver";

export { By };

// In-page: the pixels of a part of a page's canvas (the page hands its bitmaps to the canvas
// whole, with no 2D context to read them back: a copy onto one is read instead). Put in front of
// the scripts that use it.
export const PAGE_PIXELS = `
  const pagePixels = (c, x = 0, y = 0, w = c.width, h = c.height) => {
    const o = document.createElement("canvas");
    o.width = w;
    o.height = h;
    const g = o.getContext("2d", { willReadFrequently: true });
    g.drawImage(c, x, y, w, h, 0, 0, w, h);
    return g.getImageData(0, 0, w, h);
  };
`;

// In-page helpers, put in front of the scripts that use them.
const PAGE_HELPERS = `${PAGE_PIXELS}
  const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, "0")).join("");
  const sha256 = async (bytes) => hex(await crypto.subtle.digest("SHA-256", bytes));
  const canvasSha = (canvas) => sha256(pagePixels(canvas).data);
`;

export async function waitForUi(app) {
  await app.waitFor("the application frame", () => app.script(`return document.querySelector(".app .top-bar") !== null`));
}

export async function click(app, css) {
  const element = await app.waitFor(`${css} to be enabled`, async () => {
    const found = await app.driver.findElements(By.css(css));
    if (found.length === 0) return null;
    return (await found[0].isEnabled()) ? found[0] : null;
  });
  await element.click();
}

export async function exists(app, css) {
  return app.script(`return document.querySelector(arguments[0]) !== null`, css);
}

export async function text(app, css) {
  return app.script(`return document.querySelector(arguments[0])?.textContent ?? null`, css);
}

// One tile fetched by the page itself: status, headers, body length and digest.
export async function fetchTile(app, handle, page, width) {
  return app.asyncScript(
    `${PAGE_HELPERS}
    const [url, done] = arguments;
    fetch(url).then(async (r) => {
      const body = await r.arrayBuffer();
      done({
        status: r.status,
        width: r.headers.get("X-Tile-Width"),
        height: r.headers.get("X-Tile-Height"),
        type: r.headers.get("Content-Type"),
        origin: r.headers.get("Access-Control-Allow-Origin"),
        expose: r.headers.get("Access-Control-Expose-Headers"),
        length: body.byteLength,
        sha256: await sha256(body),
      });
    }, (e) => done({ error: String(e) }));`,
    `tile://localhost/${handle}/${page}/${width}`,
  );
}

// Brings page `index` of the document view to the view's top (`offset` px further down). The
// view makes boxes only for the pages near what it shows: a page far away is reached in one jump
// reckoned from the spacing of the boxes there are (exact where the pages have one size), then in
// steps from the last box (or the first), a frame at a time, until that page's box is there.
export async function scrollToPage(app, index, offset = 0) {
  const reached = await app.asyncScript(
    `const [index, offset, done] = arguments;
     const view = document.querySelector(".view");
     const topOf = (el) => el.getBoundingClientRect().top - view.getBoundingClientRect().top + view.scrollTop;
     let steps = 0;
     const step = () => {
       const page = view.querySelector('[data-page-index="' + index + '"]');
       if (page) {
         view.scrollTop = topOf(page) + offset;
         return done(true);
       }
       const boxes = view.querySelectorAll("[data-page-index]");
       if (boxes.length === 0 || steps++ > 2000) return done(false);
       const edge = Number(boxes[0].dataset.pageIndex) > index ? boxes[0] : boxes[boxes.length - 1];
       const pitch = boxes.length > 1 ? topOf(boxes[1]) - topOf(boxes[0]) : 0;
       view.scrollTop = topOf(edge) + (steps === 1 ? (index - Number(edge.dataset.pageIndex)) * pitch : 0);
       requestAnimationFrame(() => requestAnimationFrame(step));
     };
     step();`,
    index,
    offset,
  );
  if (!reached) throw new Error(`page ${index + 1} got no box to scroll to`);
}

// The box of page `index` (as pageBoxes answers it), or null while that page has none.
export async function pageBox(app, index) {
  return (await pageBoxes(app)).find((box) => box.index === index) ?? null;
}

// The page boxes of the document view, the pages near what it shows: the box size, and the
// bitmap when one is drawn.
export async function pageBoxes(app) {
  return app.script(`return [...document.querySelectorAll(".view [data-page-index]")].map((el) => {
    const c = el.querySelector("canvas");
    return {
      index: Number(el.dataset.pageIndex),
      boxWidth: parseFloat(el.style.width),
      boxHeight: parseFloat(el.style.height),
      drawn: c !== null && c.hasAttribute("width"),
      canvasWidth: c ? c.width : null,
      canvasHeight: c ? c.height : null,
      error: el.querySelector(".render-error")?.getAttribute("title") ?? null,
    };
  });`);
}

export async function devicePixelRatio(app) {
  return app.script("return window.devicePixelRatio || 1");
}

// Digest of what one page's canvas shows.
export async function shownPageSha(app, index) {
  return app.asyncScript(
    `${PAGE_HELPERS}
    const [index, done] = arguments;
    const c = document.querySelector('.view [data-page-index="' + index + '"] canvas');
    if (!c || !c.hasAttribute("width")) return done(null);
    canvasSha(c).then((sha) => done({ sha, width: c.width, height: c.height, length: c.width * c.height * 4 }), (e) => done({ error: String(e) }));`,
    index,
  );
}

// Digests of the pages panel's thumbnails, in row order (null for a row not drawn yet).
export async function thumbnailShas(app) {
  return app.asyncScript(
    `${PAGE_HELPERS}
    const done = arguments[0];
    const rows = [...document.querySelectorAll(".pages-panel [data-page-row] canvas")];
    Promise.all(rows.map((c) => (c.hasAttribute("width") ? canvasSha(c) : null))).then(done, (e) => done({ error: String(e) }));`,
  );
}

// Queues the open dialog's answer, presses the top bar's open button and waits for the first
// page to be painted on a view that had none: answers the milliseconds from the press.
export async function openAndTimeFirstPaint(app, file, { timeoutMs = 60000 } = {}) {
  if (await exists(app, ".view [data-page-index]")) throw new Error("a document is shown already: the timing needs the home screen");
  await app.queueDialogAnswers([{ paths: [file] }]);
  const result = await app.asyncScript(
    `const [timeoutMs, done] = arguments;
    const button = document.querySelector('.top-bar button[aria-label="Open PDF…"], .top-bar button[aria-label="Open"]');
    if (!button) return done({ error: "no open button" });
    const start = performance.now();
    button.click();
    const poll = () => {
      const c = document.querySelector('.view [data-page-index="0"] canvas');
      if (c && c.hasAttribute("width")) return done({ ms: performance.now() - start, width: c.width });
      const banner = document.querySelector(".banner");
      if (banner) return done({ error: "banner: " + banner.textContent });
      if (performance.now() - start > timeoutMs) return done({ error: "no page painted" });
      requestAnimationFrame(poll);
    };
    requestAnimationFrame(poll);`,
    timeoutMs,
  );
  if (result.error) throw new Error(`opening ${file}: ${result.error}`);
  return result;
}

// Presses the open button with a queued answer, for any document (no timing).
export async function openThroughDialog(app, file) {
  await app.queueDialogAnswers([{ paths: [file] }]);
  await click(app, '.top-bar button[aria-label="Open PDF…"], .top-bar button[aria-label="Open"]');
}

export async function shownPath(app) {
  return text(app, ".path-bar .path");
}

export async function bannerText(app) {
  return text(app, ".banner");
}

export async function tabNames(app) {
  return app.script(`
    const tabs = [...document.querySelectorAll(".tab-bar .tab .tab-name")].map((e) => e.textContent);
    if (tabs.length > 0) return tabs;
    const path = document.querySelector(".path-bar .path")?.textContent;
    return path ? [path.split("/").pop()] : [];`);
}

// The modal dialog of the page: its title and message, or null when none is shown.
export async function modal(app) {
  return app.script(`
    const d = document.querySelector(".dialog[role=dialog]");
    if (!d) return null;
    return {
      title: d.querySelector("h2")?.textContent ?? "",
      message: d.querySelector(".message")?.textContent ?? "",
      buttons: [...d.querySelectorAll("footer button")].map((b) => b.textContent.trim()),
      password: d.querySelector("input[type=password]") !== null,
    };`);
}

export async function waitForModal(app, title) {
  return app.waitFor(`the dialog "${title}"`, async () => {
    const shown = await modal(app);
    return shown && shown.title === title ? shown : null;
  });
}

// Presses a button of the shown dialog by its text. An answer that ends the window
// (`closesWindow`) is pressed just after the script has answered: a window that closes before the
// driver reads the script's result fails the call with "Could not parse script result".
export async function answerModal(app, label, { closesWindow = false } = {}) {
  const pressed = await app.script(
    `const b = [...document.querySelectorAll(".dialog[role=dialog] footer button")].find((x) => x.textContent.trim() === arguments[0]);
     if (!b) return false;
     if (arguments[1]) setTimeout(() => b.click(), 50);
     else b.click();
     return true;`,
    label,
    closesWindow,
  );
  if (!pressed) throw new Error(`the dialog has no button "${label}"`);
}

export async function waitForNoModal(app) {
  await app.waitFor("the dialog to close", async () => (await modal(app)) === null);
}

// Every tile request so far, parsed; `since` drops the first entries.
export async function tileRequests(app, since = 0) {
  const log = await app.tileLog();
  return log.slice(since).map(({ path, status }) => {
    const [handle, page, width] = path.split("/").filter(Boolean).map(Number);
    return { path, status, handle, page, width };
  });
}

// The newest document handle any tile was asked for.
export async function newestTileHandle(app) {
  const all = await tileRequests(app);
  return all.reduce((max, r) => (Number.isFinite(r.handle) && r.handle > max ? r.handle : max), 0);
}

// Sets the window's size (the window manager's part under Xvfb is the shell's own resize).
export async function resizeWindow(app, width, height) {
  await app.driver.manage().window().setRect({ width, height });
  await app.waitFor(`a ${width} px wide page`, async () => (await app.script("return window.innerWidth")) === width);
}

// Shows the home screen over the open documents, so the next open mounts a fresh view.
export async function goHome(app) {
  if (!(await exists(app, ".view"))) return;
  await click(app, '.top-bar button[aria-label="Home"]');
  await app.waitFor("the home screen", async () => !(await exists(app, ".view")));
}

// Opens a file through the open button from the home screen and waits for its first page.
export async function openShown(app, file) {
  await goHome(app);
  await openAndTimeFirstPaint(app, file);
  const shown = await shownPath(app);
  if (shown !== file) throw new Error(`opened ${file}, but the path bar shows ${shown}`);
}

// Switches to a mode by its button's label and waits until it is the current one.
export async function setMode(app, label) {
  await app.script(
    `const b = [...document.querySelectorAll('.modes button')].find((x) => x.textContent.trim() === arguments[0]);
     if (b && b.getAttribute('aria-checked') !== 'true') b.click();`,
    label,
  );
  await app.waitFor(`the ${label} mode`, () =>
    app.script(`return [...document.querySelectorAll('.modes button')].some((x) => x.textContent.trim() === arguments[0] && x.getAttribute('aria-checked') === 'true')`, label),
  );
}

// Presses the shown, enabled button of a tools-bar entry by its accessible name.
export async function pressEntry(app, ariaLabel) {
  await app.waitFor(`the entry ${ariaLabel}`, () =>
    app.script(
      `const b = [...document.querySelectorAll('.tools-bar button[aria-label="' + arguments[0] + '"]')].find((x) => x.offsetParent !== null && !x.disabled);
       if (!b) return false;
       b.click();
       return true;`,
      ariaLabel,
    ),
  );
}
