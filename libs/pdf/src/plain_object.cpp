#include "plain_object.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "char_classes.hpp"
#include "reader_parts.hpp"

namespace vellum::pdf::detail {

namespace {

// Deep enough for any page tree entry; deeper nesting is left to qpdf and its own limit.
constexpr int kMaxDepth = 32;
// Integers with more digits might overflow qpdf's reading; they are left to it.
constexpr std::size_t kMaxIntegerDigits = 18;

using detail::is_digit;
using detail::is_plain_space;
using detail::is_delimiter;
// A byte that may end a token: plain white space, a delimiter or the end of the text.
bool ends_token(std::string_view text, std::size_t pos) {
  return pos >= text.size() || is_plain_space(text[pos]) || is_delimiter(text[pos]);
}

class PlainParser {
 public:
  PlainParser(std::string_view text, const std::function<bool(ObjectRef)>& is_listed)
      : text_(text), is_listed_(is_listed) {}

  std::optional<Object> object() {
    if (!header()) return std::nullopt;
    skip_space();
    std::optional<Object> value;
    if (at("<<")) {
      value = dictionary(0);
    } else if (at("[")) {
      value = array(0);
    }
    if (!value) return std::nullopt;
    skip_space();
    if (!at("endobj") || !ends_token(text_, pos_ + 6)) return std::nullopt;
    return value;
  }

 private:
  bool at(std::string_view word) const { return text_.substr(pos_, word.size()) == word; }

  void skip_space() {
    while (pos_ < text_.size() && is_plain_space(text_[pos_])) ++pos_;
  }

  // "N G obj"; where it stands was checked when the file was opened.
  bool header() {
    for (int field = 0; field < 2; ++field) {
      skip_space();
      const std::size_t start = pos_;
      while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
      if (pos_ == start) return false;
    }
    skip_space();
    if (!at("obj") || !ends_token(text_, pos_ + 3)) return false;
    pos_ += 3;
    return true;
  }

  std::optional<Object> value(int depth) {
    skip_space();
    if (pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    if (c == '/') {
      auto n = name();
      if (!n) return std::nullopt;
      return Object::name(*n);
    }
    if (at("<<")) return dictionary(depth + 1);
    if (c == '[') return array(depth + 1);
    if (is_digit(c) || c == '-' || c == '.') return number();
    for (auto [word, result] : {std::pair<std::string_view, Object>{"true", Object(true)},
                                std::pair<std::string_view, Object>{"false", Object(false)},
                                std::pair<std::string_view, Object>{"null", Object()}}) {
      if (at(word) && ends_token(text_, pos_ + word.size())) {
        pos_ += word.size();
        return result;
      }
    }
    return std::nullopt;
  }

  // A name of printable ASCII without escapes, its bytes without the slash.
  std::optional<std::string_view> name() {
    const std::size_t start = ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (is_plain_space(c) || is_delimiter(c)) break;
      if (c <= 0x20 || c >= 0x7F || c == '#') return std::nullopt;
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    return text_.substr(start, pos_ - start);
  }

  // Digits only, as a reference's parts are written.
  std::optional<std::uint64_t> unsigned_at(std::size_t& pos) const {
    const std::size_t start = pos;
    std::uint64_t v = 0;
    while (pos < text_.size() && is_digit(text_[pos]) && pos - start < kMaxIntegerDigits)
      v = v * 10 + static_cast<std::uint64_t>(text_[pos++] - '0');
    if (pos == start || !ends_token(text_, pos)) return std::nullopt;
    return v;
  }

  // "N G R" from pos, when it stands there.
  std::optional<ObjectRef> reference_at(std::size_t& pos) const {
    std::size_t p = pos;
    auto number = unsigned_at(p);
    if (!number || p >= text_.size() || !is_plain_space(text_[p])) return std::nullopt;
    while (p < text_.size() && is_plain_space(text_[p])) ++p;
    auto generation = unsigned_at(p);
    if (!generation || p >= text_.size() || !is_plain_space(text_[p])) return std::nullopt;
    while (p < text_.size() && is_plain_space(text_[p])) ++p;
    if (p >= text_.size() || text_[p] != 'R' || !ends_token(text_, p + 1)) return std::nullopt;
    if (*number == 0 || *number > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) || *generation > 65535)
      return std::nullopt;
    pos = p + 1;
    return ObjectRef{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)};
  }

