// Printing the answer sheets of the print window, and closing that window.
#include <cstdio>

#include "commands/permissions.h"
#include "shell/shell.h"

namespace qv::shell {

namespace {

GtkPageSetup* pageSetupFor(const std::string& paperName) {
    GtkPageSetup* setup = gtk_page_setup_new();
    g_autoptr(GtkPaperSize) paper =
        gtk_paper_size_new(paperName.empty() ? GTK_PAPER_NAME_A4 : paperName.c_str());
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    return setup;
}

void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer) {
    std::fprintf(stderr, "Printing the answer sheets failed: %s\n", error ? error->message : "unknown error");
}

// Automation only: writes the page to a PDF file through GTK's "Print to File" with no dialog.
void printToFile(HostWindow& w, const StartOptions& options) {
    WebKitPrintOperation* op = webkit_print_operation_new(w.view);
    g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
    g_autofree char* uri = g_filename_to_uri(options.printToFile.c_str(), nullptr, nullptr);
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri : "");
    webkit_print_operation_set_print_settings(op, settings);
    g_autoptr(GtkPageSetup) setup = pageSetupFor(options.printPaper);
    webkit_print_operation_set_page_setup(op, setup);
    g_signal_connect(op, "failed", G_CALLBACK(onPrintFailed), nullptr);
    g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer) {
                         std::fprintf(stderr, "The answer sheets were printed to a file.\n");
                         g_object_unref(o);
                     }),
                     nullptr);
    webkit_print_operation_print(op);
}

struct DialogJob {
    Shell* shell;
};

// The print dialog runs its own loop until the user is done, so it is shown from an idle
// callback: the command has answered by then and the page is not kept waiting.
gboolean runPrintDialog(gpointer data) {
    std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
    HostWindow* w = job->shell->window(std::string(kPrintWindow));
    if (!w) return G_SOURCE_REMOVE;
    WebKitPrintOperation* op = webkit_print_operation_new(w->view);
    g_autoptr(GtkPageSetup) setup = pageSetupFor({});
    webkit_print_operation_set_page_setup(op, setup);
    g_signal_connect(op, "failed", G_CALLBACK(onPrintFailed), nullptr);
    // Printing goes on after the dialog closes; the operation lives until it has finished.
    g_signal_connect(op, "finished",
                     G_CALLBACK(+[](WebKitPrintOperation* o, gpointer) { g_object_unref(o); }), nullptr);
    if (webkit_print_operation_run_dialog(op, w->window) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
        g_object_unref(op);
    return G_SOURCE_REMOVE;
}

}  // namespace

void registerPrintCommands(Shell& shell) {
    Shell* s = &shell;
    shell.table().implement("print_pdf", [s](const Json&) -> Json {
        HostWindow* w = s->window(std::string(kPrintWindow));
        if (!w) throw CommandError("Print preview window not found");
        if (s->automation() && !s->options().printToFile.empty()) {
            printToFile(*w, s->options());
            return nullptr;
        }
        g_idle_add(runPrintDialog, new DialogJob{s});
        return nullptr;
    });
    shell.table().implement("close_print_window", [s](const Json&) -> Json {
        if (HostWindow* w = s->window(std::string(kPrintWindow))) s->requestClose(*w);
        return nullptr;
    });
}

}  // namespace qv::shell
