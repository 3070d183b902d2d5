// Services that need the desktop: open and save dialogs, message boxes, windows by label, the
// address opener, events between windows and the application's identity.
#include <cctype>

#include "commands/shell_services.h"
#include "core/app_identity.h"
#include "core/window_placement.h"
#include "shell/shell.h"

namespace qv::shell {

namespace {

// GTK 3 file patterns are case-sensitive; "*.[qQ][vV]..." accepts any letter case.
std::string caseInsensitivePattern(const std::string& ext) {
    std::string p = "*.";
    // The loop variable is unsigned because std::isalpha and its relatives are undefined for
    // negative char values, which the bytes of non-ASCII text can be.
    for (unsigned char c : ext) {
        if (std::isalpha(c)) {
            p += '[';
            p += static_cast<char>(std::tolower(c));
            p += static_cast<char>(std::toupper(c));
            p += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // A wildcard character in brackets stands for itself: "a*" becomes "*.[aA][*]" and
            // matches only names ending in a dot, an a in either case and a real asterisk.
            p += '[';
            p += static_cast<char>(c);
            p += ']';
        } else {
            p += static_cast<char>(c);
        }
    }
    return p;
}

// Turns the optional "filters" array of {name, extensions} objects into chooser filters, in the
// order given. Entries of the wrong type are skipped instead of failing the request.
void addFilters(GtkFileChooser* chooser, const Json& args) {
    auto it = args.find("filters");
    if (it == args.end() || !it->is_array()) return;
    for (const auto& f : *it) {
        if (!f.is_object()) continue;
        // The chooser takes the floating reference.
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, optionalStringArg(f, "name", "Files").c_str());
        auto exts = f.find("extensions");
        if (exts != f.end() && exts->is_array()) {
            for (const auto& e : *exts) {
                if (!e.is_string()) continue;
                std::string ext = e.get<std::string>();
                // A lone "*" means every file, including names without a dot, which the "*."
                // prefix of the other patterns would leave out.
                if (ext == "*")
                    gtk_file_filter_add_pattern(filter, "*");
                else
                    gtk_file_filter_add_pattern(filter, caseInsensitivePattern(ext).c_str());
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Null when no window is labelled "main"; the GTK dialogs built with it accept that and open
// without a parent.
GtkWindow* parentWindow(Shell& shell) {
    if (auto* w = shell.window("main")) return w->window;
    return nullptr;
}

// The table has already checked that "label" is text.
HostWindow& requireWindow(Shell& shell, const Json& args) {
    std::string label = args["label"].get<std::string>();
    HostWindow* w = shell.window(label);
    if (!w) throw CommandError("There is no window labelled " + label + ".");
    return *w;
}

// The limit of 64 counts bytes, not characters. An empty label is refused as well.
bool isValidLabel(const std::string& label) {
    if (label.empty() || label.size() > 64) return false;
    for (unsigned char c : label)
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '/' && c != ':') return false;
    return true;
}

// Reads an optional window size. A missing or non-numeric value gives the fallback, while a number
// out of range is an error. Fractions are cut off, so 800.7 gives 800.
int dimension(const Json& args, const char* key, int fallback) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number()) return fallback;
    double v = it->get<double>();
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. Checking before the cast also keeps the conversion to int within range.
    if (!(v >= 1 && v <= 16384))
        throw CommandError(std::string("The window ") + key + " must be between 1 and 16384.");
    return static_cast<int>(v);
}

// Carries what the answer needs from showFileDialog to onDialogResponse. It is allocated on the
// heap because showFileDialog returns while the dialog is still open.
struct DialogRequest {
    Shell* shell;
    Reply reply;
    bool save;
};

// Replies with null when the user cancels, an array of paths when the chooser allowed several, and
// a single path otherwise. Cancelling is thus a success with no result, not a failure. Each path
// is granted before the reply goes out, so the page can use it at once.
void onDialogResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogRequest> req(static_cast<DialogRequest*>(data));
    // The reference taken when the dialog was shown ends with this answer.
    g_autoptr(GtkNativeDialog) held = dialog;
    Json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // GTK hands over both the list and the strings in it, so the deleter frees the two
        // together, after the loop has copied each path.
        std::unique_ptr<GSList, void (*)(GSList*)> files(gtk_file_chooser_get_filenames(chooser),
                                                         [](GSList* l) { g_slist_free_full(l, g_free); });
        Json paths = Json::array();
        for (GSList* l = files.get(); l; l = l->next) {
            std::string p = static_cast<char*>(l->data);
            // What the user picked becomes readable and writable until the app quits.
            if (req->save)
                req->shell->context().allowPath(p);
            else
                req->shell->context().allowPicked(p);
            paths.push_back(p);
        }
        // The shape follows the chooser's setting, not the number of files picked: one file from a
        // multiple chooser still arrives as an array of one.
        bool multiple = gtk_file_chooser_get_select_multiple(chooser);
        if (multiple)
            result = paths;
        else if (!paths.empty())
            result = paths[0];
    }
    req->reply(Outcome::success(result));
}

