// The plain types that commands take as separate arguments or answer directly, and the path
// reader.

#include "record_codec.hpp"
#include "instantiate.hpp"
#include "paths.hpp"

#include <nlohmann/json.hpp>

namespace vellum::records::detail {

// `out` already holds the refused text when the NUL check fails, so callers must go by the result
// and not by the string.
bool read_path(const Json& value, std::string& out, ReadError& error) {
  if (!read_string(value, out, error)) return false;
  if (out.find('\0') == std::string::npos) return true;
  error = invalid_value(value, "a path without NUL characters");
  return false;
}

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(std::uint64_t);
VELLUM_RECORDS_READER(std::uint32_t);
VELLUM_RECORDS_READER(std::int32_t);
VELLUM_RECORDS_READER(bool);
VELLUM_RECORDS_READER(std::string);
VELLUM_RECORDS_READER(std::optional<std::string>);
VELLUM_RECORDS_READER(std::optional<std::uint64_t>);
// The file path, the signed integer and both rectangles are instantiated here for reading but not
// for writing.
VELLUM_RECORDS_READER(vellum::records::FilePath);
VELLUM_RECORDS_READER(vellum::records::Rect);
VELLUM_RECORDS_READER(vellum::util::Rect);
VELLUM_RECORDS_READER(std::vector<std::uint32_t>);

VELLUM_RECORDS_WRITER(std::uint64_t);
VELLUM_RECORDS_WRITER(std::uint32_t);
VELLUM_RECORDS_WRITER(bool);
VELLUM_RECORDS_WRITER(std::string);
VELLUM_RECORDS_WRITER(std::optional<std::string>);
VELLUM_RECORDS_WRITER(std::vector<std::vector<std::uint32_t>>);

namespace vellum::records {

// Lets code outside the detail namespace get the wire type of null without naming the template.
const WireType& null_wire_type() { return detail::plain_wire_type<detail::WireKind::Null>(); }

}  // namespace vellum::records
