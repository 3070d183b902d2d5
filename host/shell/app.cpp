// The application: configuration, start-up, windows by label, open requests and shortcuts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <glib-unix.h>
#include <signal.h>

#include "commands/host_commands.h"
#include "core/app_identity.h"
#include "core/file_url.h"
#include "shell/desktop_look.h"
#include "shell/script_dialogs.h"
#include "shell/shell.h"

extern "C" GResource* quorvane_ui_get_resource(void);

namespace qv::shell {

namespace {

// The web inspector ("Inspect Element" in the page's menu) in debug builds and under automation.
#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

std::string envOr(const char* name, const std::string& fallback = {}) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

// The program first, then its arguments; a file argument (anything not an option) becomes the
// absolute path GApplication's open request gives for it, so the page can tell them apart.
std::vector<std::string> resolvedCommandLine(const std::vector<std::string>& argv) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (i == 0 || arg.empty() || arg[0] == '-') {
            out.push_back(arg);
            continue;
        }
        g_autoptr(GFile) file = g_file_new_for_commandline_arg(arg.c_str());
        g_autofree char* path = g_file_get_path(file);
        g_autofree char* uri = path ? nullptr : g_file_get_uri(file);
        out.emplace_back(path ? path : uri ? uri : arg.c_str());
    }
    return out;
}

// Context-menu entries that would navigate or open windows; editing entries stay.
// When the host's start-up began (its first step), for a start-up trace.
gint64 probeStart = 0;

// A step of the host's start-up, for a start-up trace (QV_STARTUP_PROBE=trace).
void probeMark(const char* name) {
    if (!probeStart) probeStart = g_get_monotonic_time();
    if (g_strcmp0(g_getenv("QV_STARTUP_PROBE"), "trace") == 0)
        std::printf("qv-mark %s %" G_GINT64_FORMAT "\n", name, g_get_monotonic_time());
}

// The page's side of a start-up trace: navigation timings and every resource, in milliseconds
// from the navigation's start.
constexpr const char* kStartupTraceScript = R"js(JSON.stringify({
  navigation: performance.getEntriesByType('navigation').map((n) => ({
    responseEnd: n.responseEnd, domInteractive: n.domInteractive,
    domContentLoadedStart: n.domContentLoadedEventStart, domContentLoadedEnd: n.domContentLoadedEventEnd,
    loadStart: n.loadEventStart }))[0],
  paint: performance.getEntriesByType('paint').map((p) => [p.name, p.startTime]),
  marks: performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]),
  resources: performance.getEntriesByType('resource').map((r) => [r.name.replace(location.origin, ''), r.startTime, r.responseEnd]),
}))js";

// Start-up measurement: "qv-loaded" once the document has loaded, then the app quits. A trace
// goes on to the end of the first second, so what starts after the first paint shows too.

void onProbeLoad(WebKitWebView* view, WebKitLoadEvent e, gpointer app) {
    static const char* names[] = {"started", "redirected", "committed", "finished"};
    const bool trace = g_strcmp0(g_getenv("QV_STARTUP_PROBE"), "trace") == 0;
    if (trace) std::printf("qv-mark load-%s %" G_GINT64_FORMAT "\n", names[e], g_get_monotonic_time());
    if (e != WEBKIT_LOAD_FINISHED) return;
    std::printf("qv-loaded\n");
    std::fflush(stdout);
    if (!trace) return g_application_quit(G_APPLICATION(app));
    struct Pending {
        WebKitWebView* view;
        gpointer app;
    };
    gint64 left = std::max<gint64>(0, probeStart + 1000000 - g_get_monotonic_time()) / 1000;
    g_timeout_add(
        static_cast<guint>(left),
        +[](gpointer data) -> gboolean {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            webkit_web_view_evaluate_javascript(
                pending->view, kStartupTraceScript, -1, nullptr, nullptr, nullptr,
                +[](GObject* v, GAsyncResult* result, gpointer app) {
                    JSCValue* value =
                        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(v), result, nullptr);
                    if (value) {
                        g_autofree char* text = jsc_value_to_string(value);
                        std::printf("qv-trace %s\n", text);
                        g_object_unref(value);
                    }
                    std::fflush(stdout);
                    g_application_quit(G_APPLICATION(app));
                },
                pending->app);
            return G_SOURCE_REMOVE;
        },
        new Pending{view, app});
}