// Builds and shows the chooser for both dialog.open and dialog.save, then returns; the reply is
// sent from onDialogResponse. "directory" and "multiple" are read only for opening.
void showFileDialog(Shell& shell, const Json& args, Reply reply, bool save) {
    bool directory = !save && optionalBoolArg(args, "directory", false);
    GtkFileChooserAction action =
        save ? GTK_FILE_CHOOSER_ACTION_SAVE
             : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    std::string title =
        optionalStringArg(args, "title", save ? "Save File" : (directory ? "Open Folder" : "Open File"));
    // The new native dialog belongs to this code and not to GTK's list of windows, so the
    // reference is kept until onDialogResponse drops it.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parentWindow(shell), action,
                                                               save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // GTK does not allow multiple selection in save mode, so the setting is left alone there.
    if (!save) gtk_file_chooser_set_select_multiple(chooser, optionalBoolArg(args, "multiple", false));
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    addFilters(chooser, args);
    std::string defaultPath = optionalStringArg(args, "defaultPath");
    if (!defaultPath.empty()) {
        g_autoptr(GFile) f = g_file_new_for_path(defaultPath.c_str());
        // A path that does not exist has an unknown type, so it goes on to the branches below.
        // That is the usual case when saving a new file.
        if (g_file_query_file_type(f, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY) {
            gtk_file_chooser_set_current_folder(chooser, defaultPath.c_str());
        } else if (save) {
            // The suggested path is split into folder and name: "/data/plans/a.qv" opens
            // "/data/plans" with "a.qv" typed in. A bare "a.qv" has no slash, so only the name is
            // set. Without the slash test the folder would become the process's working directory,
            // because GFile resolves relative paths against it.
            g_autoptr(GFile) parent = g_file_get_parent(f);
            g_autofree char* base = g_file_get_basename(f);
            if (parent && defaultPath.find('/') != std::string::npos) {
                g_autofree char* dir = g_file_get_path(parent);
                if (dir) gtk_file_chooser_set_current_folder(chooser, dir);
            }
            gtk_file_chooser_set_current_name(
                chooser, defaultPath.find('/') != std::string::npos ? base : defaultPath.c_str());
        } else {
            gtk_file_chooser_set_filename(chooser, defaultPath.c_str());
        }
    }
    // From here the request belongs to the response handler, which deletes it when the user
    // answers.
    auto* req = new DialogRequest{&shell, std::move(reply), save};
    g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), req);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Describes one window for window.list. The title and address are C strings that may be null, for
// example before a page has been loaded, and become empty strings in the JSON.
Json windowInfo(HostWindow& w) {
    Json j;
    j["label"] = w.label;
    j["title"] = gtk_window_get_title(w.window) ? gtk_window_get_title(w.window) : "";
    const char* uri = webkit_web_view_get_uri(w.view);
    j["url"] = uri ? uri : "";
    j["visible"] = static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.window)));
    j["focused"] = static_cast<bool>(gtk_window_is_active(w.window));
    // Taken from the host's own record, unlike visible and focused, which are asked of GTK.
    j["fullscreen"] = w.fullscreen;
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    j["width"] = width;
    j["height"] = height;
    return j;
}

// An event without a payload carries null.
Json payloadOf(const Json& args) {
    auto it = args.find("payload");
    return it == args.end() ? Json(nullptr) : *it;
}

bool isOpenableAddress(const std::string& url) {
    // Only web and mail addresses go to the default handler: a file: or custom-scheme address
    // could make the system run a program.
    g_autofree char* scheme = g_uri_parse_scheme(url.c_str());
    // Text without a valid scheme, such as a relative path, gives null and is refused.
    if (!scheme) return false;
    // Schemes ignore letter case, so "HTTPS" is lowered before the comparison. The view below
    // points into this buffer, which lives until the function returns.
    g_autofree char* lower = g_ascii_strdown(scheme, -1);
    std::string_view s = lower;
    return s == "https" || s == "http" || s == "mailto";
}

}  // namespace

