#pragma once
// A page index names a page twice over: the document layer edits the page its page tree lists
// at that index, the engine renders the page it finds there. Where a damaged file makes the two
// count differently, the same index names different pages, so such a document is refused at
// open and a change that would lead to one is not committed.

#include <cstddef>
#include <cstdint>
#include <expected>

#include "vellum/doc/model.hpp"
#include "vellum/session/error.hpp"

namespace vellum::session {

enum class PageCheck { Open, Commit };

// Errors: Doc when the model's page count, the engine's page count and the number of page
// sizes the engine reads are not all one: at open "this file is damaged: its page tree lists
// 0 pages but the renderer finds 1 page" (or "... the renderer cannot read 1 page of 3 pages"),
// at a commit "the change was not made: afterwards the page tree would list 2 pages but the
// renderer would find 3 pages".
std::expected<void, SessionError> check_page_agreement(const doc::DocModel& model, std::uint32_t engine_pages,
                                                       std::size_t engine_sizes, PageCheck when);
// The same with the page tree's count already taken (doc_page_list(model).size()).
std::expected<void, SessionError> check_page_agreement(std::uint64_t tree_pages, std::uint32_t engine_pages,
                                                       std::size_t engine_sizes, PageCheck when);

}  // namespace vellum::session
