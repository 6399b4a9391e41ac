#include "plain_object.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "reader_parts.hpp"

namespace vellum::pdf::detail {

namespace {

// Deep enough for any page tree entry; deeper nesting is left to qpdf and its own limit.
constexpr int kMaxDepth = 32;
// Integers with more digits might overflow qpdf's reading; they are left to it.
constexpr std::size_t kMaxIntegerDigits = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_plain_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
// A table, since every byte of every name and number is asked about.
constexpr auto kDelimiters = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("()<>[]{}/%")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
bool is_delimiter(char c) { return kDelimiters[static_cast<unsigned char>(c)]; }
// A byte that may end a token: plain white space, a delimiter or the end of the text.
bool ends_token(std::string_view text, std::size_t pos) {
  return pos >= text.size() || is_plain_space(text[pos]) || is_delimiter(text[pos]);
}

class PlainParser {
 public:
  PlainParser(std::string_view text, const std::function<bool(ObjectRef)>& is_listed)
      : text_(text), is_listed_(is_listed) {}

  // The object; for a stream, its dictionary, with where its data begins (counted in text)
  // and its Length in stream_data.
  std::optional<Object> object(std::optional<std::pair<std::size_t, std::uint64_t>>& stream_data) {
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
    if (value->as_dict() && at("stream") && ends(pos_ + 6)) return stream(std::move(*value), stream_data);
    if (!at("endobj") || !ends(pos_ + 6)) return std::nullopt;
    return value;
  }

  // True when the parse looked at the end of the text: in a window shorter than the rest of the
  // file, its answer (either way) is not to be trusted.
  bool ran_out() const { return ran_out_; }

 private:
  // Whether text holds a byte at pos; looking past its end is remembered.
  bool more(std::size_t pos) const {
    if (pos < text_.size()) return true;
    ran_out_ = true;
    return false;
  }
  // A byte that may end a token: plain white space, a delimiter or the end of the text.
  bool ends(std::size_t pos) const { return !more(pos) || is_plain_space(text_[pos]) || is_delimiter(text_[pos]); }
  bool at(std::string_view word) const {
    if (!more(pos_ + word.size() - 1)) return false;
    return text_.substr(pos_, word.size()) == word;
  }

  // After "stream": a line feed, or a carriage return and a line feed, where qpdf takes the data
  // to begin without a warning, and a direct Length that is a plain integer. Whether
  // "endstream" follows the data is for the caller to check.
  std::optional<Object> stream(Object dict, std::optional<std::pair<std::size_t, std::uint64_t>>& stream_data) {
    pos_ += 6;
    if (at("\n")) {
      pos_ += 1;
    } else if (at("\r\n")) {
      pos_ += 2;
    } else {
      return std::nullopt;
    }
    const Object* length = dict.as_dict()->get("Length");
    const std::int64_t* value = length ? length->as_integer() : nullptr;
    if (!value || *value < 0) return std::nullopt;
    stream_data.emplace(pos_, static_cast<std::uint64_t>(*value));
    return dict;
  }

  void skip_space() {
    while (more(pos_) && is_plain_space(text_[pos_])) ++pos_;
  }

  // "N G obj"; where it stands was checked when the file was opened.
  bool header() {
    for (int field = 0; field < 2; ++field) {
      skip_space();
      const std::size_t start = pos_;
      while (more(pos_) && is_digit(text_[pos_])) ++pos_;
      if (pos_ == start) return false;
    }
    skip_space();
    if (!at("obj") || !ends(pos_ + 3)) return false;
    pos_ += 3;
    return true;
  }

  std::optional<Object> value(int depth) {
    skip_space();
    if (!more(pos_)) return std::nullopt;
    const char c = text_[pos_];
    if (c == '/') {
      auto n = name();
      if (!n) return std::nullopt;
      return Object::name(*n);
    }
    if (at("<<")) return dictionary(depth + 1);
    if (c == '[') return array(depth + 1);
    if (c == '(') return literal_string();
    if (c == '<') return hex_string();
    if (is_digit(c) || c == '-' || c == '.') return number();
    for (auto [word, result] : {std::pair<std::string_view, Object>{"true", Object(true)},
                                std::pair<std::string_view, Object>{"false", Object(false)},
                                std::pair<std::string_view, Object>{"null", Object()}}) {
      if (at(word) && ends(pos_ + word.size())) {
        pos_ += word.size();
        return result;
      }
    }
    return std::nullopt;
  }