// Returns before the address has been opened. The callback is moved to the heap to outlast this
// call, and the completion handler runs it once, with the outcome, and frees it.
void openWithDefaultHandler(const std::string& url, std::function<void(bool)> done) {
    auto* held = new std::function<void(bool)>(std::move(done));
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::function<void(bool)>> finish(static_cast<std::function<void(bool)>*>(data));
            g_autoptr(GError) error = nullptr;
            // A false result always comes with an error set, so the message below can read it.
            bool opened = g_app_info_launch_default_for_uri_finish(res, &error);
            if (!opened)
                g_message("The address could not be handed to the default handler: %s", error->message);
            (*finish)(opened);
        },
        held);
}

// Connects the command names to their code. Handlers registered with implement return their result
// or throw a CommandError, while those registered with implementAsync keep the Reply and call it
// later. The lambdas hold a plain pointer to the shell, which works because the table is a member
// of that same shell.
void registerShellServices(Shell& shell) {
    CommandTable& t = shell.table();
    Shell* s = &shell;
    declareShellServices(t);

    t.implementAsync("dialog.open",
                     [s](const Json& a, Reply r) { showFileDialog(*s, a, std::move(r), false); });
    t.implementAsync("dialog.save",
                     [s](const Json& a, Reply r) { showFileDialog(*s, a, std::move(r), true); });
    t.implementAsync("dialog.message", [s](const Json& a, Reply r) {
        std::string kind = optionalStringArg(a, "kind", "info");
        // A kind other than "error" or "warning" is shown as information.
        GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                              : kind == "warning" ? GTK_MESSAGE_WARNING
                                                  : GTK_MESSAGE_INFO;
        // The message goes through "%s" so that percent signs in it are displayed and not read as
        // format directives.
        GtkWidget* dialog = gtk_message_dialog_new(parentWindow(*s), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK,
                                                   "%s", a["message"].get<std::string>().c_str());
        std::string title = optionalStringArg(a, "title", s->config().productName);
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        // The reply outlives this handler on the heap. The response callback takes it back,
        // whichever way the box is dismissed, so closing it without pressing OK answers the caller
        // too.
        auto* held = new Reply(std::move(r));
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                             std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
                             gtk_widget_destroy(GTK_WIDGET(d));
                             (*reply)(Outcome::success(nullptr));
                         }),
                         held);
        gtk_widget_show(dialog);
    });

    t.implement("window.list", [s](const Json&) -> Json {
        Json list = Json::array();
        for (auto& w : s->windows())
            if (!w->closing) list.push_back(windowInfo(*w));
        return list;
    });
    t.implement("window.monitors", [](const Json&) -> Json {
        Json list = Json::array();
        GdkDisplay* display = gdk_display_get_default();
        // Without a display the answer is an empty list, not an error.
        if (!display) return list;
        int n = gdk_display_get_n_monitors(display);
        for (int i = 0; i < n; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            if (!monitor) continue;
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            const char* model = gdk_monitor_get_model(monitor);
            // The index is GDK's own number, the one window.create expects as "monitor". A skipped
            // monitor leaves a gap in the numbers, so callers should use this field and not the
            // position in the list. The x and y values place the monitor in the whole desktop: to
            // the right of a 1920-wide one at 0, it has x 1920.
            list.push_back({{"index", i},
                            {"model", model ? model : ""},
                            {"primary", gdk_monitor_is_primary(monitor) != FALSE},
                            {"x", area.x},
                            {"y", area.y},
                            {"width", area.width},
                            {"height", area.height}});
        }
        return list;
    });
    // All arguments are checked before createWindow is called, so a refused request leaves no
    // window behind.
    t.implement("window.create", [s](const Json& a) -> Json {
        std::string label = a["label"].get<std::string>();
        if (!isValidLabel(label))
            throw CommandError("A window label may only hold letters, digits and the characters - _ / :.");
        if (s->window(label)) throw CommandError("A window labelled " + label + " already exists.");
        // The address may be relative to the app's root. Anything that names another scheme or
        // host yields nothing, which keeps outside pages out of the app's windows.
        auto url = appAddress(a["url"].get<std::string>());
        if (!url) throw CommandError("A window can only show a page of the app.");
        WindowConfig wc;
        wc.label = label;
        wc.url = *url;
        wc.title = optionalStringArg(a, "title", s->config().productName);
        wc.width = dimension(a, "width", 800);
        wc.height = dimension(a, "height", 600);
        wc.resizable = optionalBoolArg(a, "resizable", true);
        wc.visible = optionalBoolArg(a, "visible", true);
        wc.focus = optionalBoolArg(a, "focus", true);
        wc.fullscreen = optionalBoolArg(a, "fullscreen", false);
        auto m = a.find("monitor");
        std::optional<double> requested;
        // A null monitor counts as not given, whereas any other non-number is an error.
        if (m != a.end() && !m->is_null()) {
            if (!m->is_number()) throw CommandError("The monitor must be a number from window.monitors.");
            requested = m->get<double>();
        }
        // The number is passed on as a double, so chooseMonitor sees it exactly as the page sent
        // it, before any rounding.
        MonitorChoice choice =
            chooseMonitor(requested, gdk_display_get_n_monitors(gdk_display_get_default()));
        if (!choice.error.empty()) throw CommandError(choice.error);
        // With no index chosen, wc.monitor keeps its default of -1 and the window manager places
        // the window.
        if (choice.index) wc.monitor = *choice.index;
        if (!s->createWindow(wc)) throw CommandError("The window " + label + " could not be created.");
        return nullptr;
    });
    t.implement("window.show", [s](const Json& a) -> Json {
        HostWindow& w = requireWindow(*s, a);
        gtk_widget_show(GTK_WIDGET(w.window));
        gtk_window_present(w.window);
        return nullptr;
    });
    t.implement("window.setFocus", [s](const Json& a) -> Json {
        HostWindow& w = requireWindow(*s, a);
        gtk_window_present(w.window);
        // Presenting raises the window; focusing the view as well sends the keyboard to the page
        // and not to some other widget.
        gtk_widget_grab_focus(GTK_WIDGET(w.view));
        return nullptr;
    });
    t.implement("window.navigate", [s](const Json& a) -> Json {
        HostWindow& w = requireWindow(*s, a);
        // The same rule as in window.create, so navigation cannot take an existing window outside
        // the app.
        auto url = appAddress(a["url"].get<std::string>());
        if (!url) throw CommandError("A window can only show a page of the app.");
        // Loading goes on in the background; the command succeeds once it has been started, not
        // when the page is ready.
        webkit_web_view_load_uri(w.view, url->c_str());
        return nullptr;
    });
    t.implement("window.close", [s](const Json& a) -> Json {
        // The page is asked first and may refuse, so a successful answer means that closing was
        // requested, not that the window is gone.
        s->requestClose(requireWindow(*s, a));
        return nullptr;
    });
    t.implement("window.setFullscreen", [s](const Json& a) -> Json {
        HostWindow& w = requireWindow(*s, a);
        // Leaving out "fullscreen" turns it on; only an explicit false leaves fullscreen.
        s->setFullscreen(w, optionalBoolArg(a, "fullscreen", true));
        return nullptr;
    });
    t.implement("window.isFullscreen",
                [s](const Json& a) -> Json { return requireWindow(*s, a).fullscreen; });

    t.implementAsync("opener.openUrl", [](const Json& a, Reply r) {
        std::string url = a["url"].get<std::string>();
        if (!isOpenableAddress(url))
            return r(Outcome::failure("Only web and e-mail addresses can be opened."));
        // The lambda copies the reply because this handler returns before the system answers.
        // Exactly one reply is sent: the refusal above or one of the two here.
        openWithDefaultHandler(url, [r](bool opened) {
            r(opened ? Outcome::success(nullptr) : Outcome::failure("The address could not be opened."));
        });
    });

    t.implement("event.emit", [s](const Json& a) -> Json {
        s->emit(a["event"].get<std::string>(), payloadOf(a));
        return nullptr;
    });
    t.implement("event.emitTo", [s](const Json& a) -> Json {
        std::string target = a["target"].get<std::string>();
        // Checked here so that the caller gets an error for an unknown target.
        if (!s->window(target)) throw CommandError("There is no window labelled " + target + ".");
        s->emit(a["event"].get<std::string>(), payloadOf(a), target);
        return nullptr;
    });

    t.implement("app.info", [s](const Json&) -> Json {
        Json j;
        j["name"] = s->config().productName;
        j["version"] = s->config().version;
        j["identifier"] = s->config().identifier;
        return j;
    });
}

}  // namespace qv::shell
