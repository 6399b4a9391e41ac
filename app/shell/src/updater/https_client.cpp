/*
 * Runs each GET as a chain of asynchronous libsoup calls on the GLib main context.
 * HttpsClient::get builds a Request and hands it to send; the reply goes to on_headers, which
 * either returns to send for a redirect or starts read_next, which repeats itself until the body
 * ends. Ownership of the Request travels along that chain as a unique_ptr, released into a
 * callback's data pointer and taken back as the callback begins. The session, the cancellable and
 * the extra CA sit in an Impl that the client shares with its requests, so one cancellable stops
 * them all.
 */
#include "updater/https_client.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "vellum/util/numbers.hpp"

namespace vellum::shell::updater {

// Freed when the last holder lets go. That can be after the HttpsClient is gone, since a cancelled
// request still has a callback to come.
struct HttpsClient::Impl {
  SoupSession* session = nullptr;
  GCancellable* cancellable = nullptr;
  GTlsDatabase* extra_ca = nullptr;

  // extra_ca can be null, also when create drops a half-built Impl over an unreadable CA file;
  // session and cancellable are set before that point.
  ~Impl() {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (extra_ca != nullptr) g_object_unref(extra_ca);
    g_object_unref(session);
  }
};

namespace {

constexpr int kMaxRedirects = 10;
constexpr gsize kReadSize = 64 * 1024;

UpdateError network(std::string detail) { return {UpdateError::Kind::Network, std::move(detail)}; }

// One GET, from its first request to its last callback. Holds its own references, so it
// outlives the client that started it; once the client is gone it ends without a word.
struct Request {
  std::shared_ptr<HttpsClient::Impl> client;
  std::string url;
  FetchLimit limit;
  FetchHandlers handlers;
  int redirects = 0;
  // Body bytes accepted so far. It stays at or below limit.bytes, which the subtraction in
  // read_next relies on.
  std::uint64_t received = 0;
  SoupMessage* message = nullptr;
  GInputStream* body = nullptr;

  ~Request() {
    if (body != nullptr) g_object_unref(body);
    if (message != nullptr) g_object_unref(message);
  }

