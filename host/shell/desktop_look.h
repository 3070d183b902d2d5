#pragma once
// How the desktop dresses the app: the user's dark or light preference reaches the web view, and
// every window carries the app's icon.
#include <gio/gio.h>

#include <functional>
#include <optional>

namespace qv::shell {

// The desktop portal's org.freedesktop.appearance "color-scheme": 1 asks for dark, 2 for light;
// 0 (no preference) and anything unknown leave the choice to GTK's own setting.
std::optional<bool> preferDarkForPortalScheme(guint32 scheme);

// The portal's answer to Read is a variant wrapped once or twice depending on its version.
std::optional<guint32> portalSchemeFromReply(GVariant* value);

// Reads the portal's color-scheme on `bus` and follows its changes; `apply` receives the preference
// each time (nothing for "no preference"). Returns the signal subscription id (0 when none).
guint watchPortalColorScheme(GDBusConnection* bus, std::function<void(std::optional<bool>)> apply);

// WebKitGTK's prefers-color-scheme follows GTK's gtk-application-prefer-dark-theme: mirror the
// desktop's preference into it, now and whenever it changes. Without a portal GTK's own value stays.
void followDesktopColorScheme();

// The icons compiled in under assets/icons become the default icon of every window.
void setDefaultWindowIcons();

}  // namespace qv::shell
