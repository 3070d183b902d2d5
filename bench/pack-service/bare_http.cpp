// The floor under the pack service: a bare libsoup 3 server on one main loop that answers every
// request with the same bytes (the service's own catalogue answer, read from a file at start),
// kept alive, with nothing else done per request. It shows what the HTTP library itself costs.
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s BODY-FILE\n", argv[0]);
        return 2;
    }
    gchar* body = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(argv[1], &body, &length, nullptr)) {
        std::fprintf(stderr, "%s cannot be read\n", argv[1]);
        return 1;
    }
    GBytes* bytes = g_bytes_new_take(body, length);
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(
        server, nullptr,
        +[](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
            soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
            soup_message_headers_set_content_type(soup_server_message_get_response_headers(msg),
                                                  "application/json", nullptr);
            soup_message_body_append_bytes(soup_server_message_get_response_body(msg),
                                           static_cast<GBytes*>(data));
        },
        bytes, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::fprintf(stderr, "cannot listen: %s\n", error->message);
        return 1;
    }
    GSList* uris = soup_server_get_uris(server);
    gchar* uri = g_uri_to_string(static_cast<GUri*>(uris->data));
    std::printf("Listening on %s\n", uri);
    std::fflush(stdout);
    g_free(uri);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