  // A name of printable ASCII without escapes, its bytes without the slash.
  std::optional<std::string_view> name() {
    const std::size_t start = ++pos_;
    while (more(pos_)) {
      const char c = text_[pos_];
      if (is_plain_space(c) || is_delimiter(c)) break;
      if (c <= 0x20 || c >= 0x7F || c == '#') return std::nullopt;
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    return text_.substr(start, pos_ - start);
  }

  // A literal string with only the escapes every reader takes alike; a raw carriage return (which
  // a reader may turn into a line feed), a line continuation or any other escape is left to qpdf.
  std::optional<Object> literal_string() {
    ++pos_;  // '('
    std::string bytes;
    int depth = 1;
    while (more(pos_)) {
      const char c = text_[pos_++];
      if (c == '\\') {
        if (!more(pos_)) return std::nullopt;
        const char e = text_[pos_++];
        switch (e) {
          case 'n': bytes += '\n'; break;
          case 'r': bytes += '\r'; break;
          case 't': bytes += '\t'; break;
          case 'b': bytes += '\b'; break;
          case 'f': bytes += '\f'; break;
          case '(': case ')': case '\\': bytes += e; break;
          default: {
            if (e < '0' || e > '7') return std::nullopt;
            int code = e - '0';
            for (int digits = 1; digits < 3 && more(pos_) && text_[pos_] >= '0' && text_[pos_] <= '7'; ++digits)
              code = code * 8 + (text_[pos_++] - '0');
            if (code > 0xFF) return std::nullopt;
            bytes += static_cast<char>(code);
          }
        }
      } else if (c == '\r') {
        return std::nullopt;
      } else {
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) {
          const bool hex = looks_binary(bytes);
          return Object(String{std::move(bytes), hex});
        }
        bytes += c;
      }
    }
    return std::nullopt;
  }

  // Hexadecimal digits in pairs, plain white space between them.
  std::optional<Object> hex_string() {
    ++pos_;  // '<'
    std::string bytes;
    int high = -1;
    while (more(pos_)) {
      const char c = text_[pos_++];
      if (is_plain_space(c)) continue;
      if (c == '>') {
        if (high >= 0) return std::nullopt;
        const bool hex = looks_binary(bytes);
        return Object(String{std::move(bytes), hex});
      }
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      if (high < 0) {
        high = digit;
      } else {
        bytes += static_cast<char>(high * 16 + digit);
        high = -1;
      }
    }
    return std::nullopt;
  }

  // Digits only, as a reference's parts are written.
  std::optional<std::uint64_t> unsigned_at(std::size_t& pos) const {
    const std::size_t start = pos;
    std::uint64_t v = 0;
    while (more(pos) && is_digit(text_[pos]) && pos - start < kMaxIntegerDigits)
      v = v * 10 + static_cast<std::uint64_t>(text_[pos++] - '0');
    if (pos == start || !ends(pos)) return std::nullopt;
    return v;
  }

  // "N G R" from pos, when it stands there.
  std::optional<ObjectRef> reference_at(std::size_t& pos) const {
    std::size_t p = pos;
    auto number = unsigned_at(p);
    if (!number || !more(p) || !is_plain_space(text_[p])) return std::nullopt;
    while (more(p) && is_plain_space(text_[p])) ++p;
    auto generation = unsigned_at(p);
    if (!generation || !more(p) || !is_plain_space(text_[p])) return std::nullopt;
    while (more(p) && is_plain_space(text_[p])) ++p;
    if (!more(p) || text_[p] != 'R' || !ends(p + 1)) return std::nullopt;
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
    while (more(pos_)) {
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
    if (digits == 0 || !ends(pos_)) return std::nullopt;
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
      if (!more(pos_)) return std::nullopt;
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
        const auto begin = entries_.begin() + static_cast<std::ptrdiff_t>(start);
        std::sort(begin, entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // qpdf warns of a repeated key and picks one; which one is its business.
        if (std::adjacent_find(begin, entries_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }) !=
            entries_.end())
          return fail();
        return Object(take_dictionary(start));
      }
      if (!more(pos_) || text_[pos_] != '/') return fail();
      auto key = name();
      if (!key) return fail();
      auto item = value(depth);
      if (!item) return fail();
      entries_.emplace_back(*key, std::move(*item));
    }
  }

