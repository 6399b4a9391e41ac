// Opening the corpus's protected files and saving them under their own handler.

#include "vellum/crypt/protected_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "vellum/crypt/protect.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::crypt {
namespace {

namespace ts = vellum::testsupport;

std::string user_password(const std::string& relative) { return ts::corpus_password(relative).value_or(""); }

std::vector<std::string> protected_files() {
  std::vector<std::string> files = ts::corpus_params({"encrypted"});
  if (ts::corpus_available()) files.push_back("forms/pikepdf-form_dd0293.pdf");
  return files;
}

std::string file_key(const ts::fs::path& file, const std::string& password) {
  auto r =
      ts::run_command({"qpdf", "--password=" + password, "--show-encryption", "--show-encryption-key", file.string()});
  const auto m = ts::Pattern("Encryption key = ([0-9a-f]+)").search(r.out);
  if (!m) return "(none)";
  return (*m)[1];
}

// qpdf and poppler open the file with the password (given to poppler as the owner's or the user's).
bool opens_with(const ts::fs::path& file, const std::string& password, bool as_owner = false) {
  return ts::run_command({"qpdf", "--password=" + password, "--check", file.string()}).exit_code != 2 &&
         ts::run_command({"pdfinfo", as_owner ? "-opw" : "-upw", password, file.string()}).exit_code == 0;
}

bool starts_with(const Bytes& bytes, const Bytes& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The plain copy with one update appended, as an edit of the session writes one: the first page
// turned and given a new text annotation whose Contents is text.
struct Edited {
  Bytes bytes;
  pdf::ObjectRef note;
};
Edited edit_plain(const Bytes& plain, const std::string& text) {
  auto doc = pdf::read_document(plain);
  EXPECT_TRUE(doc);
  if (!doc) return {};
  const pdf::ObjectRef page = pdf::page_list(*doc).at(0);
  pdf::Object turned = *doc->find(page);
  const pdf::ObjectRef note{doc->max_object_number + 1, 0};
  turned.dict_or_stream_dict_mut()->set("Rotate", pdf::Object(90));
  turned.dict_or_stream_dict_mut()->set("Annots", pdf::Object(pdf::Array{pdf::Object(note)}));
  pdf::Dictionary annotation;
  annotation.set("Type", pdf::Object::name("Annot"));
  annotation.set("Subtype", pdf::Object::name("Text"));
  annotation.set("Rect", pdf::Object(pdf::Array{pdf::Object(10), pdf::Object(10), pdf::Object(30), pdf::Object(30)}));
  annotation.set("Contents", pdf::Object::literal(text));
  std::map<pdf::ObjectRef, pdf::Object> changed{{page, turned}, {note, pdf::Object(annotation)}};
  pdf::UpdateLayout layout;
  layout.form = doc->xref_form;
  layout.trailer = doc->trailer;
  layout.trailer.set("Prev", pdf::Object(static_cast<std::int64_t>(doc->last_xref_offset.value_or(0))));
  layout.highest_number = note.number;
  layout.size = note.number + 1;
  auto update = pdf::write_update(plain, changed, layout);
  EXPECT_TRUE(update);
  Bytes out = plain;
  if (update) out.insert(out.end(), update->bytes.begin(), update->bytes.end());
  return {out, note};
}

// The plain copy written whole anew, as a redaction's full rewrite makes it.
Bytes rewrite_plain(const Bytes& plain) {
  auto doc = pdf::read_document(plain);
  EXPECT_TRUE(doc);
  auto written = pdf::write_full(*doc);
  EXPECT_TRUE(written);
  return written ? written->bytes : Bytes{};
}

class ProtectedFile : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
    source_ = ts::corpus_dir() / GetParam();
    bytes_ = ts::read_bytes(source_);
  }

  std::string user() const { return user_password(GetParam()); }

