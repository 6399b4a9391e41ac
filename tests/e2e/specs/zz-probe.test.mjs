import fs from "node:fs";
import { after, before, describe, it } from "node:test";
import { App, scenario } from "../lib/harness.mjs";
import { copyCorpus, TRACEMONKEY } from "../lib/files.mjs";
describe("probe", () => {
  let app;
  before(async () => { app = await App.start("probe"); });
  after(async () => { await app?.stop(); });
  it("probes", () => scenario(app, "probe", async () => {
    const file = copyCorpus(app.files, TRACEMONKEY);
    const opened = await app.call("open_document", { path: file, password: null });
    const b64 = await app.asyncScript(`const done = arguments[0];
      fetch("tile://localhost/${opened.ok.handle}/0/816").then((r) => r.blob()).then((b) => { const fr = new FileReader(); fr.onload = () => done(fr.result); fr.readAsDataURL(b); });`);
    fs.writeFileSync("/tmp/app.rgba", Buffer.from(b64.split(",")[1], "base64"));
    console.log("env", await app.script("return navigator.language"));
  }));
});
