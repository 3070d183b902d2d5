// The command bridge: a user script gives every page the global QuorvaneHost at document start;
// requests arrive through a script message handler with reply and are answered as JSON text
// {"ok":true,"value":...} or {"ok":false,"error":"sentence"}, which the script turns into a
// resolved value or a rejection whose value is the plain sentence.
#include <memory>
#include <random>
#include <stdexcept>

#include "commands/permissions.h"
#include "core/file_url.h"
#include "core/pack_download.h"
#include "shell/owned.h"
#include "shell/shell.h"

extern "C" GResource* quorvane_shell_get_resource(void);

namespace qv::shell {

namespace {

constexpr const char* kHandlerName = "quorvaneHost";

// The script lives in host/shell/host-bridge.js, compiled in as a resource of the shell.
constexpr const char* kBridgeResource = "/com/quorvane/host/shell/host-bridge.js";
constexpr std::string_view kLabelPlaceholder = "'__QV_WINDOW_LABEL__'";
constexpr std::string_view kAppDialogsPlaceholder = "'__QV_APP_DIALOGS__'";
constexpr std::string_view kTokenPlaceholder = "'__QV_BRIDGE_TOKEN__'";

struct BridgeData {
    Shell* shell;
    std::string label;
    // Given to the top document of this window's pages only (the user script runs in no other
    // frame), so a frame inside an app page cannot call the host.
    std::string token;
};

std::string newToken() {
    std::random_device device;
    static const char* digits = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 8; ++i) {
        unsigned value = device();
        for (int k = 0; k < 8; ++k, value >>= 4) token += digits[value & 15];
    }
    return token;
}

// Holds a pending reply until the command answers (possibly after a worker has run it).
struct PendingReply {
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { webkit_script_message_reply_unref(reply); }

    WebKitScriptMessageReply* reply;  // WebKit offers no autoptr for it
    GObjectPtr<JSCContext> context;

    void send(const Outcome& o) {
        Json answer;
        answer["ok"] = o.ok;
        if (o.ok)
            answer["value"] = o.value;
        else
            answer["error"] = o.error;
        std::string text = toJsonText(answer);
        g_autoptr(JSCValue) value = jsc_value_new_string(context.get(), text.c_str());
        webkit_script_message_reply_return_value(reply, value);
    }
};

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
    auto* bridge = static_cast<BridgeData*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));

    HostWindow* from = bridge->shell->window(bridge->label);
    // Only the app's own pages may talk to the host.
    const char* uri = from ? webkit_web_view_get_uri(from->view) : nullptr;
    if (!uri || std::string_view(uri).substr(0, kAppUrlPrefix.size()) != kAppUrlPrefix) {
        pending->send(Outcome::failure(kForeignCaller));
        return TRUE;
    }

    std::string name;
    Json args;
    g_autofree char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    if (auto refusal = parseBridgeRequest(text ? text : "", name, args, bridge->token)) {
        pending->send(Outcome::failure(*refusal));
        return TRUE;
    }
    bridge->shell->dispatch(bridge->label, name, args, [pending](Outcome o) { pending->send(o); });
    return TRUE;
}

// ASCII-only JSON is also valid JavaScript source, whatever the value holds.
std::string jsLiteral(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

}  // namespace

std::string bridgeScript(const std::string& label, const std::string& token, bool appDialogs) {
    g_autoptr(GBytes) bytes = g_resource_lookup_data(quorvane_shell_get_resource(), kBridgeResource,
                                                     G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) throw std::runtime_error("the host script is missing from the compiled-in resources");
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string script(data, size);
    auto at = script.find(kLabelPlaceholder);
    if (at == std::string::npos)
        throw std::runtime_error("the host script has no place for the window label");
    script.replace(at, kLabelPlaceholder.size(), jsLiteral(Json(label)));
    at = script.find(kTokenPlaceholder);
    if (at == std::string::npos)
        throw std::runtime_error("the host script has no place for the bridge token");
    script.replace(at, kTokenPlaceholder.size(), jsLiteral(Json(token)));
    at = script.find(kAppDialogsPlaceholder);
    if (at == std::string::npos)
        throw std::runtime_error("the host script has no place for the dialogs' setting");
    script.replace(at, kAppDialogsPlaceholder.size(), appDialogs ? "true" : "false");
    return script;
}

std::string eventScript(const std::string& event, const Json& payload) {
    return "window.QuorvaneHost&&window.QuorvaneHost.__emit(" + jsLiteral(Json(event)) + "," +
           jsLiteral(payload) + ");";
}

void attachBridge(Shell& shell, WebKitUserContentManager* manager, const std::string& label,
                  bool appDialogs) {
    // The pack service the host downloads from is the one the page's catalogue lists: the host's
    // base address (QV_SERVER_URL from the environment, else the build's default) becomes the
    // page setting of the same name.
    auto* data = new BridgeData{&shell, label, newToken()};
    std::string script = "window.QV_SERVER_URL=" + jsLiteral(Json(qv::server_url())) + ";\n" +
                         bridgeScript(label, data->token, appDialogs);
    g_autoptr(WebKitUserScript) user =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, user);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
    g_autofree char* signal = g_strconcat("script-message-with-reply-received::", kHandlerName, nullptr);
    g_signal_connect_data(
        manager, signal, G_CALLBACK(onMessage), data,
        [](gpointer d, GClosure*) { delete static_cast<BridgeData*>(d); }, GConnectFlags(0));
}

}  // namespace qv::shell
