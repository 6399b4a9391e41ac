/*
 * Compares the page tree's count, the engine's count and the number of sizes the engine read, and
 * words the refusal when they differ. The overload taking a model counts its pages and passes them
 * on, so both give one answer.
 */
#include "page_agreement.hpp"

#include <algorithm>
#include <string>

#include "vellum/util/numbers.hpp"

namespace vellum::session {

namespace {

std::string pages_text(std::uint64_t count) { return util::format_uint(count) + (count == 1 ? " page" : " pages"); }

}  // namespace

std::expected<void, SessionError> check_page_agreement(const doc::DocModel& model, std::uint32_t engine_pages,
                                                       std::size_t engine_sizes, PageCheck when) {
  return check_page_agreement(doc::doc_page_list(model).size(), engine_pages, engine_sizes, when);
}

std::expected<void, SessionError> check_page_agreement(std::uint64_t tree_pages, std::uint32_t engine_pages,
                                                       std::size_t engine_sizes, PageCheck when) {
  if (tree_pages == engine_pages && engine_sizes == engine_pages) return {};
  const bool open = when == PageCheck::Open;
  std::string what;
  // Differing counts are reported ahead of unreadable pages. With equal counts the sizes are at
  // fault: 3 pages with 2 sizes gives "1 page of 3 pages". The min keeps the unsigned subtraction
  // from wrapping when there are more sizes than pages.
  if (tree_pages != engine_pages)
    what = open
               ? "its page tree lists " + pages_text(tree_pages) + " but the renderer finds " + pages_text(engine_pages)
               : "afterwards the page tree would list " + pages_text(tree_pages) + " but the renderer would find " +
                     pages_text(engine_pages);
  else
    what = (open ? "the renderer cannot read " : "afterwards the renderer could not read ") +
           pages_text(engine_pages - std::min<std::uint64_t>(engine_pages, engine_sizes)) + " of " +
           pages_text(engine_pages);
  return std::unexpected(SessionError::doc((open ? "this file is damaged: " : "the change was not made: ") + what));
}

}  // namespace vellum::session
