// The desktop colour-scheme preference as the desktop portal announces it, on a private bus.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "shell/desktop_look.h"

using namespace qv::shell;

namespace {

TEST(DesktopLook, PortalSchemeToPreference) {
    EXPECT_EQ(preferDarkForPortalScheme(1), std::optional<bool>(true));
    EXPECT_EQ(preferDarkForPortalScheme(2), std::optional<bool>(false));
    EXPECT_EQ(preferDarkForPortalScheme(0), std::nullopt);
    EXPECT_EQ(preferDarkForPortalScheme(7), std::nullopt);
}

TEST(DesktopLook, PortalReplyUnwrapping) {
    struct Case {
        GVariant* value;
        std::optional<guint32> expected;
    };
    std::vector<Case> cases = {
        {g_variant_new_uint32(1), 1u},
        {g_variant_new_variant(g_variant_new_uint32(2)), 2u},
        {g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(1))), 1u},
        {g_variant_new_string("prefer-dark"), std::nullopt},
        {g_variant_new_variant(g_variant_new_int32(1)), std::nullopt},
    };
    for (auto& c : cases) {
        g_variant_ref_sink(c.value);
        EXPECT_EQ(portalSchemeFromReply(c.value), c.expected) << g_variant_print(c.value, TRUE);
        g_variant_unref(c.value);
    }
    EXPECT_EQ(portalSchemeFromReply(nullptr), std::nullopt);
}

// A stand-in for the desktop portal's Settings interface.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)";

struct FakePortal {
    guint32 scheme = 1;
    std::vector<std::string> reads;
};

void onPortalCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* portal = static_cast<FakePortal*>(data);
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    g_variant_get(params, "(&s&s)", &ns, &key);
    portal->reads.push_back(std::string(method) + " " + ns + " " + key);
    // Answer the way older portals do: the value wrapped twice.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(portal->scheme))));
}

template <typename Pred>
bool spinUntil(Pred done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
    return done();
}

GDBusConnection* connect(const gchar* address) {
    GError* error = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
    if (!c) ADD_FAILURE() << (error ? error->message : "no connection");
    g_clear_error(&error);
    return c;
}

TEST(DesktopLook, FollowsThePortalOnAPrivateBus) {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    const gchar* address = g_test_dbus_get_bus_address(bus);
    if (!address) {
        g_test_dbus_down(bus);
        g_object_unref(bus);
        GTEST_SKIP() << "no dbus-daemon to start a private bus";
    }
    GDBusConnection* portalBus = connect(address);
    GDBusConnection* appBus = connect(address);
    ASSERT_TRUE(portalBus && appBus);

    FakePortal portal;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    GDBusInterfaceVTable vtable = {onPortalCall, nullptr, nullptr, {}};
    guint object = g_dbus_connection_register_object(portalBus, "/org/freedesktop/portal/desktop",
                                                     info->interfaces[0], &vtable, &portal, nullptr, nullptr);
    ASSERT_GT(object, 0u);
    bool owned = false;
    guint name = g_bus_own_name_on_connection(
        portalBus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer d) { *static_cast<bool*>(d) = true; }, nullptr, &owned,
        nullptr);
    ASSERT_TRUE(spinUntil([&] { return owned; }));

    std::vector<std::optional<bool>> seen;
    guint sub = watchPortalColorScheme(appBus, [&](std::optional<bool> v) { seen.push_back(v); });
    EXPECT_GT(sub, 0u);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], std::optional<bool>(true));
    EXPECT_EQ(portal.reads, std::vector<std::string>{"Read org.freedesktop.appearance color-scheme"});

    auto announce = [&](const char* ns, const char* key, guint32 value) {
        g_dbus_connection_emit_signal(portalBus, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", ns, key, g_variant_new_uint32(value)), nullptr);
        g_dbus_connection_flush_sync(portalBus, nullptr, nullptr);
    };
    announce("org.freedesktop.appearance", "accent-color", 1);  // another key: ignored
    announce("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1], std::optional<bool>(false));
    announce("org.freedesktop.appearance", "color-scheme", 0);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen[2], std::nullopt);

    g_dbus_connection_signal_unsubscribe(appBus, sub);
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(portalBus, object);
    g_dbus_node_info_unref(info);
    g_object_unref(appBus);
    g_object_unref(portalBus);
    g_test_dbus_down(bus);
    g_object_unref(bus);
}

}  // namespace
