/*
 * Drives an update from the feed to the installed package. A check stores a newer release as a
 * pending entry under a new id; later calls look the entry up, mark it busy, stream the package to
 * a file, then hand the file to the worker to be verified and perhaps installed. Entries, the busy
 * flag and the id counter are touched on the main loop only, so they need no lock; the worker
 * posts its verdict back there. Callbacks hold the shared state weakly and fall silent once the
 * updater is gone.
 */
#include "updater/updater.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <vector>

#include "gtk/serial_worker.hpp"
#include "updater/download_file.hpp"
#include "updater/feed.hpp"
#include "updater/https_client.hpp"
#include "updater/minisign.hpp"
#include "updater/semver.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::shell::updater {

namespace {

using nlohmann::json;

// Without data the "data" member is left out rather than set to null, so the last event is just
// {"event":"Finished"}.
std::string event_json(const char* name, std::optional<json> data = std::nullopt) {
  json event{{"event", name}};
  if (data) event["data"] = std::move(*data);
  return event.dump();
}

}  // namespace

// Held and named by the updater's Impl, which has external linkage, so not in the unnamed
// namespace.
namespace detail {

// Shared between the pending map and the callbacks of a running operation, so it outlives its
// removal from the map. While busy is set, take() refuses the entry, so one operation at a time
// works on it.
struct Pending {
  OfferedRelease release;
  std::shared_ptr<DownloadFile> file;  // a verified download, kept for install
  bool busy = false;
};

// The pieces received since the last Progress event, sent on as one at most every 100 ms: each
// event is a round trip to the page, and one per 64 KiB piece kept the page busy long after
// the bytes had come (a package of tens of MiB is hundreds of pieces).
class ProgressEvents {
 public:
  explicit ProgressEvents(Updater::Events events) : events_(std::move(events)) {}

  // With pieces of 65536 bytes at 0, 40 and 110 ms, the first is sent at once, the second is held,
  // and the third sends 131072 for both.
  void received(std::size_t bytes) {
    unsent_ += bytes;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_sent_ < kInterval) return;
    last_sent_ = now;
    flush();
  }

  // Sends what is left, so the events add up to every byte received.
  void flush() {
    if (unsent_ == 0) return;
    events_(event_json("Progress", json{{"chunkLength", unsent_}}));
    unsent_ = 0;
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{100};
  Updater::Events events_;
  std::uint64_t unsent_ = 0;
  std::chrono::steady_clock::time_point last_sent_{};
};

}  // namespace detail

