#pragma once
// EngineError: the error of every engine operation. message() is the sentence the user sees;
// debug() names the variant and its values, for logs and test failures.

#include <cstdint>
#include <string>
#include <string_view>

#include "vellum/engine/types.hpp"

namespace vellum::engine {

struct EngineError {
  enum class Kind {
    BindingFailed,     // text: why the Pdfium library could not be bound
    OpenFailed,        // text: why the document could not be opened
    UnknownHandle,     // handle
    PageOutOfRange,    // index, page_count
    RenderFailed,      // text
    UnknownFormField,  // text: the field name
    FieldNotFillable,  // text: the field name; field_kind
    SaveFailed,        // text
  };

  Kind kind = Kind::RenderFailed;
  std::string text;
  std::uint64_t handle = 0;
  std::uint32_t index = 0;
  std::uint32_t page_count = 0;
  FormFieldKind field_kind = FormFieldKind::Unknown;

  static EngineError binding_failed(std::string description);
  static EngineError open_failed(std::string description);
  static EngineError unknown_handle(std::uint64_t handle);
  static EngineError page_out_of_range(std::uint32_t index, std::uint32_t page_count);
  static EngineError render_failed(std::string description);
  static EngineError unknown_form_field(std::string name);
  static EngineError field_not_fillable(std::string name, FormFieldKind kind);
  static EngineError save_failed(std::string description);

  std::string message() const;
  std::string debug() const;

  friend bool operator==(const EngineError&, const EngineError&) = default;
};

}  // namespace vellum::engine
