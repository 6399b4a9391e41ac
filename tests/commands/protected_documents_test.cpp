// Protected documents through the driver: a signed, protected file stays signed through edits
// and saves; every file written from a protected document opens only with its passwords.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "commands_fixture.hpp"
#include "vellum/testsupport/pattern.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A protected file: one qpdf protects here (a page with an unsigned signature field whose name
// is an indirect string, as the signing script needs), or one of the corpus.
struct Protection {
  const char* name;
  const char* corpus;                // nullptr: protected here with encrypt
  std::vector<std::string> encrypt;  // qpdf's arguments after the two passwords
  std::string user;
  std::string owner;
};

void PrintTo(const Protection& protection, std::ostream* out) { *out << protection.name; }

const Protection kProtections[] = {
    {"qpdf_R6_AES256", nullptr, {"256", "--print=none", "--modify=none", "--extract=n"}, "user", "owner"},
    {"qpdf_R4_AES128",
     nullptr,
     {"128", "--use-aes=y", "--print=none", "--modify=none", "--extract=n"},
     "user",
     "owner"},
    {"qpdf_R2_RC4_40", nullptr, {"40", "--print=n", "--modify=n", "--extract=n", "--annotate=n"}, "user", "owner"},
    {"corpus_R3_RC4_128", "encrypted/qpdf-20-pages-user-owner.pdf", {}, "user", "owner"},
    {"corpus_R4_AES128_plain_metadata", "encrypted/pdfminer-aes-128-m.pdf", {}, "baz", "foo"},
};

std::vector<std::uint8_t> signable_page() {
  return build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 8 0 R >> >> "
       "/Annots [5 0 R] >>"},
      {4, "<< /Length ? >>\nstream\nBT /F1 24 Tf 72 700 Td (Signed and protected) Tj ET\nendstream"},
      {5, "<< /Type /Annot /Subtype /Widget /FT /Sig /T 7 0 R /Rect [0 0 0 0] /F 132 /P 3 0 R >>"},
      {6, "<< /Fields [5 0 R] >>"},
      {7, "(Signature1)"},
      {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
  });
}

