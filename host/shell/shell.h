#pragma once
// The GTK + WebKitGTK shell: the application, its windows by label, the app and asset schemes, the
// command bridge, the services that need a window (dialogs, windows, opener) and file drops.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/host_context.h"
#include "shell/main_poster.h"

namespace qv::shell {

// Where scripts/build-ui.mjs puts the UI files inside the compiled-in GResource.
inline constexpr const char* kResourceRoot = "/com/quorvane/host/ui/";

// The compiled-in configuration of the app and of the windows it creates itself.
struct WindowConfig {
    std::string label;
    std::string title;
    std::string url;  // an address of the app scheme
    int width = 800;
    int height = 600;
    bool resizable = true;
    bool visible = true;
    bool focus = true;
    bool fileDrops = false;  // drops become host events instead of web drag-and-drop
    int monitor = -1;        // the monitor to open on (GDK's index), or -1 for the window manager's pick
    bool fullscreen = false;
};

struct AppConfig {
    std::string productName;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
};

// Throws std::runtime_error when the configuration cannot be built (for example the UI document
// is missing from the compiled-in resources).
AppConfig loadConfig();

struct HostWindow {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool fullscreen = false;
    bool closing = false;  // the page agreed to close (or is being torn down)
};

struct StartOptions {
    bool automation = false;
    // argv as given, the program first (get_cli_args answers it with file arguments resolved).
    std::vector<std::string> commandLine;
    // Automation only: print_pdf writes the print window's page to this PDF file with no dialog.
    std::string printToFile;
    std::string printPaper;  // GTK paper name for printToFile ("iso_a4" when empty)
};

class Shell {
public:
    Shell(AppConfig config, StartOptions options);
    ~Shell();

    // Runs the application; answers the process exit status.
    int run(int argc, char** argv);

    // Windows by label.
    HostWindow* window(const std::string& label);
    HostWindow* windowOf(GtkWidget* windowOrView);  // also one that is closing
    const std::vector<std::unique_ptr<HostWindow>>& windows() const { return windows_; }
    HostWindow* createWindow(const WindowConfig& config);
    void requestClose(HostWindow& w);  // asks the page first (leave-page prompt)
    void requestCloseAll();            // Ctrl+Q: the main window first, the others once it agreed
    void setFullscreen(HostWindow& w, bool on);

    // Sends one event to every web view (or only to the view of `label` when given).
    void emit(const std::string& event, const Json& payload, const std::string& label = {});

    // Hands a request from a page to the command table; `reply` is called on the main thread.
    // A request from the page of the window labelled `window`.
    void dispatch(const std::string& window, const std::string& name, const Json& args, Reply reply);

    HostContext& context() { return *ctx_; }
    CommandTable& table() { return table_; }
    const AppConfig& config() const { return config_; }
    GtkApplication* app() const { return app_; }
    bool automation() const { return options_.automation; }
    const StartOptions& options() const { return options_; }

    // Called when a batch of documents arrives from the operating system.
    void openRequested(GFile** files, int count);

private:
    static void onStartup(GApplication* app, gpointer self);
    static void onActivate(GApplication* app, gpointer self);
    static void onOpen(GApplication* app, GFile** files, gint n, const gchar* hint, gpointer self);
    static void onAutomationStarted(WebKitWebContext* ctx, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* onAutomationCreateView(WebKitAutomationSession* session, gpointer self);
    static gboolean onKeyPress(GtkWidget* widget, GdkEventKey* e, gpointer self);

    void setUpWebContext();
    void ensureMainWindow();
    void forget(GtkWidget* window);
    void closeEveryWindow();

    AppConfig config_;
    StartOptions options_;
    GtkApplication* app_ = nullptr;
    WebKitWebContext* web_ = nullptr;
    MainPoster poster_;
    std::unique_ptr<HostContext> ctx_;
    // Seen by callbacks that may outlive the shell (a script's answer).
    std::shared_ptr<HostContext*> ctxAlive_ = std::make_shared<HostContext*>(nullptr);
    CommandTable table_;
    std::vector<std::unique_ptr<HostWindow>> windows_;
    bool quitWhenMainCloses_ = false;  // Ctrl+Q asked the main window and waits for its answer
};

// Scheme handlers (quorvane:// from the compiled-in resources, asset:// from the data folder).
void registerSchemes(WebKitWebContext* web, HostContext& ctx);

// The bridge: the QuorvaneHost user script and the message handler of one web view. `appDialogs`
// says whether the view's confirm and page-leave dialogs are the app's own (script_dialogs.h).
void attachBridge(Shell& shell, WebKitUserContentManager* manager, const std::string& label, bool appDialogs);
// The compiled-in host script with the window's label, its token and the dialogs' setting filled in;
// throws std::runtime_error when the resource is missing.
std::string bridgeScript(const std::string& label, const std::string& token, bool appDialogs);
std::string eventScript(const std::string& event, const Json& payload);

// dialog.*, window.*, opener.*, event.*, app.info.
void registerShellServices(Shell& shell);

// print_pdf and close_print_window over the window labelled "print-preview".
void registerPrintCommands(Shell& shell);

// Hands an address to the default handler of its scheme; `done` runs on the main thread.
void openWithDefaultHandler(const std::string& url, std::function<void(bool opened)> done);

// File drops on a window become drag-enter, drag-leave and drop events.
void attachDropHandling(Shell& shell, HostWindow& w);

// The absolute quorvane:// address for an address or a path relative to the app's root; nothing
// when it names another scheme or host.
std::optional<std::string> appAddress(const std::string& urlOrPath);

}  // namespace qv::shell
