// Reading security handlers and sealing objects under them; the protected file's numbers kept
// apart from the plain copy's new objects.

#include "vellum/crypt/handler.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "vellum/crypt/protected_files.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::crypt {
namespace {

namespace ts = vellum::testsupport;
using pdf::Object;

// Holds nothing but CFM, the entry the tests below vary: AESV2 is expected to read as AES-128, V2
// as RC4 and AESV3 as AES-256.
pdf::Dictionary filter(const char* method) {
  pdf::Dictionary d;
  d.set("CFM", Object::name(method));
  return d;
}

// A document whose trailer names the handler dictionary directly.
pdf::Document with_handler(const pdf::Dictionary& encrypt) {
  pdf::Document doc;
  doc.trailer.set("Encrypt", Object(encrypt));
  return doc;
}

// The extra entries go in last, so one that repeats Filter, V or P would replace the default. P is
// set from the start because a handler without it is refused, as the "no P" case below shows; -4
// has the two lowest bits clear and the rest set.
pdf::Dictionary standard(int v, std::vector<std::pair<const char*, Object>> entries = {}) {
  pdf::Dictionary d;
  d.set("Filter", Object::name("Standard"));
  d.set("V", Object(v));
  d.set("P", Object(-4));
  for (auto& [key, value] : entries) d.set(key, value);
  return d;
}

// Reads a dictionary of each kind and compares the methods found for strings, streams and embedded
// files. V 1 and V 2 mean RC4 throughout, while V 4 and V 5 look up in CF the filters that StmF,
// StrF and EFF name.
TEST(SecurityHandler, MethodsOfEachKind) {
  pdf::Dictionary aes;
  aes.set("StdCF", Object(filter("AESV2")));
  // Keeps StdCF and adds a second filter, so that EFF can name a method other than the one StmF
  // names.
  pdf::Dictionary both = aes;
  both.set("Other", Object(filter("V2")));
  pdf::Dictionary aes256;
  aes256.set("StdCF", Object(filter("AESV3")));
  struct Case {
    const char* name;
    pdf::Dictionary encrypt;
    // The length in bytes of the file key passed in, where the dictionary's Length counts bits:
    // 128 bits are 16 bytes, and V 1 has 40 bits, 5 bytes.
    std::size_t key;
    CryptMethod strings, streams, files;
    // EncryptMetadata counts as true when the dictionary leaves it out, so just the row that sets
    // it to false gives this member a value.
    bool metadata = true;
  };
  using M = CryptMethod;
  const Object std_cf = Object::name("StdCF");
  // What a dictionary leaves out decides several rows. Without StrF, strings use Identity and stay
  // in the clear; without EFF, embedded files follow StmF, so StmF = StdCF gives Aes128 for both.
  // With EFF = Other, and Other using V2, the files alone turn to Rc4. Identity is a predefined
  // name that needs no entry in CF, so the last row has no CF.
  const Case cases[] = {
      {"RC4 40", standard(1), 5, M::Rc4, M::Rc4, M::Rc4},
      {"RC4 128", standard(2, {{"Length", Object(128)}}), 16, M::Rc4, M::Rc4, M::Rc4},
      {"AES-128", standard(4, {{"CF", Object(aes)}, {"StmF", std_cf}, {"StrF", std_cf}}), 16, M::Aes128, M::Aes128,
       M::Aes128},
      {"AES-128, strings in the clear", standard(4, {{"CF", Object(aes)}, {"StmF", std_cf}}), 16, M::None, M::Aes128,
       M::Aes128},
      {"AES-128, files by another filter",
       standard(4, {{"CF", Object(both)}, {"StmF", std_cf}, {"StrF", std_cf}, {"EFF", Object::name("Other")}}), 16,
       M::Aes128, M::Aes128, M::Rc4},
      {"AES-128, metadata in the clear",
       standard(4, {{"CF", Object(aes)}, {"StmF", std_cf}, {"StrF", std_cf}, {"EncryptMetadata", Object(false)}}), 16,
       M::Aes128, M::Aes128, M::Aes128, false},
      {"AES-256", standard(5, {{"CF", Object(aes256)}, {"StmF", std_cf}, {"StrF", std_cf}}), 32, M::Aes256, M::Aes256,
       M::Aes256},
      {"Identity", standard(4, {{"StmF", Object::name("Identity")}, {"StrF", Object::name("Identity")}}), 16, M::None,
       M::None, M::None},
  };
  for (const Case& c : cases) {
    // The key's bytes are arbitrary here; its length is what has to fit the method, as the 32-byte
    // case of the next test shows.
    auto handler = read_security_handler(with_handler(c.encrypt), Bytes(c.key, 7));
    ASSERT_TRUE(handler) << c.name << ": " << handler.error().message();
    EXPECT_EQ(handler->strings, c.strings) << c.name;
    EXPECT_EQ(handler->streams, c.streams) << c.name;
    EXPECT_EQ(handler->embedded_files, c.files) << c.name;
    EXPECT_EQ(handler->encrypt_metadata, c.metadata) << c.name;
  }
}

// These dictionaries have to fail while they are read, with Kind::Read, so that no SecurityHandler
// exists that a later save could try to seal objects under.
TEST(SecurityHandler, HandlersThatCannotBeWrittenAgainAreRefused) {
  pdf::Dictionary odd;
  odd.set("StdCF", Object(filter("Rot13")));
  pdf::Dictionary aes;
  aes.set("StdCF", Object(filter("AESV2")));
  const Object std_cf = Object::name("StdCF");
  pdf::Dictionary other_handler = standard(2);
  other_handler.set("Filter", Object::name("Adobe.PubSec"));
  pdf::Dictionary no_p = standard(2);
  no_p.remove("P");
  struct Case {
    const char* name;
    pdf::Dictionary encrypt;
    std::size_t key;
  };
  // The undescribed filter is StdCF named by StmF with no CF to define it. The last row's
  // dictionary is one that MethodsOfEachKind accepts with a 16-byte key, so there the 32-byte key
  // alone must cause the refusal.
  const Case cases[] = {
      {"an unknown method", standard(4, {{"CF", Object(odd)}, {"StmF", std_cf}}), 16},
      {"an undescribed filter", standard(4, {{"StmF", std_cf}}), 16},
      {"V 3", standard(3), 16},
      {"another handler", other_handler, 16},
      {"no P", no_p, 16},
      {"AES-128 with a 32-byte key", standard(4, {{"CF", Object(aes)}, {"StmF", std_cf}}), 32},
  };
  for (const Case& c : cases) {
    auto handler = read_security_handler(with_handler(c.encrypt), Bytes(c.key, 7));
    ASSERT_FALSE(handler) << c.name;
    EXPECT_EQ(handler.error().kind, CryptError::Kind::Read) << c.name;
  }
}

// What readers take in the clear stays in the clear; every other string and stream is sealed.
TEST(SecurityHandler, WhatStaysInTheClear) {
  pdf::Dictionary aes;
  aes.set("StdCF", Object(filter("AESV2")));
  const Object std_cf = Object::name("StdCF");
  auto handler = read_security_handler(
      with_handler(
          standard(4, {{"CF", Object(aes)}, {"StmF", std_cf}, {"StrF", std_cf}, {"EncryptMetadata", Object(false)}})),
      Bytes(16, 3));
  ASSERT_TRUE(handler);
  // Seals the object as number 9, generation 0, and serialises it so that its text can be
  // searched. After a failure it returns an empty string, in which the checks for absent text
  // would pass; the EXPECT_TRUE is what reports the failure then.
  auto sealed_text = [&](const Object& object) {
    auto sealed = seal_object(*handler, {9, 0}, object);
    EXPECT_TRUE(sealed);
    return sealed ? pdf::serialize_object(*sealed) : std::string();
  };
  // No Type is set, so what marks this dictionary as a signature is its ByteRange beside Contents.
  // Readers have to find the Contents bytes exactly as the signer wrote them.
  pdf::Dictionary signature;
  signature.set("ByteRange", Object(pdf::Array{Object(0), Object(1), Object(2), Object(3)}));
  // The four letters serialise as their hexadecimal codes, B 42, L 4c, O 4f, B 42, which gives the
  // <424c4f42> looked for below. Name in the same dictionary gets no such exemption.
  signature.set("Contents", Object::hex("BLOB"));
  signature.set("Name", Object::literal("SignerName"));
  const std::string sig = sealed_text(Object(signature));
  EXPECT_NE(sig.find("<424c4f42>"), std::string::npos) << "a signature's Contents, even without a Type";
  EXPECT_EQ(sig.find("SignerName"), std::string::npos);

  pdf::Stream metadata;
  metadata.dict.set("Type", Object::name("Metadata"));
  // Both streams hold the same four bytes and are sealed under the same object number, so the Type
  // of Metadata, together with EncryptMetadata false, is the sole reason for the different
  // results.
  metadata.set_bytes(Bytes{'<', 'x', '/', '>'});
  EXPECT_NE(sealed_text(Object(metadata)).find("<x/>"), std::string::npos) << "metadata left plain by the handler";
  pdf::Stream content;
  content.set_bytes(Bytes{'<', 'x', '/', '>'});
  EXPECT_EQ(sealed_text(Object(content)).find("<x/>"), std::string::npos);

  // The same handler, but now its Encrypt entry refers to object 9, the very object being sealed.
  // A reader needs that dictionary before it has a key, so seal_object must hand it back
  // unchanged.
  SecurityHandler by_reference = *handler;
  by_reference.encrypt = Object(pdf::ObjectRef{9, 0});
  auto kept = seal_object(by_reference, {9, 0}, Object::literal("EncryptEntry"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, Object::literal("EncryptEntry")) << "the Encrypt dictionary's own object";
}

// Object keys differ per object, so one object's string never opens with another's key.
TEST(SecurityHandler, ObjectKeysOfTheOlderHandlers) {
  const SecretBytes file_key(std::string_view("0123456789abcdef"));
  // An object key is five bytes longer than the file key but at most 16 bytes: 16 + 5 is cut to
  // 16, while the 5-byte key of the next line gives 5 + 5 = 10.
  EXPECT_EQ(object_key(file_key, {1, 0}, false).size(), 16u);
  EXPECT_EQ(object_key(SecretBytes(std::string_view("01234")), {1, 0}, false).size(), 10u);
  // The three comparisons change one argument at a time, the object number, the generation and the
  // flag, so each of them has to alter the key by itself.
  EXPECT_NE(object_key(file_key, {1, 0}, false), object_key(file_key, {2, 0}, false));
  EXPECT_NE(object_key(file_key, {1, 0}, false), object_key(file_key, {1, 1}, false));
  EXPECT_NE(object_key(file_key, {1, 0}, false), object_key(file_key, {1, 0}, true));
}

// A protected file whose highest numbers belong to its object and cross-reference streams:
// the plain copy's next new object takes a number above them, and the sealed update that
// writes it leaves every object of the file readable.
TEST(SealedFile, NewObjectsNeverTakeTheProtectedFilesNumbers) {
  ts::TempDir dir;
  ts::write_bytes(dir / "plain.pdf", ts::simple_pdf(3));
  // Objects inside object streams cannot be located by a classic table, so the file gets a
  // cross-reference stream too.
  ASSERT_EQ(ts::run_command({"qpdf", "--object-streams=generate", "--encrypt", "user", "owner", "256", "--",
                             (dir / "plain.pdf").string(), (dir / "protected.pdf").string()})
                .exit_code,
            0);
  const Bytes file = ts::read_bytes(dir / "protected.pdf");
  auto listed = pdf::listed_object_offsets(file, std::string("user"));
  ASSERT_TRUE(listed);
  // Taken from the protected file's own list and not from the plain copy, so that the check on
  // max_object_number below compares two separate readings.
  std::uint32_t highest = 0;
  for (const auto& object : *listed) highest = std::max(highest, object.ref.number);

  auto opened = open_encrypted_pdf(file, "user");
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(opened->second);
  EXPECT_FALSE(opened->second->sealed.reserved.empty()) << "its Encrypt dictionary and streams";
  auto plain = pdf::read_document(opened->first);
  ASSERT_TRUE(plain);
  // The plain copy has to report the protected file's highest number even if it lacks that object
  // itself. Its next object is then highest + 1, which the protected file does not use. A lower
  // value could put the new object on a reserved number, and seal_for_save would then write the
  // whole file again instead of appending.
  EXPECT_EQ(plain->max_object_number, highest);

  // Updates of the plain copy, each with a new object under the next number, each sealed onto
  // the protected file (whose updates take cross-reference streams, as the file has).
  auto add_title = [](const Bytes& bytes, const std::string& title) {
    // Appends an incremental update to the plain bytes: one Info dictionary under the next free
    // number, and a trailer that points to it. The original bytes stay in front untouched, which
    // is how seal_for_save recognises the revision it builds on.
    auto doc = pdf::read_document(bytes);
    const pdf::ObjectRef added{doc->max_object_number + 1, 0};
    pdf::Dictionary info;
    info.set("Title", Object::literal(title));
    pdf::UpdateLayout layout;
    layout.trailer = doc->trailer;
    layout.trailer.set("Info", Object(added));
    // Prev links the new cross-reference section to the previous one; without it the update would
    // hide the objects written earlier. Size is one more than the highest number, hence
    // added.number + 1 below.
    layout.trailer.set("Prev", Object(static_cast<std::int64_t>(*doc->last_xref_offset)));
    layout.highest_number = added.number;
    layout.size = added.number + 1;
    auto update = pdf::write_update(bytes, {{added, Object(info)}}, layout);
    Bytes out = bytes;
    // A failed update returns the bytes unchanged. seal_for_save would treat them as a return to
    // the known revision and still report appended, so the pdfinfo check on the title is the one
    // that would fail.
    if (update) out.insert(out.end(), update->bytes.begin(), update->bytes.end());
    return out;
  };
  SavedProtection protection = *opened->second;
  Bytes edited = opened->first;
  for (const std::string title : {"Added after protection", "Added after a save"}) {
    edited = add_title(edited, title);
    auto saved = seal_for_save(edited, protection);
    ASSERT_TRUE(saved) << saved.error().message();
    // Tells an update apart from a whole new file: seal_new_file, the fallback when a new object
    // takes a reserved number, does not set appended.
    EXPECT_TRUE(saved->appended);
    // Makes this save the base of the next one. On the second pass the newest revision whose plain
    // bytes begin edited is the one just recorded, so just the second Info object is sealed and
    // appended.
    protection.sealed = saved->next;
    ts::write_bytes(dir / "saved.pdf", saved->bytes.to_bytes());
    EXPECT_EQ(ts::run_command({"qpdf", "--password=user", "--check", (dir / "saved.pdf").string()}).exit_code, 0);
    auto info = ts::run_command({"pdfinfo", "-upw", "user", (dir / "saved.pdf").string()});
    EXPECT_NE(info.out.find(title), std::string::npos) << info.out;
    EXPECT_EQ(ts::run_command({"mutool", "info", "-p", "user", (dir / "saved.pdf").string()}).exit_code, 0);
  }
  EXPECT_EQ(ts::qpdf_page_count(dir / "saved.pdf"), -1) << "it still asks for its password";
  // The owner password is tried as well, because both updates keep the original Encrypt entry; the
  // text must equal that of the file before protection.
  EXPECT_EQ(ts::run_command({"pdftotext", "-opw", "owner", (dir / "saved.pdf").string(), "-"}).out,
            ts::run_command({"pdftotext", (dir / "plain.pdf").string(), "-"}).out);
}

// A handler whose crypt filters are an object of their own: a new file written under it (a
// split part, a compressed copy) carries the filters, so every reader opens it.
TEST(SealedFile, ANewFileCarriesWhatItsHandlerRefersTo) {
  ts::TempDir dir;
  ts::write_bytes(dir / "plain.pdf", ts::simple_pdf(1));
  // The empty user password lets the readers below open the file without being given one.
  // Disabling object streams yields a classic table and a readable trailer, which the text edits
  // below rely on.
  ASSERT_EQ(ts::run_command({"qpdf", "--encrypt", "", "owner", "256", "--", "--object-streams=disable",
                             (dir / "plain.pdf").string(), (dir / "aes.pdf").string()})
                .exit_code,
            0);
  // An update writes the Encrypt dictionary again with its CF as a reference to a new object.
  const std::string file = ts::text_of(ts::read_bytes(dir / "aes.pdf"));
  const std::string tail = file.substr(file.rfind("trailer"));
  const auto encrypt_entry = ts::Pattern(R"(/Encrypt (\d+) 0 R)").search(tail);
  const auto size_entry = ts::Pattern(R"(/Size (\d+))").search(tail);
  ASSERT_TRUE(encrypt_entry && size_entry) << tail;
  const std::uint32_t encrypt = static_cast<std::uint32_t>(std::stoul((*encrypt_entry)[1]));
  // Size is one more than the highest number in use, so it serves as the number of the new filters
  // object. If Encrypt is object 9 and Size is 10, the two objects are 9 and 10 and fit the
  // subsection header "9 2".
  const std::uint32_t filters = static_cast<std::uint32_t>(std::stoul((*size_entry)[1]));
  ASSERT_EQ(filters, encrypt + 1) << "the fixture writes both objects in one subsection";
  const std::string head = std::to_string(encrypt) + " 0 obj\n";
  const std::size_t start = file.find(head) + head.size();
  std::string dictionary = file.substr(start, file.find("\nendobj", start) - start);
  // Must match the text qpdf writes, spaces included. If it is not there, the assertion below
  // stops the test and prints the dictionary.
  const std::string inline_filters = "/CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >>";
  const std::size_t at = dictionary.find(inline_filters);
  ASSERT_NE(at, std::string::npos) << dictionary;
  dictionary.replace(at, inline_filters.size(), "/CF " + std::to_string(filters) + " 0 R");
  // Skips the nine letters of startxref and the newline after them, so the string begins with the
  // offset of the existing table, later used as Prev.
  const std::string startxref = tail.substr(tail.find("startxref") + 10);
  std::string update = "\n" + std::to_string(encrypt) + " 0 obj\n" + dictionary + "\nendobj\n";
  // Offset of the filters object. The update starts with a newline, so the Encrypt object lies at
  // file.size() + 1, and this one begins where the text gathered so far ends.
  const std::size_t second = file.size() + update.size();
  update += std::to_string(filters) + " 0 obj\n<< /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >>\nendobj\n";
  const std::size_t table = file.size() + update.size();
  char entries[64];
  // A table entry is exactly 20 bytes long: ten digits, a space, five digits, a space, n, a space
  // and a newline. Two of them and the closing NUL take 41 of the 64 bytes.
  std::snprintf(entries, sizeof entries, "%010zu 00000 n \n%010zu 00000 n \n", file.size() + 1, second);
  update += "xref\n" + std::to_string(encrypt) + " 2\n" + entries;
  std::string trailer = tail.substr(0, tail.find("startxref"));
  // The trailer keeps its Encrypt reference, which now leads to the rewritten dictionary because
  // the newer table is read first. Size grows by one for the filters object, and Prev leads back
  // to the old table.
  trailer = ts::Pattern(R"(/Size \d+)")
                .replace(trailer, "/Size " + std::to_string(filters + 1) + " /Prev " +
                                      startxref.substr(0, startxref.find('\n')));
  update += trailer + "startxref\n" + std::to_string(table) + "\n%%EOF\n";
  ts::write_bytes(dir / "indirect.pdf", ts::bytes_of(file + update));
  // Checks the handmade file by itself, so that a wrong offset in it shows here and is not taken
  // for a fault of seal_new_file.
  ASSERT_EQ(ts::run_command({"qpdf", "--check", (dir / "indirect.pdf").string()}).exit_code, 0);

  auto opened = open_encrypted_pdf(ts::read_bytes(dir / "indirect.pdf"), "");
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(opened->second);
  auto sealed = seal_new_file(opened->first, opened->second->handler);
  ASSERT_TRUE(sealed) << sealed.error().message();
  ts::write_bytes(dir / "copy.pdf", sealed->bytes.to_bytes());
  const std::string copy = (dir / "copy.pdf").string();
  auto check = ts::run_command({"qpdf", "--check", copy});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  // The path has to resolve inside the new file. A CF reference copied with its old number would
  // lead to a missing or unrelated object there.
  EXPECT_EQ(ts::mutool_shown(dir / "copy.pdf", "", {"trailer/Encrypt/CF/StdCF/CFM"}).at(0), "/AESV3\n");
  EXPECT_NE(ts::run_command({"pdftotext", copy, "-"}).out.find("Page 1"), std::string::npos);
  EXPECT_EQ(ts::run_command({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", copy}).exit_code, 0);
  EXPECT_NE(ts::run_command({"qpdf", "--show-encryption", copy}).out.find("stream encryption method: AESv3"),
            std::string::npos)
      << "still protected";
}

}  // namespace
}  // namespace vellum::crypt
