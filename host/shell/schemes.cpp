// quorvane://localhost/ answers the compiled-in UI resources; asset://localhost/ answers files of
// the local data folder only (after resolving links), with byte ranges for media.
// quorvane://localhost/_host/stage-media takes a picked studio file as a POST body from the app's
// own pages and writes it to the staging folder on the task pool, so a large clip never holds
// the main loop; the answer names the staged file for the save that follows. DELETE with its
// path lets a staged file go that no save will store.
#include <libsoup/soup.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/host_context.h"
#include "core/byte_range.h"
#include "core/file_url.h"
#include "core/pack_download.h"
#include "core/page_policy.h"
#include "core/path_scope.h"
#include "shell/owned.h"
#include "shell/shell.h"

namespace qv::shell {

namespace {

SoupMessageHeaders* baseHeaders() {
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The app's pages fetch media from asset:// (another origin) and read the bytes.
    soup_message_headers_append(h, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(h, "Access-Control-Expose-Headers",
                                "Content-Range, Accept-Ranges, Content-Length");
    soup_message_headers_append(h, "Accept-Ranges", "bytes");
    soup_message_headers_append(h, "Cache-Control", "no-cache");
    // Every page the app serves, on either scheme, runs under the app's policy.
    soup_message_headers_append(h, "Content-Security-Policy", contentSecurityPolicy(server_url()).c_str());
    return h;
}

void finishStatus(WebKitURISchemeRequest* request, int status, const char* reason) {
    std::string body = std::to_string(status) + " " + reason;
    g_autoptr(GInputStream) stream =
        g_memory_input_stream_new_from_data(g_strdup(body.c_str()), static_cast<gssize>(body.size()), g_free);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, reason);
    SoupMessageHeaders* headers = baseHeaders();
    soup_message_headers_set_content_type(headers, "text/plain", nullptr);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
}

std::string rangeHeaderOf(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
    const char* v = h ? soup_message_headers_get_one(h, "Range") : nullptr;
    return v ? v : "";
}

// An answer worked out away from the request: what finishPrepared sends on the main thread.
struct Prepared {
    int status = 200;
    const char* reason = "OK";
    std::string mime;          // the body's type; empty for a plain status answer
    std::string contentRange;  // empty for none
    std::uint64_t length = 0;
    GObjectPtr<GInputStream> body;
};

Prepared statusAnswer(int status, const char* reason) {
    Prepared p;
    p.status = status;
    p.reason = reason;
    return p;
}

// Positions `stream` (at the start of the body, `size` bytes) for the request's range: seekable
// streams by seeking, others by skipping forward; a closed range is read whole, so nothing past
// its end is sent. Reads the stream, so for files it runs on the task pool.
Prepared prepareBody(const std::string& rangeHeader, GInputStream* stream, std::uint64_t size,
                     const std::string& mime) {
    RangeRequest range = parseRangeHeader(rangeHeader, size);
    Prepared p;
    p.mime = mime;
    if (range.kind == RangeKind::Unsatisfiable) {
        p.status = 416;
        p.reason = "Range Not Satisfiable";
        p.contentRange = "bytes */" + std::to_string(size);
        p.body.reset(g_memory_input_stream_new());
        return p;
    }
    p.body.reset(G_INPUT_STREAM(g_object_ref(stream)));
    p.length = size;
    if (range.kind != RangeKind::Satisfiable) return p;

    p.status = 206;
    p.reason = "Partial Content";
    p.length = range.range.end - range.range.start + 1;
    g_autoptr(GError) error = nullptr;
    if (range.range.start > 0) {
        if (G_IS_SEEKABLE(stream) && g_seekable_can_seek(G_SEEKABLE(stream)))
            g_seekable_seek(G_SEEKABLE(stream), static_cast<goffset>(range.range.start), G_SEEK_SET, nullptr,
                            &error);
        else
            g_input_stream_skip(stream, range.range.start, nullptr, &error);
    }
    if (!error && range.range.end + 1 < size) {
        g_autoptr(GBytes) part = g_input_stream_read_bytes(stream, p.length, nullptr, &error);
        if (part) {
            p.body.reset(g_memory_input_stream_new_from_bytes(part));
            p.length = g_bytes_get_size(part);
        }
    }
    if (error) return statusAnswer(500, "Internal Server Error");
    p.contentRange = "bytes " + std::to_string(range.range.start) + "-" +
                     std::to_string(range.range.start + p.length - 1) + "/" + std::to_string(size);
    return p;
}

void finishPrepared(WebKitURISchemeRequest* request, Prepared& p) {
    if (!p.body) return finishStatus(request, p.status, p.reason);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(p.body.get(), static_cast<gint64>(p.length));
    webkit_uri_scheme_response_set_status(response, p.status, p.reason);
    SoupMessageHeaders* headers = baseHeaders();
    if (!p.contentRange.empty())
        soup_message_headers_append(headers, "Content-Range", p.contentRange.c_str());
    // WebKit hands the page the header list as given; the content type must be in it too.
    if (p.status != 416) {
        soup_message_headers_set_content_type(headers, p.mime.c_str(), nullptr);
        webkit_uri_scheme_response_set_content_type(response, p.mime.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

constexpr const char* kStageMediaPath = "/_host/stage-media";

void finishJson(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& body) {
    g_autoptr(GInputStream) stream =
        g_memory_input_stream_new_from_data(g_strdup(body.c_str()), static_cast<gssize>(body.size()), g_free);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, reason);
    const char* type = status == 200 ? "application/json" : "text/plain";
    SoupMessageHeaders* headers = baseHeaders();
    soup_message_headers_set_content_type(headers, type, nullptr);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, type);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

// Only the app's own documents may hand files to the library: the window shows an app page and
// the request comes from the app's origin (a sandboxed frame inside an app page sends "null").
bool fromAppPage(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!page || !g_str_has_prefix(page, "quorvane://localhost/")) return false;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // WebKit sends no Origin with the app's own same-origin requests; any other caller's POST or
    // DELETE carries one.
    return !origin || g_strcmp0(origin, "quorvane://localhost") == 0;
}

std::string queryParam(const char* uri, const char* key, const char* fallback) {
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr);
    const char* query = parsed ? g_uri_get_query(parsed) : nullptr;
    if (!query) return fallback;
    g_autoptr(GHashTable) params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
    const char* value = params ? static_cast<const char*>(g_hash_table_lookup(params, key)) : nullptr;
    return value && *value ? value : fallback;
}

void onStageMedia(WebKitURISchemeRequest* request, HostContext* ctx) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    bool post = method && g_ascii_strcasecmp(method, "POST") == 0;
    bool remove = method && g_ascii_strcasecmp(method, "DELETE") == 0;
    if (!post && !remove) return finishStatus(request, 405, "Method Not Allowed");
    if (!fromAppPage(request) || !ctx || ctx->localDataDir.empty())
        return finishStatus(request, 403, "Forbidden");
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (remove) {
        // A picked file the editor let go of; only files of the staging folder are touched.
        ctx->staging.release(queryParam(uri, "path", ""));
        return finishJson(request, 200, "OK", "{}");
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    std::string name = queryParam(uri, "name", "file");
    if (!body)
        return finishJson(request, 400, "Bad Request",
                          "The picked file " + name + " arrived without its contents.");

    // The request and its body stay referenced until the answer is back on the main thread.
    g_object_ref(request);
    ctx->tasks().post([ctx, request, body, name] {
        int status = 200;
        std::string answer;
        try {
            std::string path = ctx->staging.receive(name, [body](char* buffer, std::size_t size) {
                g_autoptr(GError) error = nullptr;
                gssize n = g_input_stream_read(body, buffer, size, nullptr, &error);
                if (n < 0)
                    throw std::runtime_error(error ? error->message : "the page's data could not be read");
                return static_cast<std::size_t>(n);
            });
            answer = nlohmann::json{{"path", path}}.dump();
        } catch (const std::exception& error) {
            status = 500;
            answer = error.what();
        }
        ctx->postToMain([request, body, status, answer] {
            finishJson(request, status, status == 200 ? "OK" : "Internal Server Error", answer);
            g_object_unref(body);
            g_object_unref(request);
        });
    });
}

void onAppScheme(WebKitURISchemeRequest* request, gpointer data) {
    if (g_strcmp0(webkit_uri_scheme_request_get_path(request), kStageMediaPath) == 0)
        return onStageMedia(request, static_cast<HostContext*>(data));
    auto path = resourcePathFromAppUrl(webkit_uri_scheme_request_get_uri(request));
    if (!path) return finishStatus(request, 404, "Not Found");
    // A start-up trace lists what the page asked for, and when (make bench).
    static const bool trace = g_strcmp0(g_getenv("QV_STARTUP_PROBE"), "trace") == 0;
    if (trace)
        std::printf("qv-mark request:%s %" G_GINT64_FORMAT "\n", path->c_str(), g_get_monotonic_time());
    std::string key = std::string(kResourceRoot) + *path;
    g_autoptr(GBytes) bytes = g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return finishStatus(request, 404, "Not Found");
    // Compiled-in bytes: positioning them is memory work, done here.
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    Prepared answer =
        prepareBody(rangeHeaderOf(request), stream, g_bytes_get_size(bytes), mimeTypeForPath(*path));
    finishPrepared(request, answer);
}

std::string realPath(const std::string& p) {
    std::unique_ptr<char, void (*)(void*)> r(::realpath(p.c_str(), nullptr), std::free);
    return r ? std::string(r.get()) : std::string();
}

// Resolves, opens and positions the file an asset:// address names. File work: task pool only.
Prepared prepareAsset(const std::string& localDataDir, const std::string& uri,
                      const std::string& rangeHeader) {
    auto path = pathFromAssetUrl(uri);
    if (!path || localDataDir.empty()) return statusAnswer(403, "Forbidden");
    // Resolve links on both sides: a link inside the folder must not reach a file outside it.
    std::string root = realPath(localDataDir);
    std::string real = realPath(*path);
    if (root.empty() || real.empty()) {
        // Decide on the lexical form first, so a missing file outside never reads as "not found".
        std::string lexical = std::filesystem::path(*path).lexically_normal().string();
        bool inside = !root.empty() && isWithinTree(lexical, root);
        return inside ? statusAnswer(404, "Not Found") : statusAnswer(403, "Forbidden");
    }
    if (!isWithinTree(real, root)) return statusAnswer(403, "Forbidden");

    g_autoptr(GFile) file = g_file_new_for_path(real.c_str());
    g_autoptr(GFileInputStream) stream = g_file_read(file, nullptr, nullptr);
    g_autoptr(GFileInfo) info =
        stream ? g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr)
               : nullptr;
    if (!stream || !info) return statusAnswer(404, "Not Found");
    auto size = static_cast<std::uint64_t>(g_file_info_get_size(info));
    return prepareBody(rangeHeader, G_INPUT_STREAM(stream), size, mimeTypeForPath(real));
}

// The file is found, opened and positioned on the task pool; the answer goes out on the main
// thread, and WebKit reads an open-ended body from the file stream off the main thread.
void onAssetScheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* ctx = static_cast<HostContext*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string range = rangeHeaderOf(request);
    g_object_ref(request);
    ctx->tasks().post([ctx, request, uri, range] {
        auto answer = std::make_shared<Prepared>(prepareAsset(ctx->localDataDir, uri, range));
        ctx->postToMain([request, answer] {
            finishPrepared(request, *answer);
            g_object_unref(request);
        });
    });
}

}  // namespace

void registerSchemes(WebKitWebContext* web, HostContext& ctx) {
    webkit_web_context_register_uri_scheme(web, "quorvane", onAppScheme, &ctx, nullptr);
    webkit_web_context_register_uri_scheme(web, "asset", onAssetScheme, &ctx, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    for (const char* scheme : {"quorvane", "asset"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

}  // namespace qv::shell
