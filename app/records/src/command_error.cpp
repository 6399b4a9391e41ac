/*
 * Writes a CommandError as the JSON value a call is rejected with, and generates the TypeScript
 * declarations of that same value. Both take their names from two tables indexed by enum value, so
 * a name is spelled once. The shape behind each name is stated twice, in the codec's branches and
 * in the generator's switch, and the two must change together or the page's types no longer match
 * what it receives.
 */
#include "vellum/records/command_error.hpp"

#include "record_codec.hpp"
#include "instantiate.hpp"
#include "json_text.hpp"

#include <nlohmann/json.hpp>

#include <iterator>

namespace vellum::records {
namespace {

// Variant names in declaration order, as the page matches them.
constexpr std::string_view kNames[] = {"Engine",           "Doc",           "Annot",   "Ocr", "UnknownHandle", "Io",
                                       "PasswordRequired", "WrongPassword", "TextEdit"};
// Compares only the length, 9 names against TextEdit's value 8 plus 1, so two swapped names still
// compile. TextEdit has to stay the last kind: one added after it needs its name above and its own
// mention here.
static_assert(std::size(kNames) == static_cast<std::size_t>(CommandError::Kind::TextEdit) + 1);

// TextEditReason names in declaration order.
constexpr std::string_view kReasons[] = {"missingCharacters", "lineTooLong", "noRoomBelow", "runMoved",
                                         "unknownWidths"};
// The same tie for the reasons, with UnknownWidths as the last one.
static_assert(std::size(kReasons) == static_cast<std::size_t>(CommandError::TextEditReason::UnknownWidths) + 1);

// Indexes without a bounds check, so the kind must be a declared enumerator.
std::string_view name_of(CommandError::Kind kind) { return kNames[static_cast<std::size_t>(kind)]; }
std::string_view reason_name(CommandError::TextEditReason reason) { return kReasons[static_cast<std::size_t>(reason)]; }

}  // namespace

namespace detail {

// Externally tagged: {"Variant": value}, or the bare name for the variant without a value.
template <>
struct Codec<CommandError> {
  // For example, handle 7 gives {"UnknownHandle":7}, while an Io error gives {"Io":"..."} with its
  // text.
  static void write(std::string& out, const CommandError& error) {
    if (error.kind == CommandError::Kind::PasswordRequired) {
      write_string(out, name_of(error.kind));
      return;
    }
    out += '{';
    write_string(out, name_of(error.kind));
    out += ':';
    // Only this kind reads handle, and only TextEdit reads reason and characters. Every kind not
    // named in a branch is written as its text.
    if (error.kind == CommandError::Kind::UnknownHandle) {
      write_uint(out, error.handle);
    } else if (error.kind == CommandError::Kind::TextEdit) {
      out += "{\"reason\":";
      write_string(out, reason_name(error.reason));
      out += ",\"text\":";
      write_string(out, error.text);
      out += ",\"characters\":";
      write_string(out, error.characters);
      out += '}';
    } else {
      write_string(out, error.text);
    }
    out += '}';
  }
};

}  // namespace detail

std::string command_error_typescript() {
  std::string reasons;
  for (std::string_view reason : kReasons) reasons += "\n\t| '" + std::string(reason) + "'";
  std::string kinds;
  std::string variants;
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    const std::string name(kNames[i]);
    kinds += std::string(i == 0 ? "" : ",\n") + "\t'" + name + "'";
    // The table index is cast back to the kind, which holds only while kNames keeps the enum's
    // order. A new kind falls to the string default, as it does in the codec.
    switch (static_cast<CommandError::Kind>(i)) {
      case CommandError::Kind::PasswordRequired: variants += "\n\t| '" + name + "'"; break;
      case CommandError::Kind::UnknownHandle: variants += "\n\t| { " + name + ": number }"; break;
      case CommandError::Kind::TextEdit:
        variants += "\n\t| { " + name + ": { reason: TextEditReason; text: string; characters: string } }";
        break;
      default: variants += "\n\t| { " + name + ": string }"; break;
    }
  }
  return "/** Why a text edit was refused. */\nexport type TextEditReason =" + reasons +
         ";\n\n/** The value a command's call is rejected with: the page tells errors apart by its kind. */\n"
         "export type CommandError =" +
         variants + ";\n\n/** Every kind of CommandError. */\nexport const COMMAND_ERROR_KINDS = [\n" + kinds +
         "\n] as const;\n\nexport type CommandErrorKind = (typeof COMMAND_ERROR_KINDS)[number];\n";
}

}  // namespace vellum::records

// The rejection value is no reply: written, without a wire shape of its own.
template void vellum::records::write_json<vellum::records::CommandError>(std::string&,
                                                                         const vellum::records::CommandError&);
