/*
 * Runs a checked flow over the host's inputs and collects one result for each input it gets to,
 * plus one for a merge. Without a merge, each file goes through all steps and is written before
 * the next is read. With one, the files go through the steps before it and are held in memory,
 * then joined and taken through the remaining steps as a single document. Input, output, progress
 * and cancellation go through FlowHost, and a file's failure is recorded in its result without
 * stopping the run.
 */
#include "vellum/flows/runner.hpp"

#include <limits>
#include <utility>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/flows/naming.hpp"
#include "vellum/flows/notes.hpp"
#include "vellum/flows/step_kinds.hpp"
#include "vellum/flows/steps.hpp"
#include "vellum/services/pages.hpp"
#include "vellum/session/protected_files.hpp"
#include "vellum/util/sizes.hpp"

namespace vellum::flows {
namespace {

constexpr std::string_view kProtected =
    "This file is password-protected. A flow cannot open it; save an unprotected copy first.";
constexpr std::string_view kSummaryName = "redaction-summary.txt";

// Marks the run failed and drops its bytes and output name, which keeps write_file_output from
// writing anything. Inputs and the notes of earlier steps stay.
void fail(FileRun& run, std::string message) {
  run.result.ok = false;
  run.result.error = std::move(message);
  run.result.output_name.reset();
  run.result.output_size = 0;
  run.finished.reset();
}

using util::saturating_add;

// A merged document's pages; 0 when it does not load or has none.
std::uint32_t merged_page_count(const std::vector<std::uint8_t>& bytes) {
  // The count only feeds the merge's note, so a failure here becomes 0 instead of failing the
  // merge.
  auto model = doc::doc_load(bytes);
  if (!model) return 0;
  auto count = doc::doc_page_count(*model);
  return count ? *count : 0;
}

// An input that passed the steps before the merge. The held files stay in input order, which is
// also the order they are merged in.
struct HeldFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The state of one run. It keeps references to its arguments, and parts_ holds spans over the
// flow's steps, so the flow must outlive it unchanged. run() moves the summary out and is meant to
// be called once.
class Run {
 public:
  Run(const engine::PdfEngine& engine, const Flow& flow, const std::optional<std::string>& password, FlowHost& host)
      : engine_(engine), flow_(flow), password_(password), host_(host), parts_(split_steps_at_merge(flow)) {}

  FlowRunSummary run() {
    const std::size_t total = host_.input_count();
    for (std::size_t i = 0; i < total; ++i) {
      // Cancellation is looked at between files, not within one: a file already begun is finished
      // and reported.
      if (host_.is_cancelled()) {
        summary_.cancelled = true;
        break;
      }
      run_input(i, total);
    }
    if (parts_.merge_index && !summary_.cancelled) {
      // Asked once more, because the host may have cancelled during the last input.
      if (host_.is_cancelled()) {
        summary_.cancelled = true;
      } else {
        run_merge(total);
      }
    }
    held_.clear();
    // Comes last so that it covers every result, the merge's included. A cancelled run gets its
    // summary too, provided it has at least one result.
    if (flow_has_redact(flow_) && !summary_.results.empty()) write_summary();
    return std::move(summary_);
  }

 private:
  void run_input(std::size_t index, std::size_t total) {
    const std::string name = host_.input_name(index);
    host_.report_progress(progress::FileStarted{index, total, name});
    FileRun run;
    run.result.inputs = {name};
    auto bytes = host_.read_input(index);
    if (!bytes) {
      run.result.error = "Could not read the file: " + bytes.error();
    } else {
      run.result.input_size = bytes->size();
      run.result.pending_merge = parts_.merge_index.has_value();
      // Checked before any step, so a protected file is refused here even when the merge is the
      // first step and nothing before it would open the file.
      if (session::is_protected_file(*bytes)) {
        fail(run, std::string(kProtected));
      } else {
        // The last argument leaves the output unnamed when a merge follows, as the file is then
        // held and not written.
        run = run_steps_on_file(engine_, parts_.before, 0, flow_.output.pattern, input_stem(name), std::move(*bytes),
                                password_, carried_, std::move(run.result), !parts_.merge_index);
      }
    }
    carried_ = saturating_add(carried_, run.result.numbered_pages);
    if (run.finished) {
      if (parts_.merge_index) {
        held_.push_back({name, std::move(*run.finished)});
        run.finished.reset();
      } else {
        write_file_output(host_, run);
      }
    }
    finish(index, total, std::move(run.result));
  }

