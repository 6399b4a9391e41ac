#pragma once
// The error every command rejects its call with, in the externally tagged form the page reads:
// {"Engine": text}, {"Doc": text}, {"Annot": text}, {"Ocr": text}, {"UnknownHandle": n},
// {"Io": text}, the bare string "PasswordRequired", {"WrongPassword": text} (a password the file
// refused) and {"TextEdit": {"reason": r, "text": text, "characters": chars}} (a text edit the
// page words by its reason). The page tells errors apart by these kinds, never by their text.
// Never read from JSON.

#include "vellum/records/codec.hpp"

#include <cstdint>
#include <string>

namespace vellum::records {

struct CommandError {
  enum class Kind { Engine, Doc, Annot, Ocr, UnknownHandle, Io, PasswordRequired, WrongPassword, TextEdit };
  // Why a text edit was refused, for TextEdit.
  enum class TextEditReason { MissingCharacters, LineTooLong, NoRoomBelow, RunMoved, UnknownWidths };

  Kind kind = Kind::Engine;
  std::string text;          // display text of the failed layer, for every kind with a text
  std::uint64_t handle = 0;  // the handle that names no open document, for UnknownHandle
  TextEditReason reason{};   // TextEdit
  std::string characters;    // TextEdit, MissingCharacters: the characters no font can draw

  static CommandError engine(std::string text) { return {Kind::Engine, std::move(text), 0}; }
  static CommandError doc(std::string text) { return {Kind::Doc, std::move(text), 0}; }
  static CommandError annot(std::string text) { return {Kind::Annot, std::move(text), 0}; }
  static CommandError ocr(std::string text) { return {Kind::Ocr, std::move(text), 0}; }
  static CommandError io(std::string text) { return {Kind::Io, std::move(text), 0}; }
  static CommandError unknown_handle(std::uint64_t handle) { return {Kind::UnknownHandle, {}, handle}; }
  static CommandError password_required() { return {Kind::PasswordRequired, {}, 0}; }
  static CommandError wrong_password(std::string text) { return {Kind::WrongPassword, std::move(text), 0}; }
  static CommandError text_edit(TextEditReason reason, std::string text, std::string characters = {}) {
    return {Kind::TextEdit, std::move(text), 0, reason, std::move(characters)};
  }
};

// write_json<CommandError> writes the rejection value as compact JSON text. The text is made
// valid UTF-8 first (invalid bytes become U+FFFD), so the value can always be written.

// The page's declarations of the rejection value: the TypeScript types CommandError,
// CommandErrorKind and TextEditReason and the constant COMMAND_ERROR_KINDS, for the generated
// module.
std::string command_error_typescript();

}  // namespace vellum::records
