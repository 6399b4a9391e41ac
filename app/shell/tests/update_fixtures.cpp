/*
 * Produces the updater tests' material with real tools: minisign makes and checks signatures,
 * libarchive writes packages, openssl makes a certificate and Node serves the feed over HTTPS.
 * Set-up trouble is reported through gtest, so it marks the running test as failed. The feed
 * server is a child process tied to its object by two pipes: one brings its start line, the other
 * stays open until the object is destroyed.
 */
#include "update_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#ifndef VELLUM_MINISIGN
#error "VELLUM_MINISIGN must name the minisign program"
#endif
#ifndef VELLUM_NODE
#error "VELLUM_NODE must name the node program"
#endif
#ifndef VELLUM_FEED_SERVER
#error "VELLUM_FEED_SERVER must name the feed server script"
#endif

namespace vellum::shell::updater::testing {

namespace ts = vellum::testsupport;

std::string base64_of(const std::vector<std::uint8_t>& bytes) {
  // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes and then a NUL, hence
  // the + 1. For 4 bytes that is 4 * 2 + 1 = 9, and the resize below keeps the 8 characters.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string base64_of(const std::string& text) {
  return base64_of(std::vector<std::uint8_t>(text.begin(), text.end()));
}

MinisignKeys make_minisign_keys(const fs::path& dir, const std::string& name) {
  MinisignKeys keys{dir / (name + ".pub"), dir / (name + ".key"), {}};
  // -W makes a key without a password, so later signing does not stop at a prompt; -f overwrites
  // existing key files.
  const auto made = ts::run_command(
      {VELLUM_MINISIGN, "-G", "-W", "-f", "-p", keys.public_file.string(), "-s", keys.secret_file.string()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  keys.configured = base64_of(ts::read_text(keys.public_file));
  return keys;
}

std::string minisign_sign(const MinisignKeys& keys, const fs::path& file, bool legacy,
                          const std::string& trusted_comment) {
  const fs::path signature = file.string() + ".minisig";
  std::vector<std::string> argv{
      VELLUM_MINISIGN,    "-S", "-s",           keys.secret_file.string(), "-m", file.string(), "-x",
      signature.string(), "-t", trusted_comment};
  // Index 2 lies just after -S and before the options that take values, so no option is parted
  // from its value.
  if (legacy) argv.insert(argv.begin() + 2, "-l");
  const auto signed_ = ts::run_command(argv);
  EXPECT_EQ(signed_.exit_code, 0) << signed_.err;
  return ts::read_text(signature);
}

bool minisign_accepts(const fs::path& public_file, const fs::path& file, const std::string& signature_text) {
  // A name of its own leaves the .minisig that minisign_sign puts beside the file untouched.
  const fs::path signature = file.string() + ".check.minisig";
  // The temporary stream closes at the end of this statement, so the text is written out before
  // minisign reads it.
  std::ofstream(signature, std::ios::binary) << signature_text;
  const auto verified = ts::run_command(
      {VELLUM_MINISIGN, "-V", "-q", "-p", public_file.string(), "-m", file.string(), "-x", signature.string()});
  fs::remove(signature);
  return verified.exit_code == 0;
}

void write_package(const fs::path& path, const std::vector<PackageEntry>& entries) {
  archive* out = archive_write_new();
  archive_write_add_filter_gzip(out);
  archive_write_set_format_pax_restricted(out);
  ASSERT_EQ(archive_write_open_filename(out, path.c_str()), ARCHIVE_OK);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, item.mode);
    switch (item.type) {
      case PackageEntry::Type::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header records the size and libarchive accepts no more data than that, so it
        // must be set before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case PackageEntry::Type::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case PackageEntry::Type::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
      case PackageEntry::Type::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.content.c_str());
        break;
      case PackageEntry::Type::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        // The device is only an archive entry; no node is created, so no privilege is needed.
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
    }
    ASSERT_EQ(archive_write_header(out, entry), ARCHIVE_OK) << archive_error_string(out);
    if (item.type == PackageEntry::Type::File && !item.content.empty()) {
      archive_write_data(out, item.content.data(), item.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    // symlink_status describes a link itself, so a file swapped for a link to the same content
    // still shows up. Permissions print in decimal: 0755 becomes 493.
    const auto status = it->symlink_status();
    std::ostringstream description;
    description << static_cast<int>(status.type()) << ' ' << static_cast<unsigned>(status.permissions()) << ' ';
    if (fs::is_regular_file(status)) description << ts::read_text(it->path());
    if (fs::is_symlink(status)) description << fs::read_symlink(it->path()).string();
    // Relative names in a sorted map make two snapshots comparable whatever order the folder was
    // walked in.
    entries[fs::relative(it->path(), folder).string()] = description.str();
  }
  return entries;
}

FeedServer::FeedServer(const fs::path& dir)
    : cert_(dir / "feed-cert.pem"), key_(dir / "feed-key.pem"), routes_(dir / "routes.json") {
  // The certificate is self-signed and marked as a CA, so ca_file() can serve as a client's trust
  // root. Its IP entry matches the address that url() uses, and -nodes leaves the key unencrypted.
  const auto made = ts::run_command({"openssl",
                                     "req",
                                     "-x509",
                                     "-newkey",
                                     "ec",
                                     "-pkeyopt",
                                     "ec_paramgen_curve:prime256v1",
                                     "-nodes",
                                     "-days",
                                     "2",
                                     "-subj",
                                     "/CN=localhost",
                                     "-addext",
                                     "subjectAltName=DNS:localhost,IP:127.0.0.1",
                                     "-addext",
                                     "basicConstraints=critical,CA:TRUE",
                                     "-keyout",
                                     key_.string(),
                                     "-out",
                                     cert_.string()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  set_routes("{}");
  int in_pipe[2];
  int out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
    ADD_FAILURE() << "no pipes for the feed server";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    close(in_pipe[1]);
    close(out_pipe[0]);
    execl(VELLUM_NODE, VELLUM_NODE, VELLUM_FEED_SERVER, cert_.c_str(), key_.c_str(), routes_.c_str(), nullptr);
    // Reached only when execl fails; _exit ends the child without running the test program's exit
    // handlers a second time.
    _exit(127);
  }
  close(in_pipe[0]);
  // With this copy left open, the read loop below would never see end of file if the child died
  // early.
  close(out_pipe[1]);
  // Stored before the start line is judged, so the destructor also reaps a server that failed to
  // start.
  stdin_fd_ = in_pipe[1];
  std::string line;
  char c = 0;
  while (read(out_pipe[0], &c, 1) == 1 && c != '\n') line += c;
  close(out_pipe[0]);
  if (line.rfind("listening ", 0) != 0) {
    ADD_FAILURE() << "the feed server did not start: " << line;
    return;
  }
  // "listening " has 10 characters, so "listening 8443" gives 8443.
  port_ = std::stoi(line.substr(10));
}

FeedServer::~FeedServer() {
  // Closing the pipe is the only stop signal the child gets; the wait then lasts until it exits.
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

void FeedServer::set_routes(const std::string& routes_json) {
  const fs::path next = routes_.string() + ".next";
  std::ofstream(next) << routes_json;
  // The rename swaps the file in one step, so a reader finds either the old routes or the complete
  // new ones.
  fs::rename(next, routes_);
}

std::string FeedServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void run_main_loop_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "timed out waiting for the updater";
      return;
    }
    g_main_context_iteration(nullptr, FALSE);
    // The iteration above does not block, so this short sleep keeps the wait from spinning a core.
    g_usleep(1000);
  }
}

}  // namespace vellum::shell::updater::testing
