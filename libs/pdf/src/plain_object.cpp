#include "plain_object.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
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
// Arrays of more entries than this are made of the stack itself rather than copied off it.
constexpr std::size_t kLargeArray = 4096;
// Arrays written in more bytes than this get room on the stack for all their entries at once.
constexpr std::size_t kLongArrayText = 16384;
// More entries than this in one dictionary are sorted by std::sort instead of on the stack.
constexpr std::size_t kSmallDictionary = 32;

using detail::is_digit;
using detail::is_plain_space;
using detail::text_of;

enum CharClass : std::uint8_t { kRegular = 0, kSpace = 1, kDelimiter = 2, kDigit = 4 };

// One look-up per byte: the plain white space this reader takes (qpdf takes more, which only
// sends a file that uses it to qpdf), the delimiters, the digits.
constexpr std::array<std::uint8_t, 256> kClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (unsigned code = 0; code < classes.size(); ++code) {
    const auto c = static_cast<unsigned char>(code);
    classes[code] = is_plain_space(c) ? kSpace : is_delimiter(c) ? kDelimiter : is_digit(c) ? kDigit : kRegular;
  }
  return classes;
}();

std::uint8_t class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }

using StreamData = std::optional<std::pair<std::size_t, std::uint64_t>>;

// "endstream" after the data, across plain white space, as qpdf looks for it before it takes a
// stream's Length as it stands. text is the file from the data's end on (all of it, or a part
// that is `whole` when it reaches the file's end); a part too short to tell answers false.
bool endstream_at(std::string_view text, bool whole) {
  std::size_t pos = 0;
  while (pos < text.size() && is_plain_space(text[pos])) ++pos;
  if (text.substr(pos, 9) != "endstream") return false;
  return pos + 9 < text.size() ? (class_of(text[pos + 9]) & (kSpace | kDelimiter)) != 0 : whole;
}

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

