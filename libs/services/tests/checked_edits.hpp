#pragma once
// The edits of several pages as the command table binds them (edit<&doc::..., check_page_selection>
// in app/commands): the selection checked first, then the document layer's operation through
// session::edit_with on the checked pages.

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "vellum/services/pages.hpp"
#include "vellum/session/edit.hpp"

namespace vellum::session::testing {

template <auto Operation, typename... Rest>
std::expected<session::DocInfo, session::SessionError> edit_checked(session::SessionState& state,
                                                                    session::Handle handle,
                                                                    std::vector<std::uint32_t> pages,
                                                                    const Rest&... rest) {
  auto checked = services::check_page_selection(std::move(pages));
  if (!checked) return std::unexpected(std::move(checked.error()));
  return session::edit_with<Operation>(state, handle, *checked, rest...);
}

}  // namespace vellum::session::testing
