// The command bridge: a user script gives every page the global QuorvaneHost at document start;
// requests arrive through a script message handler with reply and are answered as JSON text
// {"ok":true,"value":...} or {"ok":false,"error":"sentence"}, which the script turns into a
// resolved value or a rejection whose value is the plain sentence.
#include <memory>

#include "core/file_url.h"
#include "core/pack_download.h"
#include "shell/shell.h"

namespace qv::shell {

namespace {

constexpr const char* kHandlerName = "quorvaneHost";

constexpr const char* kBridgeScript = R"JS((function () {
  'use strict';
  if (window.QuorvaneHost) return;
  var LABEL = __LABEL__;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvaneHost;
  var listeners = new Map();

  function sentence(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }
  function invoke(name, args) {
    if (!channel) return Promise.reject('The host bridge is not available in this page.');
    var message;
    try {
      message = JSON.stringify({ name: String(name), args: args === undefined || args === null ? {} : args });
    } catch (e) {
      return Promise.reject('The arguments for ' + String(name) + ' cannot be sent to the host.');
    }
    return channel.postMessage(message).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    }, function (e) { throw sentence(e); });
  }
  function listen(event, handler) {
    var set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    var entry = { handler: handler };
    set.add(entry);
    return function unlisten() { set.delete(entry); };
  }
  function unlisten(event, handler) {
    var set = listeners.get(event);
    if (!set) return;
    set.forEach(function (entry) { if (entry.handler === handler) set.delete(entry); });
  }
  // Answers whether a listener received the event.
  function emitLocal(event, payload) {
    var set = listeners.get(event);
    if (!set || set.size === 0) return false;
    Array.from(set).forEach(function (entry) {
      try { entry.handler({ event: event, payload: payload, windowLabel: LABEL }); }
      catch (e) { console.error('Host event handler failed', event, e); }
    });
    return true;
  }
  function toBase64(bytes) {
    var u8 = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    var s = '';
    for (var i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    return btoa(s);
  }
  function fromBase64(text) {
    var s = atob(text);
    var u8 = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) u8[i] = s.charCodeAt(i);
    return u8;
  }
  function withBase(args, options) {
    if (options && options.baseDir) args.baseDir = options.baseDir;
    return args;
  }
  var fs = Object.freeze({
    BaseDirectory: Object.freeze({ AppLocalData: 'appLocalData' }),
    exists: function (path, o) { return invoke('fs.exists', withBase({ path: path }, o)); },
    stat: function (path, o) { return invoke('fs.stat', withBase({ path: path }, o)); },
    readTextFile: function (path, o) { return invoke('fs.readTextFile', withBase({ path: path }, o)); },
    readFile: function (path, o) {
      return invoke('fs.readFile', withBase({ path: path }, o)).then(fromBase64);
    },
    writeTextFile: function (path, contents, o) {
      return invoke('fs.writeTextFile', withBase({ path: path, contents: contents }, o));
    },
    writeFile: function (path, bytes, o) {
      var data;
      try { data = toBase64(bytes); } catch (e) { return Promise.reject('The data to write is not a byte array.'); }
      return invoke('fs.writeFile', withBase({ path: path, data: data }, o));
    },
    mkdir: function (path, o) {
      return invoke('fs.mkdir', withBase({ path: path, recursive: !!(o && o.recursive) }, o));
    },
    readDir: function (path, o) { return invoke('fs.readDir', withBase({ path: path }, o)); },
    remove: function (path, o) {
      return invoke('fs.remove', withBase({ path: path, recursive: !!(o && o.recursive) }, o));
    },
    rename: function (oldPath, newPath, o) {
      return invoke('fs.rename', withBase({ oldPath: oldPath, newPath: newPath }, o));
    },
    copyFile: function (fromPath, toPath, o) {
      return invoke('fs.copyFile', withBase({ fromPath: fromPath, toPath: toPath }, o));
    }
  });
  var dialog = Object.freeze({
    open: function (options) { return invoke('dialog.open', options || {}); },
    save: function (options) { return invoke('dialog.save', options || {}); },
    message: function (message, options) {
      var args = Object.assign({}, options || {});
      args.message = String(message);
      return invoke('dialog.message', args);
    }
  });
  var win = Object.freeze({
    label: LABEL,
    list: function () { return invoke('window.list', {}); },
    create: function (options) { return invoke('window.create', options || {}); },
    show: function (label) { return invoke('window.show', { label: label || LABEL }); },
    setFocus: function (label) { return invoke('window.setFocus', { label: label || LABEL }); },
    navigate: function (url, label) { return invoke('window.navigate', { url: url, label: label || LABEL }); },
    close: function (label) { return invoke('window.close', { label: label || LABEL }); },
    setFullscreen: function (on, label) {
      return invoke('window.setFullscreen', { fullscreen: !!on, label: label || LABEL });
    },
    isFullscreen: function (label) { return invoke('window.isFullscreen', { label: label || LABEL }); }
  });
  var host = {
    invoke: invoke,
    listen: listen,
    unlisten: unlisten,
    convertFileSrc: function (path) { return 'asset://localhost/' + encodeURIComponent(String(path)); },
    fs: fs,
    dialog: dialog,
    window: win,
    opener: Object.freeze({ openUrl: function (url) { return invoke('opener.openUrl', { url: url }); } }),
    event: Object.freeze({
      emit: function (event, payload) { return invoke('event.emit', { event: event, payload: payload === undefined ? null : payload }); },
      emitTo: function (target, event, payload) {
        return invoke('event.emitTo', { target: target, event: event, payload: payload === undefined ? null : payload });
      }
    }),
    app: Object.freeze({ info: function () { return invoke('app.info', {}); } })
  };
  Object.defineProperty(host, '__emit', { value: emitLocal });
  Object.defineProperty(window, 'QuorvaneHost', { value: Object.freeze(host), writable: false, configurable: false, enumerable: true });
})();)JS";

