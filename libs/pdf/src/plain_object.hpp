#pragma once
// Reading an object straight from the file's bytes when it is written in the plain syntax that
// page dictionaries, page trees and most other dictionaries and arrays use. qpdf's parse costs
// tens of thousands of instructions per object, which makes walking the page tree of a long
// document the bulk of opening it; this reads such an object in a few hundred.
//
// It reads only what it can read exactly as qpdf reads it, converted (the reader's conversion:
// keys in ascending byte order, direct nulls left out of dictionaries, a string's form judged
// from its bytes): a dictionary or array of names without '#' escapes, integers, reals without
// exponent, booleans, null, literal strings with the plain escapes (no raw carriage return, no
// line continuation), hexadecimal strings, nested dictionaries and arrays and references to
// objects the file lists, separated by plain white space and followed by "endobj"; or a stream
// whose dictionary is such a one with a direct Length, "stream" and a line end of LF or CR LF,
// and "endstream" right after Length bytes of data (the data then is a view into the file).
// Anything else (comments, other white space, stray keywords, duplicate keys, a reference to an
// unlisted object, a missing "endobj", a stream qpdf would measure anew) answers nothing, and
// qpdf reads the object as before.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vellum/pdf/object.hpp"
#include "vellum/pdf/object_table.hpp"
#include "vellum/pdf/shared_bytes.hpp"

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
  std::optional<Object> object_at(const FileBytes& file, std::uint64_t offset);
  // object_at reading the object's text aside (FileBytes::read_aside) into window, a buffer kept
  // from call to call, instead of through the memory the file's bytes are held in, so a walk
  // over every object of a mapped file does not make the whole mapping resident: the same
  // answer, or nothing for an object whose text is longer than the largest window read. Reads
  // through memory where the file cannot be read aside.
  std::optional<Object> look_at(const FileBytes& file, std::uint64_t offset, Bytes& window);
  // The plain dictionary that starts exactly at pos in text (a trailer's); pos is moved past it.
  std::optional<Object> dictionary_at(std::string_view text, std::size_t& pos);
  // What object_at would answer at offset, told without building it: out's kind (Dictionary or
  // Other) and, for a dictionary, the values under keys, the rest of it checked but not built.
  // False, out left as it is, where object_at would answer nothing.
  bool peek_at(std::string_view file, std::uint64_t offset, std::span<const std::string_view> keys, ObjectPeek& out);

  // A stretch of a file read aside and kept for the next looks: a page tree's pages, looked at
  // one after another where they mostly stand close together and in order, are answered from a
  // few large reads instead of a fault of the mapping for each (or a read each).
  struct ReadAhead {
    Bytes bytes;
    std::uint64_t start = 0;  // where bytes begin in the file
    std::size_t size = 0;     // the next read's length: grows while reads serve several looks
    int served = 0;           // looks answered from the current bytes
  };
  // peek_at reading the file aside (FileBytes::read_aside) through ahead: the same answer.
  // Reads through memory where the file cannot be read aside.
  bool peek_aside(const FileBytes& file, std::uint64_t offset, std::span<const std::string_view> keys, ObjectPeek& out,
                  ReadAhead& ahead);

 private:
  class Parser;
  std::function<bool(ObjectRef)> is_listed_;
  std::vector<Object> values_;
  std::vector<std::string_view> keys_;
  std::vector<std::size_t> order_;
};

// One object read with a reader of its own (PlainReader::object_at).
std::optional<Object> read_plain_object(const FileBytes& file, std::uint64_t offset,
                                        const std::function<bool(ObjectRef)>& is_listed);

}  // namespace vellum::pdf::detail
