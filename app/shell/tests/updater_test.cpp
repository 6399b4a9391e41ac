// The updater end to end over a local HTTPS server: the release feed's cases, and downloading,
// verifying and installing packages.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>

#include "gtk/main_queue.hpp"
#include "update_fixtures.hpp"
#include "updater/feed.hpp"
#include "updater/updater.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::shell::updater {
namespace {

namespace ts = vellum::testsupport;
using namespace updater::testing;
using nlohmann::json;

// The version every updater here claims to run, so 1.0.3 in a feed is an update while 1.0.2 and
// 1.0.1 are not.
constexpr const char* kRunning = "1.0.2";

struct Outcome {
  bool done = false;
  // Starts as a success with empty text and means nothing until done is set. A test that expects a
  // failure therefore also fails when the callback never ran.
  std::expected<std::string, UpdateError> result = std::string();
  std::vector<json> events;
};

// One HTTPS server serves the whole suite, while each test gets fresh keys, an application folder
// with two old files and an empty download folder. A test usually goes from serve or offer_package
// to check, which yields the rid that the download and install calls need.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder comes first because the server is given its path, and teardown deletes the two in
    // reverse.
    server_dir_ = new ts::TempDir;
    server_ = new FeedServer(server_dir_->path());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete server_dir_;
  }

  void SetUp() override {
    keys_ = make_minisign_keys(dir_.path(), "release");
    app_ = dir_ / "app";
    downloads_ = dir_ / "downloads";
    std::filesystem::create_directories(downloads_);
    std::filesystem::create_directories(app_);
    std::ofstream(app_ / "vellumcraft") << "old program";
    std::filesystem::permissions(app_ / "vellumcraft", std::filesystem::perms(0755));
    std::ofstream(app_ / "libpdfium.so") << "old pdfium";
  }

  // An empty endpoint means the shared server's feed; a test of an endpoint that is really empty
  // has to pass its own UpdaterSettings.
  std::unique_ptr<Updater> make_updater(std::string endpoint = "") {
    UpdaterSettings settings;
    settings.endpoint = endpoint.empty() ? server_->url("/vellumcraft/releases/latest.json") : endpoint;
    settings.public_key = keys_.configured;
    settings.extra_ca = server_->ca_file();
    settings.current_version = kRunning;
    settings.app_folder = app_;
    settings.download_parent = downloads_;
    return make_updater(std::move(settings));
  }

  std::unique_ptr<Updater> make_updater(UpdaterSettings settings) {
    // Copied to a local so that the lambda captures the shared pointer and not this: the posting
    // function then keeps the queue alive for as long as it exists itself.
    auto queue = queue_;
    return std::make_unique<Updater>(std::move(settings),
                                     [queue](std::function<void()> work) { queue->post(std::move(work)); });
  }

  // A complete feed for linux-x86_64. The default URL and signature serve the cases that stop at
  // the check and fetch no package.
  static json feed(const std::string& version, const std::string& url = "https://example.invalid/p.tar.gz",
                   const std::string& signature = "c2ln") {
    return {{"version", version},
            {"notes", "Faster pages.\nFewer bugs."},
            {"pub_date", "2025-06-01T12:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
  }

  // A newer release's feed with an entry "extra" nested `depth` levels (the feed itself is one).
  static std::string nested_feed(std::size_t depth) {
    std::string text = feed("1.0.3").dump();
    // Takes off the closing brace so that one more entry can follow; the last character added puts
    // it back. With depth 3 the entry is [[]], two arrays inside the feed's object. The depth must
    // be at least 1, since depth - 1 is unsigned.
    text.pop_back();
    return text + R"(,"extra":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  }

  // Replaces the routes as a whole: a path left out is answered with 404 from then on, even if an
  // earlier call served it.
  void serve(const json& routes) { server_->set_routes(routes.dump()); }

  Outcome check(Updater& updater) {
    Outcome outcome;
    updater.check([&](std::expected<std::string, UpdateError> result) {
      outcome.result = std::move(result);
      outcome.done = true;
    });
    // The callback writes to a local by reference, so the loop has to run until it has been called
    // before this returns.
    run_main_loop_until([&] { return outcome.done; });
    return outcome;
  }

  Outcome download_and_install(Updater& updater, std::uint64_t rid) {
    Outcome outcome;
    updater.download_and_install(
        rid, [&](std::string event) { outcome.events.push_back(json::parse(event)); },
        [&](std::expected<std::string, UpdateError> result) {
          outcome.result = std::move(result);
          outcome.done = true;
        });
    run_main_loop_until([&] { return outcome.done; });
    return outcome;
  }

  // A signed package of the new program, served with its feed; answers the check's metadata.
  json offer_package(Updater& updater, const std::string& program, bool tamper = false) {
    write_package(dir_ / "package.tar.gz", {{PackageEntry::Type::File, "vellumcraft", program, 0755},
                                            {PackageEntry::Type::File, "libpdfium.so", "new pdfium", 0644}});
    // Signed before the tampering below, so a tampered package arrives with a signature that was
    // right for the bytes as first written.
    const std::string signature = base64_of(minisign_sign(keys_, dir_ / "package.tar.gz"));
    if (tamper) {
      auto bytes = ts::read_bytes(dir_ / "package.tar.gz");
      // Flips one bit and keeps the length, so the download itself still completes.
      bytes[bytes.size() / 2] ^= 0x01;
      ts::write_bytes(dir_ / "package.tar.gz", bytes);
    }
    serve({{"/vellumcraft/releases/latest.json",
            {{"text", feed("1.0.3", server_->url("/pkg.tar.gz"), signature).dump()}}},
           {"/pkg.tar.gz", {{"file", (dir_ / "package.tar.gz").string()}, {"chunkBytes", 4096}}}});
    // The check is what makes the updater issue the rid for this package; downloads and installs
    // take that rid.
    const auto offered = check(updater);
    EXPECT_TRUE(offered.result) << offered.result.error().message();
    return offered.result ? json::parse(*offered.result) : json();
  }

  static ts::TempDir* server_dir_;
  static FeedServer* server_;
  ts::TempDir dir_;
  MinisignKeys keys_;
  std::filesystem::path app_;
  std::filesystem::path downloads_;
  std::shared_ptr<MainLoopQueue> queue_ = std::make_shared<MainLoopQueue>();
};

ts::TempDir* UpdaterTest::server_dir_ = nullptr;
FeedServer* UpdaterTest::server_ = nullptr;

// All cases go through one updater, so a feed that fails must leave it able to check again.
TEST_F(UpdaterTest, FeedCases) {
  // A newer version, but with a package for another platform only, so the failure is about the
  // platform and not the version.
  const std::string no_platform =
      json{{"version", "1.0.3"}, {"platforms", {{"darwin-aarch64", {{"url", "https://x/p"}, {"signature", "s"}}}}}}
          .dump();
  struct Case {
    const char* name;
    json routes;
    std::string offered;  // the version offered; "" for none
    std::string error;    // the failure's text (a part of it); "" for none
  };
  const std::string feed_path = "/vellumcraft/releases/latest.json";
  // The first size case is 1,048,577 bytes, one more than 1 MiB. The chunked one sends 3,145,728
  // bytes with no length announced, so the limit must also hold while the body arrives. The
  // redirect to /moved.json is relative and stays on the https server, hence it is followed. At
  // depth 510 the feed is 509 arrays inside its object, below the limit of 512.
  const Case cases[] = {
      {"the same version", {{feed_path, {{"text", feed("1.0.2").dump()}}}}, "", ""},
      {"a newer version", {{feed_path, {{"text", feed("1.0.3").dump()}}}}, "1.0.3", ""},
      {"an older version", {{feed_path, {{"text", feed("1.0.1").dump()}}}}, "", ""},
      {"a pre-release of the next version", {{feed_path, {{"text", feed("1.0.3-rc.1").dump()}}}}, "1.0.3-rc.1", ""},
      {"a pre-release of the running version", {{feed_path, {{"text", feed("1.0.2-rc.1").dump()}}}}, "", ""},
      {"1.0.10 is above 1.0.2", {{feed_path, {{"text", feed("1.0.10").dump()}}}}, "1.0.10", ""},
      {"no linux-x86_64 entry",
       {{feed_path, {{"text", no_platform}}}},
       "",
       "the release feed has no package for linux-x86_64"},
      {"not JSON",
       {{feed_path, {{"text", "<html>oops</html>"}}}},
       "",
       "the release feed cannot be read: it is not JSON"},
      {"a version that is not one", {{feed_path, {{"text", feed("1.0").dump()}}}}, "", "is not a semantic version"},
      {"a package URL that is not https",
       {{feed_path, {{"text", feed("1.0.3", "http://example.invalid/p.tar.gz").dump()}}}},
       "",
       "refused to download from http://example.invalid/p.tar.gz"},
      {"too large, with a length",
       {{feed_path, {{"repeat", {{"count", (1 << 20) + 1}}}}}},
       "",
       "the release feed is larger than 1 MiB"},
      {"too large, chunked",
       {{feed_path, {{"repeat", {{"count", 3 << 20}}}, {"chunked", true}, {"chunkBytes", 65536}}}},
       "",
       "the release feed is larger than 1 MiB"},
      {"an https feed redirecting to http",
       {{feed_path, {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:9/latest.json"}}}}}},
       "",
       "refused to download from http://127.0.0.1:9/latest.json: updates are fetched over https only"},
      {"an https feed redirecting to https",
       {{feed_path, {{"status", 301}, {"headers", {{"Location", "/moved.json"}}}}},
        {"/moved.json", {{"text", feed("1.0.4").dump()}}}},
       "1.0.4",
       ""},
      {"a feed that is not there", json::object(), "", "the update server answered 404"},
      // A newer feed is read whole and kept as JSON text: without the bound, the copy of a
      // value nested this deep ran out of stack and ended the program.
      {"nested 100,000 levels deep",
       {{feed_path, {{"text", nested_feed(100'000)}}}},
       "",
       "the release feed cannot be read: the JSON nests deeper than 512 levels"},
      {"nested as deep as a command's text may", {{feed_path, {{"text", nested_feed(510)}}}}, "1.0.3", ""},
      {"a number beyond a double",
       {{feed_path, {{"text", R"({"version": "1.0.3", "size": 1e400})"}}}},
       "",
       "the release feed cannot be read: number `1e400` is out of range"},
  };
  auto updater = make_updater();
  for (const auto& c : cases) {
    serve(c.routes);
    const auto outcome = check(*updater);
    if (!c.error.empty()) {
      ASSERT_FALSE(outcome.result) << c.name;
      EXPECT_NE(outcome.result.error().message().find(c.error), std::string::npos)
          << c.name << ": " << outcome.result.error().message();
      continue;
    }
    ASSERT_TRUE(outcome.result) << c.name << ": " << outcome.result.error().message();
    if (c.offered.empty()) {
      // The JSON text null stands for no update, which is a success and not an error.
      EXPECT_EQ(*outcome.result, "null") << c.name;
      continue;
    }
    const json metadata = json::parse(*outcome.result);
    EXPECT_EQ(metadata["version"], c.offered) << c.name;
    EXPECT_EQ(metadata["currentVersion"], kRunning) << c.name;
    EXPECT_EQ(metadata["body"], "Faster pages.\nFewer bugs.") << c.name;
    EXPECT_EQ(metadata["date"], "2025-06-01T12:00:00Z") << c.name;
    // Just the kind is checked, as the updater numbers its updates itself; other tests read the
    // value as a 64-bit unsigned number.
    EXPECT_TRUE(metadata["rid"].is_number_unsigned()) << c.name;
    EXPECT_EQ(metadata["rawJson"]["version"], c.offered) << c.name;
  }
}

TEST_F(UpdaterTest, AnEndpointThatIsNotHttpsOrNotSetUpFailsBeforeAnyRequest) {
  // The message is about the protocol and not about a failed connection, which shows that the
  // endpoint is refused before it is contacted. The updater is a temporary that lives until check
  // has returned.
  const auto plain = check(*make_updater("http://127.0.0.1:1/vellumcraft/releases/latest.json"));
  ASSERT_FALSE(plain.result);
  EXPECT_EQ(plain.result.error().message(), "The configured updater endpoint must use a secure protocol like `https`.");

  // Pass 0 leaves out the endpoint and pass 1 the key, with the other one present, so each alone
  // is enough to stop the check.
  for (int missing = 0; missing < 2; ++missing) {
    UpdaterSettings settings;
    settings.endpoint = missing == 0 ? "" : server_->url("/f");
    settings.public_key = missing == 1 ? "" : keys_.configured;
    settings.current_version = kRunning;
    const auto none = check(*make_updater(std::move(settings)));
    ASSERT_FALSE(none.result);
    EXPECT_EQ(none.result.error().message(), "updates are not set up in this build");
  }
}

TEST_F(UpdaterTest, CertificatesAreChecked) {
  // A server of its own: TLS sessions made with the test CA elsewhere in this process are not
  // resumed for it.
  FeedServer server(dir_.path());
  server.set_routes(json{{"/vellumcraft/releases/latest.json", {{"text", feed("1.0.3").dump()}}}}.dump());
  UpdaterSettings settings;
  settings.endpoint = server.url("/vellumcraft/releases/latest.json");
  settings.public_key = keys_.configured;
  settings.current_version = kRunning;
  // Without the test CA the server's certificate is unknown.
  const auto untrusted = check(*make_updater(settings));
  ASSERT_FALSE(untrusted.result);
  EXPECT_NE(untrusted.result.error().message().find("could not reach the update server"), std::string::npos)
      << untrusted.result.error().message();
  // With it, the certificate is taken under either of its names.
  settings.extra_ca = server.ca_file();
  EXPECT_TRUE(check(*make_updater(settings)).result);
  // Swaps the 9 characters of the address and leaves port and path, so the same server and
  // certificate are reached by name.
  settings.endpoint.replace(settings.endpoint.find("127.0.0.1"), 9, "localhost");
  const auto by_name = check(*make_updater(settings));
  EXPECT_TRUE(by_name.result) << by_name.result.error().message();
}

TEST_F(UpdaterTest, AnUnreachableServerIsANetworkError) {
  // An https endpoint passes the protocol check, so this failure comes from connecting; nothing is
  // expected to listen on port 9.
  const auto outcome = check(*make_updater("https://127.0.0.1:9/vellumcraft/releases/latest.json"));
  ASSERT_FALSE(outcome.result);
  EXPECT_NE(outcome.result.error().message().find("could not reach the update server"), std::string::npos);
}

TEST_F(UpdaterTest, ASignedPackageIsDownloadedVerifiedAndInstalled) {
  auto updater = make_updater();
  const json metadata = offer_package(*updater, "new program");
  const auto package = ts::read_bytes(dir_ / "package.tar.gz");
  const auto outcome = download_and_install(*updater, metadata["rid"].get<std::uint64_t>());
  ASSERT_TRUE(outcome.result) << outcome.result.error().message();
  EXPECT_EQ(*outcome.result, "null");
  // Started with the length, the pieces adding up to it, Finished last.
  ASSERT_GE(outcome.events.size(), 3u);
  EXPECT_EQ(outcome.events.front(), (json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(outcome.events.back(), (json{{"event", "Finished"}}));
  std::uint64_t received = 0;
  // Skips the first and last event: with 5 events it visits 1, 2 and 3. Writing i + 1 avoids
  // subtracting from an unsigned size. The number of pieces is left open; only their sum is fixed.
  for (std::size_t i = 1; i + 1 < outcome.events.size(); ++i) {
    EXPECT_EQ(outcome.events[i]["event"], "Progress");
    received += outcome.events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(ts::read_text(app_ / "vellumcraft"), "new program");
  EXPECT_EQ(ts::read_text(app_ / "libpdfium.so"), "new pdfium");
  EXPECT_TRUE(std::filesystem::is_empty(downloads_));
}

TEST_F(UpdaterTest, ATamperedPackageIsRefusedAndNothingChanges) {
  auto updater = make_updater();
  const json metadata = offer_package(*updater, "evil program", true);
  // Taken before the download, so that the comparison below covers the whole application folder
  // and not just the program.
  const auto before = snapshot(app_);
  const auto outcome = download_and_install(*updater, metadata["rid"].get<std::uint64_t>());
  ASSERT_FALSE(outcome.result);
  // The exact text tells this refusal from the one for a signature made with another key.
  EXPECT_EQ(outcome.result.error().message(),
            "the update package failed verification: the signature does not match the package");
  EXPECT_EQ(snapshot(app_), before);
  EXPECT_TRUE(std::filesystem::is_empty(downloads_)) << "nothing of the download stays behind";
}

TEST_F(UpdaterTest, AnUpdaterThatGoesMidDownloadLeavesNoDownloadBehind) {
  auto updater = make_updater();
  const json metadata = offer_package(*updater, "new program");
  // The rid is already issued, so the feed is no longer needed. The package is now served in
  // pieces of 16 bytes with a 200 ms delay, which leaves time to stop in the middle.
  serve({{"/vellumcraft/releases/latest.json", {{"text", "{}"}}},
         {"/pkg.tar.gz", {{"file", (dir_ / "package.tar.gz").string()}, {"chunkBytes", 16}, {"delayMs", 200}}}});
  Outcome outcome;
  updater->download_and_install(
      metadata["rid"].get<std::uint64_t>(), [&](std::string event) { outcome.events.push_back(json::parse(event)); },
      [&](auto result) {
        outcome.result = std::move(result);
        outcome.done = true;
      });
  // The first event is Started, so a second one means that package data has begun to arrive.
  run_main_loop_until([&] { return outcome.events.size() >= 2; });
  // Without this, the emptiness checked after the reset would prove nothing.
  EXPECT_FALSE(std::filesystem::is_empty(downloads_));
  // Destroying the updater has to stop the download and delete its files before returning, as the
  // loop does not run again here.
  updater.reset();
  EXPECT_TRUE(std::filesystem::is_empty(downloads_));
  // An abandoned download reports neither success nor failure.
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(ts::read_text(app_ / "vellumcraft"), "old program");
}

TEST_F(UpdaterTest, DownloadThenInstallAndClosingTheResource) {
  auto updater = make_updater();
  const json metadata = offer_package(*updater, "new program");
  const auto rid = metadata["rid"].get<std::uint64_t>();
  Outcome installed_early;
  // This refusal is delivered during the call itself, so no loop runs before the assertions.
  updater->install(rid, [&](auto result) {
    installed_early.result = std::move(result);
    installed_early.done = true;
  });
  ASSERT_TRUE(installed_early.done);
  ASSERT_FALSE(installed_early.result);
  EXPECT_EQ(installed_early.result.error().message(), "the update has not been downloaded yet");

  Outcome downloaded;
  updater->download(rid, {}, [&](auto result) {
    downloaded.result = std::move(result);
    downloaded.done = true;
  });
  run_main_loop_until([&] { return downloaded.done; });
  ASSERT_TRUE(downloaded.result) << downloaded.result.error().message();
  // Downloading alone must not touch the application folder.
  EXPECT_EQ(ts::read_text(app_ / "vellumcraft"), "old program");

  Outcome installed;
  updater->install(rid, [&](auto result) {
    installed.result = std::move(result);
    installed.done = true;
  });
  run_main_loop_until([&] { return installed.done; });
  ASSERT_TRUE(installed.result) << installed.result.error().message();
  EXPECT_EQ(ts::read_text(app_ / "vellumcraft"), "new program");

  updater->close(rid);
  updater->close(rid);  // closing again, or an id never issued, is no error
  Outcome gone;
  // After close the rid is unknown, so this fails although the same install worked before. As with
  // the early install, the answer must come during the call.
  updater->install(rid, [&](auto result) {
    gone.result = std::move(result);
    gone.done = true;
  });
  ASSERT_FALSE(gone.result);
  EXPECT_NE(gone.result.error().message().find("there is no pending update"), std::string::npos);
}

TEST_F(UpdaterTest, APackageThatIsTooLargeOrRedirectedToHttpIsNotFetched) {
  auto updater = make_updater();
  const std::string feed_path = "/vellumcraft/releases/latest.json";
  // Both cases are refused before a signature is compared, so signing three bytes will do. The
  // lambda writes the file before its path reaches minisign_sign.
  const std::string signature = base64_of(minisign_sign(keys_, [&] {
    ts::write_bytes(dir_ / "p", {1, 2, 3});
    return dir_ / "p";
  }()));
  struct Case {
    json package_route;
    std::string error;
  };
  // The first route gives a length of 2 GiB, 2,147,483,648 bytes, over a one-character text, so
  // the refusal must come from the length and not from counting bytes.
  const Case cases[] = {
      {{{"length", 2147483648LL}, {"text", "x"}}, "the update package is larger than 1 GiB"},
      {{{"status", 307}, {"headers", {{"Location", "http://127.0.0.1:9/p.tar.gz"}}}},
       "refused to download from http://127.0.0.1:9/p.tar.gz"},
  };
  for (const auto& c : cases) {
    serve({{feed_path, {{"text", feed("1.0.3", server_->url("/pkg.tar.gz"), signature).dump()}}},
           {"/pkg.tar.gz", c.package_route}});
    // The feed names an https URL and so passes; the length or the redirect shows up only when the
    // package is requested.
    const auto offered = check(*updater);
    ASSERT_TRUE(offered.result) << offered.result.error().message();
    const auto outcome = download_and_install(*updater, json::parse(*offered.result)["rid"].get<std::uint64_t>());
    ASSERT_FALSE(outcome.result);
    EXPECT_NE(outcome.result.error().message().find(c.error), std::string::npos) << outcome.result.error().message();
    EXPECT_EQ(ts::read_text(app_ / "vellumcraft"), "old program");
  }
}

}  // namespace
}  // namespace vellum::shell::updater
