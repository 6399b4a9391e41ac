#pragma once
// New files from page selections: extracting pages of an open document, merging files (the open
// document first when given), splitting an open document into part files; and the page-selection
// check that the command table runs before an edit of several pages (the page edits themselves
// are the document layer's operations, bound through edit<&doc::...> in app/commands).
//
// None of these changes the open document. The written files belong to the user: written once,
// never deleted by these operations, also not when a later step fails. Locks: "docs" only to look
// up the entry (and, for a merge with an open document, to read its working copy); no engine
// call while it is held.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vellum/doc/multi_page.hpp"
#include "vellum/doc/page_ranges.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::services {

// The page edits' argument types as the records name them.
using MoveDirection = doc::MoveDirection;
using PageRect = util::Rect;  // [x0, y0, x1, y1] in points

struct ExtractRequest {
  session::Handle handle = 0;
  std::vector<std::uint32_t> page_indices;  // zero-based, in the wanted order; at most doc::kMaxListedPages
  std::string output_path;
};

struct MergeRequest {
  std::vector<std::string> source_paths;
  std::string output_path;
  std::optional<session::Handle> open_handle;  // an open document that goes first, unsaved edits included
};

struct SplitEveryN {
  std::uint32_t n = 0;
};
struct SplitRanges {
  std::string spec;  // "1-3, 5"
};
struct SplitAtPages {
  std::vector<std::uint32_t> starts;  // zero-based
};
using SplitMode = std::variant<SplitEveryN, SplitRanges, SplitAtPages>;

struct SplitRequest {
  session::Handle handle = 0;
  SplitMode mode;
  std::string output_dir;
};

// Writes the chosen pages to output_path (the store's write_user_file, so a failure leaves an
// existing file there whole) and opens that file as a new document.
// Errors: Doc "cannot extract N pages at once: at most 100000 pages are supported" for a list
// longer than doc::kMaxListedPages, before anything is read; UnknownHandle, Io, Doc (the page
// layer's text, e.g. "extract requires at least one selected page"), and those of opening.
std::expected<session::DocInfo, session::SessionError> extract_pages(session::SessionState& state,
                                                                     const ExtractRequest& request);

// Merges the open document (when given) and the source files in order into output_path (as
// extract writes it) and opens it. Errors: UnknownHandle, Io (the first unreadable source ends the call), Doc ("merge
// requires at least one source document", ...), and those of opening.
std::expected<session::DocInfo, session::SessionError> merge_documents(session::SessionState& state,
                                                                       const MergeRequest& request);

// Writes one file per part into output_dir through the store's create_user_file, named
// "<stem> (part <n>).pdf" ("<base> 2.pdf", "<base> 3.pdf", ... when a name is taken; nothing is
// overwritten), titled "<title> (part <n>)", all with one modification time; answers the
// written paths in part order. The plan comes from the document's own page count. Every part
// is built before the first file is written. Errors: UnknownHandle, Io (parts written before
// stay), Doc.
std::expected<std::vector<std::string>, session::SessionError> split_document(session::SessionState& state,
                                                                              const SplitRequest& request);

// More pages than any real document has; a split plan for more is refused.
inline constexpr std::uint32_t kMaxSplitPages = 1'000'000;

// The split plan of a mode for a page count. Errors: Doc "cannot plan a split of N pages: at
// most 1000000 pages are supported" above kMaxSplitPages, else Doc with the planner's text.
std::expected<doc::SplitPlan, session::SessionError> plan_split_parts(const SplitMode& mode, std::uint32_t page_count);

// Errors: Doc with the page layer's text.
std::expected<session::Bytes, session::SessionError> merge_pdf_bytes(std::span<const session::Bytes> sources);

// The indices sorted ascending without repeats. Errors: Doc "no pages selected" for none.
std::expected<std::vector<std::uint32_t>, session::SessionError> check_page_selection(
    std::vector<std::uint32_t> indices);

}  // namespace vellum::services
