/*
 * Turns Unix seconds into PDF and ISO 8601 text, and reads PDF dates leniently into ISO text. Both
 * writers split the seconds with civil_from_unix and print in UTC, so they end in "Z". The reader
 * never goes through Unix time: it takes the fields straight from the digits, checks their ranges
 * and carries a zone over as text.
 */
#include "vellum/util/dates.hpp"

#include <chrono>

#include "vellum/util/text.hpp"

namespace vellum::util {
namespace {

struct CivilTime {
  std::int64_t year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Division in C++ cuts toward zero, so a negative quotient with a remainder is moved down by one:
// floor_div(-1, 86400) is -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 to a proleptic Gregorian date, counting in 400-year eras from
// 0000-03-01 so that leap days fall at the end of each year of the count.
CivilTime civil_from_unix(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, 86400);
  // The remainder has the sign of the seconds, so it is lifted into 0..86399 to match the floored
  // day: -1 becomes 86399, which is 23:59:59 on day -1.
  std::int64_t of_day = seconds % 86400;
  if (of_day < 0) of_day += 86400;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01.
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // The divisions take out the leap days so that 365 divides evenly. For 2000-02-29, doe is 146096
  // and this gives 145999 / 365 = 399; without the last term it would be 400, a year outside the
  // era.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and 153 days make up five of them. With doy 365, mp is 1827 /
  // 153 = 11, the day is 365 - 337 + 1 = 29 and the month is 11 - 9 = 2.
  const std::int64_t mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  t.year = yoe + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<unsigned>(of_day / 3600);
  t.minute = static_cast<unsigned>(of_day % 3600 / 60);
  t.second = static_cast<unsigned>(of_day % 60);
  return t;
}

void append_two(std::string& out, unsigned value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

void append_year(std::string& out, std::int64_t year) {
  // Negating in unsigned arithmetic keeps the lowest int64_t from overflowing.
  std::uint64_t magnitude = year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (year < 0) out += '-';
  // Pads to four digits after the sign, so year 1 gives "0001"; a longer year keeps its full
  // length.
  if (digits.size() < 4) out.append(4 - digits.size(), '0');
  out += digits;
}

void append_iso_fields(std::string& out, std::int64_t year, unsigned month, unsigned day, unsigned hour,
                       unsigned minute, unsigned second) {
  append_year(out, year);
  out += '-';
  append_two(out, month);
  out += '-';
  append_two(out, day);
  out += 'T';
  append_two(out, hour);
  out += ':';
  append_two(out, minute);
  out += ':';
  append_two(out, second);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Does no checks: the caller must know that two digits stand at this place.
unsigned two_digits(std::string_view text, std::size_t at) {
  return static_cast<unsigned>((text[at] - '0') * 10 + (text[at + 1] - '0'));
}

}  // namespace

std::uint64_t unix_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 would wrap to a huge unsigned number, so it reads as 0.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::string pdf_date_from_unix(std::int64_t seconds) {
  const CivilTime t = civil_from_unix(seconds);
  std::string out = "D:";
  append_year(out, t.year);
  for (unsigned field : {t.month, t.day, t.hour, t.minute, t.second}) append_two(out, field);
  out += 'Z';
  return out;
}

std::string iso_date_from_unix(std::int64_t seconds) {
  const CivilTime t = civil_from_unix(seconds);
  std::string out;
  append_iso_fields(out, t.year, t.month, t.day, t.hour, t.minute, t.second);
  out += 'Z';
  return out;
}

std::optional<std::string> pdf_date_to_iso(std::string_view text) {
  std::string_view rest = trim_white_space(text);
  if (rest.empty()) return std::nullopt;
  if (rest.starts_with("D:")) {
    rest.remove_prefix(2);
    if (rest.empty()) return std::nullopt;
  }
  // n is the length of the leading run of digits; it decides which fields exist and where the zone
  // is looked for.
  std::size_t n = 0;
  while (n < rest.size() && is_digit(rest[n])) ++n;
  if (n < 4) return std::nullopt;

  const std::int64_t year = (rest[0] - '0') * 1000 + (rest[1] - '0') * 100 + (rest[2] - '0') * 10 + (rest[3] - '0');
  // A field is read only when both of its digits are there; otherwise it keeps its default.
  auto field = [&](std::size_t at, unsigned fallback) { return n >= at + 2 ? two_digits(rest, at) : fallback; };
  const unsigned month = field(4, 1), day = field(6, 1), hour = field(8, 0), minute = field(10, 0),
                 second = field(12, 0);
  // Second 60 passes as a leap second. The day is held to 1..31 only, whatever the month.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }

  std::string suffix;
  // A character other than Z, z, + or - after the digits gives no suffix, and the date is still
  // accepted.
  if (n < rest.size()) {
    const char zone = rest[n];
    if (zone == 'Z' || zone == 'z') {
      suffix = "Z";
    } else if (zone == '+' || zone == '-') {
      std::string digits;
      // Skips what is not a digit, so "+05'30'" and "+0530" both gather "0530". Three digits count
      // as hours only.
      for (char c : rest.substr(n + 1)) {
        if (is_digit(c)) digits += c;
        if (digits.size() == 4) break;
      }
      if (digits.size() < 2) return std::nullopt;
      const unsigned offset_hours = two_digits(digits, 0);
      const unsigned offset_minutes = digits.size() == 4 ? two_digits(digits, 2) : 0;
      if (offset_hours > 23 || offset_minutes > 59) return std::nullopt;
      suffix += zone;
      append_two(suffix, offset_hours);
      suffix += ':';
      append_two(suffix, offset_minutes);
    }
  }

  std::string out;
  append_iso_fields(out, year, month, day, hour, minute, second);
  out += suffix;
  return out;
}

}  // namespace vellum::util
