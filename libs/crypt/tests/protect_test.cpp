// Protecting documents: the handler's values, checked against independent readers.

#include "vellum/crypt/protect.hpp"

#include <gtest/gtest.h>

#include "vellum/crypt/protected_files.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::crypt {
namespace {

namespace ts = vellum::testsupport;

// The span views the text without copying it, so the string behind it has to outlive the call it
// is passed to.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A two-page document with strings in indirect objects, in a stream's dictionary and in the
// trailer's Info.
Bytes sample_pdf() {
  // Object 8 is the highest number, so EncryptDictionaryAndId expects the Encrypt dictionary under
  // 9. The trailer has no ID, which lets the same test see one being made.
  return ts::build_pdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
          {3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 4 0 "
           "R >>"},
          {4,
           "<< /Length ? /Marker (StreamDictText) >>\nstream\nBT /F1 24 Tf 72 700 Td (Hello protected world) Tj "
           "ET\nendstream"},
          {5,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 6 0 "
           "R >>"},
          {6, "<< /Length ? >>\nstream\nBT /F1 24 Tf 72 700 Td (Second page) Tj ET\nendstream"},
          {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
          {8, "<< /Title (SecretTitleText) /Producer (VellumTest) >>"},
      },
      "/Root 1 0 R /Info 8 0 R");
}

// Built from a range and not from a C string, so NUL bytes in the encrypted data don't end the
// text early and a search covers the whole file.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Members are initialised in the order they are declared, so dir has to come before the two paths
// built from it. The directory lasts as long as this object does.
struct Written {
  ts::TempDir dir;
  ts::fs::path file = dir / "protected.pdf";
  ts::fs::path plain = dir / "plain.pdf";
};

// qpdf --show-encryption of a file opened with a password: "R", "P", the stream method and which
// password was supplied.
std::map<std::string, std::string> qpdf_encryption(const ts::fs::path& file, const std::string& password) {
  auto r = ts::run_command({"qpdf", "--password=" + password, "--show-encryption", file.string()});
  std::map<std::string, std::string> out;
  // A pattern that finds nothing leaves its key out. Callers read the map with operator[], which
  // then gives an empty string, so a run of qpdf that failed shows up as a mismatch.
  for (const auto& [key, pattern] :
       std::map<std::string, std::string>{{"R", "R = (\\d+)"},
                                          {"P", "P = (-?\\d+)"},
                                          {"method", "stream encryption method: (\\w+)"},
                                          {"supplied", "Supplied password is (\\w+) password"}})
    if (auto m = ts::Pattern(pattern).search(r.out)) out[key] = (*m)[1];
  return out;
}

// Returns what pypdf's decrypt reports: 0 for a password that doesn't fit, 1 for the user's and 2
// for the owner's. Counting the pages afterwards makes the script touch the decrypted document,
// and an exception there ends in -1. The page count is printed on a second line, where std::stoi
// no longer reads.
int pypdf_password_type(const ts::fs::path& file, const std::string& password) {
  auto r = ts::run_command({"/usr/bin/python3", "-c",
                            "import sys, pypdf\nr = pypdf.PdfReader(sys.argv[1])\n"
                            "print(int(r.decrypt(sys.argv[2].encode('utf-8'))))\n"
                            "print(len(r.pages))",
                            file.string(), password});
  if (r.exit_code != 0) return -1;
  return std::stoi(r.out);
}

// With nothing allowed the value is 0xFFFFF0C0, which is -3904 as a signed number. Printing adds 4
// and gives -3900, accessibility adds 512. The eight choices together add 3900 (4 + 8 + 16 + 32 +
// 256 + 512 + 1024 + 2048) and so reach -4.
TEST(Permissions, BitsOfTheChoices) {
  EncryptPermissions all{true, true, true, true, true, true, true, true};
  EXPECT_EQ(permission_value(all), -4);
  EXPECT_EQ(permission_value(EncryptPermissions{.print = true}), -3900);
  EXPECT_EQ(permission_value(EncryptPermissions{}), -3904);
  EXPECT_EQ(static_cast<std::uint32_t>(permission_value(EncryptPermissions{.accessibility = true})),
            0xFFFFF0C0u | 512u);
}

