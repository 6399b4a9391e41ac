#include "vellum/pdf/content.hpp"

#include <cstring>
#include <optional>

#include "vellum/pdf/lexing.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::pdf {
namespace {

constexpr int kMaxNesting = 256;

using lexing::is_regular;
using lexing::is_space;

PdfError parse_error(std::string text) { return PdfError{PdfError::Kind::Parse, "content stream: " + text}; }

// A number token as PDF writes one; anything else (including "1.2.3" or "--4") is not a number.
// A whole number too large for an integer reads as a real.
std::optional<Object> number_of(std::string_view token) {
  auto real = util::parse_real(token);
  if (!real) return std::nullopt;
  if (token.find('.') == std::string_view::npos) {
    if (auto whole = util::parse_i64(token.front() == '+' ? token.substr(1) : token)) return Object(*whole);
  }
  return Object(*real);
}

// The operators of content streams (and the compatibility pair).
bool is_content_operator(std::string_view word) {
  static constexpr std::string_view kOperators[] = {
      "b",  "B",  "b*", "B*", "BDC", "BI",  "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0",
      "d1", "Do", "DP", "EI", "EMC", "ET",  "EX",  "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",
      "ID", "j",  "J",  "K",  "k",   "l",   "m",   "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg",
      "ri", "s",  "S",  "SC", "sc",  "SCN", "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ",
      "TL", "Tm", "Tr", "Ts", "Tw",  "Tz",  "v",   "w",  "W",  "W*", "y",  "'",  "\""};
  for (std::string_view op : kOperators)
    if (word == op) return true;
  return false;
}

// A word that may begin what follows an inline image: a number, a keyword or an operator.
bool word_starts_content(std::string_view word) {
  return number_of(word) || word == "true" || word == "false" || word == "null" || is_content_operator(word);
}

class ContentParser {
 public:
  explicit ContentParser(std::span<const std::uint8_t> data) : data_(data) {}

  std::expected<std::vector<ContentOperation>, PdfError> run() {
    std::vector<ContentOperation> operations;
    std::vector<Object> operands;
    while (true) {
      skip_space();
      if (at_end()) break;
      std::size_t start = pos_;
      auto token = next(0);
      if (!token) return std::unexpected(token.error());
      if (!token->is_operator) {
        operands.push_back(std::move(token->value));
        continue;
      }
      ContentOperation operation;
      operation.op = std::move(token->word);
      if (operation.op == "BI") {
        auto image = inline_image(start);
        if (!image) return std::unexpected(image.error());
        operation.inline_image = std::move(*image);
        operands.clear();
      } else {
        operation.operands = std::move(operands);
        operands.clear();
      }
      operations.push_back(std::move(operation));
    }
    return operations;
  }

 private:
  struct Token {
    bool is_operator = false;
    std::string word;  // the operator, or a keyword inside a dictionary
    Object value;
  };

  bool at_end() const { return pos_ >= data_.size(); }
  std::uint8_t peek(std::size_t ahead = 0) const { return pos_ + ahead < data_.size() ? data_[pos_ + ahead] : 0; }

  void skip_space() { lexing::skip_space(data_, pos_); }

  std::string_view regular_run() { return lexing::regular_run(data_, pos_); }

  std::expected<Token, PdfError> next(int depth) {
    if (depth > kMaxNesting) return std::unexpected(parse_error("nested too deeply"));
    std::uint8_t c = data_[pos_];
    Token token;
    switch (c) {
      case '/':
        ++pos_;
        token.value = Object(Name{name_bytes()});
        return token;
      case '(': {
        auto s = literal_string();
        if (!s) return std::unexpected(s.error());
        token.value = Object(String{std::move(*s), false});
        return token;
      }
      case '<':
        if (peek(1) == '<') {
          pos_ += 2;
          auto d = dictionary(depth);
          if (!d) return std::unexpected(d.error());
          token.value = Object(std::move(*d));
          return token;
        } else {
          auto s = hex_string();
          if (!s) return std::unexpected(s.error());
          token.value = Object(String{std::move(*s), true});
          return token;
        }
      case '[': {
        ++pos_;
        auto a = array(depth);
        if (!a) return std::unexpected(a.error());
        token.value = Object(std::move(*a));
        return token;
      }
      case ']':
      case '>':
      case ')':
      case '{':
      case '}': return std::unexpected(parse_error(std::string("unexpected '") + static_cast<char>(c) + "'"));
      default: break;
    }
    std::string_view word = regular_run();
    if (auto number = number_of(word)) {
      token.value = std::move(*number);
    } else if (word == "true" || word == "false") {
      token.value = Object(word == "true");
    } else if (word == "null") {
      token.value = Object();
    } else {
      token.is_operator = true;
      token.word = std::string(word);
    }
    return token;
  }

