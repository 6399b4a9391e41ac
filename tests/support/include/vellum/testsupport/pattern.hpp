#pragma once
// Regular expressions for reading the checker programs' output. The standard regex header is
// heavy to compile and to instantiate, so it is compiled once, in this library, behind a type
// that hides it; grammar and flags are the standard's defaults (ECMAScript: ^ and $ match only
// at the ends of the text, not at line breaks).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::testsupport {

// One match: the text of each group ([0] the whole match) and where it starts in the searched
// text. A group that took no part, or one past the last, is empty and at npos.
struct Match {
  std::vector<std::string> groups;
  std::vector<std::size_t> positions;

  const std::string& operator[](std::size_t group) const;
  std::size_t position(std::size_t group = 0) const;
  std::size_t length(std::size_t group = 0) const { return (*this)[group].size(); }
  std::size_t size() const { return groups.size(); }
};

class Pattern {
 public:
  // Throws std::invalid_argument, naming the expression, when it does not compile.
  explicit Pattern(std::string_view expression);
  ~Pattern();
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;

  // The first match anywhere in the text (regex_search).
  std::optional<Match> search(std::string_view text) const;
  // The whole text as one match (regex_match).
  std::optional<Match> match(std::string_view text) const;
  bool found_in(std::string_view text) const;
  // Every match, in order, as sregex_iterator steps through them.
  std::vector<Match> all(std::string_view text) const;
  // regex_replace with the default format rules ($1, $&, ...).
  std::string replace(std::string_view text, std::string_view format) const;

 private:
  struct Compiled;
  std::unique_ptr<const Compiled> compiled_;
};

}  // namespace vellum::testsupport