// Each protection opens in every reader with its passwords, keeps the text and carries its P.
TEST(Protection, IndependentReadersOpenIt) {
  struct Case {
    const char* name;
    EncryptPermissions permissions;
    std::string user;
    std::string owner;
    int p;
  };
  // The second user password ends in a letter outside ASCII, two bytes in UTF-8. The last row
  // leaves the owner password empty, and its P is -3904 + 512 = -3392; the cast turns the unsigned
  // sum into the signed number qpdf prints.
  const Case cases[] = {
      {"everything allowed", {true, true, true, true, true, true, true, true}, "user pw", "owner pw", -4},
      {"print only", {.print = true}, "u\xC3\xA4", "o", -3900},
      {"nothing allowed", {}, "user", "owner", -3904},
      {"accessibility only", {.accessibility = true}, "user", "", static_cast<int>(0xFFFFF0C0u | 512u)},
  };
  const Bytes source = sample_pdf();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Written w;
    ts::write_bytes(w.plain, source);
    auto sealed = encrypt_pdf_bytes(source, c.user, c.owner, c.permissions);
    ASSERT_TRUE(sealed) << sealed.error().message();
    ts::write_bytes(w.file, *sealed);
    // With an empty owner password the user's password serves for both, so the checks below expect
    // it to count as the owner's.
    const std::string owner = c.owner.empty() ? c.user : c.owner;

    EXPECT_EQ(ts::run_command({"qpdf", "--password=" + c.user, "--check", w.file.string()}).exit_code, 0);
    auto shown = qpdf_encryption(w.file, c.user);
    EXPECT_EQ(shown["R"], "6");
    EXPECT_EQ(shown["method"], "AESv3");
    EXPECT_EQ(shown["P"], std::to_string(c.p));
    // A password that fits both entries is reported as the owner's, which is what happens in the
    // row without an owner password.
    EXPECT_EQ(qpdf_encryption(w.file, owner)["supplied"], "owner");
    EXPECT_EQ(ts::run_command({"qpdf", "--requires-password", w.file.string()}).exit_code, 0);
    EXPECT_EQ(ts::run_command({"pdfinfo", "-upw", c.user, w.file.string()}).exit_code, 0);
    // The other checks prove little if a reader opens the file with whatever it is given, so a
    // wrong password has to fail.
    EXPECT_NE(ts::run_command({"pdfinfo", "-upw", "wrong", w.file.string()}).exit_code, 0);
    EXPECT_EQ(
        ts::run_command({"mutool", "draw", "-p", c.user, "-o", (w.dir / "page%d.png").string(), w.file.string(), "1"})
            .exit_code,
        0);
    // pypdf also gives the owner precedence: in the row without an owner password the user's
    // password returns 2, in the others 1.
    EXPECT_EQ(pypdf_password_type(w.file, c.user), c.owner.empty() ? 2 : 1) << "an empty owner password is the user's";
    EXPECT_EQ(pypdf_password_type(w.file, owner), 2);
    auto text = ts::run_command({"pdftotext", "-upw", c.user, w.file.string(), "-"});
    auto plain_text = ts::run_command({"pdftotext", w.plain.string(), "-"});
    EXPECT_EQ(text.out, plain_text.out);
    // Equal outputs alone would also hold if both were empty, so a known phrase has to be among
    // them.
    EXPECT_NE(text.out.find("Hello protected world"), std::string::npos);

    // No string or stream of an indirect object is left in the clear.
    const std::string written = text_of(*sealed);
    // The texts come from the Info dictionary, a stream's dictionary and a stream's data, so a
    // kind of object that sealing passes over shows up by name.
    for (const char* plain : {"SecretTitleText", "StreamDictText", "Hello protected world", "VellumTest"})
      EXPECT_EQ(written.find(plain), std::string::npos) << plain;
  }
}

// A page tree whose Counts are wrong is written with the counts of the pages it lists, as every
// full save writes it: readers that take the root's Count find the pages there are.
TEST(Protection, CountsOfThePagesFound) {
  // The root claims 9999999999 pages, more than 32 bits can hold, and the inner node claims 7. The
  // tree lists page 3 directly and page 5 under node 4, so the right counts are 2 for the root and
  // 1 for node 4.
  const Bytes source = ts::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 9999999999 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
      {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 7 >>"},
      {5, "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 612 792] >>"},
  });
  auto sealed = encrypt_pdf_bytes(source, "user", "owner", EncryptPermissions{});
  ASSERT_TRUE(sealed) << sealed.error().message();
  Written w;
  ts::write_bytes(w.file, *sealed);
  EXPECT_EQ(ts::run_command({"qpdf", "--password=user", "--check", w.file.string()}).exit_code, 0);
  EXPECT_EQ(ts::run_command({"qpdf", "--password=user", "--show-npages", w.file.string()}).out, "2\n");
  EXPECT_NE(ts::run_command({"pdfinfo", "-upw", "user", w.file.string()}).out.find("Pages:           2\n"),
            std::string::npos);
  // The root's Count could be right while the inner node's is still 7, so node 4 is looked at by
  // itself. It keeps its number in the protected copy, and the space after the 1 stops a longer
  // number such as 10 from matching.
  auto shown = ts::run_command({"qpdf", "--password=user", "--show-object=4", w.file.string()});
  EXPECT_NE(shown.out.find("/Count 1 "), std::string::npos) << shown.out;
}

