#pragma once
// GET over https with libsoup, asynchronously on the thread's default GLib main context. Every
// URL, the first and each redirect, must be https; certificates are checked against the
// system's store (glib-networking), and, in test builds, against one extra CA as well.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "updater/update_error.hpp"

namespace vellum::shell::updater {

struct FetchHandlers {
  // Once, when the response's headers are in: its length when the server gave one.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // Each piece of the body, in order; an error stops the download with that error.
  std::function<std::expected<void, UpdateError>(std::span<const std::uint8_t> bytes)> chunk;
  // Once, last (not called when the client goes first).
  std::function<void(std::expected<void, UpdateError> result)> done;
};

struct FetchLimit {
  std::uint64_t bytes = 0;
  std::string too_large;  // the message when the body is longer
};

class HttpsClient {
 public:
  // extra_ca: a PEM file of one more CA to trust (test builds); fails when it cannot be read.
  static std::expected<std::unique_ptr<HttpsClient>, UpdateError> create(
      const std::optional<std::filesystem::path>& extra_ca = std::nullopt);
  ~HttpsClient();  // cancels what is running; its handlers are not called
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // Starts a GET; the handlers run on the main context. Redirects are followed (at most 10)
  // while they stay https; a status other than 200 fails with HttpStatus.
  void get(const std::string& url, FetchLimit limit, FetchHandlers handlers);

  struct Impl;

 private:
  explicit HttpsClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace vellum::shell::updater