  // What an independent reader must find in a file sealed under the corpus file's handler: the
  // same dictionary, ID and key, so both passwords open it, and the annotation's text.
  void expect_own_handler(const ts::fs::path& saved, const Edited& edited, const std::string& text) {
    const std::string password = user();
    EXPECT_EQ(ts::run_command({"qpdf", "--is-encrypted", saved.string()}).exit_code, 0);
    EXPECT_TRUE(opens_with(saved, password));
    // (A crypt filter's entries may come in another order.)
    std::vector<std::string> paths{"trailer/ID"};
    for (const char* key : {"U", "O", "UE", "OE", "Perms", "P", "R", "V", "Length", "StmF", "StrF", "EncryptMetadata",
                            "CF/StdCF/CFM", "CF/StdCF/Length"})
      paths.push_back(std::string("trailer/Encrypt/") + key);
    const std::vector<std::string> ours = ts::mutool_shown(saved, password, paths);
    const std::vector<std::string> theirs = ts::mutool_shown(source_, password, paths);
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << paths[i];
    EXPECT_EQ(file_key(saved, password), file_key(source_, password));
    if (auto owner = ts::corpus_owner_password(GetParam())) {
      EXPECT_TRUE(opens_with(saved, *owner, true)) << "the owner password still opens it";
    }
    EXPECT_NE(ts::mutool_shown(saved, password, {std::to_string(edited.note.number)}).at(0).find("(" + text + ")"),
              std::string::npos)
        << "the new string reads back with the file's key";
    auto info = ts::run_command({"pdfinfo", "-upw", password, "-f", "1", "-l", "1", saved.string()});
    EXPECT_TRUE(ts::Pattern(R"(Page\s+1 rot:\s+90)").found_in(info.out)) << info.out;
  }

  ts::TempDir dir_;
  ts::fs::path source_;
  Bytes bytes_;
};

// Every protected file of the corpus keeps its own handler, whatever its revision and methods:
// a save of an edit appends an update sealed with it after the file's own bytes, and a full
// rewrite is sealed with it too.
TEST_P(ProtectedFile, SavesSealWithTheFilesOwnHandler) {
  auto opened = open_encrypted_pdf(bytes_, user());
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(opened->second) << "a protected file keeps its protection";
  const SavedProtection& kept = *opened->second;
  const ts::fs::path plain = dir_ / "plain.pdf";
  ts::write_bytes(plain, opened->first);
  EXPECT_EQ(ts::run_command({"qpdf", "--is-encrypted", plain.string()}).exit_code, 2) << "the working copy is plain";
  EXPECT_NE(ts::run_command({"qpdf", "--check", plain.string()}).exit_code, 2);

  // Nothing changed: the file as it was, byte for byte.
  auto unchanged = seal_for_save(opened->first, kept);
  ASSERT_TRUE(unchanged) << unchanged.error().message();
  const bool chained = unchanged->appended;
  if (chained) {
    EXPECT_EQ(unchanged->bytes, bytes_);
  }

  const std::string text = "sealed note";
  const Edited edited = edit_plain(opened->first, text);
  auto saved = seal_for_save(edited.bytes, kept);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->appended, chained);
  const Bytes saved_bytes = saved->bytes.to_bytes();
  if (chained) {
    EXPECT_TRUE(starts_with(saved_bytes, bytes_)) << "every byte of the file stays as it was";
  }
  const ts::fs::path saved_file = dir_ / "saved.pdf";
  ts::write_bytes(saved_file, saved_bytes);
  expect_own_handler(saved_file, edited, text);

  // A second edit after that save goes after the first save's bytes.
  const Edited again = edit_plain(edited.bytes, "second note");
  auto second = seal_for_save(again.bytes, SavedProtection{kept.handler, saved->next});
  ASSERT_TRUE(second) << second.error().message();
  if (chained) {
    EXPECT_TRUE(starts_with(second->bytes.to_bytes(), saved_bytes));
  }
  const ts::fs::path second_file = dir_ / "second.pdf";
  ts::write_bytes(second_file, second->bytes.to_bytes());
  expect_own_handler(second_file, again, "second note");

  // A working copy written whole anew is written whole under the same handler.
  const Bytes rewritten = rewrite_plain(edited.bytes);
  auto full = seal_for_save(rewritten, kept);
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_FALSE(full->appended);
  const ts::fs::path full_file = dir_ / "full.pdf";
  ts::write_bytes(full_file, full->bytes.to_bytes());
  expect_own_handler(full_file, edited, text);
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
    EXPECT_EQ(opened->second->handler.file_key.size(), 32u);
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

// A file whose Standard handler seals its embedded file alone (StmF and StrF Identity, EFF an
// AES-256 crypt filter opened on EFOpen, which the embedded file names as its own), with the
// user password "secret": its page and strings are plain, its attachment note.txt sealed under
// the file key. stream_filter and
// files_method vary what the handler seals.
constexpr std::string_view kAttachmentText = "the attachment's own words\n";

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "<";
  for (std::uint8_t byte : bytes) out += {digits[byte >> 4], digits[byte & 15]};
  return out + ">";
}

