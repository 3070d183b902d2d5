// QuorvaneHost: injected by the host into every page of the app at document start (see
// host/shell/bridge.cpp). Before it injects the script, the host replaces the quoted window-label
// and token placeholders below with the window's label and token as JavaScript strings, and the
// dialogs' placeholder with true when the page's confirm and page-leave dialogs are the app's own.
(function () {
  'use strict';
  if (window.QuorvaneHost) return;
  var LABEL = '__QV_WINDOW_LABEL__';
  // Known to this document only: frames inside it get no copy of this script, and the host refuses
  // a message without it.
  var TOKEN = '__QV_BRIDGE_TOKEN__';
  var stringify = JSON.stringify;
  var APP_DIALOGS = '__QV_APP_DIALOGS__';
  // The app's dialogs read a question's title and labels behind this mark (core/page_question.h).
  var QUESTION_MARK = '\u0001quorvane-question\u0001';
  var nativeConfirm = window.confirm.bind(window);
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
      message = stringify({ name: String(name), args: args === undefined || args === null ? {} : args, token: TOKEN });
    } catch {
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
      try { data = toBase64(bytes); } catch { return Promise.reject('The data to write is not a byte array.'); }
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
  // The text that asks `question` in a confirm or page-leave dialog: its own title and labels
  // where the dialogs are the app's, the message alone where they are WebKit's.
  function questionText(question) {
    var q = question || {};
    var message = q.message === undefined || q.message === null ? '' : String(q.message);
    if (APP_DIALOGS !== true) return message;
    return QUESTION_MARK + stringify({
      title: q.title === undefined ? '' : String(q.title), message: message,
      confirmText: q.confirmText === undefined ? '' : String(q.confirmText),
      cancelText: q.cancelText === undefined ? '' : String(q.cancelText)
    });
  }
  var dialog = Object.freeze({
    // Blocks like confirm() and answers true only for the confirm button.
    ask: function (question) { return nativeConfirm(questionText(question)) === true; },
    leaveText: questionText,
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
    monitors: function () { return invoke('window.monitors', {}); },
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
})();