struct BridgeData {
    Shell* shell;
    std::string label;
};

// Holds a pending reply until the command answers (possibly after a worker has run it).
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    void send(const Outcome& o) {
        Json answer;
        answer["ok"] = o.ok;
        if (o.ok)
            answer["value"] = o.value;
        else
            answer["error"] = o.error;
        std::string text = toJsonText(answer);
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* bridge = static_cast<BridgeData*>(data);
    auto pending = std::make_shared<PendingReply>();
    pending->reply = webkit_script_message_reply_ref(reply);
    pending->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));

    HostWindow* from = bridge->shell->window(bridge->label);
    // Only the app's own pages may talk to the host.
    const char* uri = from ? webkit_web_view_get_uri(from->view) : nullptr;
    if (!uri || std::string_view(uri).substr(0, kAppUrlPrefix.size()) != kAppUrlPrefix) {
        pending->send(Outcome::failure("This page may not use the host's commands."));
        return TRUE;
    }

    Json request;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        request = Json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!request.is_object() || !request.contains("name") || !request["name"].is_string()) {
        pending->send(Outcome::failure("The request to the host was not understood."));
        return TRUE;
    }
    std::string name = request["name"].get<std::string>();
    Json args = request.contains("args") ? request["args"] : Json::object();
    bridge->shell->dispatch(name, args, [pending](Outcome o) { pending->send(o); });
    return TRUE;
}

// ASCII-only JSON is also valid JavaScript source, whatever the value holds.
std::string jsLiteral(const Json& value) {
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace

std::string eventScript(const std::string& event, const Json& payload) {
    return "window.QuorvaneHost&&window.QuorvaneHost.__emit(" + jsLiteral(Json(event)) + "," + jsLiteral(payload) + ");";
}

void attachBridge(Shell& shell, WebKitUserContentManager* manager, const std::string& label) {
    std::string script = kBridgeScript;
    script.replace(script.find("__LABEL__"), 9, jsLiteral(Json(label)));
    // The pack service the host downloads from is the one the page's catalogue lists: the host's
    // base address (QV_SERVER_URL from the environment, else the build's default) becomes the
    // page setting of the same name.
    script = "window.QV_SERVER_URL=" + jsLiteral(Json(qv::server_url())) + ";\n" + script;
    WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, user);
    webkit_user_script_unref(user);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
    auto* data = new BridgeData{&shell, label};
    std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(onMessage), data,
                          [](gpointer d, GClosure*) { delete static_cast<BridgeData*>(d); }, GConnectFlags(0));
}

}  // namespace qv::shell
