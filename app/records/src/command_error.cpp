#include "vellum/records/command_error.hpp"

#include "record_codec.hpp"
#include "instantiate.hpp"
#include "json_text.hpp"

#include <nlohmann/json.hpp>

namespace vellum::records {
namespace {

// Variant names in declaration order, as the page matches them.
constexpr std::string_view kNames[] = {"Engine", "Doc", "Annot", "Ocr", "UnknownHandle", "Io", "PasswordRequired"};

std::string_view name_of(CommandError::Kind kind) { return kNames[static_cast<std::size_t>(kind)]; }

}  // namespace

namespace detail {

// Externally tagged: {"Variant": value}, or the bare name for the variant without a value.
template <>
struct Codec<CommandError> {
  static void write(std::string& out, const CommandError& error) {
    if (error.kind == CommandError::Kind::PasswordRequired) {
      write_string(out, name_of(error.kind));
      return;
    }
    out += '{';
    write_string(out, name_of(error.kind));
    out += ':';
    if (error.kind == CommandError::Kind::UnknownHandle) {
      write_uint(out, error.handle);
    } else {
      write_string(out, error.text);
    }
    out += '}';
  }
};

}  // namespace detail

}  // namespace vellum::records

// The rejection value is no reply: written, without a wire shape of its own.
template void vellum::records::write_json<vellum::records::CommandError>(std::string&,
                                                                         const vellum::records::CommandError&);
