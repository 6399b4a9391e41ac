// Reading encrypted files: what the authenticated load answers beside the objects.

#include "vellum/pdf/reader.hpp"

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::pdf {
namespace {

namespace ts = vellum::testsupport;

// Opens PDFs that qpdf has just encrypted and checks what the authenticated read reports, with
// qpdf as the outside judge. Building a Protected runs the tool and loads the resulting bytes; the
// reader works on those bytes, while qpdf is asked for the key through the file's path, so the
// object must outlive both uses. The two keys are compared as lowercase hex text. Wrong passwords,
// plain files and an empty user password cover the remaining answers.
std::string hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// The file key as qpdf itself reports it.
std::string qpdf_key(const ts::fs::path& file, const std::string& password) {
  auto r =
      ts::run_command({"qpdf", "--password=" + password, "--show-encryption", "--show-encryption-key", file.string()});
  std::size_t at = r.out.find("Encryption key = ");
  if (at == std::string::npos) return "(none)";
  // The label is 17 characters long, so this lands on the first digit of the key, which then runs
  // to the end of its line.
  at += 17;
  return r.out.substr(at, r.out.find('\n', at) - at);
}

struct Protected {
  ts::TempDir dir;
  // Initialised from dir, so dir must stay declared above it: members are built in the order of
  // declaration.
  ts::fs::path file = dir / "protected.pdf";
  Bytes bytes;

  // simple_pdf(2) protected by qpdf with the given handler options.
  explicit Protected(const std::vector<std::string>& encrypt) {
    ts::write_bytes(dir / "plain.pdf", ts::simple_pdf(2));
    // RC4 needs qpdf's leave before the encryption options.
    std::vector<std::string> argv{"qpdf", "--allow-weak-crypto", (dir / "plain.pdf").string(), "--encrypt"};
    argv.insert(argv.end(), encrypt.begin(), encrypt.end());
    argv.push_back("--");
    argv.push_back(file.string());
    auto r = ts::run_command(argv);
    // EXPECT rather than ASSERT, because ASSERT returns from the function and gtest does not allow
    // that in a constructor.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    bytes = ts::read_bytes(file);
  }
};

TEST(DecryptedReader, AnswersTheKeyAndWhichPasswordOpened) {
  struct Case {
    std::vector<std::string> encrypt;
    int revision;
    std::size_t key_length;
  };
  for (const Case& c : {Case{{"user", "owner", "256"}, 6, 32}, Case{{"user", "owner", "128", "--use-aes=y"}, 4, 16},
                        Case{{"user", "owner", "128"}, 3, 16}}) {
    Protected file(c.encrypt);
    for (const std::string password : {"user", "owner"}) {
      SCOPED_TRACE(c.encrypt[2] + " " + password);
      auto read = read_decrypted_document(file.bytes, password);
      ASSERT_TRUE(read) << read.error().message();
      ASSERT_TRUE(read->decryption);
      EXPECT_EQ(read->decryption->file_key.size(), c.key_length);
      EXPECT_EQ(hex(read->decryption->file_key), qpdf_key(file.file, password));
      EXPECT_EQ(read->decryption->owner_password, password == "owner");
      // The objects come decrypted; the handler's dictionary keeps its strings as stored.
      const Object* encrypt = read->document.follow(*read->document.trailer.get("Encrypt"));
      ASSERT_TRUE(encrypt && encrypt->as_dict());
      // U is 48 bytes in revision 6, a 32-byte hash followed by two 8-byte salts, and 32 bytes in
      // the older revisions. Asking for the stored length shows that the string was not run
      // through decryption.
      EXPECT_EQ(encrypt->as_dict()->get("U")->as_string()->bytes.size(), c.revision == 6 ? 48u : 32u);
      bool found_text = false;
      for (const auto& [ref, object] : read->document.objects)
        if (const Stream* stream = object.as_stream()) {
          auto data = decode_stream(read->document, *stream);
          // Which stream holds the page text is not known here, so they are all tried, and one
          // that fails to decode is passed over.
          if (data && std::string(data->begin(), data->end()).find("(Page 1)") != std::string::npos) found_text = true;
        }
      EXPECT_TRUE(found_text) << "stream data is decrypted";
    }
    auto wrong = read_decrypted_document(file.bytes, "nobody");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, PdfError::Kind::Password);
    // The revision is asked for without a password, so it must be readable before authentication.
    EXPECT_EQ(security_handler_revision(file.bytes), c.revision);
  }
}

TEST(DecryptedReader, PlainFilesHaveNoDecryption) {
  const Bytes plain = ts::simple_pdf(1);
  auto read = read_decrypted_document(plain, "");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_FALSE(read->decryption);
  EXPECT_EQ(security_handler_revision(plain), std::nullopt);
  // Bytes that are no PDF answer the same as a file without encryption.
  EXPECT_EQ(security_handler_revision(Bytes{'x'}), std::nullopt);
}

TEST(DecryptedReader, AnEmptyUserPasswordOpensWithTheEmptyText) {
  Protected file({"", "owner", "256"});
  auto read = read_decrypted_document(file.bytes, "");
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_TRUE(read->decryption);
  EXPECT_FALSE(read->decryption->owner_password);
}

}  // namespace
}  // namespace vellum::pdf
