#pragma once
// The reply records made from what the session and the engine answer: field by field, nothing
// decided here.

#include <vector>

#include "vellum/engine/types.hpp"
#include "vellum/records/document.hpp"
#include "vellum/records/forms.hpp"
#include "vellum/records/search.hpp"
#include "vellum/records/selection.hpp"
#include "vellum/session/selection.hpp"
#include "vellum/session/state.hpp"

namespace vellum::commands {

records::DocInfo doc_info_reply(const session::DocInfo& info);
records::SearchHit search_hit_reply(engine::SearchHit hit);
records::FormFieldInfo form_field_reply(engine::FormFieldInfo field);
records::TextSelection text_selection_reply(session::TextSelection selection);

template <class From, class Convert>
auto replies_of(std::vector<From> items, Convert convert) {
  std::vector<decltype(convert(std::move(items.front())))> out;
  out.reserve(items.size());
  for (From& item : items) out.push_back(convert(std::move(item)));
  return out;
}

}  // namespace vellum::commands