bool isNavigationMenuAction(WebKitContextMenuAction a) {
    switch (a) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return true;
        // The inspector is a developer's tool: debug builds keep it.
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return !kDebugBuild;
        default: return false;
    }
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (isNavigationMenuAction(webkit_context_menu_item_get_stock_action(item)))
            webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    // Drop separators left at either end, and show nothing when nothing useful is left.
    while (webkit_context_menu_get_n_items(menu) > 0 &&
           webkit_context_menu_item_is_separator(webkit_context_menu_first(menu)))
        webkit_context_menu_remove(menu, webkit_context_menu_first(menu));
    while (webkit_context_menu_get_n_items(menu) > 0 &&
           webkit_context_menu_item_is_separator(webkit_context_menu_last(menu)))
        webkit_context_menu_remove(menu, webkit_context_menu_last(menu));
    return webkit_context_menu_get_n_items(menu) == 0;
}

// Top-level navigation stays on the app scheme; pages cannot open windows by themselves.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string_view u = uri ? uri : "";
        bool app = u.substr(0, kAppUrlPrefix.size()) == kAppUrlPrefix;
        bool blank = u == "about:blank" || u == "about:srcdoc";
        if (!app && !blank) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The phone page, served by the room service from the compiled-in UI (its own small bundle under
// phone/); nothing else of the UI is reachable from a phone.
std::optional<room::Asset> phoneAsset(const std::string& path) {
    struct File {
        const char* path;
        const char* resource;
        const char* type;
    };
    static constexpr File kFiles[] = {
        {"/", "phone/index.html", "text/html; charset=utf-8"},
        {"/phone.js", "phone/phone.js", "text/javascript; charset=utf-8"},
        {"/phone.css", "phone/phone.css", "text/css; charset=utf-8"},
    };
    for (const auto& f : kFiles) {
        if (path != f.path) continue;
        std::string key = std::string(kResourceRoot) + f.resource;
        g_autoptr(GBytes) bytes = g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        if (!bytes) return std::nullopt;
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        return room::Asset{f.type, std::string(data, size)};
    }
    return std::nullopt;
}

}  // namespace

AppConfig loadConfig() {
    GResource* resource = quorvane_ui_get_resource();
    if (!resource) throw std::runtime_error("the compiled-in UI resources are missing");
    g_resources_register(resource);
    std::string document = std::string(kResourceRoot) + "quorvane-trivia.html";
    if (!g_resources_get_info(document.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr))
        throw std::runtime_error(
            "the UI document quorvane-trivia.html is missing from the compiled-in resources");

    AppConfig c;
    c.productName = std::string(kProductName);
    c.version = std::string(kVersion);
    c.identifier = std::string(kIdentifier);
    WindowConfig main;
    main.label = "main";
    main.title = "Quorvane Trivia Host";
    main.url = std::string(kAppUrlPrefix) + "quorvane-trivia.html";
    main.width = 1280;
    main.height = 800;
    main.resizable = true;
    main.visible = true;
    main.focus = true;
    main.fileDrops = true;
    c.windows.push_back(main);
    return c;
}

