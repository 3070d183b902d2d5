// The page's alert, confirm, prompt and page-leave dialogs, answered with a dialog of the app:
// WebKit's own is small, titled with the page's address and drawn inside the projected page.
// The page sees the same results (OK/Cancel, the typed text), so its behaviour is unchanged. A
// question the page marks (see core/page_question.h) brings its own title and button labels.
#include "shell/script_dialogs.h"

#include <string>

#include "core/page_question.h"

namespace qv {

namespace {

// Each script dialog of a view passes through two steps: onScriptDialog builds and shows a GTK
// window without waiting, and answer runs when the user responds. A heap-allocated PendingDialog
// links the two. It holds a reference on WebKit's dialog, which keeps the request open after the
// signal handler returns. The struct, that reference and the GTK window are released together in
// answer. attachScriptDialogs connects the first step to a view and gives it its own copy of the
// title.
struct PendingDialog {
    WebKitScriptDialog* script = nullptr;  // held until answered
    GtkWidget* entry = nullptr;            // prompt only
};

// Any response other than OK counts as a refusal. That includes closing the window from its title
// bar, which GTK reports as a delete-event response.
void answer(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingDialog*>(data);
    const bool ok = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(pending->script)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(pending->script, ok);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // Cancel leaves the text unset, which the page reads as null.
            if (ok)
                webkit_script_dialog_prompt_set_text(pending->script,
                                                     gtk_entry_get_text(GTK_ENTRY(pending->entry)));
            break;
        case WEBKIT_SCRIPT_DIALOG_ALERT: break;
    }
    // The result must be set before this call, because closing completes the request and lets the
    // waiting page script continue. The reference is dropped only afterwards.
    webkit_script_dialog_close(pending->script);
    webkit_script_dialog_unref(pending->script);
    delete pending;
    // The window goes last, since the prompt branch above still reads its entry.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkWidget* scaledLabel(const std::string& text, double scale, bool bold) {
    // The page's own text: shown as plain text, never as markup.
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    g_autoptr(PangoAttrList) attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_scale_new(scale));
    if (bold) pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    return label;
}

gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* script, gpointer data) {
    const auto* title = static_cast<const std::string*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;

    const bool leave = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    const bool asks = leave || type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    PageQuestion question =
        readPageQuestion(webkit_script_dialog_get_message(script), leave ? "Leave" : "OK", "Cancel");
    // WebKit's page-leave question carries no text of its own.
    if (leave && question.title.empty()) question.title = "Leave without saving?";
    if (leave && question.message.empty()) question.message = "Changes you have not saved will be lost.";

    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 560, -1);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_role(GTK_WINDOW(dialog), "script-dialog");

    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 24);
    gtk_box_set_spacing(GTK_BOX(content), 16);
    if (!question.title.empty())
        gtk_box_pack_start(GTK_BOX(content), scaledLabel(question.title, 1.6, true), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), scaledLabel(question.message, 1.35, false), TRUE, TRUE, 0);

    auto* pending = new PendingDialog{webkit_script_dialog_ref(script), nullptr};
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        pending->entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(pending->entry), webkit_script_dialog_prompt_get_default_text(script));
        gtk_entry_set_activates_default(GTK_ENTRY(pending->entry), TRUE);
        gtk_box_pack_start(GTK_BOX(content), pending->entry, FALSE, FALSE, 0);
    }

    GtkWidget* cancel = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
    } else {
        cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), question.cancel.c_str(), GTK_RESPONSE_CANCEL);
        GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), question.confirm.c_str(), GTK_RESPONSE_OK);
        if (asks) gtk_style_context_add_class(gtk_widget_get_style_context(ok), "destructive-action");
    }
    // A question's safe answer is the default and has the focus, so a stray Return or Space (the
    // presentation's own keys) never ends a quiz or drops unsaved work.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), asks ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(answer), pending);
    gtk_widget_show_all(dialog);
    if (asks && cancel) gtk_widget_grab_focus(cancel);
    return TRUE;
}

}  // namespace

// The signal connection owns the copied title and deletes it when the handler is disconnected or
// the view goes away, so the caller's string may be gone by then.
void attachScriptDialogs(WebKitWebView* view, const std::string& title) {
    g_signal_connect_data(
        view, "script-dialog", G_CALLBACK(onScriptDialog), new std::string(title),
        +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
}

}  // namespace qv