  std::string name_bytes() { return lexing::read_name(data_, pos_); }

  std::expected<std::string, PdfError> literal_string() {
    std::string bytes;
    if (lexing::read_literal_string(data_, pos_, &bytes) != lexing::StringEnd::Closed)
      return std::unexpected(parse_error("unterminated string"));
    return bytes;
  }

  std::expected<std::string, PdfError> hex_string() {
    std::string bytes;
    switch (lexing::read_hex_string(data_, pos_, &bytes)) {
      case lexing::StringEnd::Closed: return bytes;
      case lexing::StringEnd::BadDigit: return std::unexpected(parse_error("bad hexadecimal string"));
      case lexing::StringEnd::Unterminated: break;
    }
    return std::unexpected(parse_error("unterminated hexadecimal string"));
  }

  std::expected<Array, PdfError> array(int depth) {
    Array items;
    while (true) {
      skip_space();
      if (at_end()) return std::unexpected(parse_error("unterminated array"));
      if (data_[pos_] == ']') {
        ++pos_;
        return items;
      }
      auto token = next(depth + 1);
      if (!token) return std::unexpected(token.error());
      if (token->is_operator) return std::unexpected(parse_error("operator '" + token->word + "' inside an array"));
      items.push_back(std::move(token->value));
    }
  }

  std::expected<Dictionary, PdfError> dictionary(int depth) {
    Dictionary dict;
    while (true) {
      skip_space();
      if (at_end()) return std::unexpected(parse_error("unterminated dictionary"));
      if (data_[pos_] == '>') {
        if (peek(1) != '>') return std::unexpected(parse_error("unexpected '>'"));
        pos_ += 2;
        return dict;
      }
      if (data_[pos_] != '/') return std::unexpected(parse_error("dictionary key is not a name"));
      ++pos_;
      std::string key = name_bytes();
      skip_space();
      if (at_end()) return std::unexpected(parse_error("unterminated dictionary"));
      auto token = next(depth + 1);
      if (!token) return std::unexpected(token.error());
      if (token->is_operator) return std::unexpected(parse_error("operator '" + token->word + "' inside a dictionary"));
      if (!dict.contains(key)) dict.set(key, std::move(token->value));
    }
  }

  // The byte count of an unfiltered inline image, when its dictionary tells it.
  static std::optional<std::size_t> unfiltered_size(const Dictionary& dict) {
    auto get = [&](const char* a, const char* b) {
      const Object* v = dict.get(a);
      return v ? v : dict.get(b);
    };
    if (get("F", "Filter")) return std::nullopt;
    const Object* w = get("W", "Width");
    const Object* h = get("H", "Height");
    if (!w || !h || !w->as_integer() || !h->as_integer()) return std::nullopt;
    std::int64_t width = *w->as_integer(), height = *h->as_integer();
    std::int64_t bpc = 1, components = 1;
    const Object* mask = get("IM", "ImageMask");
    if (!(mask && mask->as_bool() && *mask->as_bool())) {
      const Object* b = get("BPC", "BitsPerComponent");
      if (!b || !b->as_integer()) return std::nullopt;
      bpc = *b->as_integer();
      const Object* cs = get("CS", "ColorSpace");
      if (!cs) return std::nullopt;
      if (cs->is_name("G") || cs->is_name("DeviceGray"))
        components = 1;
      else if (cs->is_name("RGB") || cs->is_name("DeviceRGB"))
        components = 3;
      else if (cs->is_name("CMYK") || cs->is_name("DeviceCMYK"))
        components = 4;
      else if (const Array* a = cs->as_array();
               a && !a->empty() && ((*a)[0].is_name("I") || (*a)[0].is_name("Indexed")))
        components = 1;
      else
        return std::nullopt;
    }
    if (width <= 0 || height <= 0 || bpc <= 0 || bpc > 16 || width > (1 << 20) || height > (1 << 20))
      return std::nullopt;
    return static_cast<std::size_t>(height * ((width * components * bpc + 7) / 8));
  }

  // A length the dictionary states for the data (/L or /Length, PDF 2.0), else the size an
  // unfiltered image's dictionary implies.
  static std::optional<std::size_t> stated_length(const Dictionary& dict) {
    for (const char* key : {"L", "Length"})
      if (const Object* v = dict.get(key); v && v->as_integer() && *v->as_integer() >= 0)
        return static_cast<std::size_t>(std::min<std::int64_t>(*v->as_integer(), std::int64_t{1} << 48));
    return unfiltered_size(dict);
  }

  // "EI" at `at`, followed by anything but a regular character (or the end).
  bool ei_at(std::size_t at) const {
    if (at + 2 > data_.size() || data_[at] != 'E' || data_[at + 1] != 'I') return false;
    return at + 2 == data_.size() || !is_regular(data_[at + 2]);
  }

