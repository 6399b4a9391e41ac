#pragma once
// Paths in command arguments: text like any string, except that a NUL is refused. The system
// reads a path only up to its first NUL, so "a\u0000b" would save to "a" while the reply names
// the whole text, and a search for a free name in such a folder would never end.

#include "record_codec.hpp"

namespace vellum::records::detail {

// A string without NUL; "invalid value: string \"a\\0b\", expected a path without NUL characters".
bool read_path(const Json& value, std::string& out, ReadError& error);

// The codec of a std::string field that holds a path; give it explicitly in the field.
struct PathCodec {
  using value_type = std::string;
  static bool read(const Json& value, Mode, std::string& out, ReadError& error) { return read_path(value, out, error); }
  static void write(std::string& out, const std::string& value) { write_string(out, value); }
  static const WireType& wire_type() { return plain_wire_type<WireKind::String>(); }
};

template <>
struct Codec<FilePath> {
  using value_type = FilePath;
  static bool read(const Json& value, Mode, FilePath& out, ReadError& error) {
    return read_path(value, out.text, error);
  }
  static void write(std::string& out, const FilePath& value) { write_string(out, value.text); }
  static const WireType& wire_type() { return plain_wire_type<WireKind::String>(); }
};

}  // namespace vellum::records::detail
