#include "content_strings.hpp"

#include <string_view>

namespace vellum::services::detail {
namespace {

bool scan_space(std::uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

bool scan_delimiter(std::uint8_t c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%': return true;
    default: return false;
  }
}

bool scan_regular(std::uint8_t c) { return !scan_space(c) && !scan_delimiter(c); }

int scan_hex(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number or a keyword, as an operand reads; any other word is an operator.
bool operand_word(std::string_view word) {
  const char c = word.front();
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || word == "true" || word == "false" ||
         word == "null";
}

// Within an array or a dictionary only what the parser reads as a value may stand: a number
// (sign, digits, one point) or a keyword.
bool value_word(std::string_view word) {
  if (word == "true" || word == "false" || word == "null") return true;
  std::size_t i = word.front() == '+' || word.front() == '-' ? 1 : 0;
  bool digit = false, point = false;
  for (; i < word.size(); ++i) {
    if (word[i] >= '0' && word[i] <= '9') {
      digit = true;
    } else if (word[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool skipped_key(std::string_view key) {
  return key == "Parent" || key == "P" || key == "AP" || key == "Popup" || key == "IRT";
}

class StringScanner {
 public:
  explicit StringScanner(std::span<const std::uint8_t> data) : data_(data) {}

  std::optional<ContentStrings> run() {
    while (true) {
      skip_space();
      if (at_end()) break;
      const std::uint8_t c = data_[pos_];
      if (!frames_.empty() && frames_.back().dict && frames_.back().expect_key) {
        if (c == '>' && peek(1) == '>') {
          pos_ += 2;
          frames_.pop_back();
          after_value();
          continue;
        }
        if (c != '/') return std::nullopt;
        ++pos_;
        const std::string key = name_bytes();
        Frame& frame = frames_.back();
        frame.expect_key = false;
        frame.key_kept = !skipped_key(key);
        frame.key_nests = key == "A" || key == "MK";
        continue;
      }
      switch (c) {
        case '(': {
          std::string* into = string_target();
          if (!literal_string(into)) return std::nullopt;
          after_value();
          continue;
        }
        case '<': {
          if (peek(1) == '<') {
            pos_ += 2;
            if (!open(true)) return std::nullopt;
            continue;
          }
          std::string* into = string_target();
          if (!hex_string(into)) return std::nullopt;
          after_value();
          continue;
        }
        case '[':
          ++pos_;
          if (!open(false)) return std::nullopt;
          continue;
        case ']':
          if (frames_.empty() || frames_.back().dict) return std::nullopt;
          ++pos_;
          frames_.pop_back();
          after_value();
          continue;
        case '>':
        case ')':
        case '{':
        case '}': return std::nullopt;
        case '/':
          ++pos_;
          regular_run();
          after_value();
          continue;
        default: break;
      }
      const std::string_view word = regular_run();
      if (!frames_.empty()) {
        if (!value_word(word)) return std::nullopt;
        after_value();
        continue;
      }
      if (operand_word(word)) continue;
      if (word == "BI") return std::nullopt;
      if (word == "BT" || word == "ET") {
        flush();
      } else if (word == "Tj" || word == "TJ" || word == "'" || word == "\"") {
        shown_ += pending_shown_;
      } else if (word == "BDC" || word == "DP") {
        for (std::string& s : pending_properties_) out_.properties.push_back(std::move(s));
      }
      pending_shown_.clear();
      pending_properties_.clear();
    }
    if (!frames_.empty()) return std::nullopt;
    flush();
    return std::move(out_);
  }

 private:
  struct Frame {
    bool dict = false;
    bool kept = false;       // its strings are shown (an array operand) or property text (a list)
    bool expect_key = true;  // a dictionary: the next token is a key
    bool key_kept = false;   // a dictionary: the current key's string is property text
    bool key_nests = false;  // a dictionary: the current key's list holds property text too
  };

  bool at_end() const { return pos_ >= data_.size(); }
  std::uint8_t peek(std::size_t ahead = 0) const { return pos_ + ahead < data_.size() ? data_[pos_ + ahead] : 0; }

  void skip_space() {
    while (!at_end()) {
      if (scan_space(data_[pos_])) {
        ++pos_;
      } else if (data_[pos_] == '%') {
        while (!at_end() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  std::string_view regular_run() {
    const std::size_t start = pos_;
    while (!at_end() && scan_regular(data_[pos_])) ++pos_;
    return {reinterpret_cast<const char*>(data_.data()) + start, pos_ - start};
  }

  std::string name_bytes() {
    std::string bytes;
    while (!at_end() && scan_regular(data_[pos_])) {
      const std::uint8_t c = data_[pos_];
      const int high = c == '#' ? scan_hex(peek(1)) : -1;
      const int low = c == '#' ? scan_hex(peek(2)) : -1;
      if (high >= 0 && low >= 0 && high + low > 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        pos_ += 3;
      } else {
        bytes.push_back(static_cast<char>(c));
        ++pos_;
      }
    }
    return bytes;
  }

  // The string's bytes appended to into (none kept when null); false when it does not end.
  bool literal_string(std::string* into) {
    ++pos_;  // (
    int depth = 1;
    while (!at_end()) {
      std::uint8_t c = data_[pos_++];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return true;
      } else if (c == '\r') {
        if (peek() == '\n') ++pos_;
        c = '\n';
      } else if (c == '\\') {
        if (at_end()) break;
        const std::uint8_t e = data_[pos_++];
        switch (e) {
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case '\r':
            if (peek() == '\n') ++pos_;
            continue;
          case '\n': continue;
          default:
            if (e >= '0' && e <= '7') {
              int value = e - '0';
              for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i) value = value * 8 + (data_[pos_++] - '0');
              c = static_cast<std::uint8_t>(value & 0xFF);
            } else {
              c = e;
            }
        }
      }
      if (into) into->push_back(static_cast<char>(c));
    }
    return false;
  }

  bool hex_string(std::string* into) {
    ++pos_;  // <
    int pending = -1;
    while (!at_end()) {
      const std::uint8_t c = data_[pos_++];
      if (c == '>') {
        if (pending >= 0 && into) into->push_back(static_cast<char>(pending * 16));
        return true;
      }
      if (scan_space(c)) continue;
      const int value = scan_hex(c);
      if (value < 0) return false;
      if (pending < 0) {
        pending = value;
      } else {
        if (into) into->push_back(static_cast<char>(pending * 16 + value));
        pending = -1;
      }
    }
    return false;
  }

  // A container opens: an array operand's strings are shown, an operand list's strings are
  // property text, and a list under A or MK of such a list; nothing deeper counts.
  bool open(bool dict) {
    if (frames_.size() >= kMaxScannedNesting) return false;
    Frame frame;
    frame.dict = dict;
    if (frames_.empty()) {
      frame.kept = true;
    } else if (dict && frames_.back().dict) {
      frame.kept = frames_.back().kept && frames_.back().key_nests;
    }
    frames_.push_back(frame);
    return true;
  }

  void after_value() {
    if (!frames_.empty() && frames_.back().dict) frames_.back().expect_key = true;
  }

  // Where a string's bytes go: the operands' shown bytes (an operand, or an element of an array
  // operand), a property text of its own, or nowhere.
  std::string* string_target() {
    if (frames_.empty() || (frames_.size() == 1 && !frames_.back().dict)) return &pending_shown_;
    const Frame& frame = frames_.back();
    if (frame.dict && frame.kept && frame.key_kept) return &pending_properties_.emplace_back();
    return nullptr;
  }

  void flush() {
    if (!shown_.empty()) out_.shown.push_back(std::move(shown_));
    shown_.clear();
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::vector<Frame> frames_;
  std::string pending_shown_;  // the bytes of the strings since the last operator
  std::vector<std::string> pending_properties_;
  std::string shown_;
  ContentStrings out_;
};

}  // namespace

std::optional<ContentStrings> scan_content_strings(std::span<const std::uint8_t> content) {
  return StringScanner(content).run();
}

}  // namespace vellum::services::detail
