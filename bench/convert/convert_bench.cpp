// Conversion beside its peers on the same input in the same run: the DOCX export of 100 text
// pages (LibreOffice's PDF import converting to DOCX, less its time for one page), and page
// images at 150 dpi (pdftoppm and mutool draw), each with our time split into its stages; the
// page-image export as the user runs it, whole process against whole process in turn:
// open_document and export_page_images_cmd (PNG, 150 dpi) in one run of vellumcraft-dispatch
// beside `mutool draw -r 150` writing one PNG per page; and the analysis of long documents whose
// pages share a header, at two lengths, which must grow with the pages and not with their square.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/convert/docx.hpp"
#include "vellum/convert/layout.hpp"
#include "vellum/convert/raster.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/zip/zip.hpp"

namespace {

namespace fs = std::filesystem;
using vellum::bench::best_command;
using vellum::bench::report_ratio;
using vellum::bench::scratch;
using vellum::bench::seconds_since;

// Every benchmark here that calls the engine in-process goes through this one shared instance, so
// a document opened on it must be released before the benchmark ends.
const vellum::engine::EngineHandle& engine() { return vellum::bench::shared_engine(); }
// Hides the one-argument vellum::bench::repetitions for unqualified calls in this namespace, even
// under a using-directive, so asking for another count takes the qualified name.
int repetitions() { return vellum::bench::repetitions(3); }

// samplefiles-pdflatex-4-pages.pdf repeated: 100 pages (8 in short mode), and its first page.
fs::path text_pages(int copies) {
  // The name carries the page count, four per copy: 25 copies give text-100.pdf and 2 give
  // text-8.pdf. It can't collide with text-1.pdf, and a second benchmark asking for the same size
  // reuses the file.
  const fs::path out = scratch() / ("text-" + std::to_string(copies * 4) + ".pdf");
  if (fs::exists(out)) return out;
  const std::string source = (vellum::bench::corpus_dir() / "plain/samplefiles-pdflatex-4-pages.pdf").string();
  std::vector<std::string> argv{"qpdf", "--empty", "--pages"};
  for (int i = 0; i < copies; ++i) argv.push_back(source);
  argv.insert(argv.end(), {"--", out.string()});
  // A negative time means the command failed. The empty path tells the caller to skip its
  // benchmark.
  if (vellum::bench::time_command(argv) < 0) return {};
  return out;
}

fs::path first_page() {
  const fs::path out = scratch() / "text-1.pdf";
  if (!fs::exists(out)) {
    const std::string source = (vellum::bench::corpus_dir() / "plain/samplefiles-pdflatex-4-pages.pdf").string();
    vellum::bench::time_command({"qpdf", "--empty", "--pages", source, "1", "--", out.string()});
  }
  return out;
}

// All fields are seconds. As docx_split fills it, xml holds the whole writer, ZIP included, and
// zip stays 0 until the caller measures it separately; only the difference of the two is the XML
// share.
struct DocxSplit {
  double layouts = 0, analysis = 0, xml = 0, zip = 0;
};

// The DOCX export as the session makes it, stage by stage: the engine's page layouts (each page
// taken into its frame as it arrives), the analysis, the writer (XML and ZIP), and the ZIP alone
// (the same parts packed again).
DocxSplit docx_split(vellum::engine::DocumentHandle handle, std::uint32_t pages, std::vector<std::uint8_t>& out) {
  DocxSplit split;
  auto start = std::chrono::steady_clock::now();
  std::vector<vellum::convert::FramedPage> framed;
  for (std::uint32_t page = 0; page < pages; ++page) {
    auto layout = engine().page_layout(handle, page);
    // A page without a layout is left out, so framed can hold fewer pages than the count used for
    // pages per second.
    if (!layout) continue;
    framed.push_back(vellum::convert::frame_page(*layout, vellum::convert::page_frame_of(*layout)));
  }
  split.layouts = seconds_since(start);
  start = std::chrono::steady_clock::now();
  // The frames are moved in because nothing needs them afterwards; the next repetition builds its
  // own.
  const vellum::convert::DocumentLayout layout = vellum::convert::analyze_framed(std::move(framed));
  split.analysis = seconds_since(start);
  start = std::chrono::steady_clock::now();
  auto bytes = vellum::convert::write_docx(layout);
  const double writer = seconds_since(start);
  // On a failed write, out keeps what an earlier repetition left in it.
  if (bytes) out = std::move(*bytes);
  return {split.layouts, split.analysis, writer, 0};
}

// The ZIP share of the writer: the package's parts (read back once with unzip) packed again.
double zip_seconds(const fs::path& package) {
  std::vector<std::pair<std::string, std::string>> parts;
  // unzip -Z1 prints one entry name per line. The reading below, with one more unzip process per
  // entry, happens before any timing starts.
  FILE* list = popen(("unzip -Z1 '" + package.string() + "'").c_str(), "r");
  if (!list) return -1;
  char name[512];
  while (std::fgets(name, sizeof name, list)) {
    // fgets keeps the line ending, which has to go before the name can be used as an entry name or
    // as an argument.
    std::string entry(name);
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
    // unzip reads member arguments as wildcard patterns, in which brackets form a character class.
    // [Content_Types].xml therefore has to be asked for as \[Content_Types\].xml; the unescaped
    // name is what goes into parts.
    std::string escaped;
    for (char c : entry) {
      if (c == '[' || c == ']') escaped += '\\';
      escaped += c;
    }
    FILE* data = popen(("unzip -p '" + package.string() + "' '" + escaped + "'").c_str(), "r");
    std::string bytes;
    char buffer[65536];
    for (std::size_t n; data && (n = std::fread(buffer, 1, sizeof buffer, data)) > 0;) bytes.append(buffer, n);
    if (data) pclose(data);
    parts.emplace_back(entry, std::move(bytes));
  }
  pclose(list);
  // Only the packing is timed. A new writer is made for each repetition because zip_finish
  // consumes it, while parts is only read and serves them all.
  return vellum::bench::best_seconds(repetitions(), [&] {
    vellum::zip::ZipWriter zip;
    // rfind with position 0 is a starts-with test: entries under word/media/ pass false as the
    // last argument, all the others true.
    for (const auto& [entry, bytes] : parts)
      (void)vellum::zip::zip_add_entry(zip, entry, bytes, entry.rfind("word/media/", 0) != 0);
    auto archive = vellum::zip::zip_finish(std::move(zip));
    benchmark::DoNotOptimize(archive);
  });
}

double soffice_docx(const fs::path& file) {
  // The profile folder in scratch keeps these runs apart from the user's own LibreOffice profile.
  // The input filter opens the PDF as a Writer document, which can be saved as DOCX; without it a
  // PDF opens in Draw.
  return best_command(repetitions(),
                      {"soffice", "--headless", "--norestore",
                       "-env:UserInstallation=file://" + (scratch() / "lo").string(), "--infilter=writer_pdf_import",
                       "--convert-to", "docx", "--outdir", (scratch() / "lo-out").string(), file.string()});
}

void BM_DocxOf100TextPages(benchmark::State& state) {
  const fs::path file = text_pages(vellum::bench::short_mode() ? 2 : 25);
  if (file.empty()) {
    state.SkipWithError("qpdf could not make the input");
    return;
  }
  auto handle = engine().open_path(file);
  if (!handle) {
    state.SkipWithError(handle.error().message().c_str());
    return;
  }
  const std::uint32_t pages = engine().page_count(*handle).value_or(0);
  // The 1e9 values are larger than any real time, so the first repetition always replaces them.
  DocxSplit best{1e9, 1e9, 1e9, 0};
  double ours = 1e9;
  std::vector<std::uint8_t> package;
  for (auto _ : state) {
    // The benchmark is registered with one iteration, so the repeating is done by this loop and
    // not by the library.
    for (int i = 0; i < repetitions(); ++i) {
      const DocxSplit run = docx_split(*handle, pages, package);
      const double total = run.layouts + run.analysis + run.xml;
      // The fastest run is kept whole rather than the minimum of each stage, so the printed stages
      // belong to one run and add up to ours.
      if (total < ours) {
        ours = total;
        best = run;
      }
    }
  }
  engine().release_document(*handle);
  const fs::path written = scratch() / "ours.docx";
  // The package goes to disk because zip_seconds reads its parts back with unzip. It comes from
  // the last successful write, not necessarily from the fastest run.
  vellum::bench::write_file(written, package);
  best.zip = zip_seconds(written);
  std::printf("split docx %u pages: layouts %.4f s, analysis %.4f s, XML %.4f s, ZIP %.4f s\n", pages, best.layouts,
              best.analysis, best.xml - best.zip, best.zip);
  state.counters["pages_per_second"] = pages / ours;
  // LibreOffice's start-up and its one-page conversion are taken off its time.
  soffice_docx(first_page());  // the profile is made on the first run; not measured
  // With 2 s for one page and 12 s for all of them, the peer's time is reported as 10 s. If either
  // measurement fails, -1 is passed instead of a difference.
  const double one = soffice_docx(first_page());
  const double all = soffice_docx(file);
  std::printf("soffice docx: 1 page %.4f s, %u pages %.4f s\n", one, pages, all);
  report_ratio("docx of " + std::to_string(pages) + " text pages", ours, "soffice less its 1-page time",
               all > 0 && one > 0 ? all - one : -1);
}
BENCHMARK(BM_DocxOf100TextPages)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PageImagesAt150(benchmark::State& state) {
  const fs::path file = text_pages(vellum::bench::short_mode() ? 2 : 25);
  auto handle = engine().open_path(file);
  if (file.empty() || !handle) {
    state.SkipWithError("no input");
    return;
  }
  const std::uint32_t pages = engine().page_count(*handle).value_or(0);
  const auto sizes = engine().page_sizes(*handle);
  // Page sizes are in points, 72 to the inch, so a 612-point page becomes 150 * 612 / 72 = 1275
  // pixels wide. The first page sets the width for every page, and the peers get the same number,
  // so all of them render to equal widths.
  const std::uint32_t width = static_cast<std::uint32_t>(std::lround(150.0 * (*sizes)[0].width / 72.0));
  double render = 1e9, png = 1e9, jpeg = 1e9;
  for (auto _ : state) {
    for (int i = 0; i < repetitions(); ++i) {
      double r = 0, p = 0, j = 0;
      for (std::uint32_t page = 0; page < pages; ++page) {
        auto start = std::chrono::steady_clock::now();
        auto bitmap = engine().render_page_uncached(*handle, page, width);
        r += seconds_since(start);
        // A page that fails to render still counts in the render time but adds nothing to the
        // encoding times.
        if (!bitmap) continue;
        start = std::chrono::steady_clock::now();
        auto a = vellum::convert::encode_page_image(bitmap->pixels, bitmap->width, bitmap->height,
                                                    vellum::convert::PageImageFormat::Png, 150);
        p += seconds_since(start);
        start = std::chrono::steady_clock::now();
        auto b = vellum::convert::encode_page_image(bitmap->pixels, bitmap->width, bitmap->height,
                                                    vellum::convert::PageImageFormat::Jpeg, 150);
        j += seconds_since(start);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
      }
      // Each stage keeps its own minimum here, so render and png may come from different
      // repetitions and their sum can be lower than any single run.
      render = std::min(render, r);
      png = std::min(png, p);
      jpeg = std::min(jpeg, j);
    }
  }
  engine().release_document(*handle);
  const std::string w = std::to_string(width);
  // A height of -1 makes pdftoppm keep the page's proportions at the given width.
  const double poppler_png = best_command(repetitions(), {"pdftoppm", "-scale-to-x", w, "-scale-to-y", "-1", "-png",
                                                          file.string(), (scratch() / "pp").string()});
  // Without -png, pdftoppm writes plain PPM. The PNG run less this one estimates the peer's
  // encoding time, and the PAM run below does the same for mutool.
  const double poppler_ppm = best_command(
      repetitions(), {"pdftoppm", "-scale-to-x", w, "-scale-to-y", "-1", file.string(), (scratch() / "pm").string()});
  const double mutool_png = best_command(
      repetitions(), {"mutool", "draw", "-q", "-w", w, "-o", (scratch() / "m%d.png").string(), file.string()});
  const double mutool_pam = best_command(
      repetitions(), {"mutool", "draw", "-q", "-w", w, "-o", (scratch() / "m%d.pam").string(), file.string()});
  // The JPEG time appears only in this line; the ratios below compare rendering and PNG.
  std::printf("split page images %u pages at %u px: render %.4f s, PNG %.4f s, JPEG %.4f s\n", pages, width, render,
              png, jpeg);
  std::printf(
      "peers: pdftoppm PPM %.4f s, PNG %.4f s (encoding %.4f s); mutool PAM %.4f s, PNG %.4f s (encoding %.4f s)\n",
      poppler_ppm, poppler_png, poppler_png - poppler_ppm, mutool_pam, mutool_png, mutool_png - mutool_pam);
  report_ratio("render " + std::to_string(pages) + " pages at " + w + " px", render, "pdftoppm PPM", poppler_ppm);
  report_ratio("render " + std::to_string(pages) + " pages at " + w + " px", render, "mutool PAM", mutool_pam);
  report_ratio("PNG encoding", png, "pdftoppm's PNG share", poppler_png - poppler_ppm);
  report_ratio("PNG encoding", png, "mutool's PNG share", mutool_png - mutool_pam);
  // A peer that failed has a time that is not positive. Replacing it with 1e9 keeps it from
  // winning the minimum, and if both failed the ratio gets -1.
  const double faster = std::min(poppler_png > 0 ? poppler_png : 1e9, mutool_png > 0 ? mutool_png : 1e9);
  report_ratio("PNG page images, the whole", render + png, "the faster peer", faster < 1e9 ? faster : -1);
  state.counters["pages_per_second"] = pages / (render + png);
  // Clears the page images out of scratch but keeps the PDFs, which later benchmarks may reuse,
  // and the DOCX. Folders are not entered, so the LibreOffice profile stays as well.
  for (const auto& entry : fs::directory_iterator(scratch()))
    if (entry.is_regular_file() && entry.path().extension() != ".pdf" && entry.path().extension() != ".docx")
      fs::remove(entry.path());
}
BENCHMARK(BM_PageImagesAt150)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PageImageFilesAt150(benchmark::State& state, vellum::bench::Growth growth, int pages) {
  using namespace vellum::bench;
  const fs::path file = grown_file(growth, pages);
  const fs::path ours_dir = scratch() / "images-ours";
  const fs::path theirs_dir = scratch() / "images-mutool";
  // The open line must come first: the export names the document by kFirstHandle, the handle the
  // first opened document gets.
  const std::string lines =
      open_line(file) +
      call_line("export_page_images_cmd", "{\"request\":{\"handle\":" + std::to_string(kFirstHandle) +
                                              ",\"folder\":" + json_path(ours_dir) +
                                              ",\"stem\":\"page\",\"options\":{\"format\":\"png\",\"dpi\":150}}}");
  PairedRuns both;
  for (auto _ : state) {
    both = paired_median_runs(
        vellum::bench::repetitions(5),
        [&] {
          // This runs while the command is being made, before the process starts, so each run
          // writes into an empty folder instead of over the previous run's images.
          empty_folder(ours_dir);
          return Command{{dispatch_program()}, lines};
        },
        [&] {
          empty_folder(theirs_dir);
          return Command{
              {"mutool", "draw", "-q", "-r", "150", "-o", (theirs_dir / "page-%d.png").string(), file.string()}};
        });
  }
  ProcessRun& ours = both.ours;
  if (!check_answers(ours)) state.SkipWithError(ours.output.substr(0, 300).c_str());
  set_counters(state, ours, both.peer);
  report("PNG page images at 150 dpi, " + std::to_string(pages) + " pages (" + growth_name(growth) + ")", ours,
         "mutool draw -r 150 -o page-%d.png", both.peer, "time <= 1.0x");
  // Each kind of file uses the same two folders, so they are removed before the next one. The
  // error_code overload keeps a failed removal from throwing.
  std::error_code ignored;
  fs::remove_all(ours_dir, ignored);
  fs::remove_all(theirs_dir, ignored);
}

void register_page_image_files() {
  using vellum::bench::Growth;
  const int pages = vellum::bench::short_mode() ? 8 : 100;
  for (Growth growth : {Growth::Separate, Growth::Shared, Growth::Office})
    benchmark::RegisterBenchmark(("PageImageFilesAt150/" + std::string(vellum::bench::growth_name(growth))).c_str(),
                                 BM_PageImageFilesAt150, growth, pages)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

// A page as the engine would frame it: a header, a body line and a numbered footer, glyph by
// glyph (10 pt, each glyph half its size wide).
vellum::convert::FramedPage shared_header_page(std::size_t number) {
  vellum::convert::FramedPage page;
  page.width = 612;
  page.height = 792;
  // The baseline is given from the top of the page but stored from the bottom. For a baseline of
  // 40 the origin is at 792 - 40 = 752, and the box runs from 760, 8 above it, to 750, 2 below. x
  // is a copy that moves 5 per character.
  auto text = [&](const std::string& s, float x, float baseline) {
    for (char c : s) {
      vellum::pagetext::LayoutGlyph g;
      g.ch = static_cast<unsigned char>(c);
      g.rect = {x, 792 - (baseline - 8), x + 5, 792 - (baseline + 2)};
      g.origin = {x, 792 - baseline};
      g.font_size = 10;
      page.glyphs.push_back(g);
      x += 5;
    }
    // Every line ends with a newline glyph that has no position or size of its own.
    vellum::pagetext::LayoutGlyph end;
    end.ch = U'\n';
    page.glyphs.push_back(end);
  };
  text("Annual Report of the Society", 72, 40);
  text("The body text of the page goes on across the column", 72, 300);
  // The number makes this line differ from page to page, while the header and body are the same on
  // all of them.
  text("Page " + std::to_string(number), 280, 760);
  return page;
}

double analysis_seconds(std::size_t pages) {
  std::vector<vellum::convert::FramedPage> framed;
  for (std::size_t p = 0; p < pages; ++p) framed.push_back(shared_header_page(p + 1));
  // The pages are built before the timing. They are passed without a move, unlike in docx_split,
  // because each repetition analyses the same vector again.
  return vellum::bench::best_seconds(repetitions(), [&] {
    auto layout = vellum::convert::analyze_framed(framed);
    benchmark::DoNotOptimize(layout);
  });
}

void BM_AnalysisOfPagesSharingAHeader(benchmark::State& state) {
  const std::size_t few = vellum::bench::short_mode() ? 500 : 5000;
  // With four times the pages, time that grows linearly gives a ratio near 4, and quadratic growth
  // one near 16.
  const std::size_t many = 4 * few;
  double a = 0, b = 0;
  for (auto _ : state) {
    a = analysis_seconds(few);
    b = analysis_seconds(many);
  }
  std::printf(
      "analysis of pages sharing a header: %zu pages %.4f s, %zu pages %.4f s (%.2f times the time for "
      "4 times the pages)\n",
      few, a, many, b, a > 0 ? b / a : 0);
  state.counters["pages_per_second"] = static_cast<double>(many) / b;
  state.counters["growth_for_4x_pages"] = a > 0 ? b / a : 0;
}
BENCHMARK(BM_AnalysisOfPagesSharingAHeader)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // These benchmarks must be registered before RunSpecifiedBenchmarks, which runs only what is
  // registered by then; those declared with BENCHMARK register themselves before main starts.
  register_page_image_files();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The benchmarks share inputs through the scratch folder, so it can go only after the last one
  // has run.
  vellum::bench::remove_scratch();
  return 0;
}