namespace {

using detail::Pending;
using detail::ProgressEvents;

bool is_https_url(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

struct Updater::Impl {
  UpdaterSettings settings;
  Post post;
  std::unique_ptr<HttpsClient> client;
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending;
  // Counts up and is not reused, so an id kept by the page after close() cannot come to mean
  // another update.
  std::uint64_t next_rid = 1;
  // Downloads under way or kept: a download still running when the updater goes would never
  // reach its last callback, so its file is removed here.
  std::vector<std::weak_ptr<DownloadFile>> downloads;
  // Last member: destroyed first, so a running install finishes while the rest still stands.
  std::unique_ptr<SerialWorker> worker = std::make_unique<SerialWorker>();

  // The client is made at first use and then kept. A failed creation stores nothing, so the next
  // call tries again.
  std::expected<HttpsClient*, UpdateError> https() {
    if (!client) {
      auto made = HttpsClient::create(settings.extra_ca);
      if (!made) return std::unexpected(made.error());
      client = std::move(*made);
    }
    return client.get();
  }

  // An empty endpoint or key means updates are not set up, which is reported apart from a key that
  // is present but malformed.
  std::expected<MinisignPublicKey, UpdateError> key() const {
    if (settings.endpoint.empty() || settings.public_key.empty()) {
      return std::unexpected(UpdateError{UpdateError::Kind::NotSetUp, {}});
    }
    return parse_configured_key(settings.public_key);
  }

  // Finds an entry that is free, but does not mark it busy. The caller does that once its own
  // checks have passed, so an early failure leaves the entry usable.
  std::expected<std::shared_ptr<Pending>, UpdateError> take(std::uint64_t rid) {
    const auto found = pending.find(rid);
    if (found == pending.end()) return std::unexpected(UpdateError{UpdateError::Kind::UnknownUpdate, rid_text(rid)});
    if (found->second->busy) return std::unexpected(UpdateError{UpdateError::Kind::Busy, {}});
    return found->second;
  }

  static std::string rid_text(std::uint64_t rid) { return util::format_uint(rid); }

  std::string metadata(std::uint64_t rid, const OfferedRelease& release) const {
    const auto text_or_null = [](const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); };
    // Parsed with exceptions off: text that is not JSON gives a discarded value, which goes out as
    // null below. The replace handler in the dump likewise turns invalid UTF-8 into replacement
    // characters instead of throwing.
    json raw = json::parse(release.raw_json, nullptr, false);
    return json{{"rid", rid},
                {"currentVersion", settings.current_version},
                {"version", release.version},
                {"date", text_or_null(release.pub_date)},
                {"body", text_or_null(release.notes)},
                {"rawJson", raw.is_discarded() ? json(nullptr) : raw}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
  }

  // Verifies (and installs) on the worker; the answer comes back on the main loop.
  void verify_then(std::weak_ptr<Impl> self, std::shared_ptr<Pending> entry, std::shared_ptr<DownloadFile> file,
                   MinisignPublicKey key, MinisignSignature signature, bool install, bool keep_file, Answer answer) {
    // The folder, the options and post are copied into the job, so the worker thread reads nothing
    // from Impl while the main loop may be changing it.
    worker->post([self, entry, file, key, signature, install, keep_file, answer, app = settings.app_folder,
                  options = settings.install, post = post] {
      // Each step runs only if the one before succeeded. Verification and installation use the
      // same open descriptor, so the file is not looked up by path again in between.
      auto verdict = file->finish();
      if (verdict) verdict = verify_minisign_file(key, signature, file->fd());
      if (verdict && install) verdict = install_package(file->fd(), app, options);
      post([self, entry, file, keep_file, verdict = std::move(verdict), answer] {
        // Runs on the main loop, where the updater may have been destroyed since the job was
        // queued; the answer is then dropped.
        if (self.expired()) return;
        // The entry is brought up to date before the answer goes out, so the callback may call
        // install() straight away. The file is kept only after a successful plain download;
        // otherwise the entry lets go of it.
        entry->busy = false;
        entry->file = verdict && keep_file ? file : nullptr;
        if (verdict) return answer(std::string("null"));
        answer(std::unexpected(verdict.error()));
      });
    });
  }

  // Shared by download and download_and_install. All checks that can fail at once come before the
  // entry is changed, so a refused call leaves an earlier verified download in place.
  void fetch_package(std::weak_ptr<Impl> self, std::uint64_t rid, Events events, bool install, Answer answer) {
    auto entry = take(rid);
    if (!entry) return answer(std::unexpected(entry.error()));
    auto public_key = key();
    if (!public_key) return answer(std::unexpected(public_key.error()));
    // A signature that cannot even be read fails before anything is fetched.
    auto signature = parse_feed_signature((*entry)->release.signature);
    if (!signature) return answer(std::unexpected(signature.error()));
    auto client = https();
    if (!client) return answer(std::unexpected(client.error()));
    auto made =
        settings.download_parent.empty() ? DownloadFile::create() : DownloadFile::create(settings.download_parent);
    if (!made) return answer(std::unexpected(made.error()));
    std::shared_ptr<DownloadFile> file = std::move(*made);
    // Entries whose file is already gone are dropped first, so the list does not grow with each
    // download.
    std::erase_if(downloads, [](const auto& download) { return download.expired(); });
    downloads.push_back(file);
    (*entry)->busy = true;
    (*entry)->file = nullptr;
    // Calling an empty std::function throws, so a caller without interest in events gets a
    // function that does nothing.
    if (!events) events = [](std::string) {};

    FetchHandlers handlers;
    handlers.started = [events](std::optional<std::uint64_t> length) {
      events(event_json("Started", json{{"contentLength", length ? json(*length) : json(nullptr)}}));
    };
    auto progress = std::make_shared<ProgressEvents>(events);
    handlers.chunk = [progress, file](std::span<const std::uint8_t> bytes) -> std::expected<void, UpdateError> {
      // A failed write is returned before the bytes are counted, so progress covers only what
      // reached the file.
      if (auto appended = file->append(bytes); !appended) return appended;
      progress->received(bytes.size());
      return {};
    };
    // Holds Impl weakly, so a transfer under way does not keep a destroyed updater's state alive.
    handlers.done = [self, entry = *entry, file, events, progress, key = *public_key, signature = *signature, install,
                     answer](std::expected<void, UpdateError> result) {
      auto impl = self.lock();
      if (!impl) return;
      if (!result) {
        // The entry stays pending after a failed transfer, so the download can be tried again
        // under the same id.
        entry->busy = false;
        return answer(std::unexpected(result.error()));
      }
      // The held-back bytes go out before "Finished". That event marks the end of the transfer
      // only; verification follows, and its result comes with the answer.
      progress->flush();
      events(event_json("Finished"));
      impl->verify_then(self, entry, file, key, signature, install, !install, answer);
    };
    (*client)->get((*entry)->release.url, {kMaxPackageBytes, "the update package is larger than 1 GiB"},
                   std::move(handlers));
  }
};

Updater::Updater(UpdaterSettings settings, Post post_to_main) : impl_(std::make_shared<Impl>()) {
  impl_->settings = std::move(settings);
  impl_->post = std::move(post_to_main);
}

Updater::~Updater() {
  // The worker is finished before the files are discarded, so a running install still has its
  // package. The loop then removes files that unfinished callbacks are still holding.
  impl_->worker->finish();
  for (const auto& download : impl_->downloads) {
    if (auto file = download.lock()) file->discard();
  }
}

void Updater::check(Answer answer) {
  auto& impl = *impl_;
  auto key = impl.key();
  if (!key) return answer(std::unexpected(key.error()));
  if (!is_https_url(impl.settings.endpoint)) {
    return answer(std::unexpected(UpdateError{UpdateError::Kind::InsecureEndpoint, {}}));
  }
  // Parsed before the request, since without it no offered version could be compared.
  const auto current = parse_semver(impl.settings.current_version);
  if (!current) {
    return answer(
        std::unexpected(UpdateError{UpdateError::Kind::BadFeed, "the running version is not a semantic version"}));
  }
  auto client = impl.https();
  if (!client) return answer(std::unexpected(client.error()));

  auto body = std::make_shared<std::string>();
  FetchHandlers handlers;
  handlers.chunk = [body](std::span<const std::uint8_t> bytes) -> std::expected<void, UpdateError> {
    body->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  };
  handlers.done = [self = std::weak_ptr<Impl>(impl_), body, current = *current,
                   answer](std::expected<void, UpdateError> result) {
    auto impl = self.lock();
    if (!impl) return;
    if (!result) return answer(std::unexpected(result.error()));
    // Two layers: the outer one fails for an unreadable feed, the inner one is empty when nothing
    // newer is offered.
    auto offered = read_release_feed(*body, current);
    if (!offered) return answer(std::unexpected(offered.error()));
    if (!*offered) return answer(std::string("null"));
    // Each check that finds a release makes its own entry, even for the same version: two checks
    // in a row give ids 1 and 2, each kept until closed.
    const std::uint64_t rid = impl->next_rid++;
    auto entry = std::make_shared<Pending>();
    entry->release = std::move(**offered);
    impl->pending[rid] = entry;
    answer(impl->metadata(rid, entry->release));
  };
  (*client)->get(impl.settings.endpoint, {kMaxFeedBytes, std::string(kFeedTooLarge)}, std::move(handlers));
}

void Updater::download(std::uint64_t rid, Events events, Answer answer) {
  impl_->fetch_package(impl_, rid, std::move(events), false, std::move(answer));
}

void Updater::download_and_install(std::uint64_t rid, Events events, Answer answer) {
  impl_->fetch_package(impl_, rid, std::move(events), true, std::move(answer));
}

void Updater::install(std::uint64_t rid, Answer answer) {
  auto& impl = *impl_;
  auto entry = impl.take(rid);
  if (!entry) return answer(std::unexpected(entry.error()));
  if (!(*entry)->file) return answer(std::unexpected(UpdateError{UpdateError::Kind::NotDownloaded, {}}));
  auto public_key = impl.key();
  if (!public_key) return answer(std::unexpected(public_key.error()));
  auto signature = parse_feed_signature((*entry)->release.signature);
  if (!signature) return answer(std::unexpected(signature.error()));
  (*entry)->busy = true;
  // The file is moved out of the entry, so it is gone whether or not the install succeeds; another
  // install() answers NotDownloaded until a new download is done.
  auto file = std::move((*entry)->file);
  impl.verify_then(impl_, *entry, std::move(file), *public_key, *signature, true, false, std::move(answer));
}

// An operation already running holds the entry itself, so it carries on and still answers; only
// later calls with this id fail.
void Updater::close(std::uint64_t rid) { impl_->pending.erase(rid); }

}  // namespace vellum::shell::updater
