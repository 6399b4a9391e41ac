#pragma once
// PDF's character classes (vellum/pdf/lexing.hpp), by the names the library's parsers use.

#include "vellum/pdf/lexing.hpp"

namespace vellum::pdf::detail {

using lexing::is_delimiter;
using lexing::is_digit;
using lexing::is_plain_space;
using lexing::is_regular;
using lexing::is_space;

}  // namespace vellum::pdf::detail
