#pragma once
// The pieces of reading that the whole-file read (reader.cpp) and the lazy read and the reading
// of an appended update (lazy_reader.cpp) share. Only the reader's own files include this: it
// carries qpdf's headers.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/pdf/document.hpp"
#include "vellum/pdf/error.hpp"
#include "vellum/pdf/shared_bytes.hpp"

namespace vellum::pdf::detail {

// The file's bytes as text, for the searches that only the bytes answer.
inline std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A real's value as the reader takes it from its text.
float real_of_text(std::string_view text);
// Whether the reader takes a string of these bytes as hexadecimal (qpdf keeps no form).
bool looks_binary(std::string_view bytes);

// Where a stream's data may be a view: the file qpdf reads (nullptr: always copy) and where the
// object's "N G obj" stands in it (0: not known, copy).
struct StreamReading {
  const FileBytes* file = nullptr;
  std::uint64_t object_offset = 0;
};

// An object the file's cross-reference data lists, in the newest generation it lists.
struct ListedObject {
  ObjectRef ref;
  int type = 0;                     // 1: at an offset, 2: in an object stream
  std::uint32_t stream_number = 0;  // type 2
  std::uint64_t offset = 0;         // type 1
};
// In reference order; numbers 0 and below and generations out of range are left out.
std::vector<ListedObject> listed_objects(QPDF& qpdf);

// The listing and trailer of a file whose cross-reference tables are written plainly
// (xref_table.cpp), exactly what qpdf's reading of them gives (listed_objects and the trailer
// read_file_facts converts); nothing for any other file, which qpdf must read.
struct PlainXref {
  std::vector<ListedObject> listed;
  Dictionary trailer;
};
std::optional<PlainXref> read_plain_xref(std::string_view file);

// One object as qpdf reads it, converted (what a whole-file read stores under ref).
Object read_object(QPDF& qpdf, ObjectRef ref, const StreamReading& streams);
// A direct value qpdf parsed, converted as read_object converts (a stream's data copied).
Object converted(QPDFObjectHandle handle);

// qpdf gives up on an object in which an integer does not fit in 64 bits: the object reads as
// null, and so do the objects after it in its object stream. Other readers take such an integer
// for the nearest real they hold; this reads such an object again from its text that way, each
// of those integers written as a real for qpdf's parse. Keeps the object stream it last decoded
// for the next member asked of it. Not for several threads at once.
class LongIntegers {
 public:
  // The object listed at where, when qpdf read it as null and its text (after "N G obj" in file,
  // or its part of its object stream; a stream number of 0 is looked up) holds such an integer;
  // nothing otherwise, and for a stream object, a text longer than kMaxRereadObjectText or a
  // file qpdf decrypts (its strings would stay sealed).
  std::optional<Object> read(QPDF& qpdf, std::span<const std::uint8_t> file, const ListedObject& where);

 private:
  std::optional<std::string_view> member_text(QPDF& qpdf, std::uint32_t stream, std::uint32_t number);
  std::uint32_t stream_of(QPDF& qpdf, std::uint32_t number);

  std::uint32_t stream_ = 0;  // the object stream decoded into data_ (0: none)
  std::string data_;
  std::vector<std::pair<std::uint32_t, std::size_t>> members_;  // its members and where each begins in data_
  std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> in_streams_;  // number, stream; ascending
};
// True when qpdf warned, since the last look, that it rebuilt the cross-reference data by
// scanning the file (at open, or later when an object was not where the table said).
bool rebuilt_since_last_look(QPDF& qpdf);
// Every listed object of bytes (the file qpdf parses) into doc, as the whole-file read does
// (read again when a rebuild while reading found objects the first table lacked; the objects
// qpdf gave up on for a long integer read with LongIntegers); stream data views into file when
// one is given. Answers whether the data was rebuilt, given whether it was at open.
bool read_every_object(QPDF& qpdf, Document& doc, std::span<const std::uint8_t> bytes, const FileBytes* file,
                       bool rebuilt);
// The trailer, the header's version and binary comment and, unless the cross-reference data
// was rebuilt (no update may chain to it then), the last cross-reference section.
void read_file_facts(QPDF& qpdf, std::span<const std::uint8_t> bytes, Document& doc, bool rebuilt);
// The same for a file read by read_plain_xref (its header is at byte 0, nothing was rebuilt).
void read_plain_file_facts(std::span<const std::uint8_t> bytes, Dictionary trailer, Document& doc);

// processMemoryFile over bytes (not copied: they must outlive qpdf), warnings kept quiet.
void open_qpdf(QPDF& qpdf, std::span<const std::uint8_t> bytes, const std::optional<std::string>& password);
PdfError error_of(const QPDFExc& e);

// The stream's stored bytes as a view into streams.file, when they are exactly the bytes the
// file holds after the stream's "stream" keyword; checked against what qpdf reads, so a view is
// never different from the copy it replaces.
std::optional<SharedBytes> stored_data_view(QPDFObjectHandle& handle, const StreamReading& streams);

}  // namespace vellum::pdf::detail