bool starts_with(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::string encryption_key(const fs::path& file, const std::string& password) {
  auto r = run_command({"qpdf", "--password=" + password, "--show-encryption", "--show-encryption-key", file.string()});
  const auto m = Pattern("Encryption key = ([0-9a-f]+)").search(r.out);
  return m ? (*m)[1] : "(none)";
}

// Which password qpdf took it for ("user", "owner"), or "" when the password does not open it.
std::string supplied(const fs::path& file, const std::string& password) {
  auto r = run_command({"qpdf", "--password=" + password, "--show-encryption", file.string()});
  const auto m = Pattern("Supplied password is (\\w+) password").search(r.out);
  return m ? (*m)[1] : "";
}

class ProtectedDocument : public testing::TestWithParam<Protection> {
 protected:
  void SetUp() override {
    if (!corpus_available()) GTEST_SKIP() << "the corpus is not available";
  }

  const Protection& p() const { return GetParam(); }

  // The protected file, before any signature.
  fs::path protected_file() {
    const fs::path out = folder_ / "protected.pdf";
    if (p().corpus) {
      fs::copy_file(corpus_dir() / p().corpus, out);
      return out;
    }
    write_bytes(folder_ / "page.pdf", signable_page());
    std::vector<std::string> argv = {"qpdf",   "--allow-weak-crypto", "--object-streams=disable", "--encrypt", p().user,
                                     p().owner};
    argv.insert(argv.end(), p().encrypt.begin(), p().encrypt.end());
    argv.insert(argv.end(), {"--", (folder_ / "page.pdf").string(), out.string()});
    EXPECT_EQ(run_command(argv).exit_code, 0);
    return out;
  }

  // The protected file signed in an incremental update.
  fs::path signed_file() {
    const fs::path out = folder_ / "signed.pdf";
    const fs::path work = folder_ / "signing";
    fs::create_directories(work);
    EXPECT_EQ(sign_incrementally(protected_file(), out, p().owner, work), "");
    EXPECT_TRUE(signature_valid(out)) << "the fixture is signed";
    return out;
  }

  bool signature_valid(const fs::path& file) const {
    auto r = run_command({"pdfsig", "-nocert", "-upw", p().user, file.string()});
    return r.out.find("Signature Validation: Signature is Valid.") != std::string::npos &&
           r.out.find("Digest Mismatch") == std::string::npos;
  }

  // Both passwords open it, each as what it is, it holds the document's own key (source_key:
  // the encryption_key of the file the document was opened from, read once per test), and qpdf
  // finds nothing wrong with it.
  void expect_same_passwords(const fs::path& file, const std::string& source_key) const {
    EXPECT_EQ(run_command({"qpdf", "--requires-password", file.string()}).exit_code, p().user.empty() ? 3 : 0) << file;
    EXPECT_EQ(supplied(file, p().user), "user") << file;
    EXPECT_EQ(supplied(file, p().owner), "owner") << file;
    EXPECT_EQ(supplied(file, "not the password"), "") << file;
    EXPECT_EQ(encryption_key(file, p().user), source_key) << file << ": the document's own key";
    for (const std::string& password : {p().user, p().owner})
      EXPECT_EQ(run_command({"qpdf", "--password=" + password, "--check", file.string()}).exit_code, 0) << file;
  }

  json save(std::uint64_t handle) { return driver_.ok("save_document", {{"handle", handle}}); }

  TempDir folder_;
  DispatchProcess driver_;
};

// A signed and protected file edited and saved: each save appends an update sealed with the
// file's own handler, so the signed revision stays byte for byte and its signature valid, and
// the same passwords open every save; an undo back to the signed revision saves it as it was.
TEST_P(ProtectedDocument, SavesKeepTheSignature) {
  const fs::path signed_path = signed_file();
  const std::vector<std::uint8_t> signed_bytes = read_bytes(signed_path);
  const std::string key = encryption_key(signed_path, p().user);
  const fs::path path = folder_ / "document.pdf";
  fs::copy_file(signed_path, path);

  json opened = driver_.ok("open_document", {{"path", path.string()}, {"password", p().user}});
  json rotated =
      driver_.ok("rotate_pages_cmd", {{"handle", opened["handle"]}, {"pageIndices", {0}}, {"deltaDegrees", 90}});
  save(rotated["handle"]);
  const std::vector<std::uint8_t> first = read_bytes(path);
  EXPECT_TRUE(starts_with(first, signed_bytes)) << "the signed file's bytes begin the saved one";
  EXPECT_TRUE(signature_valid(path));
  expect_same_passwords(path, key);
  auto info = run_command({"pdfinfo", "-upw", p().user, "-f", "1", "-l", "1", path.string()});
  EXPECT_TRUE(Pattern(R"(Page\s+1 rot:\s+90)").found_in(info.out)) << info.out;

  // A second edit that writes new strings: a note.
  json noted = driver_.ok("add_annotation_cmd",
                          {{"request",
                            {{"handle", rotated["handle"]},
                             {"pageIndex", 0},
                             {"rect", {300, 700, 500, 740}},
                             {"color", {1, 0.9, 0.2}},
                             {"opacity", 1},
                             {"annotation", {{"kind", "freeText"}, {"text", "Second edit note"}, {"fontSize", 12}}}}}});
  save(noted["handle"]);
  const std::vector<std::uint8_t> second = read_bytes(path);
  EXPECT_TRUE(starts_with(second, first)) << "the second save appends to the first";
  EXPECT_TRUE(signature_valid(path));
  expect_same_passwords(path, key);
  EXPECT_NE(run_command({"qpdf", "--password=" + p().user, "--json=2", path.string()}).out.find("Second edit note"),
            std::string::npos)
      << "the note's text reads back with the file's key";
  EXPECT_EQ(run_command({"qpdf", "--json=2", "--password=", path.string()}).out.find("Second edit note"),
            std::string::npos);

  // Undone back to the signed revision, the save is that file again.
  json undone = driver_.ok("undo_cmd", {{"handle", noted["handle"]}});
  undone = driver_.ok("undo_cmd", {{"handle", undone["handle"]}});
  save(undone["handle"]);
  EXPECT_EQ(read_bytes(path), signed_bytes);
}

// Every file written from a protected document is sealed with its handler: it asks for the
// password, opens with the same two, and holds the document's own key.
TEST_P(ProtectedDocument, OutputsOpenOnlyWithTheSamePasswords) {
  const fs::path source = protected_file();
  const std::string key = encryption_key(source, p().user);
  json opened = driver_.ok("open_document", {{"path", source.string()}, {"password", p().user}});
  const auto handle = opened["handle"];
  std::vector<fs::path> outputs;

  const fs::path extracted = folder_ / "extracted.pdf";
  json part = driver_.ok("extract_pages_cmd",
                         {{"request", {{"handle", handle}, {"pageIndices", {0}}, {"outputPath", extracted.string()}}}});
  outputs.push_back(extracted);
  const fs::path merged = folder_ / "merged.pdf";
  driver_.ok("merge_documents_cmd",
             {{"request", {{"openHandle", handle}, {"sourcePaths", json::array()}, {"outputPath", merged.string()}}}});
  outputs.push_back(merged);
  const fs::path parts = folder_ / "parts";
  fs::create_directories(parts);
  json split = driver_.ok("split_document_cmd", {{"request", {handle, {"everyN", 1}, parts.string()}}});
  for (const auto& file : split["files"]) outputs.emplace_back(file.get<std::string>());
  for (const char* preset : {"lossless", "balanced"}) {
    const fs::path compressed = folder_ / (std::string("compressed-") + preset + ".pdf");
    json result =
        driver_.ok("compress_document_cmd",
                   {{"request", {{"handle", handle}, {"outputPath", compressed.string()}, {"preset", preset}}}});
    EXPECT_EQ(result["afterBytes"], fs::file_size(compressed));
    outputs.push_back(compressed);
  }
  for (const fs::path& output : outputs) {
    EXPECT_EQ(run_command({"qpdf", "--is-encrypted", output.string()}).exit_code, 0) << output;
    expect_same_passwords(output, key);
  }

  // The extract, opened as a document of its own, keeps that protection through its saves.
  EXPECT_EQ(driver_.ok("document_properties_cmd", {{"handle", part["handle"]}})["encrypted"], true);
  json turned =
      driver_.ok("rotate_pages_cmd", {{"handle", part["handle"]}, {"pageIndices", {0}}, {"deltaDegrees", 90}});
  const std::vector<std::uint8_t> before = read_bytes(extracted);
  save(turned["handle"]);
  EXPECT_TRUE(starts_with(read_bytes(extracted), before));
  expect_same_passwords(extracted, key);
}

// A redaction's full rewrite is saved whole under the same handler: no earlier revision (and so
// none of the redacted text) stays in the file, and the same passwords open it.
TEST_P(ProtectedDocument, ARedactionIsSavedWholeUnderTheSameHandler) {
  const fs::path signed_path = signed_file();
  const std::string key = encryption_key(signed_path, p().user);
  const fs::path path = folder_ / "document.pdf";
  fs::copy_file(signed_path, path);
  auto page_text = [&](const fs::path& file) {
    std::string text = run_command({"pdftotext", "-upw", p().user, "-f", "1", "-l", "1", file.string(), "-"}).out;
    std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    return text;
  };
  ASSERT_FALSE(page_text(path).empty());
  json opened = driver_.ok("open_document", {{"path", path.string()}, {"password", p().user}});
  const json box = opened["page_sizes"][0]["box"];
  json redacted =
      driver_.ok("redact_page_cmd", {{"request", {{"handle", opened["handle"]}, {"pageIndex", 0}, {"rect", box}}}});
  save(redacted["handle"]);
  EXPECT_FALSE(starts_with(read_bytes(path), read_bytes(signed_path))) << "written whole";
  EXPECT_EQ(page_text(path), "");
  expect_same_passwords(path, key);
}

INSTANTIATE_TEST_SUITE_P(Handlers, ProtectedDocument, testing::ValuesIn(kProtections),
                         [](const testing::TestParamInfo<Protection>& info) { return std::string(info.param.name); });

// A password that no reader could type back is refused before anything is written.
TEST_F(CommandsTest, ProtectedCopyRefusesPasswordsThePreparationCannotCarry) {
  json opened = open(copy("plain/samplefiles-pdflatex-4-pages.pdf"));
  const fs::path output = folder / "protected.pdf";
  for (const std::string& user : {std::string("a\0b", 3), std::string("bell\x07")}) {
    json refused = driver.err(
        "encrypt_document_cmd",
        {{"request", {{"handle", handle_of(opened)}, {"outputPath", output.string()}, {"userPassword", user}}}});
    ASSERT_TRUE(refused.contains("Doc")) << refused.dump();
    EXPECT_NE(refused["Doc"].get<std::string>().find("U+0000"), std::string::npos) << refused.dump();
    EXPECT_FALSE(fs::exists(output));
  }
  json owner = driver.err("encrypt_document_cmd", {{"request",
                                                    {{"handle", handle_of(opened)},
                                                     {"outputPath", output.string()},
                                                     {"userPassword", "fine"},
                                                     {"ownerPassword", std::string("o\0", 2)}}}});
  EXPECT_TRUE(owner.contains("Doc")) << owner.dump();
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace
}  // namespace vellum::testsupport