// A reference to an object the file lacks (an appearance an object stream once held):
// the protected copy's classic table gives it an object, null, as it reads; poppler, finding no
// object for a reference in a table, rebuilds the table from the file instead.
TEST(Protection, ReferencesToNothingReadInPoppler) {
  // Object 6, the annotation's appearance, is missing, and so is 5. The square has a visible size
  // and sits on a page, so drawing the page makes poppler follow the reference.
  const Bytes source = ts::build_pdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>"},
          {4, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /AP << /N 6 0 R >> >>"},
          {7, "<< /Producer (fixture) >>"},
      },
      "/Root 1 0 R /Info 7 0 R");
  auto sealed = encrypt_pdf_bytes(source, "user", "owner", EncryptPermissions{});
  ASSERT_TRUE(sealed) << sealed.error().message();
  Written w;
  ts::write_bytes(w.file, *sealed);
  EXPECT_EQ(ts::run_command({"qpdf", "--password=user", "--check", w.file.string()}).exit_code, 0);
  // The image itself is not examined, so 10 dots per inch are enough. An empty error output is the
  // real check: poppler can complain about the table, repair it and still exit with 0.
  const auto drawn = ts::run_command(
      {"pdftoppm", "-upw", "user", "-r", "10", "-png", w.file.string(), (w.file.parent_path() / "drawn").string()});
  EXPECT_EQ(drawn.exit_code, 0);
  EXPECT_EQ(drawn.err, "");
}

// The file key and the salts of a protection are random, so the same document with the same
// password must not give the same bytes twice.
TEST(Protection, TwoRunsDiffer) {
  const Bytes source = sample_pdf();
  auto a = encrypt_pdf_bytes(source, "pw", "", EncryptPermissions{});
  auto b = encrypt_pdf_bytes(source, "pw", "", EncryptPermissions{});
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

TEST(Protection, EncryptDictionaryAndId) {
  const Bytes source = sample_pdf();
  auto sealed = encrypt_pdf_bytes(source, "pw", "owner", EncryptPermissions{});
  ASSERT_TRUE(sealed) << sealed.error().message();
  // Opens the copy with the user password, so the reader has to accept the dictionary before its
  // entries are checked one by one.
  auto read = pdf::read_decrypted_document(*sealed, "pw");
  ASSERT_TRUE(read) << read.error().message();
  const pdf::Document& doc = read->document;
  // The dictionary is object 9: one above the highest number in use.
  EXPECT_EQ(*doc.trailer.get("Encrypt"), pdf::Object(pdf::ObjectRef{9, 0}));
  // Here the dictionary is an object of its own, unlike in seal_new_file, which puts it into the
  // trailer itself.
  const pdf::Dictionary& encrypt = *doc.find({9, 0})->as_dict();
  const std::vector<std::string> keys = {"Filter", "V",  "R", "Length", "CF", "StmF",  "StrF",
                                         "U",      "UE", "O", "OE",     "P",  "Perms", "EncryptMetadata"};
  for (const std::string& key : keys) EXPECT_TRUE(encrypt.contains(key)) << key;
  // Without EFF, embedded files are sealed with the filter StmF names, so no separate entry is
  // needed.
  EXPECT_FALSE(encrypt.contains("EFF"));
  // U is a 32-byte hash followed by two 8-byte salts, one for checking the password and one for
  // unwrapping the key: 48 bytes. UE is the 32-byte file key encrypted without padding, and Perms
  // is a single AES block of 16.
  EXPECT_EQ(encrypt.get("U")->as_string()->bytes.size(), 48u);
  EXPECT_EQ(encrypt.get("UE")->as_string()->bytes.size(), 32u);
  EXPECT_EQ(encrypt.get("Perms")->as_string()->bytes.size(), 16u);
  // Without an ID the file gets one: two equal 16-byte hexadecimal strings.
  const pdf::Array& id = *doc.trailer.get("ID")->as_array();
  ASSERT_EQ(id.size(), 2u);
  EXPECT_EQ(id[0].as_string()->bytes.size(), 16u);
  // In a new file both halves of the ID are the same; the second one changes when the file is
  // updated later.
  EXPECT_EQ(id[0], id[1]);
  EXPECT_NE(text_of(*sealed).find("/ID [<"), std::string::npos) << "the trailer's strings stay clear";
  // P is written signed.
  EXPECT_NE(text_of(*sealed).find("/P -3904"), std::string::npos);

  // A file with an ID keeps it.
  Bytes with_id =
      ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}},
                    "/Root 1 0 R /ID [<00112233445566778899aabbccddeeff> <ffeeddccbbaa99887766554433221100>]");
  // The two halves differ in this input, so the checks would notice if one were copied over the
  // other or if a fresh pair took their place.
  auto kept = encrypt_pdf_bytes(with_id, "pw", "", EncryptPermissions{});
  ASSERT_TRUE(kept);
  EXPECT_NE(text_of(*kept).find("<00112233445566778899aabbccddeeff>"), std::string::npos);
  EXPECT_NE(text_of(*kept).find("<ffeeddccbbaa99887766554433221100>"), std::string::npos);
}

