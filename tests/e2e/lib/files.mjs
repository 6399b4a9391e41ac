// Documents for the end-to-end tests: copies of corpus files and files made from them with qpdf,
// the project's qpdf rule, and the engine's own render of a page (tools/render_tile.cpp).

import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";

export const CORPUS = process.env.VELLUM_CORPUS_DIR ?? path.resolve("../../../shared/corpus");
const QPDF = process.env.VELLUM_QPDF ?? "qpdf";
const RENDER_TILE = process.env.VELLUM_RENDER_TILE;

// 14 text pages with figures: the page the open timings and the long documents are made of.
export const TRACEMONKEY = "tables-columns/pdfjs-tracemonkey.pdf";
export const TRACEMONKEY_PAGES = 14;

function run(program, args) {
  const result = spawnSync(program, args, { encoding: "utf8" });
  if (result.error) throw new Error(`${program} did not run: ${result.error.message}`);
  return result;
}

export function copyCorpus(folder, relative, name = path.basename(relative)) {
  const target = path.join(folder, name);
  fs.copyFileSync(path.join(CORPUS, relative), target);
  fs.chmodSync(target, 0o644);
  return target;
}

// A file of `count` pages: the source's pages in order, over and over (qpdf --pages).
export function repeatPages(folder, name, count, relative = TRACEMONKEY, sourcePages = TRACEMONKEY_PAGES) {
  const target = path.join(folder, name);
  const source = path.join(CORPUS, relative);
  const args = ["--empty", "--pages"];
  for (let left = count; left > 0; left -= sourcePages) args.push(source, `1-${Math.min(left, sourcePages)}`);
  args.push("--", target);
  const result = run(QPDF, args);
  if (result.status !== 0) throw new Error(`qpdf could not make ${name}: ${result.stderr}`);
  return target;
}

export function qpdfCheck(file) {
  const result = run(QPDF, ["--check", file]);
  return { status: result.status, output: `${result.stdout}${result.stderr}` };
}

// The project's rule: a clean input must give an output qpdf --check passes with status 0; an
// input that already warns must give no warning or error its own check lacks.
export function assertPassesQpdfCheck(assert, input, output) {
  const before = qpdfCheck(input);
  const after = qpdfCheck(output);
  if (before.status === 0) {
    assert.equal(after.status, 0, `qpdf --check ${output}:\n${after.output}`);
    return;
  }
  // File names, object numbers and offsets masked.
  const mask = (text, file) =>
    new Set(
      text
        .split("\n")
        .filter((line) => /WARNING|ERROR/i.test(line))
        .map((line) => line.split(file).join("FILE").replace(/\d+/g, "#")),
    );
  const known = mask(before.output, input);
  const fresh = [...mask(after.output, output)].filter((line) => !known.has(line));
  assert.deepEqual(fresh, [], `qpdf --check ${output} shows new complaints:\n${after.output}`);
}

export function pageCount(file) {
  const result = run(QPDF, ["--show-npages", file]);
  if (result.status !== 0) throw new Error(`qpdf --show-npages ${file}: ${result.stderr}`);
  return Number(result.stdout.trim());
}

// The engine's own bitmap of one page at one width, rendered by a process of its own.
export function engineRender(file, page, width) {
  if (!RENDER_TILE) throw new Error("VELLUM_RENDER_TILE does not name the render tool");
  const out = `${file}.${page}.${width}.rgba`;
  const result = run(RENDER_TILE, [file, String(page), String(width), out]);
  if (result.status !== 0) throw new Error(`the render tool failed: ${result.stderr}`);
  const [w, h] = result.stdout.trim().split(/\s+/).map(Number);
  const bytes = fs.readFileSync(out);
  fs.rmSync(out);
  return { width: w, height: h, length: bytes.length, sha256: createHash("sha256").update(bytes).digest("hex") };
}

// One page of a corpus file shown turned by `rotation` (90, 180 or 270) and cut to `cropBox`
// (user space), its content drawn turned back so that it still reads upright as shown: the way
// a landscape page usually comes. qpdf turns and flattens, then turns again; the CropBox goes in
// through qpdf's JSON update.
export function turnedPage(folder, name, relative, { page = 1, rotation, cropBox }) {
  const source = path.join(CORPUS, relative);
  const one = path.join(folder, `${name}.one.pdf`);
  const flat = path.join(folder, `${name}.flat.pdf`);
  const turned = path.join(folder, `${name}.turned.pdf`);
  const target = path.join(folder, name);
  const steps = [
    ["--empty", "--pages", source, String(page), "--", one],
    [one, `--rotate=+${360 - rotation}`, "--flatten-rotation", "--", flat],
    [flat, `--rotate=+${rotation}`, "--", turned],
  ];
  for (const args of steps) {
    const result = run(QPDF, args);
    if (result.status !== 0) throw new Error(`qpdf ${args.join(" ")}: ${result.stderr}`);
  }
  const json = run(QPDF, ["--json-output", turned, "--json-key=pages", "--json-key=qpdf", "-"]);
  if (json.status !== 0) throw new Error(`qpdf --json-output ${turned}: ${json.stderr}`);
  const { pages, qpdf } = JSON.parse(json.stdout);
  const key = `obj:${pages[0].object}`;
  const object = qpdf[1][key];
  object.value["/CropBox"] = cropBox;
  const patch = path.join(folder, `${name}.patch.json`);
  fs.writeFileSync(patch, JSON.stringify({ qpdf: [qpdf[0], { [key]: object }] }));
  const result = run(QPDF, [turned, `--update-from-json=${patch}`, target]);
  if (result.status !== 0) throw new Error(`qpdf --update-from-json: ${result.stderr}`);
  for (const file of [one, flat, turned, patch]) fs.rmSync(file);
  return target;
}

// pdftotext -bbox-layout -cropbox of one page (one-based): its lines as shown (points, origin
// top left), each with its words joined by spaces and the number of its block.
export function pdftotextLines(file, page = 1) {
  const result = run("pdftotext", ["-cropbox", "-bbox-layout", "-f", String(page), "-l", String(page), file, "-"]);
  if (result.status !== 0) throw new Error(`pdftotext ${file}: ${result.stderr}`);
  const lines = [];
  let block = 0;
  const number = (element, name) => Number(new RegExp(`${name}="([-0-9.]+)"`).exec(element)[1]);
  for (const text of result.stdout.split("\n")) {
    if (text.includes("<block ")) block++;
    else if (text.includes("<line ")) {
      lines.push({ block, words: [], left: number(text, "xMin"), top: number(text, "yMin"), right: number(text, "xMax"), bottom: number(text, "yMax") });
    } else {
      const word = /<word [^>]*>(.*)<\/word>/.exec(text);
      if (word && lines.length > 0) lines.at(-1).words.push(word[1]);
    }
  }
  return lines.map((l) => ({ ...l, text: l.words.join(" ") }));
}