std::optional<std::string> appAddress(const std::string& urlOrPath) {
    std::string_view s = urlOrPath;
    if (s == "quorvane://localhost") return std::string(kAppUrlPrefix);
    if (s.substr(0, kAppUrlPrefix.size()) == kAppUrlPrefix) {
        if (!resourcePathFromAppUrl(s)) return std::nullopt;
        return urlOrPath;
    }
    // Any other scheme ("https:", "file:", "javascript:") or a network-path reference is refused.
    auto colon = s.find(':');
    auto slash = s.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))
        return std::nullopt;
    if (s.substr(0, 2) == "//") return std::nullopt;
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    std::string full = std::string(kAppUrlPrefix) + std::string(s);
    if (!resourcePathFromAppUrl(full)) return std::nullopt;
    return full;
}

Shell::Shell(AppConfig config, StartOptions options) : config_(std::move(config)), options_(options) {}

Shell::~Shell() {
    *ctxAlive_ = nullptr;
    windows_.clear();
    if (web_) g_object_unref(web_);
    if (app_) g_object_unref(app_);
}

int Shell::run(int argc, char** argv) {
    probeMark("run");
    // One instance per session bus, also when automated: tests give each app a private bus.
    // The program name is the application id, so the window's class matches the desktop entry
    // and docks and task switchers show the app's name and icon.
    g_set_prgname(config_.identifier.c_str());
    app_ = gtk_application_new(config_.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_set_application_name(config_.productName.c_str());
    g_signal_connect(app_, "startup", G_CALLBACK(onStartup), this);
    g_signal_connect(app_, "activate", G_CALLBACK(onActivate), this);
    g_signal_connect(app_, "open", G_CALLBACK(onOpen), this);
    // A polite stop (logout, kill) ends the loop normally, so the library worker finishes the
    // operation it is running before the process goes.
    auto quit = +[](gpointer app) -> gboolean {
        g_application_quit(G_APPLICATION(app));
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, quit, app_);
    g_unix_signal_add(SIGINT, quit, app_);
    g_unix_signal_add(SIGHUP, quit, app_);
    int status = g_application_run(G_APPLICATION(app_), argc, argv);
    // The loop has ended: no reply may reach a page any more, and the workers stop (the running
    // operation finishes, queued ones are dropped) before the windows and views go.
    poster_.close();
    // A stop by signal leaves the windows up; take them off the screen before the workers are
    // joined, so the room never sees a frozen window while the app ends.
    for (auto& w : windows_) gtk_widget_hide(GTK_WIDGET(w->window));
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    if (ctx_) ctx_->shutdown();
    return status;
}

void Shell::onStartup(GApplication*, gpointer self) {
    auto* s = static_cast<Shell*>(self);
    std::string dir = localDataDirFor(envOr("XDG_DATA_HOME"), envOr("HOME", g_get_home_dir()));
    s->ctx_ = std::make_unique<HostContext>(
        dir, [poster = s->poster_](std::function<void()> fn) { poster.post(std::move(fn)); });
    *s->ctxAlive_ = s->ctx_.get();
    if (dir.empty())
        s->ctx_->localDataDirError = "The home folder could not be found, so there is no local data folder.";
    // Task-pool work (download progress) reaches the pages through the main thread.
    s->ctx_->emitEvent = [s, post = s->ctx_->postToMain](const std::string& event, const Json& payload) {
        post([s, event, payload] { s->emit(event, payload); });
    };
    s->ctx_->openAddress = openWithDefaultHandler;
    s->ctx_->commandLine = resolvedCommandLine(s->options_.commandLine);
    s->ctx_->phoneAssets = phoneAsset;
    registerCoreCommands(s->table_, *s->ctx_);
    registerShellServices(*s);
    registerPrintCommands(*s);
    probeMark("startup-services");
    s->setUpWebContext();
    probeMark("startup-web-context");
    followDesktopColorScheme();
    setDefaultWindowIcons();
    probeMark("startup-done");
}

void Shell::onActivate(GApplication*, gpointer self) {
    auto* s = static_cast<Shell*>(self);
    s->ensureMainWindow();
    if (auto* w = s->window("main")) gtk_window_present(w->window);
    probeMark("window-presented");
}

void Shell::onOpen(GApplication*, GFile** files, gint n, const gchar*, gpointer self) {
    auto* s = static_cast<Shell*>(self);
    s->openRequested(files, n);
    s->ensureMainWindow();
    if (auto* w = s->window("main")) gtk_window_present(w->window);
}

void Shell::openRequested(GFile** files, int count) {
    std::vector<std::string> batch;
    for (int i = 0; i < count; ++i) {
        g_autofree char* path = g_file_get_path(files[i]);
        if (path) {
            batch.push_back(fileUrlForPath(path));
            ctx_->allowPicked(path);  // readable until the app quits, like a dropped item
        } else {
            g_autofree char* uri = g_file_get_uri(files[i]);
            if (uri) batch.emplace_back(uri);
        }
    }
    if (batch.empty()) return;
    uint64_t number = ctx_->openedUrls.append(batch);
    Json payload = Json::array();
    for (const auto& u : batch) payload.push_back(u);
    // A page that received the batch in its event has it: the list forgets it, so a page that
    // reloads (after its web process ended) does not open the same documents again.
    std::string script = eventScript("open-file-deep-link", payload);
    for (auto& w : windows_) {
        if (w->closing) continue;
        struct Ack {
            std::shared_ptr<HostContext*> ctx;
            uint64_t batch;
        };
        auto* ack = new Ack{ctxAlive_, number};
        webkit_web_view_evaluate_javascript(
            w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Ack> a(static_cast<Ack*>(data));
                JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
                if (!value) return;
                if (jsc_value_is_boolean(value) && jsc_value_to_boolean(value) && *a->ctx)
                    (*a->ctx)->openedUrls.delivered(a->batch);
                g_object_unref(value);
            },
            ack);
    }
}

