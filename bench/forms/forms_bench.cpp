// Appearance streams for a whole form: the needed appearances of a 200-page file with 2,000
// filled text fields and NeedAppearances set, regenerated and the file written in full, beside
// qpdf generating the appearances of the same file in the same run; then one text field filled
// through the session (engine fill and save, the form layer's rewrite, the commit).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/forms/appearance.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/services/forms.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/util/numbers.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum;

constexpr int kFieldsPerPage = 10;

// Generation 0 is assumed, which suits a file whose objects are all newly made.
pdf::Object ref(std::uint32_t number) { return pdf::Object(pdf::ObjectRef{number, 0}); }

pdf::Array numbers(std::initializer_list<double> values) {
  pdf::Array array;
  for (double v : values) array.push_back(pdf::Object::real(v));
  return array;
}

// Pages of a little text each, ten single-line text fields per page with values and no
// appearance streams yet, NeedAppearances true.
fs::path form_file(int pages) {
  pdf::Document doc = pdf::empty_document("1.7");
  // Catalog and page tree are added as null objects first to fix their numbers. Each page must
  // name the tree as its parent, and the tree must list the pages, so one side has to be known
  // before it is built. The real dictionaries replace the nulls at the end.
  const pdf::ObjectRef catalog = doc.add(pdf::Object(pdf::Null{}));
  const pdf::ObjectRef tree = doc.add(pdf::Object(pdf::Null{}));
  pdf::Dictionary helv;
  helv.set("Type", pdf::Object::name("Font"));
  helv.set("Subtype", pdf::Object::name("Type1"));
  helv.set("BaseFont", pdf::Object::name("Helvetica"));
  helv.set("Encoding", pdf::Object::name("WinAnsiEncoding"));
  // One font object serves the whole file: pages use it as F1 for their text, the form as Helv for
  // its fields.
  const pdf::ObjectRef font = doc.add(pdf::Object(std::move(helv)));
  pdf::Array kids;
  pdf::Array fields;
  for (int p = 0; p < pages; ++p) {
    pdf::Stream content;
    const std::string text = "BT /F1 12 Tf 72 760 Td (Page " + util::format_int(p + 1) + " of the form) Tj ET";
    // Must equal the number of content bytes, so it is taken from the same string that is stored
    // on the next line.
    content.dict.set("Length", pdf::Object(static_cast<std::int64_t>(text.size())));
    content.set_bytes(pdf::Bytes(text.begin(), text.end()));
    const pdf::ObjectRef content_ref = doc.add(pdf::Object(std::move(content)));
    // Reserved in the same way as the tree, because each widget points back to its page before the
    // page dictionary exists.
    const pdf::ObjectRef page_ref = doc.add(pdf::Object(pdf::Null{}));
    pdf::Array annots;
    for (int f = 0; f < kFieldsPerPage; ++f) {
      pdf::Dictionary widget;
      widget.set("Type", pdf::Object::name("Annot"));
      widget.set("Subtype", pdf::Object::name("Widget"));
      widget.set("FT", pdf::Object::name("Tx"));
      // Page and field index make the name unique in the form. The first one, field-0-0, is the
      // field that the session benchmark fills.
      widget.set("T", pdf::Object::literal("field-" + util::format_int(p) + "-" + util::format_int(f)));
      // Values are numbered through the whole file: page index 3 and field index 7 give 37.
      widget.set("V",
                 pdf::Object::literal("Value " + util::format_int(p * kFieldsPerPage + f) + " of the filled form"));
      // Each field has its own default appearance, which takes the place of the one set on the
      // form below.
      widget.set("DA", pdf::Object::literal("/Helv 10 Tf 0 g"));
      // Fields are 22 points high and start 60 points apart. The first spans 700 to 722, the tenth
      // 160 to 182, so all ten fit on the page below its line of text, without overlap.
      widget.set("Rect", numbers({72, 700.0 - 60 * f, 372, 722.0 - 60 * f}));
      pdf::Dictionary mk;
      mk.set("BC", numbers({0}));
      widget.set("MK", std::move(mk));
      widget.set("F", pdf::Object(4));
      widget.set("P", pdf::Object(page_ref));
      const pdf::ObjectRef w = doc.add(pdf::Object(std::move(widget)));
      // Field and widget are one merged dictionary, so the same reference goes into the page's
      // annotations and the form's field list.
      annots.push_back(pdf::Object(w));
      fields.push_back(pdf::Object(w));
    }
    pdf::Dictionary resources;
    pdf::Dictionary fonts;
    fonts.set("F1", ref(font.number));
    resources.set("Font", std::move(fonts));
    pdf::Dictionary page;
    page.set("Type", pdf::Object::name("Page"));
    page.set("Parent", ref(tree.number));
    page.set("MediaBox", numbers({0, 0, 612, 792}));
    page.set("Resources", std::move(resources));
    page.set("Contents", ref(content_ref.number));
    page.set("Annots", std::move(annots));
    // Puts the finished page under the number that its widgets already refer to.
    doc.objects.insert_or_assign(page_ref, pdf::Object(std::move(page)));
    kids.push_back(pdf::Object(page_ref));
  }
  pdf::Dictionary pages_node;
  pages_node.set("Type", pdf::Object::name("Pages"));
  pages_node.set("Kids", std::move(kids));
  // The tree has a single level, so the number of leaf pages is simply the number of kids.
  pages_node.set("Count", pdf::Object(pages));
  doc.objects.insert_or_assign(tree, pdf::Object(std::move(pages_node)));
  pdf::Dictionary dr_fonts;
  // The name must match the /Helv of the default appearance strings, which is looked up in these
  // resources.
  dr_fonts.set("Helv", ref(font.number));
  pdf::Dictionary dr;
  dr.set("Font", std::move(dr_fonts));
  pdf::Dictionary acroform;
  acroform.set("Fields", std::move(fields));
  acroform.set("DA", pdf::Object::literal("/Helv 0 Tf 0 g"));
  acroform.set("DR", std::move(dr));
  acroform.set("NeedAppearances", pdf::Object(true));
  pdf::Dictionary root;
  root.set("Type", pdf::Object::name("Catalog"));
  root.set("Pages", ref(tree.number));
  root.set("AcroForm", std::move(acroform));
  doc.objects.insert_or_assign(catalog, pdf::Object(std::move(root)));
  // A reader starts from this entry; without it the catalog and everything below could not be
  // found.
  doc.trailer.set("Root", ref(catalog.number));
  // The page count is part of the name, so both benchmarks, asking for the same size, write the
  // same file.
  const fs::path file = bench::scratch() / ("form-" + util::format_int(pages) + ".pdf");
  bench::write_file(file, pdf::write_full(doc)->bytes);
  return file;
}

