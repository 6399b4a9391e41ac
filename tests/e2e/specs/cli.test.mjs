// Files named on the command line open as if they had been dropped on the window.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, scenario } from "../lib/harness.mjs";
import { copyCorpus } from "../lib/files.mjs";
import * as ui from "../lib/ui.mjs";

describe("command line", () => {
  let app;
  let file;
  before(async () => {
    app = await App.start("cli", {
      args: (started) => {
        file = copyCorpus(started.files, "plain/samplefiles-pdflatex-4-pages.pdf", "from the command line.pdf");
        // A path that names no file is not an argument the page ever sees.
        return [file, path.join(started.files, "missing.pdf")];
      },
    });
    await ui.waitForUi(app);
  });
  after(async () => {
    await app?.screenshot("end");
    await app?.stop();
  });

  it("opens the PDF given on the command line", () =>
    scenario(app, "opened", async () => {
      await app.waitFor("the file's first page", async () => (await ui.pageBoxes(app))[0]?.drawn === true);
      assert.equal(await ui.shownPath(app), file);
      assert.deepEqual(await ui.tabNames(app), ["from the command line.pdf"]);
      assert.equal(await ui.text(app, ".top-bar .page-caption"), "Page 1 of 4");
      assert.equal(await ui.bannerText(app), null);
      await app.screenshot("opened");
    }));
});