// A signature's blob is read as written, never decrypted: it must stay in the clear while the
// rest of the signature dictionary is sealed like any other string.
TEST(Protection, SignatureContentsStayInTheClear) {
  // Written in capitals, while qpdf prints hexadecimal strings in small letters, hence the lowered
  // copy compared below.
  const std::string blob = "3082DEADBEEF00112233445566778899";
  const Bytes source = ts::build_pdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>"},
          {4, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [0 0 0 0] /P 3 0 R /V 5 0 R >>"},
          {5,
           "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Name (SignerNameText) "
           "/ByteRange [0 10 20 30] /Contents <" +
               blob + "> >>"},
          {6, "<< /Contents (NotASignatureText) >>"},
      },
      "/Root 1 0 R");
  auto sealed = encrypt_pdf_bytes(source, "pw", "", EncryptPermissions{});
  ASSERT_TRUE(sealed) << sealed.error().message();
  const std::string written = text_of(*sealed);
  // Name sits in the same dictionary as the exempt Contents. Finding it sealed shows that the
  // exemption covers one entry and not the whole signature.
  EXPECT_EQ(written.find("SignerNameText"), std::string::npos);
  // Object 6 has a Contents entry too but neither a ByteRange nor a signature Type, so its string
  // must be sealed.
  EXPECT_EQ(written.find("NotASignatureText"), std::string::npos) << "only a signature's Contents is exempt";

  Written w;
  ts::write_bytes(w.file, *sealed);
  EXPECT_EQ(ts::run_command({"qpdf", "--password=pw", "--check", w.file.string()}).exit_code, 0);
  // Had the blob been encrypted, qpdf, which leaves a signature's Contents undecrypted, would
  // print other bytes here. The name has to come back decrypted from the same object.
  auto shown = ts::run_command({"qpdf", "--password=pw", "--show-object=5", w.file.string()});
  std::string lower = blob;
  // The cast keeps the argument in the range std::tolower accepts; a negative char would be
  // undefined behaviour.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(shown.out.find("/Contents <" + lower + ">"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("(SignerNameText)"), std::string::npos) << shown.out;
  auto other = ts::run_command({"qpdf", "--password=pw", "--show-object=6", w.file.string()});
  EXPECT_NE(other.out.find("(NotASignatureText)"), std::string::npos) << other.out;
}

// Protects with 200 letters and opens with 127 of them. Since 126 fail, the cut lies exactly at
// 127 bytes and not somewhere below. The full password opens the file as well, so opening must cut
// it in the same way.
TEST(Protection, LongPasswordsCountByTheirFirst127Bytes) {
  const std::string long_password(200, 'x');
  auto sealed = encrypt_pdf_bytes(sample_pdf(), long_password, "", EncryptPermissions{});
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(pdf::read_decrypted_document(*sealed, std::string(127, 'x')));
  EXPECT_TRUE(pdf::read_decrypted_document(*sealed, long_password));
  EXPECT_FALSE(pdf::read_decrypted_document(*sealed, std::string(126, 'x')));
}

