/*
 * Converts session and engine results into the records that are sent as replies, copying or moving
 * one field at a time. The document reply copies from a const reference, so its source stays
 * usable; the other three take their argument by value and move the strings out of it. Form fields
 * also pass through a private mapping of their kind.
 */
#include "replies.hpp"

#include <utility>

namespace vellum::commands {

records::DocInfo doc_info_reply(const session::DocInfo& info) {
  records::DocInfo reply;
  reply.handle = info.handle;
  reply.page_count = info.page_count;
  reply.page_sizes.reserve(info.page_sizes.size());
  // Appending in source order keeps each size at its page's index.
  for (const auto& size : info.page_sizes) reply.page_sizes.push_back({size.width, size.height});
  reply.can_undo = info.can_undo;
  reply.can_redo = info.can_redo;
  reply.is_dirty = info.is_dirty;
  reply.file_path = info.file_path;
  return reply;
}

records::SearchHit search_hit_reply(engine::SearchHit hit) {
  records::SearchHit reply;
  reply.page_index = hit.page_index;
  reply.char_start = hit.char_start;
  reply.char_end = hit.char_end;
  // Copied element by element through iterators, so the two quad containers need not be the same
  // type.
  reply.quads.assign(hit.quads.begin(), hit.quads.end());
  reply.context_before = std::move(hit.context_before);
  reply.context_match = std::move(hit.context_match);
  reply.context_after = std::move(hit.context_after);
  return reply;
}

namespace {

// The two enumerations list the same kinds in the same order.
records::FormFieldKind kind_reply(engine::FormFieldKind kind) {
  // With no default label, a compiler can warn when an engine kind is added without a case here.
  switch (kind) {
    case engine::FormFieldKind::Text: return records::FormFieldKind::Text;
    case engine::FormFieldKind::Checkbox: return records::FormFieldKind::Checkbox;
    case engine::FormFieldKind::RadioButton: return records::FormFieldKind::RadioButton;
    case engine::FormFieldKind::ComboBox: return records::FormFieldKind::ComboBox;
    case engine::FormFieldKind::ListBox: return records::FormFieldKind::ListBox;
    case engine::FormFieldKind::PushButton: return records::FormFieldKind::PushButton;
    case engine::FormFieldKind::Signature: return records::FormFieldKind::Signature;
    case engine::FormFieldKind::Unknown: return records::FormFieldKind::Unknown;
  }
  // Reached only by a value outside the listed enumerators, such as a bad cast; it still yields a
  // defined kind.
  return records::FormFieldKind::Unknown;
}

}  // namespace

records::FormFieldInfo form_field_reply(engine::FormFieldInfo field) {
  records::FormFieldInfo reply;
  reply.page_index = field.page_index;
  reply.name = std::move(field.name);
  reply.kind = kind_reply(field.kind);
  reply.rect = field.rect;
  reply.value = std::move(field.value);
  reply.is_checked = field.is_checked;
  reply.is_read_only = field.is_read_only;
  reply.options.reserve(field.options.size());
  // The loop variable is a non-const reference so that each label can be moved; the order of
  // options is kept.
  for (auto& option : field.options) reply.options.push_back({std::move(option.label), option.is_selected});
  return reply;
}

records::TextSelection text_selection_reply(session::TextSelection selection) {
  records::TextSelection reply;
  reply.quads.assign(selection.quads.begin(), selection.quads.end());
  reply.text = std::move(selection.text);
  return reply;
}

}  // namespace vellum::commands