  std::optional<Object> number() {
    if (is_digit(text_[pos_])) {
      std::size_t p = pos_;
      if (auto ref = reference_at(p)) {
        // A reference to an object the file does not list is left to qpdf, which decides what
        // such a reference becomes.
        if (!is_listed_(*ref)) return std::nullopt;
        pos_ = p;
        return Object(*ref);
      }
    }
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    std::size_t digits = 0;
    bool point = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (is_digit(c)) {
        ++digits;
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
      ++pos_;
    }
    if (digits == 0 || !ends_token(text_, pos_)) return std::nullopt;
    const std::string_view token = text_.substr(start, pos_ - start);
    if (point) return Object(real_of_text(token));
    if (digits > kMaxIntegerDigits) return std::nullopt;
    std::int64_t v = 0;
    for (char c : token)
      if (is_digit(c)) v = v * 10 + (c - '0');
    return Object(token.front() == '-' ? -v : v);
  }

  std::optional<Object> array(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    ++pos_;  // '['
    Array items;
    for (;;) {
      skip_space();
      if (pos_ >= text_.size()) return std::nullopt;
      if (text_[pos_] == ']') {
        ++pos_;
        return Object(std::move(items));
      }
      auto item = value(depth);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
    }
  }

  // The entries gather on a stack shared by the nested dictionaries, so a dictionary is built
  // once, sorted and at its size: opening a long file reads tens of thousands of them.
  std::optional<Object> dictionary(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    pos_ += 2;  // "<<"
    const std::size_t start = entries_.size();
    auto fail = [&]() -> std::optional<Object> {
      entries_.resize(start);
      return std::nullopt;
    };
    for (;;) {
      skip_space();
      if (at(">>")) {
        pos_ += 2;
        return Object(take_dictionary(start));
      }
      if (pos_ >= text_.size() || text_[pos_] != '/') return fail();
      auto key = name();
      if (!key) return fail();
      // qpdf warns of a repeated key and picks one; which one is its business.
      const auto begin = entries_.begin() + static_cast<std::ptrdiff_t>(start);
      if (std::any_of(begin, entries_.end(), [&](const auto& entry) { return entry.first == *key; })) return fail();
      auto item = value(depth);
      if (!item) return fail();
      entries_.emplace_back(*key, std::move(*item));
    }
  }

  // The dictionary of the entries from start on, in ascending byte order of their keys, the
  // order a read gives them; they leave the stack.
  Dictionary take_dictionary(std::size_t start) {
    const auto begin = entries_.begin() + static_cast<std::ptrdiff_t>(start);
    std::sort(begin, entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Dictionary dict;
    // A direct null is the same as an absent key, as the reader has it.
    dict.reserve(static_cast<std::size_t>(
        std::count_if(begin, entries_.end(), [](const auto& entry) { return entry.second.kind() != Kind::Null; })));
    for (auto it = begin; it != entries_.end(); ++it)
      if (it->second.kind() != Kind::Null) dict.set(it->first, std::move(it->second));
    entries_.resize(start);
    return dict;
  }

  std::string_view text_;
  const std::function<bool(ObjectRef)>& is_listed_;
  std::size_t pos_ = 0;
  std::vector<std::pair<std::string_view, Object>> entries_;
};

}  // namespace

std::optional<Object> read_plain_object(std::string_view file, std::uint64_t offset,
                                        const std::function<bool(ObjectRef)>& is_listed) {
  if (offset == 0 || offset >= file.size()) return std::nullopt;
  return PlainParser(file.substr(static_cast<std::size_t>(offset)), is_listed).object();
}

}  // namespace vellum::pdf::detail