// Compares the hash with values another program produced, so a mistake made alike in writing and
// reading the hash cannot go unnoticed.
TEST(PasswordHash, AgreesWithQpdf) {
  // qpdf's own revision 6 file: our hash of the user password with U's validation salt is U's
  // first 32 bytes, and of the owner password with O's salt and U, O's first 32 bytes.
  ts::TempDir dir;
  ts::write_bytes(dir / "plain.pdf", ts::simple_pdf(1));
  ASSERT_EQ(ts::run_command({"qpdf", (dir / "plain.pdf").string(), "--encrypt", "Us\xC3\xABr", "0wner", "256", "--",
                             (dir / "q.pdf").string()})
                .exit_code,
            0);
  auto read = pdf::read_decrypted_document(ts::read_bytes(dir / "q.pdf"), "Us\xC3\xABr");
  ASSERT_TRUE(read);
  // Encrypt may be a reference, so it is followed first. Strings in this dictionary are never
  // encrypted, and U and O can be used just as they stand.
  const pdf::Dictionary& encrypt = *read->document.follow(*read->document.trailer.get("Encrypt"))->as_dict();
  const std::string& u = encrypt.get("U")->as_string()->bytes;
  const std::string& o = encrypt.get("O")->as_string()->bytes;
  // Bytes 0 to 31 of U are the hash and bytes 32 to 39 the validation salt, hence subspan(32, 8).
  // The last argument is empty for a user password. This password is already in its prepared form,
  // so its bytes can be hashed directly.
  SecretBytes user_hash = r6_password_hash(bytes_of("Us\xC3\xABr"), bytes_of(u).subspan(32, 8), {});
  EXPECT_EQ(user_hash.text(), std::string_view(u).substr(0, 32));
  // The owner's hash also takes in the whole of U, which ties O to this user password: the same
  // owner password with another U gives another hash.
  SecretBytes owner_hash = r6_password_hash(bytes_of("0wner"), bytes_of(o).subspan(32, 8), bytes_of(u));
  EXPECT_EQ(owner_hash.text(), std::string_view(o).substr(0, 32));
}

TEST(EncryptedData, Sizes) {
  const SecretBytes key(std::string(32, 'k'));
  // The result is a 16-byte initialisation vector and the data padded to the next multiple of 16,
  // with at least one byte of padding. So 15 bytes give 16 + 16 = 32, 16 bytes already need
  // another block, 16 + 32 = 48, and 100 bytes give 16 + 112 = 128.
  for (auto [length, size] : {std::pair{0, 32}, {15, 32}, {16, 48}, {17, 48}, {100, 128}}) {
    auto sealed = encrypt_data(Bytes(static_cast<std::size_t>(length), 1), key);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), static_cast<std::size_t>(size)) << length;
  }
  // The first argument is the key that does the wrapping. One of 16 bytes must be refused, as
  // AES-256 needs 32, and must not be padded or used for a weaker cipher.
  auto short_key = wrap_file_key(SecretBytes(std::string(16, 'k')), key);
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error().message(), "encryption failed: intermediate key must be 32 bytes");
  EXPECT_EQ(compute_perms(key, -4)->size(), 16u);
}

TEST(Protection, RefusedInputs) {
  struct Case {
    const char* name;
    Bytes input;
    std::string user;
    CryptError::Kind kind;
  };
  // Doubles as the input for the case that needs a password to be read at all.
  auto protected_once = encrypt_pdf_bytes(sample_pdf(), "pw", "", EncryptPermissions{});
  ASSERT_TRUE(protected_once);
  Bytes empty_password_protected;
  {
    ts::TempDir dir;
    ts::write_bytes(dir / "plain.pdf", sample_pdf());
    // Made by qpdf because encrypt_pdf_bytes refuses an empty user password, as the first case
    // below checks.
    ASSERT_EQ(ts::run_command(
                  {"qpdf", (dir / "plain.pdf").string(), "--encrypt", "", "o", "256", "--", (dir / "e.pdf").string()})
                  .exit_code,
              0);
    empty_password_protected = ts::read_bytes(dir / "e.pdf");
  }
  // The two protected inputs fail in different ways. One can't be read without its password and
  // gives Read; the other opens with the empty password, so it is recognised as protected and
  // gives AlreadyEncrypted. The input without pages is a well-formed file whose page tree is
  // empty.
  const Case cases[] = {
      {"empty user password", sample_pdf(), "", CryptError::Kind::PasswordRequired},
      {"not a PDF", Bytes{'n', 'o', 'p', 'e'}, "pw", CryptError::Kind::Read},
      {"a protected input", *protected_once, "pw", CryptError::Kind::Read},
      {"a protected input that opens without a password", empty_password_protected, "pw",
       CryptError::Kind::AlreadyEncrypted},
      {"no pages",
       ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}), "pw",
       CryptError::Kind::NoPages},
  };
  for (const Case& c : cases) {
    auto sealed = encrypt_pdf_bytes(c.input, c.user, "", EncryptPermissions{});
    ASSERT_FALSE(sealed) << c.name;
    EXPECT_EQ(sealed.error().kind, c.kind) << c.name << ": " << sealed.error().message();
  }
}

