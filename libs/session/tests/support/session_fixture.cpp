/*
 * Builds sessions whose engine and disk can be made to fail, and the small files and checks the
 * tests need around them. A FakeSession owns its folders, engine and session state, and keeps a
 * plain pointer to the store it hands to that state, so a test can set failure counters while the
 * session runs. Store calls pass through FaultyStore, which either spends one from a counter or
 * forwards to the disk. The helpers after it read results back from open sessions, folders and
 * saved bytes.
 */
#include "session_fixture.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "vellum/crypt/protect.hpp"
#include "vellum/session/detail/locks.hpp"
#include "vellum/engine/error.hpp"

namespace vellum::session::testing {

using testsupport::take_one;

namespace {
SessionError injected_failure() { return SessionError::io_errno(EIO); }
}  // namespace

// The counter is spent before the disk is touched, so an injected failure leaves the file as it
// was. The writes below work the same way.
std::expected<Bytes, SessionError> FaultyStore::read_file(const fs::path& path) {
  if (take_one(failing_reads)) return std::unexpected(injected_failure());
  return disk_.read_file(path);
}

std::expected<void, SessionError> FaultyStore::write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (take_one(failing_writes)) return std::unexpected(injected_failure());
  return disk_.write_file(path, bytes);
}

// Shares failing_writes with write_file: at 1, whichever kind of write comes first fails and the
// next goes through.
std::expected<void, SessionError> FaultyStore::write_file_extending(const fs::path& path,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    std::size_t unchanged) {
  if (take_one(failing_writes)) return std::unexpected(injected_failure());
  return disk_.write_file_extending(path, bytes, unchanged);
}

// The order matters: run is filled first because working_parent() chooses by it, and the raw store
// pointer is taken before the move gives the store to the state. That pointer is valid only as
// long as state keeps its store.
FakeSession::FakeSession() {
  if (auto parent = testsupport::working_parent()) run.emplace(*parent);
  fs::create_directories(working_parent());
  auto faulty = std::make_unique<FaultyStore>();
  store = faulty.get();
  state = std::make_unique<SessionState>(engine, std::move(faulty), working_parent());
}

// A failed open is recorded as a test failure but does not stop the test, which goes on with an
// empty DocInfo.
DocInfo FakeSession::open_pages(int page_count, const std::string& name) {
  fs::path file = dir / name;
  testsupport::write_bytes(file, testsupport::simple_pdf(page_count));
  auto info = session_open(*state, file);
  EXPECT_TRUE(info.has_value()) << (info ? "" : info.error().message());
  return info.value_or(DocInfo{});
}

std::shared_ptr<const engine::PdfEngine> real_engine() {
  // Initialised once, even when several threads ask first together. If the initialiser throws, the
  // static stays unset and the next call tries again.
  static const std::shared_ptr<const engine::PdfEngine> shared = [] {
    std::optional<fs::path> folder;
    // A variable that is set but empty counts as unset, and the folder is then searched for.
    if (const char* env = std::getenv("VELLUM_PDFIUM_DIR"); env && *env)
      folder = fs::path(env);
    else
      folder = engine::locate_pdfium_folder();
    auto spawned = engine::spawn_engine_thread(folder);
    if (!spawned) throw std::runtime_error("the engine did not start: " + spawned.error().message());
    // Never destroyed: the render thread serves until the process ends.
    auto* handle = new engine::EngineHandle(std::move(*spawned));
    return std::shared_ptr<const engine::PdfEngine>(handle, [](const engine::PdfEngine*) {});
  }();
  return shared;
}

