#pragma once
// The clock and the date texts of PDF metadata: PDF date strings ("D:20240305091502Z"),
// ISO 8601 text ("2024-03-05T09:15:02Z") and Unix time. Pure functions apart from unix_now.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellum::util {

// The current system time in whole seconds since 1970-01-01 00:00 UTC; 0 when the clock reads
// an earlier time. Never fails.
std::uint64_t unix_now();

// "D:" YYYYMMDDHHmmSS "Z" in UTC, for example D:20240305091502Z. A negative time falls on the
// days before 1970 (proleptic Gregorian calendar); the year has at least four digits.
std::string pdf_date_from_unix(std::int64_t seconds);

// YYYY-MM-DDTHH:MM:SSZ in UTC, for example 2024-03-05T09:15:02Z.
std::string iso_date_from_unix(std::int64_t seconds);

// Lenient reading of a PDF date: an optional "D:", at least the four year digits, then as
// many of month, day, hour, minute and second as are there (two digits each), then an
// optional zone ("Z", or a sign with hours and optional minutes, apostrophes allowed).
// Answers YYYY-MM-DDTHH:MM:SS followed by the zone as written ("Z", "+05:30", or nothing);
// the offset is kept, never applied. Nothing when the text is not such a date or a field is
// out of range (the day is not checked against the month).
std::optional<std::string> pdf_date_to_iso(std::string_view text);

}  // namespace vellum::util
