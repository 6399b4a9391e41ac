#pragma once
// Reading an object straight from the file's bytes when it is written in the plain syntax that
// page dictionaries, page trees and most other dictionaries and arrays use. qpdf's parse costs
// tens of thousands of instructions per object, which makes walking the page tree of a long
// document the bulk of opening it; this reads such an object in a few hundred.
//
// It reads only what it can read exactly as qpdf reads it, converted (the reader's conversion:
// keys in ascending byte order, direct nulls left out of dictionaries, a string's form guessed
// from its bytes): a dictionary or array of names without '#' escapes, integers, reals without
// exponent, booleans, null, hexadecimal strings, literal strings without escapes or carriage
// returns, nested dictionaries and arrays and references to objects the file lists, separated
// by plain white space and followed by "endobj". Anything else (other strings, streams,
// comments, other white space, stray keywords, duplicate keys, a reference to an unlisted
// object, a missing "endobj") answers nothing, and qpdf reads the object as before.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vellum/pdf/object.hpp"
#include "vellum/pdf/object_table.hpp"

namespace vellum::pdf::detail {

// Reads plain objects one after another, keeping its working stacks between them, so reading
// thousands of objects in a row allocates only what the objects themselves hold. Not for
// several threads at once.
class PlainReader {
 public:
  // is_listed answers whether a reference may stand for an object (the file lists it in that
  // generation).
  explicit PlainReader(std::function<bool(ObjectRef)> is_listed);
  ~PlainReader();
  PlainReader(const PlainReader&) = delete;
  PlainReader& operator=(const PlainReader&) = delete;

  // The object whose "N G obj" header stands at offset in file, when it is plain.
  std::optional<Object> object_at(std::string_view file, std::uint64_t offset);
  // The plain dictionary that starts exactly at pos in text (a trailer's); pos is moved past it.
  std::optional<Object> dictionary_at(std::string_view text, std::size_t& pos);
  // What object_at would answer at offset, told without building it: out's kind (Dictionary or
  // Other) and, for a dictionary, the values under keys, the rest of it checked but not built.
  // False, out left as it is, where object_at would answer nothing.
  bool peek_at(std::string_view file, std::uint64_t offset, std::span<const std::string_view> keys, ObjectPeek& out);

 private:
  class Parser;
  std::function<bool(ObjectRef)> is_listed_;
  std::vector<Object> values_;
  std::vector<std::string_view> keys_;
  std::vector<std::size_t> order_;
};

// One object read with a reader of its own (PlainReader::object_at).
std::optional<Object> read_plain_object(std::string_view file, std::uint64_t offset,
                                        const std::function<bool(ObjectRef)>& is_listed);

}  // namespace vellum::pdf::detail
