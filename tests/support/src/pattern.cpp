// The one place the tests instantiate the standard regular expressions.

#include "vellum/testsupport/pattern.hpp"

#include <iterator>
#include <regex>
#include <stdexcept>

namespace vellum::testsupport {

namespace {

// Copies the groups out of the library's result, whose iterators point into the searched text, so
// a Match outlives that text. A group that took no part gives an empty string and position npos;
// one that matched nothing gives an empty string and a real position.
Match match_of(const std::cmatch& found, const char* text) {
  Match out;
  out.groups.reserve(found.size());
  out.positions.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::csub_match& group = found[i];
    out.groups.push_back(group.matched ? group.str() : std::string());
    out.positions.push_back(group.matched ? static_cast<std::size_t>(group.first - text) : std::string::npos);
  }
  return out;
}

}  // namespace

const std::string& Match::operator[](std::size_t group) const {
  // The returned reference needs an object to refer to when the group does not exist, and this one
  // lives as long as the program.
  static const std::string none;
  return group < groups.size() ? groups[group] : none;
}

std::size_t Match::position(std::size_t group) const {
  return group < positions.size() ? positions[group] : std::string::npos;
}

// Completed only in this source file, so the library's regex type stays out of the class's own
// declaration.
struct Pattern::Compiled {
  std::regex regex;
};

Pattern::Pattern(std::string_view expression) {
  try {
    compiled_ = std::make_unique<const Compiled>(Compiled{std::regex(expression.begin(), expression.end())});
  } catch (const std::regex_error& error) {
    // A test's own mistake: say which expression, not only what the library disliked.
    throw std::invalid_argument("bad regular expression \"" + std::string(expression) + "\": " + error.what());
  }
}

// Defaulted here and not in the class, because destroying or replacing compiled_ needs the
// complete Compiled type.
Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

// Finds the first match anywhere in the text, while match below asks for the whole text to fit.
// Both pass a pointer range, so the view needs no terminating zero.
std::optional<Match> Pattern::search(std::string_view text) const {
  std::cmatch found;
  if (!std::regex_search(text.data(), text.data() + text.size(), found, compiled_->regex)) return std::nullopt;
  return match_of(found, text.data());
}

std::optional<Match> Pattern::match(std::string_view text) const {
  std::cmatch found;
  if (!std::regex_match(text.data(), text.data() + text.size(), found, compiled_->regex)) return std::nullopt;
  return match_of(found, text.data());
}

bool Pattern::found_in(std::string_view text) const {
  return std::regex_search(text.data(), text.data() + text.size(), compiled_->regex);
}

std::vector<Match> Pattern::all(std::string_view text) const {
  std::vector<Match> out;
  // Goes over the matches from left to right without overlap. Positions are still counted from the
  // start of the whole text, not from the previous match.
  for (std::cregex_iterator it(text.data(), text.data() + text.size(), compiled_->regex), end; it != end; ++it)
    out.push_back(match_of(*it, text.data()));
  return out;
}

// The format follows the library's default rules, so "$1" inserts the first group and "$&" the
// whole match; a literal dollar is written "$$". Text between matches is copied unchanged.
std::string Pattern::replace(std::string_view text, std::string_view format) const {
  std::string out;
  std::regex_replace(std::back_inserter(out), text.data(), text.data() + text.size(), compiled_->regex,
                     std::string(format));
  return out;
}

}  // namespace vellum::testsupport