// The windows a look reads an object's text into: most objects fit in the first, and each next
// one is eight times larger, up to the last.
constexpr std::size_t kFirstWindow = 1024;
constexpr std::size_t kMaxWindow = std::size_t{1} << 19;
// How much of the file after a stream's data a look reads to find "endstream".
constexpr std::size_t kEndWindow = 64;
// The reads ahead of peek_aside: from a few pages' worth, doubled while each serves several
// looks and halved while each serves one, up to this.
constexpr std::size_t kFirstAhead = std::size_t{16} << 10;
constexpr std::size_t kLeastAhead = std::size_t{4} << 10;
constexpr std::size_t kMostAhead = std::size_t{256} << 10;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The parse of one value at a time: every value read goes onto values_ (keys onto keys_), and
// an array or dictionary takes its entries off the stacks once it is complete, built at its
// size in one go. The stacks stay with the reader, so reading many objects in a row allocates
// only what the values themselves keep.
class PlainReader::Parser {
 public:
  Parser(PlainReader& reader, std::string_view text) : r_(reader), text_(text) {}

  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t pos) { pos_ = pos; }

  // "N G obj", a dictionary or array, "endobj"; for a stream, its dictionary, with where its
  // data begins (counted in text) and its Length in stream_data.
  std::optional<Object> object(StreamData& stream_data) {
    if (!header()) return std::nullopt;
    skip_space();
    if (!at_container()) return std::nullopt;
    if (!value(0)) return std::nullopt;
    Object value = take_last();
    skip_space();
    if (value.as_dict() && at("stream") && ends_token(pos_ + 6)) return stream(std::move(value), stream_data);
    if (!at("endobj") || !ends_token(pos_ + 6)) return std::nullopt;
    return value;
  }

  // True when the parse looked at the end of the text: in a window shorter than the rest of the
  // file, its answer (either way) is not to be trusted.
  bool ran_out() const { return ran_out_; }

  // object() told without building the object (PlainReader::peek_at).
  bool peek(std::span<const std::string_view> keys, ObjectPeek& out) {
    if (!header()) return false;
    skip_space();
    if (at("[")) {
      keep_ = false;
      if (!array(1) || !at_endobj()) return false;
      out.kind = ObjectPeek::Kind::Other;
      return true;
    }
    if (!at("<<")) return false;
    pos_ += 2;
    std::array<std::optional<Object>, kMaxPeekedKeys> found;
    for (;;) {
      skip_space();
      if (at(">>")) {
        pos_ += 2;
        break;
      }
      if (!more(pos_) || text_[pos_] != '/') return false;
      std::string_view key;
      if (!name(key)) return false;
      r_.keys_.push_back(key);
      const auto wanted = std::find(keys.begin(), keys.end(), key);
      keep_ = wanted != keys.end();
      if (!value(1)) return false;
      if (keep_) found[static_cast<std::size_t>(wanted - keys.begin())] = take_last();
    }
    keep_ = true;
    if (has_repeated_key(0) || !at_endobj()) return false;
    out.kind = ObjectPeek::Kind::Dictionary;
    for (std::size_t i = 0; i < keys.size(); ++i)
      out.values[i] = found[i] && found[i]->kind() != Kind::Null ? std::move(found[i]) : std::nullopt;
    return true;
  }

  // A dictionary starting at the current position.
  std::optional<Object> dictionary_here() {
    if (!at("<<") || !value(0)) return std::nullopt;
    return take_last();
  }

  // A byte that may end a token: plain white space, a delimiter or the end of the text.
  bool ends_token(std::size_t pos) const { return !more(pos) || class_of(text_[pos]) & (kSpace | kDelimiter); }

  void skip_space() {
    while (more(pos_) && is_plain_space(text_[pos_])) ++pos_;
  }

 private:
  // Whether text holds a byte at pos; looking past its end is remembered.
  bool more(std::size_t pos) const {
    if (pos < text_.size()) return true;
    ran_out_ = true;
    return false;
  }
  bool at(std::string_view word) const {
    if (!more(pos_ + word.size() - 1)) return false;
    return text_.substr(pos_, word.size()) == word;
  }
  // After "stream": a line feed, or a carriage return and a line feed, where qpdf takes the data
  // to begin without a warning, and a direct Length that is a plain integer. Whether
  // "endstream" follows the data is for the caller to check.
  std::optional<Object> stream(Object dict, StreamData& stream_data) {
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
  bool at_endobj() {
    skip_space();
    return at("endobj") && ends_token(pos_ + 6);
  }
  // Values are built only while keep_ is set; otherwise they are checked and left out (the
  // values of a peeked dictionary nobody asked for).
  template <typename... Args>
  void push(Args&&... args) {
    if (keep_) r_.values_.emplace_back(std::forward<Args>(args)...);
  }
  bool at_container() const { return at("<<") || at("["); }

  Object take_last() {
    Object value = std::move(r_.values_.back());
    r_.values_.pop_back();
    return value;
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
    if (!at("obj") || !ends_token(pos_ + 3)) return false;
    pos_ += 3;
    return true;
  }

  // Pushes one value onto values_; false (the stacks as they were) when it is not plain.
  bool value(int depth) {
    skip_space();
    if (!more(pos_)) return false;
    const char c = text_[pos_];
    switch (c) {
      case '/': {
        std::string_view n;
        if (!name(n)) return false;
        if (keep_) r_.values_.push_back(Object::name(n));
        return true;
      }
      case '[': return array(depth + 1);
      case '<':
        if (more(pos_ + 1) && text_[pos_ + 1] == '<') return dictionary(depth + 1);
        return hex_string();
      case '(': return literal_string();
      default: break;
    }
    if (is_digit(c) || c == '-' || c == '.') return number();
    for (const auto& [word, result] : {std::pair<std::string_view, int>{"true", 1}, {"false", 0}, {"null", -1}}) {
      if (at(word) && ends_token(pos_ + word.size())) {
        pos_ += word.size();
        if (result < 0)
          push();
        else
          push(result == 1);
        return true;
      }
    }
    return false;
  }

  // A name of printable ASCII without escapes, its bytes without the slash.
  bool name(std::string_view& out) {
    const std::size_t start = ++pos_;
    while (more(pos_)) {
      const char c = text_[pos_];
      if (class_of(c) & (kSpace | kDelimiter)) break;
      if (c <= 0x20 || c >= 0x7F || c == '#') return false;
      ++pos_;
    }
    if (pos_ == start) return false;
    out = text_.substr(start, pos_ - start);
    return true;
  }

  // Digits only, as a reference's parts are written.
  std::optional<std::uint64_t> unsigned_at(std::size_t& pos) const {
    const std::size_t start = pos;
    std::uint64_t v = 0;
    while (more(pos) && is_digit(text_[pos]) && pos - start < kMaxIntegerDigits)
      v = v * 10 + static_cast<std::uint64_t>(text_[pos++] - '0');
    if (pos == start || !ends_token(pos)) return std::nullopt;
    return v;
  }

  // "N G R" from pos, when it stands there.
  std::optional<ObjectRef> reference_at(std::size_t& pos) const {
    std::size_t p = pos;
    auto number = unsigned_at(p);
    if (!number || !more(p) || !is_plain_space(text_[p])) return std::nullopt;
    while (more(p) && is_plain_space(text_[p])) ++p;
    // Most numbers are not followed by a second one: stop before reading further.
    if (!more(p) || !is_digit(text_[p])) return std::nullopt;
    auto generation = unsigned_at(p);
    if (!generation || !more(p) || !is_plain_space(text_[p])) return std::nullopt;
    while (more(p) && is_plain_space(text_[p])) ++p;
    if (!more(p) || text_[p] != 'R' || !ends_token(p + 1)) return std::nullopt;
    if (*number == 0 || *number > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) || *generation > 65535)
      return std::nullopt;
    pos = p + 1;
    return ObjectRef{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)};
  }

  bool number() {
    if (is_digit(text_[pos_])) {
      std::size_t p = pos_;
      if (auto ref = reference_at(p)) {
        // A reference to an object the file does not list is left to qpdf, which decides what
        // such a reference becomes.
        if (!r_.is_listed_(*ref)) return false;
        pos_ = p;
        push(*ref);
        return true;
      }
    }
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    std::size_t digits = 0;
    bool point = false;
    std::int64_t v = 0;
    while (more(pos_)) {
      const char c = text_[pos_];
      if (is_digit(c)) {
        ++digits;
        if (digits <= kMaxIntegerDigits) v = v * 10 + (c - '0');
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
      ++pos_;
    }
    if (digits == 0 || !ends_token(pos_)) return false;
    const std::string_view token = text_.substr(start, pos_ - start);
    if (point) {
      if (keep_) push(real_of_text(token));
      return true;
    }
    if (digits > kMaxIntegerDigits) return false;
    push(token.front() == '-' ? -v : v);
    return true;
  }

  // <hex digits>, plain white space between them: the bytes they spell, an odd last digit
  // taken as followed by 0, as qpdf reads it; another byte inside is left to qpdf.
  bool hex_string() {
    std::string bytes;
    int high = -1;
    std::size_t p = pos_ + 1;
    for (;; ++p) {
      if (!more(p)) return false;
      const char c = text_[p];
      if (c == '>') break;
      if (is_plain_space(c)) continue;
      const int digit = hex_value(c);
      if (digit < 0) return false;
      if (high < 0) {
        high = digit;
      } else {
        bytes.push_back(static_cast<char>(high << 4 | digit));
        high = -1;
      }
    }
    if (high >= 0) bytes.push_back(static_cast<char>(high << 4));
    pos_ = p + 1;
    push_string(std::move(bytes));
    return true;
  }

  // A literal string with only the escapes every reader takes alike; a raw carriage return (which
  // a reader may turn into a line feed), a line continuation or any other escape is left to qpdf.
  bool literal_string() {
    std::size_t p = pos_ + 1;  // past '('
    std::string bytes;
    int depth = 1;
    while (more(p)) {
      const char c = text_[p++];
      if (c == '\\') {
        if (!more(p)) return false;
        const char e = text_[p++];
        switch (e) {
          case 'n': bytes += '\n'; break;
          case 'r': bytes += '\r'; break;
          case 't': bytes += '\t'; break;
          case 'b': bytes += '\b'; break;
          case 'f': bytes += '\f'; break;
          case '(':
          case ')':
          case '\\': bytes += e; break;
          default: {
            if (e < '0' || e > '7') return false;
            int code = e - '0';
            for (int digits = 1; digits < 3 && more(p) && text_[p] >= '0' && text_[p] <= '7'; ++digits)
              code = code * 8 + (text_[p++] - '0');
            if (code > 0xFF) return false;
            bytes += static_cast<char>(code);
          }
        }
      } else if (c == '\r') {
        return false;
      } else {
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) {
          pos_ = p;
          push_string(std::move(bytes));
          return true;
        }
        bytes += c;
      }
    }
    return false;
  }

  // A string as the reader converts qpdf's: its form guessed from its bytes.
  void push_string(std::string bytes) {
    if (!keep_) return;
    const bool hex = looks_binary(bytes);
    r_.values_.emplace_back(String{std::move(bytes), hex});
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    ++pos_;  // '['
    const std::size_t first = r_.values_.size();
    if (keep_) reserve_for_long_array();
    for (;;) {
      skip_space();
      if (!more(pos_)) return drop_from(first, 0);
      if (text_[pos_] == ']') {
        ++pos_;
        if (!keep_) return true;
        const auto begin = r_.values_.begin() + static_cast<std::ptrdiff_t>(first);
        if (r_.values_.size() - first < kLargeArray) {
          Array items(std::make_move_iterator(begin), std::make_move_iterator(r_.values_.end()));
          r_.values_.erase(begin, r_.values_.end());
          r_.values_.emplace_back(std::move(items));
          return true;
        }
        // A page tree's Kids of thousands: the stack becomes the array, and the few values
        // under it a new stack, instead of the array's entries being copied once more.
        std::vector<Object> below(std::make_move_iterator(r_.values_.begin()), std::make_move_iterator(begin));
        r_.values_.erase(r_.values_.begin(), begin);
        Array items = std::move(r_.values_);
        r_.values_ = std::move(below);
        r_.values_.emplace_back(std::move(items));
        return true;
      }
      if (!value(depth)) return drop_from(first, 0);
    }
  }

  // A long flat array (a page tree's Kids): room on the stack for as many entries as its text
  // could hold at most, so the stack does not move its entries over and over as it grows. Room
  // reserved is only address space until it is filled.
  void reserve_for_long_array() {
    const std::string_view rest = text_.substr(std::min(pos_, text_.size()));
    const std::size_t end = rest.find(']');
    if (end == std::string_view::npos || end < kLongArrayText) return;
    const std::string_view items = rest.substr(0, end);
    if (items.find_first_of("[(<") != std::string_view::npos) return;
    // Every entry takes at least a byte and the space after it.
    r_.values_.reserve(r_.values_.size() + end / 2 + 1);
  }

  bool drop_from(std::size_t first_value, std::size_t first_key) {
    r_.values_.resize(first_value);
    r_.keys_.resize(first_key);
    return false;
  }

  bool dictionary(int depth) {
    if (depth > kMaxDepth) return false;
    pos_ += 2;  // "<<"
    const std::size_t first_value = r_.values_.size();
    const std::size_t first_key = r_.keys_.size();
    for (;;) {
      skip_space();
      if (at(">>")) {
        pos_ += 2;
        return finish_dictionary(first_value, first_key);
      }
      if (!more(pos_) || text_[pos_] != '/') return drop_from(first_value, first_key);
      std::string_view key;
      if (!name(key)) return drop_from(first_value, first_key);
      r_.keys_.push_back(key);
      if (!value(depth)) return drop_from(first_value, first_key);
    }
  }

  // The dictionary of the entries from first on, in ascending byte order of their keys, the
  // order a read gives them, direct nulls left out as the reader has them. A key given twice is
  // qpdf's to settle (it warns and picks one).
  // Whether a key stands twice among the keys from first on (qpdf's to settle, then); sorts
  // their indices into order_ by key.
  bool has_repeated_key(std::size_t first_key) {
    const std::size_t count = r_.keys_.size() - first_key;
    std::vector<std::size_t>& order = r_.order_;
    order.resize(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    const std::string_view* keys = r_.keys_.data() + first_key;
    auto by_key = [keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; };
    if (count <= kSmallDictionary) {
      // Few keys, mostly written in order already: an insertion sort is what std::sort does too.
      for (std::size_t i = 1; i < count; ++i)
        for (std::size_t j = i; j > 0 && by_key(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
    } else {
      std::sort(order.begin(), order.end(), by_key);
    }
    for (std::size_t i = 1; i < count; ++i)
      if (keys[order[i]] == keys[order[i - 1]]) return true;
    return false;
  }

  bool finish_dictionary(std::size_t first_value, std::size_t first_key) {
    if (has_repeated_key(first_key)) return drop_from(first_value, first_key);
    if (!keep_) {
      r_.keys_.resize(first_key);
      return true;
    }
    const std::size_t count = r_.keys_.size() - first_key;
    const std::vector<std::size_t>& order = r_.order_;
    const std::string_view* keys = r_.keys_.data() + first_key;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
      if (r_.values_[first_value + order[i]].kind() != Kind::Null) ++kept;
    Dictionary dict;
    dict.reserve(kept);
    for (std::size_t i = 0; i < count; ++i) {
      Object& value = r_.values_[first_value + order[i]];
      if (value.kind() != Kind::Null) dict.set(keys[order[i]], std::move(value));
    }
    r_.values_.resize(first_value);
    r_.keys_.resize(first_key);
    r_.values_.emplace_back(std::move(dict));
    return true;
  }

  PlainReader& r_;
  std::string_view text_;
  std::size_t pos_ = 0;
  bool keep_ = true;
  mutable bool ran_out_ = false;
};

PlainReader::PlainReader(std::function<bool(ObjectRef)> is_listed) : is_listed_(std::move(is_listed)) {}
PlainReader::~PlainReader() = default;

std::optional<Object> PlainReader::object_at(const FileBytes& file, std::uint64_t offset) {
  const std::string_view text = text_of(file.span());
  if (offset == 0 || offset >= text.size()) return std::nullopt;
  values_.clear();
  keys_.clear();
  StreamData stream_data;
  auto value = Parser(*this, text.substr(static_cast<std::size_t>(offset))).object(stream_data);
  return finish(std::move(value), stream_data, file, offset,
                [&](std::size_t end) { return endstream_at(text.substr(end), true); });
}

std::optional<Object> PlainReader::look_at(const FileBytes& file, std::uint64_t offset, Bytes& window) {
  const FileBytes::ReadAside& read_aside = file.read_aside();
  if (!read_aside) return object_at(file, offset);
  if (offset == 0 || offset >= file.size()) return std::nullopt;
  const std::uint64_t rest = file.size() - offset;
  for (std::size_t wanted = kFirstWindow;; wanted *= 8) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, rest));
    window.resize(size);
    if (!read_aside(offset, window)) return object_at(file, offset);
    values_.clear();
    keys_.clear();
    StreamData stream_data;
    Parser parser(*this, text_of(window));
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

std::optional<Object> PlainReader::dictionary_at(std::string_view text, std::size_t& pos) {
  values_.clear();
  keys_.clear();
  Parser parser(*this, text);
  parser.set_pos(pos);
  auto dict = parser.dictionary_here();
  if (dict) pos = parser.pos();
  return dict;
}

bool PlainReader::peek_at(std::string_view file, std::uint64_t offset, std::span<const std::string_view> keys,
                          ObjectPeek& out) {
  if (offset == 0 || offset >= file.size() || keys.size() > kMaxPeekedKeys) return false;
  values_.clear();
  keys_.clear();
  ObjectPeek peeked;
  if (!Parser(*this, file.substr(static_cast<std::size_t>(offset))).peek(keys, peeked)) return false;
  out = std::move(peeked);
  return true;
}

bool PlainReader::peek_aside(const FileBytes& file, std::uint64_t offset, std::span<const std::string_view> keys,
                             ObjectPeek& out, ReadAhead& ahead) {
  const FileBytes::ReadAside& read_aside = file.read_aside();
  auto through_memory = [&] { return peek_at(text_of(file.span()), offset, keys, out); };
  if (!read_aside) return through_memory();
  if (offset == 0 || offset >= file.size() || keys.size() > kMaxPeekedKeys) return false;
  auto read_from = [&](std::uint64_t from, std::size_t length) {
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, file.size() - from));
    ahead.bytes.resize(length);
    ahead.served = 0;
    if (read_aside(from, ahead.bytes)) {
      ahead.start = from;
      return true;
    }
    ahead.bytes.clear();
    return false;
  };
  if (ahead.size == 0) ahead.size = kFirstAhead;
  if (offset < ahead.start || offset >= ahead.start + ahead.bytes.size()) {
    // Onward from a read that served several looks: the looks are close together.
    if (!ahead.bytes.empty())
      ahead.size = ahead.served > 1 ? std::min(ahead.size * 2, kMostAhead) : std::max(ahead.size / 2, kLeastAhead);
    if (!read_from(offset, ahead.size)) return through_memory();
  }
  for (std::size_t wanted = ahead.size;;) {
    const std::size_t at = static_cast<std::size_t>(offset - ahead.start);
    values_.clear();
    keys_.clear();
    ObjectPeek peeked;
    Parser parser(*this, text_of(std::span<const std::uint8_t>(ahead.bytes).subspan(at)));
    const bool found = parser.peek(keys, peeked);
    if (parser.ran_out() && ahead.start + ahead.bytes.size() < file.size()) {
      // The object runs past what was read: read again from it, more when it was read from there.
      if (at == 0) wanted *= 2;
      if (wanted > kMaxWindow || !read_from(offset, wanted)) return through_memory();
      continue;
    }
    ++ahead.served;
    if (!found) return false;
    out = std::move(peeked);
    return true;
  }
}

std::optional<Object> read_plain_object(const FileBytes& file, std::uint64_t offset,
                                        const std::function<bool(ObjectRef)>& is_listed) {
  PlainReader reader(is_listed);
  return reader.object_at(file, offset);
}

}  // namespace vellum::pdf::detail