// A password no reader could type back (SASLprep, which readers apply to a revision 6 password,
// refuses it) is refused before anything is written; one it accepts opens the copy in qpdf.
TEST(Protection, PasswordsThePreparationCannotCarry) {
  struct Case {
    const char* name;
    std::string user;
    std::string owner;
    // Whether both passwords of the row can be used. A single bad one is enough to refuse the
    // pair, as the row with a NUL in the owner password shows.
    bool usable;
  };
  // Strings with a NUL are given their length, since a plain literal would end at it. The
  // right-to-left rows are split because a letter a or a digit directly after \x90 would be read
  // as part of the escape. The emoji passes since saslprep allows code points that Unicode 3.2
  // leaves unassigned, while the lone byte C3 already fails in the conversion to UTF-16.
  const Case cases[] = {
      {"a NUL inside", std::string("ab\0cd", 5), "", false},
      {"a NUL alone", std::string(1, '\0'), "", false},
      {"a control character", "bell\x07", "", false},
      {"a non-character", "x\xF0\xAF\xBF\xBF", "", false},
      {"a private-use character", "x\xEE\x80\x80", "", false},
      {"a replacement character", "x\xEF\xBF\xBD", "", false},
      {"right-to-left text mixed with left-to-right",
       "\xD7\x90"
       "a",
       "", false},
      {"right-to-left text that ends in a digit",
       "\xD7\x90"
       "1",
       "", false},
      {"text that is not UTF-8", "x\xC3", "", false},
      {"a NUL in the owner password", "user", std::string("ow\0ner", 6), false},
      {"plain ASCII", "user", "owner", true},
      {"accents", "p\xC3\xA4sswort", "", true},
      {"a space inside", "two words", "", true},
      {"an emoji", "key\xF0\x9F\x94\x91", "", true},
      {"right-to-left text alone", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "", true},
  };
  for (const Case& c : cases) {
    // Asks the check by itself before protecting, so that it and encrypt_pdf_bytes have to agree
    // on each row. An empty owner password must count as usable, or the rows that leave it out
    // could never succeed.
    EXPECT_EQ(password_is_usable(c.user) && password_is_usable(c.owner), c.usable) << c.name;
    auto sealed = encrypt_pdf_bytes(sample_pdf(), c.user, c.owner, EncryptPermissions{});
    if (!c.usable) {
      ASSERT_FALSE(sealed) << c.name;
      // The kind matters as well as the refusal: a document that failed to read would otherwise
      // pass for a refused password.
      EXPECT_EQ(sealed.error().kind, CryptError::Kind::UnusablePassword) << c.name;
      continue;
    }
    ASSERT_TRUE(sealed) << c.name << ": " << sealed.error().message();
    Written w;
    ts::write_bytes(w.file, *sealed);
    EXPECT_EQ(ts::run_command({"qpdf", "--password=" + c.user, "--check", w.file.string()}).exit_code, 0) << c.name;
  }
}

// Hands the password to mutool as it is, so a file opens here just when its password was hashed in
// exactly that form.
bool mutool_opens(const ts::fs::path& file, const std::string& password) {
  return ts::run_command({"mutool", "info", "-p", password, file.string()}).exit_code == 0;
}

