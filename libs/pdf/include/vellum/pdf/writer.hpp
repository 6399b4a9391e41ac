#pragma once
// Writing PDF syntax: single objects, whole files and incremental updates.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "vellum/pdf/document.hpp"
#include "vellum/pdf/error.hpp"

namespace vellum::pdf {

// Appends one object in PDF syntax: names with #xx escapes, strings in their form (literal with
// backslash escapes, or hexadecimal), reals through util::format_real (always with a decimal
// point; infinities clamped to the format's limit, NaN as 0.0), every stream with a direct
// Length equal to the bytes written and its stored data unchanged (the compress flag is not
// acted on).
void serialize_object(const Object& object, std::string& out);
std::string serialize_object(const Object& object);

// True for the objects neither writer writes: streams whose Type is ObjStm or XRef, and objects
// whose Type is Linearized.
bool is_structural_object(const Object& object);

// True for a signature dictionary: Type Sig or DocTimeStamp, or (its Type being optional) one
// with a ByteRange. Its Contents is the signed blob, which must stay where and as it is written.
bool is_signature_dictionary(const Dictionary& dict);

// The stage every object passes through on its way into a file, where the file is protected:
// the object as it is to stand in the file under ref (its strings and stream data sealed with
// the file's keys), or Write. It sees each object the writers write as an indirect object of its
// own, once, just before it is written, and nothing else: an object stream is sealed as a whole
// (the objects packed into it are not sealed apart), and a cross-reference stream the writer
// makes is never sealed. Empty: objects are written as they are.
using ObjectSeal = std::function<std::expected<Object, PdfError>(ObjectRef ref, const Object& object)>;

// How write_full lays a file out. The zero value writes every object as an indirect object of its
// own and the cross-reference section in the document's form, as every save writes a file.
struct FullLayout {
  // Packed, as a compressed copy is written: the objects that may stand in an object stream go
  // into deflated object streams of up to kObjectsPerStream each, numbered after every other
  // object, and the cross-reference section is a deflated stream (PNG Up predictor) whatever
  // doc.xref_form says; the header names at least version 1.5 (version_with_object_streams).
  // Streams, objects of a generation other than 0, the Encrypt dictionary and signature
  // dictionaries (whose Contents a byte range and a security handler leave where they are)
  // stay objects of their own.
  bool object_streams = false;
  // With object_streams: signature dictionaries go into object streams too. For a file no
  // security handler seals, whose signatures a full rewrite has left without the bytes their
  // byte ranges covered, so that their Contents (often kilobytes of padding) is deflated.
  bool pack_signatures = false;
};
inline constexpr std::size_t kObjectsPerStream = 100;

// The header version of a file holding object streams: version, or "1.5" when it is lower (or
// not a version at all).
std::string version_with_object_streams(std::string_view version);

// A complete file: header, binary comment (0xBB 0xAD 0xC0 0xDE when doc has none), every object
// in reference order (except structural ones and object number 0; of two objects with one
// number the higher generation), the cross-reference section in doc.xref_form, the trailer and
// startxref. The trailer is doc.trailer without Prev, XRefStm and the cross-reference stream's
// own keys, with Size one more than the highest object number written. A cross-reference stream
// takes the number doc.max_object_number + 1 (after the object streams of a packed layout, which
// take the numbers from there). Errors: Write (offsets too large for the form).
struct WrittenFile {
  Bytes bytes;
  std::vector<ObjectOffset> objects;          // every object written and where (an object packed into
                                              // an object stream: that stream's offset), in reference order
  std::vector<std::uint32_t> object_streams;  // the numbers of the object streams written, ascending
  std::uint64_t xref_offset = 0;              // where "xref" or the cross-reference stream begins
  std::uint32_t xref_stream_number = 0;       // the cross-reference stream's number; 0 for a table
  std::uint64_t size = 0;                     // the Size written in the trailer
  Dictionary trailer;                         // the trailer entries written (Size first)
};
std::expected<WrittenFile, PdfError> write_full(const Document& doc, const ObjectSeal& seal = {},
                                                const FullLayout& layout = {});

// write_full into memory that grows in place as the file is written (never a second copy of it
// while it grows), answered as the file's bytes (written.bytes stays empty), with room after
// them for updates appended later. In the plain layout each object is only looked at
// (ObjectTable::look), so objects of doc not read yet stay unread and the write holds one of them
// at a time; stream data that views a file that can be read aside is read aside. Errors: as
// write_full.
struct FullFile {
  WrittenFile written;
  FileBytes file;
};
std::expected<FullFile, PdfError> write_full_file(const Document& doc, const ObjectSeal& seal = {},
                                                  const FullLayout& layout = {});

// write_full_file handing the file to sink in pieces as it is written instead: nothing of the
// file is held whole (the answer's bytes stay empty). Errors: as write_full, and Write "the file
// could not be written" when the sink refused a piece (it is then given nothing more).
std::expected<WrittenFile, PdfError> write_full_to(const Document& doc, const ByteSink& sink,
                                                   const ObjectSeal& seal = {}, const FullLayout& layout = {});

// An update appended to previous: a line feed when previous does not end with one, the given
// objects in reference order (except structural ones and number 0), a cross-reference section of
// the given form (always opening with the 0 65535 f entry) and the trailer as given, with Size
// set; a cross-reference stream takes the number highest_number + 1. A table after a hybrid
// file's section (the trailer names its XRefStm, which readers then search before the sections
// Prev leads to) keeps that XRefStm and lists again, where they stand, the objects the table
// Prev names lists after that stream. Errors: Write.
struct UpdateLayout {
  XrefForm form = XrefForm::Table;
  Dictionary trailer;                // complete: Prev, Root, Info, ID, ... as they are to be written
  std::uint32_t highest_number = 0;  // highest object number of the revision written
  std::uint64_t size = 0;            // trailer Size; raised to one more than every number written
  ObjectSeal seal;                   // empty: the objects are written as given
};
std::expected<WrittenFile, PdfError> write_incremental(std::span<const std::uint8_t> previous,
                                                       const std::map<ObjectRef, Object>& changed,
                                                       const UpdateLayout& layout);
// The same update appended to file itself, which then holds the whole new file (the answer's
// bytes stay empty); after a failure file is as it was. Room is kept for later updates, so a
// run of small updates does not copy the file each time.
std::expected<WrittenFile, PdfError> append_incremental(Bytes& file, const std::map<ObjectRef, Object>& changed,
                                                        const UpdateLayout& layout);
// The same update alone: the answer's bytes are only what append_incremental would append to
// previous (offsets in it, and in objects and xref_offset, count in the whole new file), so the
// caller appends them where previous is held. previous is only read.
std::expected<WrittenFile, PdfError> write_update(std::span<const std::uint8_t> previous,
                                                  const std::map<ObjectRef, Object>& changed,
                                                  const UpdateLayout& layout);

}  // namespace vellum::pdf
