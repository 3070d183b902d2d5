// A bare WebKitGTK window: one web view loading a one-line page from a custom scheme. Prints
// "qv-loaded" when the page has loaded, then quits. With QV_STARTUP_PROBE=trace it prints its
// steps as the app does ("qv-mark NAME MONOTONIC-MICROSECONDS").
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

static void onScheme(WebKitURISchemeRequest* request, gpointer) {
    // The stream reads this array in place without copying it, so the array must be static to
    // outlive the callback.
    static const char kPage[] = "<!DOCTYPE html><title>bare</title><p>Hello</p>";
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
    webkit_uri_scheme_request_finish(request, stream, std::strlen(kPage), "text/html");
    // The request holds its own reference to the stream, so the local one is released here.
    g_object_unref(stream);
}

static void mark(const char* name) {
    if (g_strcmp0(g_getenv("QV_STARTUP_PROBE"), "trace") == 0)
        std::printf("qv-mark %s %" G_GINT64_FORMAT "\n", name, g_get_monotonic_time());
}

static void onLoad(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    static const char* names[] = {"load-started", "load-redirected", "load-committed", "load-finished"};
    mark(names[event]);
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("qv-loaded\n");
    std::fflush(stdout);
    gtk_main_quit();
}

int main(int argc, char** argv) {
    mark("run");
    gtk_init(&argc, &argv);
    mark("gtk-ready");
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bench", onScheme, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoad), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
    gtk_widget_show_all(window);
    mark("window-presented");
    gtk_main();
    return 0;
}