// A password is hashed in the form SASLprep gives it, the rule of the revision 6 handler: the
// copy opens in readers that prepare what is typed whatever form it was typed in, and in
// readers that hash what is typed as it is (qpdf, mutool and pypdf do) with the prepared form.
// Our own opening prepares the same way.
TEST(Protection, PasswordsAreHashedAsTheHandlersRulePreparesThem) {
  struct Case {
    const char* name;
    std::string typed;
    std::string prepared;
  };
  const Case cases[] = {
      {"a decomposed accent", "cafe\xCC\x81", "caf\xC3\xA9"},
      {"a composed accent stays", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"full-width letters", "\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x86\xC3\xA9", "caf\xC3\xA9"},
      {"a ligature", "\xEF\xAC\x81le", "file"},
      {"a Roman numeral", "King \xE2\x85\xA3", "King IV"},
      {"a soft hyphen and a no-break space",
       "pass\xC2\xADword\xC2\xA0"
       "two",
       "password two"},
      {"an emoji beside a decomposed accent", "cafe\xCC\x81\xF0\x9F\x94\x91", "caf\xC3\xA9\xF0\x9F\x94\x91"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks the preparation by itself first, so that a failure there can be told from one in the
    // protection.
    EXPECT_EQ(saslprep(c.typed), c.prepared);
    auto sealed = encrypt_pdf_bytes(sample_pdf(), c.typed, "", EncryptPermissions{.print = true});
    ASSERT_TRUE(sealed) << sealed.error().message();
    Written w;
    ts::write_bytes(w.file, *sealed);
    // Given the prepared form because qpdf doesn't prepare what it is given: if the typed bytes
    // had been hashed unprepared, the rows where the two differ would fail.
    EXPECT_EQ(ts::run_command({"qpdf", "--password=" + c.prepared, "--check", w.file.string()}).exit_code, 0);
    EXPECT_TRUE(mutool_opens(w.file, c.prepared));
    EXPECT_GT(pypdf_password_type(w.file, c.prepared), 0);
    // Without this, an exit code of 0 from mutool for a wrong password would make the check above
    // meaningless.
    EXPECT_FALSE(mutool_opens(w.file, "not " + c.prepared));
    // Both forms must open the file. Preparing the prepared form changes nothing, so the two lead
    // to the same hash.
    for (const std::string& password : {c.typed, c.prepared}) {
      auto opened = open_encrypted_pdf(pdf::FileBytes(*sealed), password);
      EXPECT_TRUE(opened) << opened.error().message();
    }
    // One more letter must be enough to fail, so that the successes above don't come from ignoring
    // the password.
    EXPECT_FALSE(open_encrypted_pdf(pdf::FileBytes(*sealed), c.prepared + "x"));
  }
  // The owner password is prepared as well.
  auto sealed = encrypt_pdf_bytes(sample_pdf(), "user", "\xEF\xAC\x81", EncryptPermissions{});
  ASSERT_TRUE(sealed);
  Written w;
  ts::write_bytes(w.file, *sealed);
  // The password was given as the single ligature U+FB01. That qpdf takes the two letters fi for
  // the owner's password shows that the owner's was prepared before hashing too.
  EXPECT_EQ(qpdf_encryption(w.file, "fi")["supplied"], "owner");
}

TEST(CryptErrors, Texts) {
  using K = CryptError::Kind;
  struct Case {
    CryptError error;
    const char* text;
  };
  // Errors built with a detail carry it after a colon, while those made with of() have a fixed
  // text. The comparison is exact, so a change in wording has to be made here as well.
  const Case cases[] = {
      {CryptError::read("bad xref"), "couldn't read the document: bad xref"},
      {CryptError::write("disk full"), "couldn't write the encrypted document: disk full"},
      {CryptError::of(K::AlreadyEncrypted), "this document is already password-protected"},
      {CryptError::of(K::NoPages),
       "this document couldn't be read well enough to encrypt it safely \xE2\x80\x94 it parsed to a document with no "
       "pages, so encrypting it would produce a file nothing can open"},
      {CryptError::of(K::PasswordRequired), "a password is required"},
      {CryptError::randomness("no entropy"), "couldn't gather randomness for the encryption key: no entropy"},
      {CryptError::encrypt("data encryption failed"), "encryption failed: data encryption failed"},
      {CryptError::of(K::Encrypted), "this document is password-protected"},
      {CryptError::of(K::WrongPassword), "that password didn't open the document"},
      {CryptError::of(K::UnusablePassword),
       "this password can't be used: it holds a character that a PDF password can't carry (a control character "
       "such as U+0000, or another that is not allowed, such as a private-use character). Choose another password."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace vellum::crypt
