// The plain types that commands take as separate arguments or answer directly.

#include "record_codec.hpp"
#include "instantiate.hpp"

VELLUM_RECORDS_READER(std::uint64_t);
VELLUM_RECORDS_READER(std::uint32_t);
VELLUM_RECORDS_READER(std::int32_t);
VELLUM_RECORDS_READER(bool);
VELLUM_RECORDS_READER(std::string);
VELLUM_RECORDS_READER(std::optional<std::string>);
VELLUM_RECORDS_READER(vellum::records::Rect);
VELLUM_RECORDS_READER(std::vector<std::uint32_t>);

VELLUM_RECORDS_WRITER(std::uint64_t);
VELLUM_RECORDS_WRITER(std::uint32_t);
VELLUM_RECORDS_WRITER(bool);
VELLUM_RECORDS_WRITER(std::string);
VELLUM_RECORDS_WRITER(std::optional<std::string>);
VELLUM_RECORDS_WRITER(std::vector<std::vector<std::uint32_t>>);

namespace vellum::records {

const WireType& null_wire_type() { return detail::plain_wire_type<detail::WireKind::Null>(); }

}  // namespace vellum::records
