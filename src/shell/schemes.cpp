/*
 * Answers the loads that WebKit routes to the two registered schemes. Each handler receives the
 * data allocated for its scheme at registration, has a serve function build a Response from the
 * request's path, and passes it to finish(), which turns it into a WebKit response. A failed app
 * request ends in a load error instead. WebKit frees the handler data through destroy().
 */
#include "shell/schemes.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "shell/context/app_request.hpp"
#include "shell/context/asset_request.hpp"

namespace quillory::shell {

namespace {

namespace fs = std::filesystem;

// The front end is only pointed to, so it must live as long as the registration; the policy is a
// copy.
struct AppOrigin {
  const EmbeddedFrontEnd* front_end;
  std::string policy;
};

struct AssetScope {
  std::optional<fs::path> data_dir;  // none: nothing is served
};

// Hands the body to WebKit without copying its bytes again: the string moves to the heap, where it
// stays put until GLib's free function deletes it with the last reference.
void finish(WebKitURISchemeRequest* request, Response response) {
  auto body = std::make_unique<std::string>(std::move(response.body));
  const auto size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); },
      body.get());
  body.release();  // now owned by `bytes`
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, as the response does to the stream, so each
  // local one is dropped once passed on.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  // The type is also a header: the page's fetch() reads only headers, and
  // the client router takes route data only as "text/plain".
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes `headers`
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

void answer_app_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& origin = *static_cast<const AppOrigin*>(data);
  auto response = serve_app_request(*origin.front_end, origin.policy,
                                    webkit_uri_scheme_request_get_path(request));
  if (response) {
    finish(request, std::move(*response));
    return;
  }
  // Already logged; the page sees a failed load.
  GError* error =
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error().message().c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& scope = *static_cast<const AssetScope*>(data);
  // With no data folder there is no root to serve a path from, so the answer is an empty 403.
  if (!scope.data_dir) {
    finish(request, Response{.status = 403, .content_type = "text/plain"});
    return;
  }
  finish(request,
         serve_asset_request(webkit_uri_scheme_request_get_path(request), *scope.data_dir));
}

template <class T>
void destroy(gpointer data) {
  // T must be the type allocated at the registration: a gpointer carries no type, and the wrong
  // one would run the wrong destructor.
  delete static_cast<T*>(data);
}

}  // namespace

void register_app_schemes(WebKitWebContext* web_context, const AppContext& context,
                          std::optional<fs::path> data_dir) {
  const std::string app(kAppScheme);
  const std::string asset(kAssetScheme);
  webkit_web_context_register_uri_scheme(
      web_context, app.c_str(), answer_app_request,
      new AppOrigin{context.front_end, context.config.content_security_policy}, destroy<AppOrigin>);
  webkit_web_context_register_uri_scheme(web_context, asset.c_str(), answer_asset_request,
                                         new AssetScope{std::move(data_dir)}, destroy<AssetScope>);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, app.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, asset.c_str());
}

}  // namespace quillory::shell
