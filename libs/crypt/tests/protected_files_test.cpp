// Opening the corpus's protected files and saving them protected again.

#include "vellum/crypt/protected_files.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "vellum/crypt/protect.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::crypt {
namespace {

namespace ts = vellum::testsupport;

// Owner passwords as the corpus manifest states them, where it does.
std::optional<std::string> owner_password(const std::string& relative) {
  static const std::map<std::string, std::string> owners = {
      {"encrypted/pdfbox-PasswordSample-128bit.pdf", "owner"},
      {"encrypted/pdfbox-PasswordSample-256bit.pdf", "owner"},
      {"encrypted/pdfminer-aes-128-m.pdf", "foo"},
      {"encrypted/pdfminer-aes-256-r6.pdf", "ownersecret"},
      {"encrypted/poppler-orientation.pdf", "foo"},
      {"encrypted/pypdf-r6-both-passwords.pdf", "bar"},
      {"encrypted/qpdf-20-pages-user-owner.pdf", "owner"},
      {"encrypted/qpdf-enc-R3V2-U_view-O_master.pdf", "master"},
      {"encrypted/qpdf-enc-XI-R6V5-U_view-O_master.pdf", "master"},
  };
  auto it = owners.find(relative);
  if (it == owners.end()) return std::nullopt;
  return it->second;
}

std::string user_password(const std::string& relative) { return ts::corpus_password(relative).value_or(""); }

std::vector<std::string> protected_files() {
  std::vector<std::string> files = ts::corpus_params({"encrypted"});
  if (ts::corpus_available()) files.push_back("forms/pikepdf-form_dd0293.pdf");
  return files;
}

std::string shown(const ts::fs::path& file, const std::string& password, const std::string& path) {
  return ts::run_command({"mutool", "show", "-p", password, file.string(), path}).out;
}

std::string file_key(const ts::fs::path& file, const std::string& password) {
  auto r = ts::run_command({"qpdf", "--password=" + password, "--show-encryption", "--show-encryption-key", file.string()});
  std::smatch m;
  if (!std::regex_search(r.out, m, std::regex("Encryption key = ([0-9a-f]+)"))) return "(none)";
  return m[1];
}

// qpdf and poppler open the file with the password (given to poppler as the owner's or the user's).
bool opens_with(const ts::fs::path& file, const std::string& password, bool as_owner = false) {
  return ts::run_command({"qpdf", "--password=" + password, "--check", file.string()}).exit_code != 2 &&
         ts::run_command({"pdfinfo", as_owner ? "-opw" : "-upw", password, file.string()}).exit_code == 0;
}

class ProtectedFile : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
    source_ = ts::corpus_dir() / GetParam();
    bytes_ = ts::read_bytes(source_);
  }

  // Opens with the password, checks the plain copy and saves it protected again.
  ts::fs::path open_and_save(const std::string& password, SavedProtection& kept) {
    auto opened = open_encrypted_pdf(bytes_, password);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
    if (!opened) return {};
    const ts::fs::path plain = dir_ / ("plain-" + std::to_string(counter_) + ".pdf");
    ts::write_bytes(plain, opened->first);
    EXPECT_EQ(ts::run_command({"qpdf", "--is-encrypted", plain.string()}).exit_code, 2) << "the working copy is plain";
    EXPECT_NE(ts::run_command({"qpdf", "--check", plain.string()}).exit_code, 2);
    EXPECT_TRUE(opened->second.has_value());
    if (!opened->second) return {};
    kept = *opened->second;
    auto sealed = reencrypt_on_save(opened->first, kept);
    EXPECT_TRUE(sealed) << (sealed ? "" : sealed.error().message());
    if (!sealed) return {};
    const ts::fs::path saved = dir_ / ("saved-" + std::to_string(counter_++) + ".pdf");
    ts::write_bytes(saved, *sealed);
    return saved;
  }

  ts::TempDir dir_;
  ts::fs::path source_;
  Bytes bytes_;
  int counter_ = 0;
};

