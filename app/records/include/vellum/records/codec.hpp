#pragma once
// Reading command arguments from parsed JSON and writing replies as compact JSON text.
//
// read_json<T> reads a record, enumeration, union or plain argument type from a parsed value:
// a record from an object (keys visited in byte order, unknown keys skipped) or from an array of
// its fields in declaration order. The first problem met ends the reading with one ReadError
// whose text is what the page sees inside the argument error, for example
// "missing field `handle`" or "invalid value: integer `-1`, expected u32".
//
// write_json<T> appends a reply as compact JSON text: keys in declaration order, f32 values as
// the shortest text that reads back to the same float ("612.0", "1e-7"), non-finite ones as
// null, invalid UTF-8 replaced by U+FFFD. Writing cannot fail.
//
// Both keep no state and may run on any thread. Which T each supports is said beside each type
// (requests are readable, replies writable): this library's own records and the session and
// engine values that travel as they are (session::DocInfo, engine::SearchHit, ...) in the
// header of their family or, without one, at the top of the description file that names their
// keys (src/document.cpp, selection.cpp, forms.cpp). The plain argument types
// readable here are std::uint64_t, std::uint32_t, std::int32_t, bool, std::string,
// std::optional<std::string>, FilePath, Rect and std::vector<std::uint32_t>. Any other T fails
// to link.
//
// Numbers read as f32 must be finite and within ±3.403e38 (the largest real a PDF holds);
// paths (FilePath, and the path fields of the requests) must not contain NUL, where the
// system would read them cut short.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <expected>
#include <string>
#include <utility>

namespace vellum::records {

// [x0, y0, x1, y1] in PDF points.
using Rect = std::array<float, 4>;
// [r, g, b], each from 0 to 1.
using Color = std::array<float, 3>;

// A file or folder path given as a separate argument: text without NUL.
struct FilePath {
  std::string text;
};

// Why a JSON value could not be read; message() is the reader's text as the page sees it.
class ReadError {
 public:
  ReadError() = default;
  explicit ReadError(std::string text) : text_(std::move(text)) {}
  const std::string& message() const { return text_; }

 private:
  std::string text_;
};

template <class T>
std::expected<T, ReadError> read_json(const nlohmann::json& value);

template <class T>
void write_json(std::string& out, const T& value);

template <class T>
std::string to_json_text(const T& value) {
  std::string out;
  write_json(out, value);
  return out;
}

}  // namespace vellum::records