void Shell::setUpWebContext() {
    g_autoptr(WebKitWebsiteDataManager) data = nullptr;
    if (!ctx_->localDataDir.empty()) {
        // Web Storage and IndexedDB live in a folder of their own beside the library, so they
        // survive restarts; the cache is disposable and stays in the cache folder.
        std::string dataDir = ctx_->localDataDir + "/webview";
        std::string cacheDir = std::string(g_get_user_cache_dir()) + "/" + config_.identifier + "/webview";
        data = webkit_website_data_manager_new("base-data-directory", dataDir.c_str(), "base-cache-directory",
                                               cacheDir.c_str(), nullptr);
    }
    web_ = data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new();
    webkit_web_context_set_cache_model(web_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    registerSchemes(web_, *ctx_);
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(web_, TRUE);
        g_signal_connect(web_, "automation-started", G_CALLBACK(onAutomationStarted), this);
    }
}

void Shell::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* s = static_cast<Shell*>(self);
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, s->config_.productName.c_str());
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), self);
}

WebKitWebView* Shell::onAutomationCreateView(WebKitAutomationSession*, gpointer self) {
    // The driver controls the main window's view, the same one the app shows.
    auto* s = static_cast<Shell*>(self);
    s->ensureMainWindow();
    auto* w = s->window("main");
    return w ? w->view : nullptr;
}

void Shell::ensureMainWindow() {
    if (window("main")) return;
    for (const auto& wc : config_.windows) {
        if (window(wc.label)) continue;
        if (!createWindow(wc)) {
            g_critical("The window %s could not be created.", wc.label.c_str());
            std::exit(1);
        }
    }
}

HostWindow* Shell::window(const std::string& label) {
    for (auto& w : windows_)
        if (w->label == label && !w->closing) return w.get();
    return nullptr;
}

HostWindow* Shell::windowOf(GtkWidget* windowOrView) {
    for (auto& w : windows_)
        if (GTK_WIDGET(w->window) == windowOrView || GTK_WIDGET(w->view) == windowOrView) return w.get();
    return nullptr;
}