TEST_P(ProtectedFile, OpensAndSavesProtected) {
  const std::string user = user_password(GetParam());
  const std::optional<std::string> owner = owner_password(GetParam());
  SavedProtection kept;
  const ts::fs::path saved = open_and_save(user, kept);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(kept.password.text(), user);
  if (owner && *owner != user) {
    EXPECT_FALSE(kept.password_is_owner);
  }
  EXPECT_EQ(ts::run_command({"qpdf", "--is-encrypted", saved.string()}).exit_code, 0);
  EXPECT_TRUE(opens_with(saved, user));
  EXPECT_EQ(ts::qpdf_page_count(saved) > 0 || !user.empty(), true);

  if (kept.reusable) {
    // The file's own handler: the same dictionary values, ID and key, and both passwords.
    for (const char* key : {"U", "O", "UE", "OE", "Perms", "P", "R", "V"}) {
      const std::string path = std::string("trailer/Encrypt/") + key;
      EXPECT_EQ(shown(saved, user, path), shown(source_, user, path)) << key;
    }
    EXPECT_EQ(shown(saved, user, "trailer/ID"), shown(source_, user, "trailer/ID"));
    EXPECT_EQ(file_key(saved, user), file_key(source_, user));
    if (owner) {
      EXPECT_TRUE(opens_with(saved, *owner, true));
    }
  } else {
    // Protected afresh at revision 6 with the permissions put in order.
    auto r = ts::run_command({"qpdf", "--password=" + user, "--show-encryption", saved.string()});
    EXPECT_NE(r.out.find("R = 6"), std::string::npos) << r.out;
    const auto p = static_cast<std::int32_t>((static_cast<std::uint32_t>(kept.permissions) & 0xF3Cu) | 0xFFFFF0C0u);
    EXPECT_NE(r.out.find("P = " + std::to_string(p) + "\n"), std::string::npos) << r.out;
    if (owner && *owner != user) {
      EXPECT_FALSE(opens_with(saved, *owner, true)) << "its owner password is new and unknown";
    }
    if (owner) {
      SavedProtection as_owner;
      const ts::fs::path owner_saved = open_and_save(*owner, as_owner);
      ASSERT_FALSE(owner_saved.empty());
      EXPECT_TRUE(as_owner.password_is_owner);
      EXPECT_TRUE(opens_with(owner_saved, *owner));
      if (*owner != user) {
        EXPECT_FALSE(opens_with(owner_saved, user)) << "the password it was opened with is its user password now";
      }
    }
  }
}

TEST_P(ProtectedFile, AWrongPasswordIsRefused) {
  auto opened = open_encrypted_pdf(bytes_, "certainly not the password");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, CryptError::Kind::WrongPassword);
  EXPECT_EQ(opened.error().message(), "that password didn't open the document");
}

INSTANTIATE_TEST_SUITE_P(Corpus, ProtectedFile, testing::ValuesIn(protected_files()), ts::corpus_param_name);

TEST(ProtectedFiles, SaslprepFormIsTriedForRevision6) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  const Bytes bytes = ts::read_bytes(ts::corpus_dir() / "encrypted/pdfjs-saslprep-r6.pdf");
  // "S", feminine ordinal, "SL", soft hyphen, "prep": the password as its source states it.
  const std::string raw = "S\xC2\xAASL\xC2\xADprep";
  EXPECT_EQ(saslprep(raw), "SaSLprep");
  for (const std::string& password : {raw, std::string("SaSLprep")}) {
    auto opened = open_encrypted_pdf(bytes, password);
    ASSERT_TRUE(opened) << opened.error().message();
    ASSERT_TRUE(opened->second);
    EXPECT_EQ(opened->second->password.text(), "SaSLprep") << "the form that opened it is kept";
  }
}

TEST(ProtectedFiles, MarkerScan) {
  const std::string marker = "/Encrypt";
  const auto span_of = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  EXPECT_TRUE(contains_encrypt_marker(span_of(marker)));
  EXPECT_TRUE(contains_encrypt_marker(span_of("trailer << /Encrypt 5 0 R >>")));
  EXPECT_TRUE(contains_encrypt_marker(span_of("stream (/Encrypt) in a string")));
  EXPECT_FALSE(contains_encrypt_marker(span_of("/Encryp")));
  EXPECT_FALSE(contains_encrypt_marker(span_of("")));
  EXPECT_FALSE(contains_encrypt_marker(span_of("/encrypt")));
}

