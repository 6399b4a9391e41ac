// Extract, merge and split in the session, and the page-selection check.

#include "vellum/services/pages.hpp"

#include <algorithm>

#include "outputs.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/doc/pages_error.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/doc/split_merge.hpp"
#include "vellum/metadata/info.hpp"
#include "vellum/pdf/document.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/session/protected_files.hpp"
#include "vellum/util/dates.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::services {

namespace fs = std::filesystem;

namespace {

std::string file_stem_text(const fs::path& path) {
  std::string stem = path.filename().empty() ? std::string() : session::path_text(path.stem());
  return stem.empty() ? "document" : stem;
}

// A part with its title set and the split's modification time, saved in full.
std::expected<session::Bytes, session::SessionError> titled_part(std::expected<doc::DocModel, doc::DocError> model,
                                                                 const std::string& title, std::int64_t now) {
  if (!model) return std::unexpected(session::from_doc_error(model.error()));
  metadata::DocProperties read = metadata::doc_read_properties(*model);
  metadata::PropertiesUpdate update{title, read.author.value_or(""), read.subject.value_or(""),
                                    read.keywords.value_or("")};
  if (auto written = metadata::doc_write_properties(*model, update, now); !written)
    return std::unexpected(session::from_doc_error(written.error()));
  auto saved = doc::doc_save_full(*model);
  if (!saved) return std::unexpected(session::from_doc_error(saved.error()));
  return std::move(*saved);
}

// Writes a new file of the document's (sealed with its handler, when it has one) and opens it
// from the bytes in memory, not read back; a protected one keeps that protection open.
std::expected<session::DocInfo, session::SessionError> write_and_open(
    session::SessionState& state, const std::string& path, pdf::FileBytes plain,
    const std::optional<crypt::SecurityHandler>& handler) {
  auto output = document_output(std::move(plain), handler);
  if (!output) return std::unexpected(output.error());
  if (auto written = session::write_output(state, path, output->bytes()); !written)
    return std::unexpected(written.error());
  return session::session_open_written(state, path, output->plain, std::move(output->protection));
}

// A source file of a merge, as opening it would take it.
struct MergeSource {
  pdf::FileBytes bytes;                           // plain
  std::optional<crypt::SecurityHandler> handler;  // a protected file's
};

// True when the page layer reads the file as it stands and walks every page of its tree the way
// other readers do: a file opening would neither unlock nor repair.
bool reads_as_it_stands(const pdf::FileBytes& bytes) {
  if (session::is_protected_file(bytes.span())) return false;
  auto read = pdf::read_document_lazily(bytes);
  if (!read || pdf::is_encrypted(*read)) return false;
  pdf::PageTreeSkips skips;
  const auto pages = pdf::page_list_looking(
      *read, {}, [](pdf::ObjectRef, const pdf::ObjectPeek&) {}, &skips);
  return !pages.empty() && !skips.any();
}

// The source at path as opening it takes it: a protected file with an empty user password
// unlocked (its handler kept), a damaged one repaired through the renderer, both exactly as the
// document would open. A file opening refuses too (one that needs a password, one no reader
// opens) stays as read, for the page layer to refuse with its own reason; so does every file
// the page layer reads as it stands, without the renderer.
std::expected<MergeSource, session::SessionError> merge_source(session::SessionState& state, const std::string& path) {
  auto bytes = session::read_whole_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  MergeSource source{pdf::FileBytes(std::move(*bytes)), std::nullopt};
  if (reads_as_it_stands(source.bytes)) return source;
  // Opened and closed as the user would: the close stops a working copy still being made and
  // removes it wherever it ended, releases the renderer's document and drops the history.
  auto opened = session::session_open(state, path);
  if (!opened) return source;
  static_cast<void>(session::read_document(state, opened->handle, [&](const session::DocEntry& entry) {
    source.bytes = entry.document.bytes;
    source.handler = handler_of(entry);
  }));
  session::session_close(state, opened->handle);
  return source;
}

}  // namespace

std::expected<session::DocInfo, session::SessionError> extract_pages(session::SessionState& state,
                                                                     const ExtractRequest& request) {
  // Each entry is a page copied into the new file, so the list's length is checked before the
  // document is read.
  if (request.page_indices.size() > doc::kMaxListedPages)
    return std::unexpected(session::SessionError::doc(
        "cannot extract " + util::format_uint(request.page_indices.size()) + " pages at once: at most " +
        util::format_uint(doc::kMaxListedPages) + " pages are supported"));
  std::optional<crypt::SecurityHandler> handler;
  auto working = working_path_of(state, request.handle, nullptr, &handler);
  if (!working) return std::unexpected(working.error());
  auto bytes = state.store->read_file(*working);
  if (!bytes) return std::unexpected(bytes.error());
  auto extracted = doc::extract_pages(*bytes, request.page_indices);
  if (!extracted) return std::unexpected(session::from_pages_error(extracted.error()));
  return write_and_open(state, request.output_path, std::move(*extracted), handler);
}

