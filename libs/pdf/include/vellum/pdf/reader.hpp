#pragma once
// Reading a PDF file into the object model. qpdf does the parsing, repair of damaged files,
// object streams, decryption and filter decoding; what it answers is copied into our values.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vellum/pdf/document.hpp"
#include "vellum/pdf/error.hpp"

namespace vellum::pdf {

// Parses a whole file. Objects listed in the file's cross-reference data are copied (objects of
// object streams become ordinary objects; of an object listed with several generations only
// the newest is kept); a reference to an object that is not there stays a dangling reference.
// Stream data is the stored (still filtered) bytes. Dictionary keys come in sorted order and a
// string's literal or hexadecimal form is judged from its bytes (mostly unprintable: hex), since
// qpdf keeps neither. An encrypted file is decrypted with the password (empty when none is
// given) and its trailer keeps the Encrypt entry. last_xref_offset is set only when qpdf read
// the file's cross-reference sections as they stand (it did not rebuild them by scanning the
// file) and the startxref it took, the last one in the file's final 1054 bytes, points exactly
// at "xref" or a cross-reference stream in a file whose header starts at byte 0.
// Errors: Parse, or Password when the password does not open it.
std::expected<Document, PdfError> read_document(std::span<const std::uint8_t> bytes,
                                                const std::optional<std::string>& password = std::nullopt);

// read_document of bytes the document may keep: the same answer and errors, but an object is
// converted only when first reached and stream data stays a view into file until changed. The
// document (and every copy of it) keeps file and a parse of it alive. Files whose objects do not
// all stand where the cross-reference data says (qpdf would rebuild that data while reading
// them, which changes what later reads find) are read whole at once, as read_document reads.
std::expected<Document, PdfError> read_document_lazily(const FileBytes& file,
                                                       const std::optional<std::string>& password = std::nullopt);

// read_document_lazily in two steps, for a caller with work to start as soon as it knows the
// file needs no password: making it reads the cross-reference data where that is plain (the
// cheap part), read() the rest. Owns nothing but the file's bytes until read.
class LazyRead {
 public:
  explicit LazyRead(FileBytes file);
  ~LazyRead();
  LazyRead(LazyRead&&) noexcept;
  LazyRead& operator=(LazyRead&&) noexcept;

  // True when the file's cross-reference data was read plainly and its trailer names no
  // Encrypt: the file is not encrypted and no password matters. False when it is, or when that
  // is known only once read() has parsed it.
  bool known_clear() const;
  // What read_document_lazily(file, password) answers. Once only.
  std::expected<Document, PdfError> read(const std::optional<std::string>& password = std::nullopt);
  // read() in two steps, for a caller with more to do with the document before it must know it
  // stands: a long file read plainly answers at once while a thread of its own checks that every
  // object stands where the tables say (the cost of the check is a pass over the whole file);
  // settle() waits for that check. Once only, instead of read().
  std::expected<Document, PdfError> read_unsettled(const std::optional<std::string>& password = std::nullopt);
  // After read_unsettled: nothing when the document it answered is what read() answers; else
  // what read() answers (some object is not where the tables say, and qpdf reads the file).
  std::optional<std::expected<Document, PdfError>> settle();

 private:
  struct Plain;
  FileBytes file_;
  std::unique_ptr<Plain> plain_;  // the plain cross-reference data, when it was read
};

// What read_document_lazily(file) answers, where file is the file `previous` was read from
// (not encrypted) with one incremental update appended that wrote the objects at `written`
// (the update's cross-reference stream among them): previous's other objects are kept as they
// stand, shared and read or not, and only the written ones are read, from the update. Where
// the update could change how an unchanged object reads (a plain number written, which a
// stream's Length may name), or qpdf does not take the update's cross-reference data as it
// stands, the file is read anew instead. Errors: Parse.
std::expected<Document, PdfError> read_appended_update(const Document& previous, const FileBytes& file,
                                                       std::span<const ObjectOffset> written);

// Makes doc what read_document(write_full(doc)->bytes) would answer, worked out without writing
// or parsing, for a document that is next written in full (a split part that gets its title
// before it is written): the objects write_full writes, each as reading it back gives it (keys
// in byte order, no direct nulls in dictionaries, a string's form judged from its bytes, reals
// as their written text reads, a stream's Length its size), the trailer written, numbering from
// the file's highest number. last_xref_offset is left unset. Answers false, leaving doc as it
// was, where only a real write and read can tell (a header version the reader would take
// differently, a name holding a NUL byte).
bool reread_after_full_write(Document& doc);

// What the authenticated load of an encrypted file knows beyond its objects. The key is wiped
// when the value goes.
struct Decryption {
  Bytes file_key;               // the key every string and stream was decrypted with
  bool owner_password = false;  // the password given authenticated as the owner password

  Decryption() = default;
  Decryption(const Decryption&) = default;
  Decryption(Decryption&&) = default;
  Decryption& operator=(const Decryption&) = default;
  Decryption& operator=(Decryption&&) = default;
  ~Decryption();
};

struct DecryptedDocument {
  Document document;                     // as read_document answers it: the trailer keeps Encrypt
  std::optional<Decryption> decryption;  // present when the file is encrypted
};

// read_document with the password, also answering the decryption state of an encrypted file,
// so the file's protection can be reproduced from this one load. Errors: as read_document.
std::expected<DecryptedDocument, PdfError> read_decrypted_document(std::span<const std::uint8_t> bytes,
                                                                   const std::string& password);

// The revision (R) of the security handler that the file's trailer names, read without a
// password; nothing for a file that names none or cannot be parsed that far.
std::optional<int> security_handler_revision(std::span<const std::uint8_t> bytes);

// The offset the file's newest startxref gives, as qpdf reads it: the last "startxref" in the
// last kStartxrefTailBytes of file (limits.hpp) that an integer follows. file may be only the
// file's end. Nothing when there is none.
std::optional<std::uint64_t> startxref_offset(std::string_view file);

// Where each object that the file's cross-reference data lists stands (the newest generation of
// a number only): its own offset, or for an object of an object stream that stream's offset,
// in reference order. Nothing but the cross-reference data is read. Errors: Parse, Password
// (a protected file is listed only with its password).
std::expected<std::vector<ObjectOffset>, PdfError> listed_object_offsets(
    std::span<const std::uint8_t> bytes, const std::optional<std::string>& password = std::nullopt);

// Decodes a stream's data through its filters (references in its dictionary are followed in
// doc): Flate, LZW, ASCIIHex, ASCII85 and RunLength, with predictors. Output beyond 256 MiB, a
// filter that fails and a filter not decoded here (DCT, JPX, JBIG2, CCITT) answer Decode.
std::expected<Bytes, PdfError> decode_stream(const Document& doc, const Stream& stream);

// Whether filter is the name of one of the filters decode_stream decodes (Flate, LZW, ASCIIHex,
// ASCII85, RunLength, full names or abbreviated): those that keep nothing but their own encoding.
bool is_decoded_filter(const Object& filter);

// decode_stream, handing the data to sink (ByteSink, shared_bytes.hpp) as it is decoded instead
// of holding it all: the same errors, and Decode "stopped" when the sink stopped it. The sink
// may have been given part of the data before an error.
std::expected<void, PdfError> decode_stream_to(const Document& doc, const Stream& stream, const ByteSink& sink);

// True when the trailer names an Encrypt dictionary.
bool is_encrypted(const Document& doc);

}  // namespace vellum::pdf