Bytes sealed_attachment_pdf(const std::string& stream_filter = "Identity", const std::string& files_method = "AESV3") {
  const SecretBytes key = *random_bytes(32);
  const SecretBytes user("secret");
  const SecretBytes owner("owner");
  const auto salt = [] { return *random_salt(); };
  const SecretBytes uvs = salt(), uks = salt(), ovs = salt(), oks = salt();
  const SecretBytes u_hash = r6_password_hash(user.view(), uvs.view(), {});
  Bytes u(u_hash.view().begin(), u_hash.view().end());
  u.insert(u.end(), uvs.view().begin(), uvs.view().end());
  u.insert(u.end(), uks.view().begin(), uks.view().end());
  const Bytes ue = *wrap_file_key(r6_password_hash(user.view(), uks.view(), {}), key);
  const SecretBytes o_hash = r6_password_hash(owner.view(), ovs.view(), u);
  Bytes o(o_hash.view().begin(), o_hash.view().end());
  o.insert(o.end(), ovs.view().begin(), ovs.view().end());
  o.insert(o.end(), oks.view().begin(), oks.view().end());
  const Bytes oe = *wrap_file_key(r6_password_hash(owner.view(), oks.view(), u), key);
  const Bytes perms = *compute_perms(key, -1028);
  const auto text = std::span(reinterpret_cast<const std::uint8_t*>(kAttachmentText.data()), kAttachmentText.size());
  // The fixture's stream ends at a line end it adds; a sealed text ending in CR would lose that byte
  // to the length, so a new IV is drawn until it does not.
  Bytes sealed = *encrypt_data(text, key);
  while (sealed.back() == '\r') sealed = *encrypt_data(text, key);
  const std::string data(sealed.begin(), sealed.end());
  const std::string id = hex_of(uvs.view()) + hex_of(uvs.view());
  return ts::build_pdf(
      {{1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(note.txt) 7 0 R] >> >> >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
        ">>"},
       {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
       {5, "<< /Length ? >>\nstream\nBT /F1 24 Tf 72 700 Td (Potato salad) Tj ET\nendstream"},
       {7, "<< /Type /Filespec /F (note.txt) /UF (note.txt) /EF << /F 8 0 R >> >>"},
       {8, "<< /Type /EmbeddedFile /Filter [/Crypt] /DecodeParms [<< /Name /StdCF >>] /Length ? >>\nstream\n" + data +
               "\nendstream"},
       {9, "<< /Filter /Standard /V 5 /R 6 /Length 256 /P -1028 /CF << /StdCF << /AuthEvent /EFOpen /CFM /" +
               files_method + " /Length 32 >> >> /EFF /StdCF /StmF /" + stream_filter + " /StrF /Identity /U " +
               hex_of(u) + " /UE " + hex_of(ue) + " /O " + hex_of(o) + " /OE " + hex_of(oe) + " /Perms " +
               hex_of(perms) + " >>"}},
      "/Root 1 0 R /Encrypt 9 0 R /ID [" + id + "]");
}

std::string shown_attachment(const ts::fs::path& file) {
  auto r = ts::run_command({"qpdf", "--password=secret", "--show-attachment=note.txt", file.string()});
  return r.exit_code == 0 ? r.out : "(qpdf: " + r.err + ")";
}

// What every output of such a file keeps: the page readable without the password, the
// attachment with it, the handler's own dictionary and key.
void expect_attachment_kept(const ts::fs::path& file, const ts::fs::path& source, bool turned) {
  EXPECT_EQ(ts::run_command({"qpdf", "--is-encrypted", file.string()}).exit_code, 0) << file;
  EXPECT_TRUE(opens_with(file, "secret")) << file;
  EXPECT_TRUE(opens_with(file, "owner", true)) << file;
  EXPECT_EQ(shown_attachment(file), kAttachmentText) << file;
  auto text = ts::run_command({"pdftotext", file.string(), "-"});
  EXPECT_NE(text.out.find("Potato salad"), std::string::npos) << "the page reads without a password: " << text.out;
  EXPECT_EQ(file_key(file, "secret"), file_key(source, "secret"));
  const std::vector<std::string> paths{"trailer/ID", "trailer/Encrypt/U", "trailer/Encrypt/EFF",
                                       "trailer/Encrypt/StmF"};
  EXPECT_EQ(ts::mutool_shown(file, "secret", paths), ts::mutool_shown(source, "secret", paths));
  auto info = ts::run_command({"pdfinfo", "-f", "1", "-l", "1", file.string()});
  EXPECT_EQ(ts::Pattern(R"(Page\s+1 rot:\s+90)").found_in(info.out), turned) << info.out;
}

