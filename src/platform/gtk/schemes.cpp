/*
 * Serves custom-scheme requests from a WebKitGTK view. answer_on_worker copies the request's URI,
 * runs the handler on an executor and posts the result back to the main thread, where finish turns
 * the SchemeResponse into a WebKit response. An extra reference keeps the request alive from
 * submission until finish has answered it. A std::exception thrown by the handler becomes a 500
 * plain-text reply.
 */
#include "schemes.h"

#include <exception>
#include <memory>

#include <libsoup/soup.h>

#include "main_thread.h"
#include "platform.h"

namespace vz::gtk {

namespace {

void finish(WebKitURISchemeRequest* request, SchemeResponse response)
{
    auto* body = new std::string(std::move(response.body));
    // The body moves to the heap and the GBytes deletes it when its last reference goes, so the
    // stream reads it without a copy.
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(answer, response.status, nullptr);

    // The type goes in twice: the view uses the property, fetch() only sees the header.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!response.content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    }
    // Extra headers are applied after Content-Type with replace, so a header of the same name
    // overrides it.
    for (auto const& [name, value] : response.headers)
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(answer, headers);

    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

} // namespace

void answer_on_worker(Executor& executor, WebKitURISchemeRequest* request, std::function<SchemeResponse(std::string const& uri)> handler)
{
    // Balanced by the unref after finish on the main thread, so the request outlives the worker's
    // run.
    g_object_ref(request);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    executor.submit([request, uri = std::move(uri), handler = std::move(handler)] {
        auto response = std::make_shared<SchemeResponse>();
        try {
            *response = handler(uri);
        } catch (std::exception const& error) {
            *response = { .status = 500, .content_type = "text/plain", .body = error.what() };
        }
        post_to_main([request, response] {
            finish(request, std::move(*response));
            g_object_unref(request);
        });
    });
}

} // namespace vz::gtk