TEST(ProtectedFiles, AMarkerInsideAStringIsNoProtection) {
  const Bytes file = ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R /Note (/Encrypt) >>"},
                                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                    {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}});
  auto opened = open_encrypted_pdf(file, "anything");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_FALSE(opened->second);
  EXPECT_TRUE(pdf::read_document(opened->first));
  auto plain = open_encrypted_pdf(ts::simple_pdf(1), "x");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->first, ts::simple_pdf(1)) << "without the marker the bytes come back as they are";
}

TEST(ProtectedFiles, FreshProtectionWithAnEmptyPassword) {
  // A file opened with its empty user password is saved with an empty one again.
  SavedProtection kept;
  kept.password = SecretBytes(std::string_view(""));
  kept.permissions = static_cast<std::int32_t>(0xFFFFFFFFu);  // bits 1 and 2 set: put in order
  auto sealed = reencrypt_on_save(ts::simple_pdf(1), kept);
  ASSERT_TRUE(sealed) << sealed.error().message();
  auto read = pdf::read_decrypted_document(*sealed, "");
  ASSERT_TRUE(read);
  const pdf::Dictionary& encrypt = *read->document.follow(*read->document.trailer.get("Encrypt"))->as_dict();
  EXPECT_EQ(*encrypt.get("P"), pdf::Object(-4));
  EXPECT_EQ(*encrypt.get("R"), pdf::Object(6));
}

TEST(ReusableHandler, WhichDictionariesPass) {
  auto aesv3 = [](const char* method) {
    pdf::Dictionary std_cf;
    std_cf.set("CFM", pdf::Object::name(method));
    pdf::Dictionary cf;
    cf.set("StdCF", pdf::Object(std_cf));
    pdf::Dictionary dict;
    dict.set("V", pdf::Object(5));
    dict.set("R", pdf::Object(6));
    dict.set("CF", pdf::Object(cf));
    dict.set("StmF", pdf::Object::name("StdCF"));
    dict.set("StrF", pdf::Object::name("StdCF"));
    return dict;
  };
  struct Case {
    const char* name;
    pdf::Dictionary dict;
    bool reusable;
  };
  std::vector<Case> cases;
  cases.push_back({"revision 6", aesv3("AESV3"), true});
  auto r5 = aesv3("AESV3");
  r5.set("R", pdf::Object(5));
  cases.push_back({"revision 5", r5, true});
  auto v4 = aesv3("AESV3");
  v4.set("V", pdf::Object(4));
  cases.push_back({"V 4", v4, false});
  cases.push_back({"AESV2", aesv3("AESV2"), false});
  auto metadata = aesv3("AESV3");
  metadata.set("EncryptMetadata", pdf::Object(false));
  cases.push_back({"metadata in the clear", metadata, false});
  auto metadata_odd = aesv3("AESV3");
  metadata_odd.set("EncryptMetadata", pdf::Object(0));
  cases.push_back({"a non-boolean EncryptMetadata", metadata_odd, true});
  auto strf = aesv3("AESV3");
  strf.set("StrF", pdf::Object::name("Identity"));
  cases.push_back({"another string filter", strf, false});
  auto eff = aesv3("AESV3");
  eff.set("EFF", pdf::Object::name("Other"));
  cases.push_back({"another file filter", eff, false});
  auto eff_same = aesv3("AESV3");
  eff_same.set("EFF", pdf::Object::name("StdCF"));
  cases.push_back({"the same file filter", eff_same, true});
  auto cf_ref = aesv3("AESV3");
  cf_ref.set("CF", pdf::Object(pdf::ObjectRef{4, 0}));
  cases.push_back({"CF by reference", cf_ref, false});
  for (const Case& c : cases) EXPECT_EQ(is_reusable_handler(c.dict, 32), c.reusable) << c.name;
  EXPECT_FALSE(is_reusable_handler(aesv3("AESV3"), 16)) << "a key of another length";
  std::string hex;
  append_hex(std::vector<std::uint8_t>{0x00, 0x0f, 0xab}, hex);
  EXPECT_EQ(hex, "000fab");
}

}  // namespace
}  // namespace vellum::crypt