std::expected<session::DocInfo, session::SessionError> merge_documents(session::SessionState& state,
                                                                       const MergeRequest& request) {
  std::vector<pdf::FileBytes> sources;
  // A merge that begins with a protected document is protected as it is; else one with a
  // protected source (a file that opens without a password) is protected as the first of them.
  // A source that needs a password is refused by the page layer.
  std::optional<crypt::SecurityHandler> handler;
  if (request.open_handle) {
    auto bytes = session::read_document(state, *request.open_handle, [&](const session::DocEntry& entry) {
      handler = handler_of(entry);
      return state.store->read_file(entry.working_path);
    });
    if (!bytes) return std::unexpected(bytes.error());
    sources.push_back(std::move(*bytes));
  }
  for (const auto& path : request.source_paths) {
    auto source = merge_source(state, path);
    if (!source) return std::unexpected(source.error());
    // Attached files sealed under a key no password gave are kept only under their own handler:
    // under another they would be sealed twice, and under theirs another file's content would
    // lose its protection.
    if (source->handler && handler && (source->handler->sealed_as_read || handler->sealed_as_read) &&
        !(pdf::Object(handler->dictionary) == pdf::Object(source->handler->dictionary)))
      return std::unexpected(session::SessionError::doc(
          "these files are protected differently and one holds attached files protected with a password: "
          "open it with its password to merge it (" +
          path + ")"));
    if (!handler) handler = std::move(source->handler);
    sources.push_back(std::move(source->bytes));
  }
  auto merged = doc::merge_files(sources);
  if (!merged) return std::unexpected(session::from_pages_error(merged.error()));
  sources.clear();
  return write_and_open(state, request.output_path, std::move(*merged), handler);
}

std::expected<std::vector<std::string>, session::SessionError> split_document(session::SessionState& state,
                                                                              const SplitRequest& request) {
  fs::path file_path;
  doc::DocModel source;
  std::optional<crypt::SecurityHandler> handler;
  {
    // The open model is the working copy's revision as loading it gives it, so the parts are cut
    // from it (a pointer per object, what it has read already shared) rather than from a parse
    // of the file of their own.
    auto read = session::read_document(state, request.handle, [&](const session::DocEntry& entry) {
      file_path = entry.file_path;
      source.document = entry.document.document;
      handler = handler_of(entry);
    });
    if (!read) return std::unexpected(read.error());
  }
  auto page_count = doc::doc_page_count(source);
  if (!page_count) return std::unexpected(session::from_doc_error(page_count.error()));
  auto plan = plan_split_parts(request.mode, *page_count);
  if (!plan) return std::unexpected(plan.error());

  const std::string stem = file_stem_text(file_path);
  const std::optional<std::string> title = metadata::doc_read_properties(source).title;
  const std::string base_title = title && !util::is_blank(*title) ? *title : stem;

  // Every part is ready before the first file is written, and all carry one time. A part gets
  // its title before it is written, so it is written once.
  const auto now = static_cast<std::int64_t>(util::unix_now());
  std::optional<session::SessionError> failed;
  auto finish = [&](std::expected<doc::DocModel, doc::DocError> part, std::size_t i) -> std::optional<session::Bytes> {
    auto titled = titled_part(std::move(part), base_title + " (part " + util::format_uint(i + 1) + ")", now);
    if (!titled) {
      failed = std::move(titled.error());
      return std::nullopt;
    }
    if (!handler) return std::move(*titled);
    // The parts of a protected document are protected as it is (its sealed bytes copied out).
    auto output = document_output(pdf::FileBytes(std::move(*titled)), handler);
    if (!output) {
      failed = std::move(output.error());
      return std::nullopt;
    }
    const std::span<const std::uint8_t> written = output->bytes();
    return session::Bytes(written.begin(), written.end());
  };
  auto parts = doc::split_into_parts(source.document, *plan, finish);
  if (!parts) return std::unexpected(failed ? std::move(*failed) : session::from_pages_error(parts.error()));
  std::vector<std::pair<std::string, session::Bytes>> named;
  for (std::size_t i = 0; i < parts->size(); ++i)
    named.emplace_back(stem + " (part " + util::format_uint(i + 1) + ").pdf", std::move((*parts)[i]));
  std::vector<std::string> written;
  for (const auto& [name, part] : named) {
    auto path = session::create_output(state, request.output_dir, name, part);
    if (!path) return std::unexpected(path.error());
    written.push_back(session::path_text(*path));
  }
  return written;
}

std::expected<doc::SplitPlan, session::SessionError> plan_split_parts(const SplitMode& mode, std::uint32_t page_count) {
  // A plan holds every page number: a made-up count would cost gigabytes.
  if (page_count > kMaxSplitPages)
    return std::unexpected(session::SessionError::doc("cannot plan a split of " + util::format_uint(page_count) +
                                                      " pages: at most " + util::format_uint(kMaxSplitPages) +
                                                      " pages are supported"));
  auto planned = std::visit(
      [page_count](const auto& kind) -> std::expected<doc::SplitPlan, doc::PagesError> {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, SplitEveryN>)
          return doc::split_every_n(page_count, kind.n);
        else if constexpr (std::is_same_v<Kind, SplitRanges>)
          return doc::split_by_ranges(kind.spec, page_count);
        else
          return doc::split_at_pages(page_count, kind.starts);
      },
      mode);
  if (!planned) return std::unexpected(session::from_pages_error(planned.error()));
  return std::move(*planned);
}

std::expected<session::Bytes, session::SessionError> merge_pdf_bytes(std::span<const session::Bytes> sources) {
  auto merged = doc::merge_documents(sources);
  if (!merged) return std::unexpected(session::from_pages_error(merged.error()));
  return std::move(*merged);
}

std::expected<std::vector<std::uint32_t>, session::SessionError> check_page_selection(
    std::vector<std::uint32_t> indices) {
  if (indices.empty()) return std::unexpected(session::SessionError::doc("no pages selected"));
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

}  // namespace vellum::services
