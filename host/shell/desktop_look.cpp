// The desktop's dark/light preference and the window icons.
#include "shell/desktop_look.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace qv::shell {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kSchemeKey = "color-scheme";
constexpr const char* kIconRoot = "/com/quorvane/host/ui/assets/icons/";

using Apply = std::function<void(std::optional<bool>)>;

// Runs for each change the subscription lets through. data is the subscription's own Apply, only
// borrowed here and freed by freeApply, so it must stay usable for the next change.
void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* params, gpointer data) {
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    g_autoptr(GVariant) value = nullptr;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    // The two strings are borrowed from params, while value gets its own reference, which the
    // autoptr releases. The type check above keeps g_variant_get from meeting a shape it can't
    // unpack.
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    if (g_strcmp0(ns, kAppearanceNamespace) == 0 && g_strcmp0(key, kSchemeKey) == 0) {
        // A value that holds no uint32 is ignored, so the last applied preference stays.
        if (auto scheme = portalSchemeFromReply(value))
            (*static_cast<Apply*>(data))(preferDarkForPortalScheme(*scheme));
    }
}

// Receives the one answer to the initial Read and owns its Apply copy, which is freed on every
// path out.
void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Apply> apply(static_cast<Apply*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // No portal on this desktop (or no such setting): GTK's own value stays.
        g_debug("Desktop colour scheme unavailable: %s", error ? error->message : "unknown error");
        return;
    }
    g_autoptr(GVariant) inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    if (auto scheme = portalSchemeFromReply(inner)) (*apply)(preferDarkForPortalScheme(*scheme));
}

void freeApply(gpointer data) { delete static_cast<Apply*>(data); }

}  // namespace

std::optional<bool> preferDarkForPortalScheme(guint32 scheme) {
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

std::optional<guint32> portalSchemeFromReply(GVariant* value) {
    if (!value) return std::nullopt;
    g_autoptr(GVariant) v = g_variant_ref(value);
    // Unwrap nested variants (older portals answer Read with a variant inside a variant).
    for (int depth = 0; depth < 4 && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT); ++depth) {
        // The inner variant comes with its own reference, so the wrapper can be released before
        // moving on. With uint32 1 wrapped twice, two passes reach the number; after four layers
        // the search ends and a remaining wrapper yields nothing.
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v);
    return std::nullopt;
}

guint watchPortalColorScheme(GDBusConnection* bus, Apply apply) {
    if (!bus) return 0;
    // Subscribed before the Read is sent, so a change made between the two isn't lost. Each gets
    // its own heap copy of apply because their lifetimes differ: one answer for the Read, the
    // whole subscription for the signal.
    guint id = g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged",
                                                  kPortalPath, kAppearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
                                                  onSettingChanged, new Apply(apply), freeApply);
    // Asynchronous, so a slow or absent portal never holds up the window.
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                           g_variant_new("(ss)", kAppearanceNamespace, kSchemeKey), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, onRead, new Apply(std::move(apply)));
    return id;
}

void followDesktopColorScheme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    // Saved before the first write below, since the callback overwrites this same property. If GTK
    // started with TRUE and the portal says 2, the property becomes FALSE; a later 0 brings back
    // TRUE.
    gboolean gtkOwn = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &gtkOwn, nullptr);
    // The subscription lives as long as the app: the connection is kept on purpose (never unref'd).
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    bool fallback = gtkOwn != FALSE;
    watchPortalColorScheme(bus, [settings, fallback](std::optional<bool> preferDark) {
        gboolean want = preferDark.value_or(fallback) ? TRUE : FALSE;
        gboolean now = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
        // Writes only on a real change, which spares a needless property notification.
        if (now != want) g_object_set(settings, "gtk-application-prefer-dark-theme", want, nullptr);
    });
}

void setDefaultWindowIcons() {
    g_autolist(GdkPixbuf) icons = nullptr;
    for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png"}) {
        std::string path = std::string(kIconRoot) + name;
        g_autoptr(GError) error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(path.c_str(), &error);
        if (pixbuf)
            icons = g_list_append(icons, pixbuf);  // the list owns it
        else
            g_warning("Window icon %s could not be loaded: %s", name,
                      error ? error->message : "unknown error");
    }
    // Icons that failed to load were skipped; with none loaded, the current default stays. GTK
    // takes its own references, so the list can be freed on return.
    if (icons) gtk_window_set_default_icon_list(icons);
}

}  // namespace qv::shell
