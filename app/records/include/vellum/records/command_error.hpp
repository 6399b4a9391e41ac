#pragma once
// The error every command rejects its call with, in the externally tagged form the page reads:
// {"Engine": text}, {"Doc": text}, {"Annot": text}, {"Ocr": text}, {"UnknownHandle": n},
// {"Io": text} and the bare string "PasswordRequired". Never read from JSON.

#include "vellum/records/codec.hpp"

#include <cstdint>
#include <string>

namespace vellum::records {

struct CommandError {
  enum class Kind { Engine, Doc, Annot, Ocr, UnknownHandle, Io, PasswordRequired };

  Kind kind = Kind::Engine;
  std::string text;          // display text of the failed layer, for the five text kinds
  std::uint64_t handle = 0;  // the handle that names no open document, for UnknownHandle

  static CommandError engine(std::string text) { return {Kind::Engine, std::move(text), 0}; }
  static CommandError doc(std::string text) { return {Kind::Doc, std::move(text), 0}; }
  static CommandError annot(std::string text) { return {Kind::Annot, std::move(text), 0}; }
  static CommandError ocr(std::string text) { return {Kind::Ocr, std::move(text), 0}; }
  static CommandError io(std::string text) { return {Kind::Io, std::move(text), 0}; }
  static CommandError unknown_handle(std::uint64_t handle) { return {Kind::UnknownHandle, {}, handle}; }
  static CommandError password_required() { return {Kind::PasswordRequired, {}, 0}; }
};

// write_json<CommandError> writes the rejection value as compact JSON text. The text is made
// valid UTF-8 first (invalid bytes become U+FFFD), so the value can always be written.

}  // namespace vellum::records