// Takes the docs lock, so do not call it while holding that lock. The path is copied out before
// the lock goes; an unknown handle gives an empty path.
fs::path working_path_of(SessionState& state, Handle handle) {
  auto docs = session::detail::docs_lock(state).lock();
  auto entry = session::detail::find_doc_entry(*docs, handle);
  return entry ? (*entry)->working_path : fs::path();
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  // The error-code forms make a missing folder give an empty list instead of an exception. A
  // symbolic link to a folder is neither listed nor entered.
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (!it->is_directory()) files.push_back(it->path());
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_text_of(const fs::path& file) { return testsupport::read_text(file); }

unsigned mode_of(const fs::path& path) {
  // Zeroed first, so a failed lstat gives mode 0 beside the recorded failure. The mask drops the
  // file type: 0100644 becomes 0644.
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

pid_t ended_pid() {
  pid_t child = ::fork();
  // _exit skips exit handlers and the flushing of buffers copied from the parent, which would
  // otherwise print test output twice.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

EditClosure set_info(std::string key, std::string value) {
  // The closure copies key and value, so it can run after the caller's strings are gone. It starts
  // from the existing Info dictionary, which keeps the other entries.
  return [key, value](doc::DocModel& model) -> std::expected<void, SessionError> {
    pdf::Dictionary info = doc::doc_info_dict(model);
    info.set(key, pdf::Object::literal(value));
    doc::doc_set_info_dict(model, std::move(info));
    return {};
  };
}

// Bytes that do not load, a missing key and a value that is not a string all give nullopt. A
// reference is followed first, and the string's bytes come back undecoded.
std::optional<std::string> info_entry(const std::vector<std::uint8_t>& bytes, const std::string& key) {
  auto model = doc::doc_load(bytes);
  if (!model) return std::nullopt;
  pdf::Dictionary info = doc::doc_info_dict(*model);
  const pdf::Object* value = info.get(key);
  if (!value) return std::nullopt;
  const pdf::Object& resolved = doc::doc_resolve(*model, *value);
  if (auto text = resolved.as_string()) return text->bytes;
  return std::nullopt;
}

// Key, salts and IV are drawn anew on each call, so two results differ in bytes; compare what they
// open to, not the files themselves.
std::vector<std::uint8_t> sealed_attachment_pdf() {
  using crypt::SecretBytes;
  // Hex strings spare the binary values any escaping: the bytes 0x0A 0xF3 become <0AF3>.
  const auto hex = [](std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (std::uint8_t byte : bytes) out += {digits[byte >> 4], digits[byte & 15]};
    return out + ">";
  };
  const auto joined = [](const SecretBytes& hash, const SecretBytes& a, const SecretBytes& b) {
    std::vector<std::uint8_t> out(hash.view().begin(), hash.view().end());
    out.insert(out.end(), a.view().begin(), a.view().end());
    out.insert(out.end(), b.view().begin(), b.view().end());
    return out;
  };
  // One file key encrypts the attachment; it is wrapped twice below, once under each password, so
  // either one recovers it.
  const SecretBytes key = *crypt::random_bytes(32), user("secret"), owner("owner");
  const SecretBytes uvs = *crypt::random_salt(), uks = *crypt::random_salt(), ovs = *crypt::random_salt(),
                    oks = *crypt::random_salt();
  // Each password has two salts: the first for the stored hash that checks it, the second for the
  // hash that wraps the key. joined stores both after the hash, where a reader finds them.
  const auto u = joined(crypt::r6_password_hash(user.view(), uvs.view(), {}), uvs, uks);
  const auto ue = *crypt::wrap_file_key(crypt::r6_password_hash(user.view(), uks.view(), {}), key);
  // The owner's hashes take in the finished u, so u has to be complete before this and must be
  // written to the file unchanged.
  const auto o = joined(crypt::r6_password_hash(owner.view(), ovs.view(), u), ovs, oks);
  const auto oe = *crypt::wrap_file_key(crypt::r6_password_hash(owner.view(), oks.view(), u), key);
  // The number has to match /P in the encryption dictionary below, since perms is computed from
  // it.
  const auto perms = *crypt::compute_perms(key, -1028);
  const auto text =
      std::span(reinterpret_cast<const std::uint8_t*>(sealed_attachment_text.data()), sealed_attachment_text.size());
  // The fixture's stream ends at a line end it adds; a sealed text ending in CR would lose that byte
  // to the length, so a new IV is drawn until it does not.
  auto sealed = *crypt::encrypt_data(text, key);
  while (sealed.back() == '\r') sealed = *crypt::encrypt_data(text, key);
  return testsupport::build_pdf(
      {{1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(note.txt) 7 0 R] >> >> >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 "
        "0 R /Annots [6 0 R] >>"},
       {6, "<< /Type /Annot /Subtype /FileAttachment /Rect [72 600 92 620] /FS 7 0 R /Contents (note.txt) >>"},
       {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
       {5, "<< /Length ? >>\nstream\nBT /F1 24 Tf 72 700 Td (Potato salad) Tj ET\nendstream"},
       {7, "<< /Type /Filespec /F (note.txt) /UF (note.txt) /EF << /F 8 0 R >> >>"},
       {8, "<< /Type /EmbeddedFile /Filter [/Crypt] /DecodeParms [<< /Name /StdCF >>] /Length ? >>\nstream\n" +
               std::string(sealed.begin(), sealed.end()) + "\nendstream"},
       {9,
        "<< /Filter /Standard /V 5 /R 6 /Length 256 /P -1028 /CF << /StdCF << /AuthEvent /EFOpen /CFM /AESV3 "
        "/Length 32 >> >> /EFF /StdCF /StmF /Identity /StrF /Identity /U " +
            hex(u) + " /UE " + hex(ue) + " /O " + hex(o) + " /OE " + hex(oe) + " /Perms " + hex(perms) + " >>"}},
      "/Root 1 0 R /Encrypt 9 0 R /ID [" + hex(uvs.view()) + hex(uvs.view()) + "]");
}

}  // namespace vellum::session::testing