HostWindow* Shell::createWindow(const WindowConfig& wc) {
    auto w = std::make_unique<HostWindow>();
    w->label = wc.label;
    GtkWidget* win = gtk_application_window_new(app_);
    w->window = GTK_WINDOW(win);
    gtk_window_set_title(w->window, wc.title.c_str());
    gtk_window_set_default_size(w->window, wc.width, wc.height);
    gtk_window_set_resizable(w->window, wc.resizable);
    gtk_window_set_position(w->window, GTK_WIN_POS_NONE);
    gtk_window_set_decorated(w->window, TRUE);
    gtk_window_set_role(w->window, wc.label.c_str());

    // WebDriver reads and answers the page's dialogs only through WebKit's own, so an automated
    // app keeps those unless a test asks for the app's (QV_HOST_SCRIPT_DIALOGS=1).
    const bool appDialogs = !options_.automation || g_strcmp0(g_getenv("QV_HOST_SCRIPT_DIALOGS"), "1") == 0;
    g_autoptr(WebKitUserContentManager) ucm = webkit_user_content_manager_new();
    attachBridge(*this, ucm, wc.label, appDialogs);
    g_autoptr(WebKitWebsitePolicies) policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    g_autoptr(WebKitSettings) settings = webkit_settings_new_with_settings(
        "javascript-can-open-windows-automatically", FALSE, "enable-write-console-messages-to-stdout", TRUE,
        "media-playback-requires-user-gesture", FALSE, "enable-back-forward-navigation-gestures", FALSE,
        "enable-developer-extras", options_.automation || kDebugBuild ? TRUE : FALSE, nullptr);
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_, "user-content-manager",
                                           ucm, "settings", settings, "website-policies", policies,
                                           "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                           nullptr));

    if (appDialogs) attachScriptDialogs(w->view, config_.productName);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(w->view, "create", G_CALLBACK(onCreate), nullptr);
    g_signal_connect(w->view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
    g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer self) {
                         auto* s = static_cast<Shell*>(self);
                         if (auto* hw = s->windowOf(GTK_WIDGET(view))) {
                             const bool quit = hw->label == "main" && s->quitWhenMainCloses_;
                             hw->closing = true;
                             gtk_widget_destroy(GTK_WIDGET(hw->window));
                             if (quit) s->closeEveryWindow();
                         }
                     }),
                     this);
    // A crashed web process would leave a blank window on the projector; start the page again.
    g_signal_connect(w->view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                         if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                         std::fprintf(stderr, "The page's web process %s; reloading the page.\n",
                                      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                          ? "went over its memory limit"
                                          : "crashed");
                         webkit_web_view_reload(view);
                     }),
                     nullptr);
    if (wc.label == "main" && std::getenv("QV_STARTUP_PROBE")) {
        // Start-up measurement: report the document's load and leave. With QV_STARTUP_PROBE=trace
        // the host's steps (monotonic microseconds) and the page's timings come first.
        g_signal_connect(w->view, "load-changed", G_CALLBACK(onProbeLoad), app_);
    }

    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));

    g_signal_connect(win, "delete-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                         auto* s = static_cast<Shell*>(self);
                         HostWindow* hw = s->windowOf(widget);
                         if (!hw || hw->closing) return FALSE;
                         s->requestClose(*hw);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                         static_cast<Shell*>(self)->forget(widget);
                     }),
                     this);
    g_signal_connect(win, "window-state-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEventWindowState* e, gpointer self) -> gboolean {
                         if (auto* hw = static_cast<Shell*>(self)->windowOf(widget))
                             hw->fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                         return FALSE;
                     }),
                     this);
    // Shortcuts are caught on the window (real keyboard) and on the view (events WebDriver
    // synthesizes go straight to the view); a handled key never reaches the page.
    g_signal_connect(win, "key-press-event", G_CALLBACK(onKeyPress), this);
    g_signal_connect(w->view, "key-press-event", G_CALLBACK(onKeyPress), this);

    if (wc.fileDrops) attachDropHandling(*this, *w);

    webkit_web_view_load_uri(w->view, wc.url.c_str());
    GdkDisplay* display = gtk_widget_get_display(win);
    GdkMonitor* monitor = wc.monitor >= 0 ? gdk_display_get_monitor(display, wc.monitor) : nullptr;
    if (monitor) {
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        gtk_window_move(w->window, area.x + std::max(0, (area.width - wc.width) / 2),
                        area.y + std::max(0, (area.height - wc.height) / 2));
    }
    if (wc.fullscreen) {
        if (monitor)
            gtk_window_fullscreen_on_monitor(w->window, gtk_widget_get_screen(win), wc.monitor);
        else
            gtk_window_fullscreen(w->window);
        w->fullscreen = true;
    }
    gtk_widget_show_all(win);
    if (!wc.visible) gtk_widget_hide(win);
    if (wc.visible && wc.focus) gtk_window_present(w->window);
    windows_.push_back(std::move(w));
    return windows_.back().get();
}