TEST(ProtectedFiles, OnlySealedAttachmentsNeedNoPasswordAndStaySealed) {
  ts::TempDir dir;
  const Bytes input = sealed_attachment_pdf();
  const ts::fs::path source = dir / "input.pdf";
  ts::write_bytes(source, input);
  ASSERT_EQ(shown_attachment(source), kAttachmentText) << "the fixture's attachment opens with its password";

  auto opened = open_encrypted_pdf(input, "");
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(opened->second) << "the file keeps its protection";
  const SavedProtection& kept = *opened->second;
  const ts::fs::path plain = dir / "plain.pdf";
  ts::write_bytes(plain, opened->first);
  EXPECT_EQ(ts::run_command({"qpdf", "--is-encrypted", plain.string()}).exit_code, 2);
  EXPECT_NE(ts::run_command({"pdftotext", plain.string(), "-"}).out.find("Potato salad"), std::string::npos);

  auto unchanged = seal_for_save(opened->first, kept);
  ASSERT_TRUE(unchanged) << unchanged.error().message();
  EXPECT_EQ(unchanged->bytes.to_bytes(), input) << "an unchanged save is the file as it was";

  const Edited edited = edit_plain(opened->first, "a note");
  auto saved = seal_for_save(edited.bytes, kept);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_TRUE(saved->appended);
  EXPECT_TRUE(starts_with(saved->bytes.to_bytes(), input));
  const ts::fs::path saved_file = dir / "saved.pdf";
  ts::write_bytes(saved_file, saved->bytes.to_bytes());
  expect_attachment_kept(saved_file, source, true);

  auto full = seal_for_save(rewrite_plain(edited.bytes), kept);
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_FALSE(full->appended);
  const ts::fs::path full_file = dir / "full.pdf";
  ts::write_bytes(full_file, full->bytes.to_bytes());
  expect_attachment_kept(full_file, source, true);

  auto copy = seal_new_file(opened->first, kept.handler, {.object_streams = true});
  ASSERT_TRUE(copy) << copy.error().message();
  const ts::fs::path copy_file = dir / "packed.pdf";
  ts::write_bytes(copy_file, copy->bytes.to_bytes());
  expect_attachment_kept(copy_file, source, false);

  // The handler has no key: an embedded file it did not read sealed cannot be written under it.
  auto read_back = pdf::read_document(opened->first);
  ASSERT_TRUE(read_back);
  const pdf::Object& attachment = *read_back->find(pdf::ObjectRef{8, 0});
  auto same = seal_object(kept.handler, pdf::ObjectRef{8, 0}, attachment);
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(same->as_stream()->bytes(), attachment.as_stream()->bytes());
  pdf::Object other = attachment;
  other.as_stream_mut()->set_bytes(Bytes{'n', 'e', 'w'});
  EXPECT_FALSE(seal_object(kept.handler, pdf::ObjectRef{20, 0}, other)) << "a new embedded file is refused";

  auto wrong = open_encrypted_pdf(input, "not it");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, CryptError::Kind::WrongPassword) << "a password typed is still checked";
  auto right = open_encrypted_pdf(input, "secret");
  ASSERT_TRUE(right) << right.error().message();
  ASSERT_TRUE(right->second);
  EXPECT_FALSE(right->second->handler.file_key.empty()) << "the password gives the key";
}

// A handler that seals more than the embedded files, or seals them with a key that follows the
// object's number, still asks for the password.
TEST(ProtectedFiles, HandlersSealingMoreStillNeedThePassword) {
  const struct {
    std::string stream_filter, files_method;
  } cases[] = {{"StdCF", "AESV3"}, {"Identity", "AESV2"}, {"Identity", "V2"}};
  for (const auto& c : cases) {
    auto opened = open_encrypted_pdf(sealed_attachment_pdf(c.stream_filter, c.files_method), "");
    ASSERT_FALSE(opened) << c.stream_filter << " " << c.files_method;
    EXPECT_EQ(opened.error().kind, CryptError::Kind::WrongPassword) << c.stream_filter << " " << c.files_method;
  }
}

}  // namespace
}  // namespace vellum::crypt