  // What a candidate EI is followed by must read as content: white space, then the end, a
  // comment, a delimiter that opens a value, or a whole word that is a number, a keyword or an
  // operator. Only that one word is read, never a value that could run on past the image's
  // real end: so on data whose end is already known the verdict cannot change when the
  // content after it is written anew.
  bool content_follows(std::size_t at) const {
    if (at == data_.size()) return true;
    if (!is_space(data_[at])) return false;
    while (at < data_.size() && is_space(data_[at])) ++at;
    if (at == data_.size()) return true;
    const std::uint8_t c = data_[at];
    if (c == '%' || c == '/' || c == '(' || c == '<' || c == '[') return true;
    if (!is_regular(c)) return false;
    std::size_t stop = at;
    while (stop < data_.size() && is_regular(data_[stop])) ++stop;
    return word_starts_content({reinterpret_cast<const char*>(data_.data()) + at, stop - at});
  }

  // The first "EI" from `from` on that stands alone (white space or the data's start before it,
  // white space or the end after it) and that content follows.
  std::optional<std::size_t> first_ei(std::size_t from, std::size_t data_start) const {
    for (std::size_t at = from; at + 2 <= data_.size(); ++at) {
      if (data_[at] != 'E' || data_[at + 1] != 'I') continue;
      if (at > data_start && !is_space(data_[at - 1])) continue;
      if (content_follows(at + 2)) return at + 2;
    }
    return std::nullopt;
  }

  // Reads from after "BI" through "EI"; answers the exact bytes from "BI" on. The data's end is
  // judged from the data and the one word after its EI alone, so that encoding the operations
  // after the image anew never moves it.
  std::expected<std::string, PdfError> inline_image(std::size_t start) {
    Dictionary dict;
    while (true) {
      skip_space();
      if (at_end()) return std::unexpected(parse_error("inline image without ID"));
      if (data_[pos_] == '/') {
        ++pos_;
        std::string key = name_bytes();
        skip_space();
        if (at_end()) return std::unexpected(parse_error("inline image without ID"));
        auto token = next(1);
        if (!token) return std::unexpected(token.error());
        if (token->is_operator) return std::unexpected(parse_error("bad inline image dictionary"));
        dict.set(key, std::move(token->value));
        continue;
      }
      auto token = next(1);
      if (!token) return std::unexpected(token.error());
      if (token->is_operator && token->word == "ID") break;
      return std::unexpected(parse_error("bad inline image dictionary"));
    }
    if (!at_end()) ++pos_;  // the single white-space byte after ID
    const std::size_t data_start = pos_;
    std::optional<std::size_t> end;
    if (auto length = stated_length(dict)) {
      // The data takes at least its length: its EI is right after it, or the first one later
      // (as renderers that read the length skip to it). Data shorter than its length is not
      // read, since the EI found before would depend on what follows the image.
      if (*length > data_.size() - data_start)
        return std::unexpected(parse_error("inline image shorter than its length"));
      std::size_t at = data_start + *length;
      while (at < data_.size() && is_space(data_[at])) ++at;
      end = ei_at(at) ? std::optional(at + 2) : first_ei(data_start + *length, data_start);
      if (!end) return std::unexpected(parse_error("inline image shorter than its length"));
    } else {
      end = first_ei(data_start, data_start);
    }
    if (!end) return std::unexpected(parse_error("inline image without EI"));
    pos_ = *end;
    return std::string(reinterpret_cast<const char*>(data_.data()) + start, *end - start);
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace

std::expected<std::vector<ContentOperation>, PdfError> parse_content(std::span<const std::uint8_t> content) {
  return ContentParser(content).run();
}

void ContentEncoder::add(const ContentOperation& operation) {
  if (operation.op == "BI" && !operation.inline_image.empty()) {
    out_ += operation.inline_image;
    out_ += '\n';
    after_image_ = true;
    return;
  }
  // The parser takes an image's EI only when content follows it; a word it would not take
  // for content (an unknown operator without operands) gets a comment line before it.
  if (after_image_ && operation.operands.empty() && !word_starts_content(operation.op)) out_ += "%\n";
  after_image_ = false;
  for (const Object& operand : operation.operands) {
    serialize_object(operand, out_);
    out_ += ' ';
  }
  out_ += operation.op;
  out_ += '\n';
}

Bytes ContentEncoder::finish() && { return Bytes(out_.begin(), out_.end()); }

Bytes encode_content(std::span<const ContentOperation> operations) {
  ContentEncoder encoder;
  for (const ContentOperation& operation : operations) encoder.add(operation);
  return std::move(encoder).finish();
}

ContentOperation op(std::string name, std::vector<Object> operands) {
  return ContentOperation{std::move(name), std::move(operands), {}};
}

}  // namespace vellum::pdf
