// The two URI schemes: the app's own origin (embedded assets) and tile (page bitmaps).

#include <libsoup/soup.h>

#include <string>

#include "core/csp.hpp"
#include "core/origin.hpp"
#include "core/tile_path.hpp"
#include "core/tile_response.hpp"
#include "gtk/shell.hpp"

namespace vellum::shell {
namespace {

// Borrows body, which the caller still releases, but takes over headers, which the caller must not
// touch afterwards. A null content_type leaves the type unset in both the headers and the
// response.
void finish(WebKitURISchemeRequest* request, unsigned status, const char* reason, GBytes* body,
            const char* content_type, SoupMessageHeaders* headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  if (content_type != nullptr) {
    // In the headers as well: WebKit does not always add the response's own type to them.
    soup_message_headers_set_content_type(headers, content_type, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type);
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

SoupMessageHeaders* new_headers() { return soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE); }

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // The handler is registered for a whole scheme, so URIs with another host arrive here too; they
  // end as a load error, not as a 404 page.
  if (!is_on_origin(uri, kAppOrigin)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = resolve_asset(shell.assets, path != nullptr ? path : "/");
  SoupMessageHeaders* headers = new_headers();
  if (!asset) {
    static constexpr char kMissing[] = "not found";
    // The size leaves out the terminating NUL: the array has 10 bytes, the body 9.
    GBytes* body = g_bytes_new_static(kMissing, sizeof kMissing - 1);
    finish(request, 404, "Not Found", body, "text/plain", headers);
    g_bytes_unref(body);
    return;
  }
  const std::string type(content_type_for(asset->path));
  // The comparison is exact: a type string with a charset parameter would not match, and the page
  // would go out without its policy. The hashes are computed for the path that was resolved, not
  // the one requested.
  if (type == "text/html") {
    const std::string policy = build_csp(csp_hashes(shell.assets, asset->path));
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  // The contents move to the heap because WebKit may read the body after this function has
  // returned; the free function deletes the vector when the last reference to the bytes goes.
  auto* contents = new std::vector<unsigned char>(std::move(asset->contents));
  GBytes* body = g_bytes_new_with_free_func(
      contents->data(), contents->size(),
      [](gpointer owned) { delete static_cast<std::vector<unsigned char>*>(owned); }, contents);
  finish(request, 200, "OK", body, type.c_str(), headers);
  g_bytes_unref(body);
}

// Turns a tile answer into the HTTP response, for failures found at once as well as for rendered
// tiles. A status of 200 must come only with a TileBitmap, since std::get throws for any other
// alternative.
void finish_tile(Shell& shell, WebKitURISchemeRequest* request, const std::string& path, const TileAnswer& answer) {
  const TileResponse response = tile_response(shell.origin, answer);
  SoupMessageHeaders* headers = new_headers();
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  GBytes* body = nullptr;
  if (response.status == 200) {
    // The body borrows the bitmap; the shared pixels stay alive until WebKit is done with them.
    const auto& pixels = std::get<TileBitmap>(answer).pixels;
    // A heap copy of the shared_ptr, not of the pixels: it adds an owner that lasts as long as the
    // bytes, while answer may be destroyed as soon as this function returns.
    auto* keep = new std::shared_ptr<const std::vector<std::uint8_t>>(pixels);
    body = g_bytes_new_with_free_func(
        pixels->data(), pixels->size(),
        [](gpointer owned) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(owned); }, keep);
  } else {
    // Copied, because response is a local and its text ends with this call.
    body = g_bytes_new(response.error_text.data(), response.error_text.size());
  }
  finish(request, response.status, soup_status_get_phrase(response.status), body,
         response.has_content_type ? "application/octet-stream" : nullptr, headers);
  g_bytes_unref(body);
#ifdef VELLUM_TEST_HOOKS
  shell.tile_log.emplace_back(path, response.status);
#else
  (void)path;
#endif
}

void serve_tile(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* raw = webkit_uri_scheme_request_get_path(request);
  // A null path cannot be made into a std::string, so null and empty both become "/" before
  // parsing.
  const std::string path = raw != nullptr && *raw != '\0' ? raw : "/";
  const auto parsed = parse_tile_path(path);
  // An unparsable path and a missing tile backend get the same 400 answer, sent before the request
  // is referenced or anything is queued.
  if (!parsed || !shell.backend.tiles) {
    finish_tile(shell, request, path, TileFailure{400, std::string(kMalformedTilePath)});
    return;
  }
  // The answer comes after this handler may have returned, so the request is kept alive until the
  // posted work has finished it and dropped this reference.
  g_object_ref(request);
  Shell* self = &shell;
  auto queue = shell.main_queue;
#ifdef VELLUM_TEST_HOOKS
  ++shell.tiles_rendering;
#endif
  shell.backend.tiles->render(*parsed, [self, queue, request, path](TileAnswer answer) {
    // Whichever thread delivers the answer, the response is made on the main loop. The answer is
    // moved into the posted work, and self is a plain pointer, so the shell must still exist when
    // that work runs.
    queue->post([self, request, path, answer = std::move(answer)] {
#ifdef VELLUM_TEST_HOOKS
      --self->tiles_rendering;
#endif
      finish_tile(*self, request, path, answer);
      g_object_unref(request);
    });
  });
}

}  // namespace

// Both handlers receive the shell as a plain pointer with no destroy function, so it has to
// outlive the requests made through this context.
void register_schemes(Shell& shell) {
  const std::string app_scheme(kAppScheme);
  const std::string tile_scheme(kTileScheme);
  webkit_web_context_register_uri_scheme(shell.context, app_scheme.c_str(), serve_asset, &shell, nullptr);
  webkit_web_context_register_uri_scheme(shell.context, tile_scheme.c_str(), serve_tile, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
  // Tiles have a different scheme from the page, so loading them is cross-origin; both schemes get
  // the same secure and CORS settings.
  for (const auto& scheme : {app_scheme, tile_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

}  // namespace vellum::shell
