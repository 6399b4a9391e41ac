#include "content_strings.hpp"

#include <string_view>

#include "vellum/pdf/lexing.hpp"

namespace vellum::services::detail {
namespace {

using pdf::lexing::StringEnd;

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

  void skip_space() { pdf::lexing::skip_space(data_, pos_); }

  std::string_view regular_run() { return pdf::lexing::regular_run(data_, pos_); }

  std::string name_bytes() { return pdf::lexing::read_name(data_, pos_); }

  // The string's bytes appended to into (none kept when null); false when it does not end.
  bool literal_string(std::string* into) {
    return pdf::lexing::read_literal_string(data_, pos_, into) == StringEnd::Closed;
  }

  bool hex_string(std::string* into) { return pdf::lexing::read_hex_string(data_, pos_, into) == StringEnd::Closed; }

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
