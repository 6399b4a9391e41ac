// One page edit through the whole session (snapshot, ModDate stamp, rotation, incremental save,
// atomic working-copy write, reload into the model and the engine) on a 2,000-page document,
// beside qpdf rotating the same page of the same file in the same run; then each step alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "bench_support.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/page_edits.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/util/dates.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum;

using bench::pages_file;
using bench::scratch;

// The engine the session shares; it outlives every session of the run.
std::shared_ptr<const engine::PdfEngine> shared_engine() {
  // The engine is a static-style reference owned elsewhere, so the deleter does nothing: when the
  // last session lets go of this pointer, the engine stays alive for the next user.
  return std::shared_ptr<const engine::PdfEngine>(&bench::shared_engine(), [](const engine::PdfEngine*) {});
}

int repetitions() { return bench::repetitions(3); }

template <typename F>
double best_of(F&& run) {
  return bench::best_seconds(repetitions(), std::forward<F>(run));
}

void report_step(const char* step, double seconds) {
  // The name is padded to 28 columns so the times line up, and the flush puts each line out before
  // the next step starts.
  std::printf("step %-28s %.4f s\n", step, seconds);
  std::fflush(stdout);
}

// The steps of the sequence one by one, on the session's own pieces.
void time_steps(const fs::path& file, const engine::PdfEngine& engine) {
  session::DiskFileStore store;
  // The steps overwrite this file, so they work on a copy and leave the input as it was.
  fs::path working = scratch() / "steps.pdf";
  fs::copy_file(file, working, fs::copy_options::overwrite_existing);
  auto loaded = doc::doc_load(*store.read_file(working));
  if (!loaded) return;
  doc::DocModel model = std::move(*loaded);

  session::Bytes snapshot;
  report_step("snapshot read", best_of([&] { snapshot = *store.read_file(working); }));
  // This step and the rotations below all change the one model, so the incremental save further
  // down carries the stamp as well.
  report_step("ModDate stamp", best_of([&] {
                pdf::Dictionary info = doc::doc_info_dict(model);
                info.set("ModDate", pdf::Object::literal(util::pdf_date_from_unix(
                                        static_cast<std::int64_t>(util::unix_now()))));
                doc::doc_set_info_dict(model, std::move(info));
              }));
  report_step("rotate page 1", best_of([&] { (void)doc::doc_rotate_page(model, 0, 90); }));
  pdf::Bytes saved;
  // The rotation runs inside the timed block, so this figure covers both; set it against "rotate
  // page 1" to judge the save alone.
  report_step("incremental save", best_of([&] {
                (void)doc::doc_rotate_page(model, 0, 90);  // something to save each round
                saved = *doc::doc_save_incremental(model);
              }));
  // Writes the bytes left by the last round of the save above, which the two reload steps read
  // too, so the save has to come first.
  report_step("atomic working-copy write", best_of([&] { (void)store.write_file(working, saved); }));
  report_step("reload: model", best_of([&] { benchmark::DoNotOptimize(doc::doc_load(saved)); }));
  // The release is timed with the open, and keeps documents from piling up in the shared engine
  // round after round.
  report_step("reload: engine open", best_of([&] {
                auto handle = engine.open_bytes(saved);
                if (handle) engine.release_document(*handle);
              }));
}

void BM_RotateOnePageThroughTheSession(benchmark::State& state) {
  const int pages = bench::short_mode() ? 20 : 2000;
  fs::path file = pages_file(pages);
  fs::path user_file = scratch() / "user.pdf";
  // The session edits its own copy; qpdf and time_steps later start from the untouched file.
  fs::copy_file(file, user_file, fs::copy_options::overwrite_existing);
  session::SessionState session(shared_engine(), std::make_unique<session::DiskFileStore>(), scratch());
  auto opened = session::session_open(session, user_file);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  session::Handle handle = opened->handle;
  double ours = -1;
  for (auto _ : state) {
    ours = best_of([&] {
      auto rotated = session::session_rotate_page(session, handle, 0, 90);
      // Each edit hands back a handle, and the next round and the close go on with that one.
      if (rotated) handle = rotated->handle;
    });
  }
  session::session_close(session, handle);
  // Page 1 here is index 0 in the session call.
  const double qpdf = bench::best_command(repetitions(), {"qpdf", "--compress-streams=n", "--decode-level=none",
                                                          "--rotate=+90:1", file.string(),
                                                          (scratch() / "qpdf-out.pdf").string()});
  bench::report_ratio("rotate one page of " + std::to_string(pages) + " pages through the edit sequence", ours,
                      "qpdf --rotate", qpdf);
  time_steps(file, *shared_engine());
}
// One iteration is enough because best_of does the repeating, so the library's own time spans all
// the rounds.
BENCHMARK(BM_RotateOnePageThroughTheSession)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::remove_scratch();
  return 0;
}