  // The dictionary of the entries from start on, sorted in ascending byte order of their keys
  // (the order a read gives them) and no key twice; they leave the stack.
  Dictionary take_dictionary(std::size_t start) {
    const auto begin = entries_.begin() + static_cast<std::ptrdiff_t>(start);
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
  mutable bool ran_out_ = false;
  std::vector<std::pair<std::string_view, Object>> entries_;
};

}  // namespace

namespace {

// "endstream" after the data, across plain white space, as qpdf looks for it before it takes a
// stream's Length as it stands. text is the file from the data's end on (all of it, or a part
// that is `whole` when it reaches the file's end); a part too short to tell answers false.
bool endstream_at(std::string_view text, bool whole) {
  std::size_t pos = 0;
  while (pos < text.size() && is_plain_space(text[pos])) ++pos;
  if (text.substr(pos, 9) != "endstream") return false;
  return pos + 9 < text.size() ? ends_token(text, pos + 9) : whole;
}

using StreamData = std::optional<std::pair<std::size_t, std::uint64_t>>;

// The object a parse at offset gave, made a stream where it is one: data (counted from offset)
// checked with end_of_data(where the data ends), which answers the file from there on.
template <typename EndText>
std::optional<Object> finish(std::optional<Object> value, const StreamData& stream_data, const FileBytes& file,
                             std::uint64_t offset, EndText&& end_of_data) {
  if (!value || !stream_data) return value;
  const std::uint64_t data = offset + stream_data->first;
  if (data > file.size() || stream_data->second > file.size() - data) return std::nullopt;
  const auto length = static_cast<std::size_t>(stream_data->second);
  if (!end_of_data(static_cast<std::size_t>(data) + length)) return std::nullopt;
  Stream stream;
  stream.dict = std::move(*value->as_dict_mut());
  stream.data = file.view(static_cast<std::size_t>(data), length);
  return Object(std::move(stream));
}

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The windows a look reads an object's text into: most objects fit in the first, and each next
// one is eight times larger, up to the last.
constexpr std::size_t kFirstWindow = 1024;
constexpr std::size_t kMaxWindow = std::size_t{1} << 19;
// How much of the file after a stream's data a look reads to find "endstream".
constexpr std::size_t kEndWindow = 64;

}  // namespace

std::optional<Object> read_plain_object(const FileBytes& file, std::uint64_t offset,
                                        const std::function<bool(ObjectRef)>& is_listed) {
  const std::string_view text = text_of(file.span());
  if (offset == 0 || offset >= text.size()) return std::nullopt;
  StreamData stream_data;
  auto value = PlainParser(text.substr(static_cast<std::size_t>(offset)), is_listed).object(stream_data);
  return finish(std::move(value), stream_data, file, offset,
                [&](std::size_t end) { return endstream_at(text.substr(end), true); });
}

std::optional<Object> look_plain_object(const FileBytes& file, std::uint64_t offset,
                                        const std::function<bool(ObjectRef)>& is_listed, Bytes& window) {
  const FileBytes::ReadAside& read_aside = file.read_aside();
  if (!read_aside) return read_plain_object(file, offset, is_listed);
  if (offset == 0 || offset >= file.size()) return std::nullopt;
  const std::uint64_t rest = file.size() - offset;
  for (std::size_t wanted = kFirstWindow;; wanted *= 8) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, rest));
    window.resize(size);
    if (!read_aside(offset, window)) return read_plain_object(file, offset, is_listed);
    StreamData stream_data;
    PlainParser parser(text_of(window), is_listed);
    auto value = parser.object(stream_data);
    if (parser.ran_out() && size < rest) {
      if (wanted >= kMaxWindow) return std::nullopt;
      continue;
    }
    return finish(std::move(value), stream_data, file, offset, [&](std::size_t end) {
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kEndWindow, file.size() - end));
      std::uint8_t tail[kEndWindow];
      const std::span<std::uint8_t> into(tail, length);
      if (!read_aside(end, into)) return endstream_at(text_of(file.span()).substr(end), true);
      return endstream_at(text_of(into), end + length == file.size());
    });
  }
}

}  // namespace vellum::pdf::detail