  bool cancelled() const { return g_cancellable_is_cancelled(client->cancellable); }
};

// Declared ahead because a redirect leads from on_headers back to send.
void send(std::unique_ptr<Request> request);

// The done handler is moved out and the request destroyed before it runs, so done may start
// another GET or destroy the client while nothing of this request is in use. When cancelled, the
// early return frees the request through its unique_ptr.
void finish(std::unique_ptr<Request> request, std::expected<void, UpdateError> result) {
  if (request->cancelled()) return;
  auto done = std::move(request->handlers.done);
  request.reset();
  if (done) done(std::move(result));
}

// Takes over the GError and frees it, so the caller must not use it afterwards.
std::string error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

bool is_https(GUri* uri) { return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0; }

// A certificate the system's store does not know is taken when the extra CA vouches for it and
// nothing else is wrong with it (name, dates, revocation).
gboolean accept_with_extra_ca(SoupMessage* message, GTlsCertificate* certificate, GTlsCertificateFlags errors,
                              gpointer data) {
  auto* impl = static_cast<HttpsClient::Impl*>(data);
  // The flags are compared as a whole, not tested for one bit: an unknown CA together with an
  // expired certificate is a different value and is refused.
  if (impl->extra_ca == nullptr || errors != G_TLS_CERTIFICATE_UNKNOWN_CA) return FALSE;
  GUri* uri = soup_message_get_uri(message);
  const int port = g_uri_get_port(uri);
  // With an identity given, the second verification checks the host name as well. A URI that names
  // no port gives -1, hence the 443.
  GSocketConnectable* identity = g_network_address_new(g_uri_get_host(uri), port > 0 ? port : 443);
  GError* error = nullptr;
  const GTlsCertificateFlags verdict =
      g_tls_database_verify_chain(impl->extra_ca, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                  nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  g_object_unref(identity);
  if (error != nullptr) {
    g_error_free(error);
    return FALSE;
  }
  return verdict == 0 ? TRUE : FALSE;
}

// Reads one piece, passes it on and calls itself for the next. Each callback comes from the main
// loop, so the calls do not pile up on the stack, however long the body is.
void read_next(std::unique_ptr<Request> request) {
  // Copied out first: request.release() below empties the pointer, and the order in which call
  // arguments are evaluated is not fixed.
  GInputStream* body = request->body;
  GCancellable* cancellable = request->client->cancellable;
  g_input_stream_read_bytes_async(
      body, kReadSize, G_PRIORITY_DEFAULT, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        // A cancelled read ends up here too, and finish then stays silent.
        if (bytes == nullptr) return finish(std::move(request), std::unexpected(network(error_text(error))));
        gsize size = 0;
        const auto* data_bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
        // A read that succeeds with no bytes marks the end of the body.
        if (size == 0) {
          g_bytes_unref(bytes);
          return finish(std::move(request), {});
        }
        // Compared with what is left, so no sum can overflow. With a limit of 100 and 90 received,
        // a piece of 10 passes and one of 11 fails before the chunk handler sees it.
        if (size > request->limit.bytes - request->received) {
          g_bytes_unref(bytes);
          return finish(std::move(request),
                        std::unexpected(UpdateError{UpdateError::Kind::TooLarge, request->limit.too_large}));
        }
        request->received += size;
        // The span points into `bytes`, which is released right after the call, so a handler that
        // needs the data later must copy it.
        auto taken =
            request->handlers.chunk ? request->handlers.chunk({data_bytes, size}) : std::expected<void, UpdateError>{};
        g_bytes_unref(bytes);
        if (!taken) return finish(std::move(request), std::unexpected(taken.error()));
        read_next(std::move(request));
      },
      request.release());
}

void on_headers(std::unique_ptr<Request> request) {
  const guint status = soup_message_get_status(request->message);
  SoupMessageHeaders* headers = soup_message_get_response_headers(request->message);
  // A 304 names no new place to go, so it falls through to the status check and fails there.
  if (SOUP_STATUS_IS_REDIRECTION(status) && status != SOUP_STATUS_NOT_MODIFIED) {
    const char* location = soup_message_headers_get_one(headers, "Location");
    if (location == nullptr)
      return finish(std::move(request), std::unexpected(network("a redirect without a Location")));
    GError* error = nullptr;
    // Resolved against the current URL, so a Location of "/b/latest.json" keeps the scheme and
    // host.
    GUri* next = g_uri_parse_relative(soup_message_get_uri(request->message), location,
                                      static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
    if (next == nullptr) {
      return finish(std::move(request),
                    std::unexpected(network("a redirect to " + std::string(location) + ": " + error_text(error))));
    }
    gchar* text = g_uri_to_string(next);
    const bool secure = is_https(next);
    request->url = text;
    g_free(text);
    g_uri_unref(next);
    if (!secure)
      return finish(std::move(request), std::unexpected(UpdateError{UpdateError::Kind::InsecureUrl, request->url}));
    // Counted before the comparison: the tenth redirect is followed, the eleventh fails.
    if (++request->redirects > kMaxRedirects) {
      return finish(std::move(request), std::unexpected(network("too many redirects")));
    }
    // send and its callback assign these members without releasing the old values, so the previous
    // hop's objects are dropped here.
    g_clear_object(&request->body);
    g_clear_object(&request->message);
    return send(std::move(request));
  }
  if (status != SOUP_STATUS_OK) {
    const char* reason = soup_message_get_reason_phrase(request->message);
    std::string detail = util::format_uint(status);
    if (reason != nullptr && *reason != '\0') detail += std::string(" ") + reason;
    return finish(std::move(request),
                  std::unexpected(UpdateError{UpdateError::Kind::HttpStatus, detail + " for " + request->url}));
  }
  // Stays empty for a chunked reply, and then the running count in read_next alone enforces the
  // limit. A declared length above the limit fails before `started` is called.
  std::optional<std::uint64_t> length;
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    if (*length > request->limit.bytes) {
      return finish(std::move(request),
                    std::unexpected(UpdateError{UpdateError::Kind::TooLarge, request->limit.too_large}));
    }
  }
  if (request->handlers.started) request->handlers.started(length);
  read_next(std::move(request));
}

void send(std::unique_ptr<Request> request) {
  // The client may have gone between a redirect's answer and this call; no new request is then
  // sent.
  if (request->cancelled()) return;
  GError* error = nullptr;
  GUri* uri = g_uri_parse(request->url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
  if (uri == nullptr)
    return finish(std::move(request), std::unexpected(network(request->url + " is not a URL: " + error_text(error))));
  if (!is_https(uri) || g_uri_get_host(uri) == nullptr) {
    g_uri_unref(uri);
    return finish(std::move(request), std::unexpected(UpdateError{UpdateError::Kind::InsecureUrl, request->url}));
  }
  request->message = soup_message_new_from_uri("GET", uri);
  g_uri_unref(uri);
  // Redirects are followed here, so each one can be held to https.
  soup_message_add_flags(request->message, SOUP_MESSAGE_NO_REDIRECT);
  // The signal holds a plain pointer to the Impl; the Request's shared_ptr keeps it valid during
  // the exchange.
  g_signal_connect(request->message, "accept-certificate", G_CALLBACK(accept_with_extra_ca), request->client.get());
  SoupSession* session = request->client->session;
  SoupMessage* message = request->message;
  GCancellable* cancellable = request->client->cancellable;
  soup_session_send_async(
      session, message, G_PRIORITY_DEFAULT, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        GError* error = nullptr;
        request->body = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        if (request->body == nullptr) {
          return finish(std::move(request), std::unexpected(network(request->url + ": " + error_text(error))));
        }
        on_headers(std::move(request));
      },
      request.release());
}

}  // namespace

std::expected<std::unique_ptr<HttpsClient>, UpdateError> HttpsClient::create(
    const std::optional<std::filesystem::path>& extra_ca) {
  auto impl = std::make_shared<Impl>();
  impl->session = soup_session_new_with_options("user-agent", "VellumCraft-updater", nullptr);
  // The package must arrive as it was signed, never decoded on the way.
  soup_session_remove_feature_by_type(impl->session, SOUP_TYPE_CONTENT_DECODER);
  impl->cancellable = g_cancellable_new();
  if (extra_ca) {
    GError* error = nullptr;
    impl->extra_ca = g_tls_file_database_new(extra_ca->c_str(), &error);
    if (impl->extra_ca == nullptr) {
      return std::unexpected(network("cannot read the CA file " + extra_ca->string() + ": " + error_text(error)));
    }
  }
  return std::unique_ptr<HttpsClient>(new HttpsClient(std::move(impl)));
}

// Does not wait for running requests. Their callbacks still come from the main loop later, find
// the cancellable set and free their Requests.
HttpsClient::~HttpsClient() { g_cancellable_cancel(impl_->cancellable); }

// A URL that does not parse or is not https fails inside send, without a trip through the main
// loop, so done can run before get returns.
void HttpsClient::get(const std::string& url, FetchLimit limit, FetchHandlers handlers) {
  auto request = std::make_unique<Request>();
  request->client = impl_;
  request->url = url;
  request->limit = std::move(limit);
  request->handlers = std::move(handlers);
  send(std::move(request));
}

}  // namespace vellum::shell::updater
