// Files dragged from outside onto a window become the host events "drag-enter", "drag-leave" and
// "drop" ({paths, position}); the page never receives them as web drag-and-drop data. Drags that
// start inside the app stay ordinary web drag-and-drop.
#include "shell/shell.h"

namespace qv::shell {

namespace {

// One per view. inside stays true from drag-enter until the drop's data arrives or the leave is
// confirmed; leaveTimer is nonzero only while that confirmation is pending.
struct DropState {
    Shell* shell;
    std::string label;
    bool inside = false;
    guint leaveTimer = 0;
};

GdkAtom uriTarget(GtkWidget* widget, GdkDragContext* context) {
    g_autoptr(GtkTargetList) files = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(files, 0);
    return gtk_drag_dest_find_target(widget, context, files);
}

bool isExternalFileDrag(GtkWidget* widget, GdkDragContext* context) {
    // GTK knows a source widget only when the drag began in this process, and GDK_NONE means the
    // drag offers no URI list.
    return !gtk_drag_get_source_widget(context) && uriTarget(widget, context) != GDK_NONE;
}

Json position(gint x, gint y) {
    Json p;
    p["x"] = x;
    p["y"] = y;
    return p;
}

void cancelLeave(DropState* st) {
    if (st->leaveTimer) {
        g_source_remove(st->leaveTimer);
        st->leaveTimer = 0;
    }
}

gboolean onMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* st = static_cast<DropState*>(data);
    if (!isExternalFileDrag(widget, context)) return FALSE;  // web drag-and-drop inside the page
    // Moving back in within 150 ms withdraws the pending leave; inside is still true then, so no
    // second drag-enter is sent.
    cancelLeave(st);
    if (!st->inside) {
        st->inside = true;
        Json payload;
        // Empty at this stage because the file names are requested only at the drop.
        payload["paths"] = Json::array();
        payload["position"] = position(x, y);
        st->shell->emit("drag-enter", payload, st->label);
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void onLeave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto* st = static_cast<DropState*>(data);
    // This drag was not reported by onMotion, so the web view handles the leave itself.
    if (!st->inside) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave right before every drop; only a leave not followed by a drop counts.
    cancelLeave(st);
    st->leaveTimer = g_timeout_add(
        150,
        +[](gpointer d) -> gboolean {
            auto* s = static_cast<DropState*>(d);
            // Cleared because this source ends on return; cancelLeave would otherwise try to
            // remove an id that no longer exists.
            s->leaveTimer = 0;
            s->inside = false;
            s->shell->emit("drag-leave", Json::object(), s->label);
            return G_SOURCE_REMOVE;
        },
        st);
}

gboolean onDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto* st = static_cast<DropState*>(data);
    if (!isExternalFileDrag(widget, context)) return FALSE;
    cancelLeave(st);
    // Only asks for the data; onData receives it and completes the drop.
    gtk_drag_get_data(widget, context, uriTarget(widget, context), time);
    return TRUE;
}

void onData(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint,
            guint time, gpointer data) {
    auto* st = static_cast<DropState*>(data);
    if (!isExternalFileDrag(widget, context)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    // The drop ends the drag without a drag-leave, and the next drag sends drag-enter again.
    st->inside = false;
    Json paths = Json::array();
    g_auto(GStrv) uris = gtk_selection_data_get_uris(selection);
    for (gchar** u = uris; u && *u; ++u) {
        g_autofree gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
        // A URI that names no local file, such as an http one, is left out; if none remain, the
        // drop is still sent with empty paths.
        if (!path) continue;
        // A dropped file by itself, a dropped folder with everything below it.
        st->shell->context().allowPicked(path);
        paths.push_back(path);
    }
    // Reports success and, with FALSE, tells the source not to delete its files as it would after
    // a move.
    gtk_drag_finish(context, TRUE, FALSE, time);
    Json payload;
    payload["paths"] = paths;
    payload["position"] = position(x, y);
    st->shell->emit("drop", payload, st->label);
}

}  // namespace

void attachDropHandling(Shell& shell, HostWindow& w) {
    auto* st = new DropState{&shell, w.label};
    GtkWidget* view = GTK_WIDGET(w.view);
    g_signal_connect(view, "drag-motion", G_CALLBACK(onMotion), st);
    g_signal_connect(view, "drag-leave", G_CALLBACK(onLeave), st);
    g_signal_connect(view, "drag-drop", G_CALLBACK(onDrop), st);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(onData), st);
    // The view owns the state. Cancelling the timer before the delete keeps it from firing on
    // freed memory when the view goes away within the 150 ms.
    g_object_set_data_full(
        G_OBJECT(view), "qv-drop-state", st, +[](gpointer d) {
            auto* s = static_cast<DropState*>(d);
            cancelLeave(s);
            delete s;
        });
}

}  // namespace qv::shell