gboolean Shell::onKeyPress(GtkWidget* widget, GdkEventKey* e, gpointer self) {
    auto* s = static_cast<Shell*>(self);
    HostWindow* hw = s->windowOf(widget);
    if (!hw || hw->closing) return FALSE;
    guint mods = e->state & gtk_accelerator_get_default_mod_mask();
    guint key = gdk_keyval_to_lower(e->keyval);
    if (mods == GDK_CONTROL_MASK && key == GDK_KEY_q) {
        s->requestCloseAll();
        return TRUE;
    }
    if (mods == GDK_CONTROL_MASK && key == GDK_KEY_w) {
        s->requestClose(*hw);
        return TRUE;
    }
    if (mods == 0 && e->keyval == GDK_KEY_F11) {
        s->setFullscreen(*hw, !hw->fullscreen);
        return TRUE;
    }
    return FALSE;
}

void Shell::requestCloseAll() {
    // The host console answers first: when it stays (a quiz runs and the host keeps playing), the
    // room's window stays with it.
    if (HostWindow* main = window("main")) {
        quitWhenMainCloses_ = true;
        webkit_web_view_try_close(main->view);
        return;
    }
    closeEveryWindow();
}

void Shell::closeEveryWindow() {
    quitWhenMainCloses_ = false;
    // A window that agrees to close is destroyed at once and leaves windows_, so walk a copy and
    // skip the windows that are gone by the time their turn comes.
    std::vector<HostWindow*> open;
    for (auto& w : windows_) open.push_back(w.get());
    for (HostWindow* w : open) {
        bool alive = false;
        for (auto& x : windows_) alive = alive || x.get() == w;
        if (alive && !w->closing) requestClose(*w);
    }
}

void Shell::requestClose(HostWindow& w) {
    if (w.closing) return;
    if (w.label == "main") quitWhenMainCloses_ = false;
    // The page may ask to stay (unsaved studio changes); the view's "close" signal ends it.
    webkit_web_view_try_close(w.view);
}

void Shell::setFullscreen(HostWindow& w, bool on) {
    if (on)
        gtk_window_fullscreen(w.window);
    else
        gtk_window_unfullscreen(w.window);
    w.fullscreen = on;
}

void Shell::forget(GtkWidget* widget) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (GTK_WIDGET((*it)->window) == widget) {
            windows_.erase(it);
            return;
        }
    }
}

void Shell::emit(const std::string& event, const Json& payload, const std::string& label) {
    std::string script = eventScript(event, payload);
    for (auto& w : windows_) {
        if (w->closing || (!label.empty() && w->label != label)) continue;
        // A view that has not loaded its page yet simply misses the event; the list keeps it.
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }
}

void Shell::dispatch(const std::string& window, const std::string& name, const Json& args, Reply reply) {
    table_.dispatch(window, name, args, *ctx_, std::move(reply));
}

}  // namespace qv::shell
