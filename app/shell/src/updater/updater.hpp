#pragma once
// The self-update: checks the release feed, keeps each newer release it finds as a pending
// update under a resource id, downloads a pending update's package into a private file,
// verifies its minisign signature and installs it over the application folder.
//
// Called on the GLib main loop only; answers and events come back there, events before the
// answer of their call. The network work is asynchronous on the main loop; verifying and
// installing run on a worker thread of the updater's own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "updater/install.hpp"
#include "updater/update_error.hpp"

namespace vellum::shell::updater {

struct UpdaterSettings {
  std::string endpoint;                           // the release feed's URL; empty: updates are not set up
  std::string public_key;                         // base64 of a minisign public-key file; empty: not set up
  std::optional<std::filesystem::path> extra_ca;  // one more CA to trust (test builds only)
  std::string current_version;                    // the running version, a semantic version
  std::filesystem::path app_folder;               // where the running executable lives
  // Where the private download folders are made; empty: the system temporary folder.
  std::filesystem::path download_parent;
  InstallOptions install;
};

class Updater {
 public:
  // Runs work on the main loop after what is already queued; may drop it once the loop is gone.
  using Post = std::function<void(std::function<void()>)>;
  // The call's JSON reply ("null" for nothing), or its failure.
  using Answer = std::function<void(std::expected<std::string, UpdateError>)>;
  // One progress event as JSON: {"event": "Started", "data": {"contentLength": n | null}},
  // {"event": "Progress", "data": {"chunkLength": n}}, {"event": "Finished"}.
  using Events = std::function<void(std::string json)>;

  Updater(UpdaterSettings settings, Post post_to_main);
  ~Updater();  // waits for an install that is running; later answers are dropped
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // "null" when the feed offers nothing newer, else the update's metadata: {rid,
  // currentVersion, version, date, body, rawJson}, its pending update kept under rid.
  void check(Answer answer);
  // Downloads and verifies the package; the verified file stays with the pending update.
  void download(std::uint64_t rid, Events events, Answer answer);
  // Verifies the downloaded file again and installs it; the download is removed either way.
  void install(std::uint64_t rid, Answer answer);
  // download, then install, without keeping the file.
  void download_and_install(std::uint64_t rid, Events events, Answer answer);
  // Drops a pending update (and its download). An unknown rid is no error.
  void close(std::uint64_t rid);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vellum::shell::updater