// The larger file makes each run costly, so the default asked for is low; the shared helper
// decides the final number.
int repetitions() { return bench::repetitions(3); }

void BM_NeededAppearancesAndFullSave(benchmark::State& state) {
  const int pages = bench::short_mode() ? 4 : 200;
  const fs::path file = form_file(pages);
  // Loaded once outside the timing; the first measurement below starts from this model.
  auto loaded = doc::doc_load(bench::read_file(file));
  if (!loaded) {
    state.SkipWithError(loaded.error().message().c_str());
    return;
  }
  double ours = -1;
  double with_load = -1;
  forms::RegenerationCounts counts;
  for (auto _ : state) {
    // The figure reported is the best of several runs inside a single iteration, not the time
    // Google Benchmark prints, which spans both measurements.
    ours = bench::best_seconds(repetitions(), [&] {
      // Every run gets its own model to change, instead of the one that the previous run has
      // already given appearances.
      doc::DocModel model = *loaded;  // shares the objects: a pointer each
      counts = forms::regenerate_needed_appearances(model.document);
      benchmark::DoNotOptimize(doc::doc_save_full(model));
    });
    // The same work with reading and parsing included, which is nearer to what the qpdf process
    // does. The saved bytes still stay in memory.
    with_load = bench::best_seconds(repetitions(), [&] {
      auto model = doc::doc_load(bench::read_file(file));
      forms::regenerate_needed_appearances(model->document);
      benchmark::DoNotOptimize(doc::doc_save_full(*model));
    });
  }
  // Shows how many appearances the last run of the first measurement made, to be held against the
  // number of fields in the file.
  state.counters["regenerated"] = static_cast<double>(counts.regenerated);
  const double qpdf = bench::best_command(repetitions(), {"qpdf", "--generate-appearances", file.string(),
                                                          (bench::scratch() / "qpdf-appearances.pdf").string()});
  const std::string what =
      util::format_int(pages * kFieldsPerPage) + " text fields on " + util::format_int(pages) + " pages";
  bench::report_ratio("needed appearances and a full save of " + what, ours, "qpdf --generate-appearances", qpdf);
  bench::report_ratio("the same with reading the file", with_load, "qpdf --generate-appearances", qpdf);
}
// One iteration is enough because the repeated runs take place inside the body.
BENCHMARK(BM_NeededAppearancesAndFullSave)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FillOneTextFieldThroughTheSession(benchmark::State& state) {
  const int pages = bench::short_mode() ? 4 : 200;
  const fs::path file = form_file(pages);
  const fs::path user_file = bench::scratch() / "fill-user.pdf";
  // The session works on a copy, so the generated form stays as it was whatever the session does
  // to its file.
  fs::copy_file(file, user_file, fs::copy_options::overwrite_existing);
  // The session wants shared ownership, but the engine belongs to the benchmark support code. The
  // empty deleter lets the pointer go away without destroying an engine that others still use.
  auto engine = std::shared_ptr<const engine::PdfEngine>(&bench::shared_engine(), [](const engine::PdfEngine*) {});
  session::SessionState session(engine, std::make_unique<session::DiskFileStore>(), bench::scratch());
  auto opened = session::session_open(session, user_file);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  // Follows the document through its edits: a successful fill returns a handle, and the next fill
  // has to use that one.
  session::Handle handle = opened->handle;
  int n = 0;
  double seconds = -1;
  for (auto _ : state) {
    seconds = bench::best_seconds(repetitions(), [&] {
      // The rising number gives the field a new text each run, "Filled 1", then "Filled 2", so no
      // fill repeats the value already there.
      auto filled = services::fill_form_fields(session, {handle, {{"field-0-0", "Filled " + util::format_int(++n)}}});
      if (filled) handle = filled->handle;
    });
  }
  // Closes the latest handle, not the one from opening, while the session still exists.
  session::session_close(session, handle);
  std::printf("fill one text field of %d through the session: %.4f s\n", pages * kFieldsPerPage, seconds);
  // Flushed at once so that the line keeps its place among other output when stdout goes to a file
  // or a pipe.
  std::fflush(stdout);
}
BENCHMARK(BM_FillOneTextFieldThroughTheSession)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both benchmarks keep their files in the scratch folder, so it can go only after they have run.
  bench::remove_scratch();
  return 0;
}
