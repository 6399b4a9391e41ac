#pragma once
// What the updater's tests share: minisign key pairs and signatures made with the real minisign,
// tar.gz packages written with libarchive, snapshots of a folder, and a local HTTPS server (the
// end-to-end tests' feed server, run by Node) with its certificate made by openssl.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::shell::updater::testing {

namespace fs = std::filesystem;

std::string base64_of(const std::vector<std::uint8_t>& bytes);
std::string base64_of(const std::string& text);

// A minisign key pair made with `minisign -G -W`.
struct MinisignKeys {
  fs::path public_file;
  fs::path secret_file;
  std::string configured;  // base64 of the public-key file, as the build configures it
};
MinisignKeys make_minisign_keys(const fs::path& dir, const std::string& name);
// `minisign -S` of file (legacy: -l); answers the .minisig text.
std::string minisign_sign(const MinisignKeys& keys, const fs::path& file, bool legacy = false,
                          const std::string& trusted_comment = "vellumcraft test");
// Whether `minisign -V` accepts the signature text for the file under the public-key file.
bool minisign_accepts(const fs::path& public_file, const fs::path& file, const std::string& signature_text);

// One entry of a test package.
struct PackageEntry {
  enum class Type { File, Folder, Symlink, Hardlink, CharDevice } type = Type::File;
  std::string name;
  std::string content;  // a file's bytes, or a link's target
  unsigned mode = 0644;
};
void write_package(const fs::path& archive, const std::vector<PackageEntry>& entries);

// Every entry under a folder (names relative to it): its type, permission bits and content.
std::map<std::string, std::string> snapshot(const fs::path& folder);

// The feed server, running while the object lives. routes() is rewritten by set_routes.
class FeedServer {
 public:
  explicit FeedServer(const fs::path& dir);
  ~FeedServer();
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  void set_routes(const std::string& routes_json);
  std::string url(const std::string& path) const;
  const fs::path& ca_file() const { return cert_; }

 private:
  fs::path cert_;
  fs::path key_;
  fs::path routes_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

// Runs the default GLib main context until done() holds; fails the test after 60 s, as long as
// the HTTP client waits on a stalled server itself, so a slow machine is not taken for a fault.
void run_main_loop_until(const std::function<bool()>& done);

}  // namespace vellum::shell::updater::testing