  void run_merge(std::size_t total) {
    host_.report_progress(progress::Merging{held_.size()});
    FileRun run;
    // The input size is the sum of the held bytes, as they are after the steps before the merge.
    for (const HeldFile& file : held_) {
      run.result.inputs.push_back(file.name);
      run.result.input_size += file.bytes.size();
    }
    if (held_.empty()) {
      fail(run, "No file got as far as the merge.");
      finish(total, total, std::move(run.result));
      return;
    }
    std::vector<session::Bytes> sources;
    sources.reserve(held_.size());
    // Only the bytes are moved out; held_ keeps its entries, since their number and the first name
    // are used below.
    for (HeldFile& file : held_) sources.push_back(std::move(file.bytes));
    auto merged = services::merge_pdf_bytes(sources);
    sources.clear();
    if (!merged) {
      fail(run, "The merge failed: " + merged.error().message());
      finish(total, total, std::move(run.result));
      return;
    }
    const std::size_t merge_index = *parts_.merge_index;
    // Made while merged still has its bytes. With five inputs of which three were held, the last
    // figure is 2, the files left out.
    run.result.notes.push_back(
        make_flow_note(merge_index, outcome::Merged{held_.size(), merged_page_count(*merged), total - held_.size()}));
    // Notes count steps over the whole flow, so the part after a merge at index 2 starts at 3. The
    // output takes its stem from the first held file. With no step after the merge, the merged
    // bytes pass through as they are.
    run =
        run_steps_on_file(engine_, *parts_.after, merge_index + 1, flow_.output.pattern, input_stem(held_.front().name),
                          std::move(*merged), password_, carried_, std::move(run.result), true);
    write_file_output(host_, run);
    finish(total, total, std::move(run.result));
  }

  // Progress is reported before the result is moved into the summary. The merge passes total as
  // its index, one past the last input.
  void finish(std::size_t index, std::size_t total, FlowFileResult result) {
    host_.report_progress(progress::FileFinished{index, total, result});
    summary_.results.push_back(std::move(result));
  }

  // A summary that cannot be written leaves summary_location unset and changes no result. The text
  // must stay alive during the call, which gets a view of its bytes.
  void write_summary() {
    const std::string text = flow_summary_text(flow_, summary_.results, summary_.cancelled);
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    auto written = host_.write_output(std::string(kSummaryName), {data, text.size()});
    if (written) summary_.summary_location = std::move(*written);
  }

  const engine::PdfEngine& engine_;
  const Flow& flow_;
  const std::optional<std::string>& password_;
  FlowHost& host_;
  const StepsAtMerge parts_;
  FlowRunSummary summary_;
  std::vector<HeldFile> held_;
  std::uint64_t carried_ = 0;
};

}  // namespace

// Passes the bytes from step to step, collecting notes and numbered pages in the given result, and
// stops at the first failure. It writes nothing: the finished bytes are left in the returned run.
// first_index is the place of steps[0] in the whole flow, and carried is the same for each step of
// the file.
FileRun run_steps_on_file(const engine::PdfEngine& engine, std::span<const FlowStep> steps, std::size_t first_index,
                          std::string_view pattern, std::string_view stem, std::vector<std::uint8_t> bytes,
                          const std::optional<std::string>& password, std::uint64_t carried, FlowFileResult result,
                          bool name_output) {
  FileRun run{std::move(result), std::nullopt};
  StepOutput current = std::move(bytes);
  for (std::size_t position = 0; position < steps.size(); ++position) {
    // current starts out as PDF bytes, so this is null only after a step has turned them into
    // text; steps[position - 1] therefore exists below.
    auto* pdf = std::get_if<session::Bytes>(&current);
    if (pdf == nullptr) {
      // The check refuses such a list; the step that ended it says why, in the check's words.
      const StepKindInfo& ended = step_kind_info(step_kind(steps[position - 1]));
      fail(run, std::string((ended.after ? ended.after : step_kind_info(StepKind::ExportText).after)->message));
      return run;
    }
    const FlowStep& step = steps[position];
    auto done = run_flow_step(engine, step, std::move(*pdf), stem, password, carried);
    if (!done) {
      fail(run, std::string(step_display_name(step)) + ": " + done.error());
      return run;
    }
    run.result.numbered_pages = saturating_add(run.result.numbered_pages, done->numbered_pages);
    for (StepOutcome& outcome : done->notes)
      run.result.notes.push_back(make_flow_note(first_index + position, std::move(outcome)));
    current = std::move(done->output);
  }
  std::vector<std::uint8_t> finished;
  if (auto* text = std::get_if<TextOutput>(&current)) {
    run.result.output_kind = text->kind;
    finished.assign(text->text.begin(), text->text.end());
  } else {
    run.result.output_kind = OutputKind::Pdf;
    finished = std::move(std::get<session::Bytes>(current));
  }
  run.result.ok = true;
  run.result.output_size = finished.size();
  // Comes after the output kind is set, because the name's extension depends on it.
  if (name_output) run.result.output_name = flow_output_name(pattern, stem, run.result.output_kind);
  run.finished = std::move(finished);
  return run;
}

// Does nothing for a failed or unnamed run. The bytes are released after the attempt either way;
// if writing fails, the result turns into a failure but keeps its output name.
void write_file_output(FlowHost& host, FileRun& run) {
  if (!run.result.output_name || !run.finished) return;
  auto written = host.write_output(*run.result.output_name, *run.finished);
  run.finished.reset();
  if (written) {
    run.result.location = std::move(*written);
  } else {
    run.result.ok = false;
    run.result.error = "Could not write " + *run.result.output_name + ": " + written.error();
    run.result.output_size = 0;
  }
}

// An invalid flow returns its issues before the host is asked for anything, so no input is read
// and no progress reported.
std::expected<FlowRunSummary, std::vector<FlowIssue>> execute_flow(const engine::PdfEngine& engine, const Flow& flow,
                                                                   const std::optional<std::string>& password,
                                                                   FlowHost& host) {
  if (auto issues = validate_flow(flow); !issues.empty()) return std::unexpected(std::move(issues));
  return Run(engine, flow, password, host).run();
}

}  // namespace vellum::flows
