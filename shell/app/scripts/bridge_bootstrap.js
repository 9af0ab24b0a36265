// window.orvexShell: the bridge through which pages of the local origin call shell services.
// Pages of any other origin find no bridge, and the channel's transport is taken away from them
// before their own scripts run (the shell refuses their calls in any case).
(function () {
  "use strict";
  var ORIGIN = "orvex://app";
  var WINDOW_LABEL = /*ORVEX_WINDOW_LABEL*/ "";
  var local = false;
  try {
    local = window.top === window && self.origin === ORIGIN;
  } catch (e) {
    local = false;
  }
  if (!local) {
    // The channel cannot tell which frame sent a message, so a sub-frame (or a page of another
    // origin) must not hold the transport at all: take it away and keep it from coming back.
    try {
      delete window.qt;
    } catch (e) {
      // not configurable: made unusable below
    }
    try {
      Object.defineProperty(window, "qt", { value: undefined, writable: false, configurable: false });
    } catch (e) {
      // already locked
    }
    return;
  }
  // The engine delivers the shell's messages through window.qt, so local pages keep it.
  var transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;

  /*QWEBCHANNEL_JS*/

  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();
  var ready = new Promise(function (resolve) {
    new QWebChannel(transport, function (channel) {
      var shell = channel.objects.shell;
      shell.settled.connect(function (id, ok, value) {
        var call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (ok) call.resolve(value);
        else call.reject(value);
      });
      shell.emitted.connect(function (name, payload) {
        (listeners.get(name) || []).slice().forEach(function (listener) {
          try {
            listener(payload);
          } catch (e) {
            console.error("shell event listener error", e);
          }
        });
      });
      resolve(shell);
    });
  });

  function invoke(command, args) {
    return ready.then(function (shell) {
      return new Promise(function (resolve, reject) {
        var id = nextId++;
        pending.set(id, { resolve: resolve, reject: reject });
        shell.invoke(id, String(command), args === undefined ? null : args);
      });
    });
  }

  function listen(name, listener) {
    var list = listeners.get(name) || [];
    list.push(listener);
    listeners.set(name, list);
    return function unlisten() {
      var current = listeners.get(name) || [];
      var i = current.indexOf(listener);
      if (i >= 0) current.splice(i, 1);
    };
  }

  var bridge = {
    invoke: invoke,
    listen: listen,
    app: Object.freeze({
      getName: function () { return invoke("app:name"); },
      getVersion: function () { return invoke("app:version"); },
      getIdentifier: function () { return invoke("app:identifier"); },
    }),
    window: Object.freeze({
      label: WINDOW_LABEL,
      getTitle: function () { return invoke("window:title"); },
      list: function () { return invoke("window:list"); },
    }),
    process: Object.freeze({
      restart: function () { return invoke("process:restart"); },
    }),
    printCurrent: function () { return invoke("print_current"); },
    notification: Object.freeze({
      isPermissionGranted: function () { return invoke("notification:is_permission_granted"); },
      requestPermission: function () { return invoke("notification:request_permission"); },
      notify: function (options) { return invoke("notification:notify", options || {}); },
    }),
    updater: Object.freeze({
      // An offer {rid, version, notes, pubDate}, or null.
      check: function () { return invoke("updater:check"); },
      // onEvent gets {event: "Started", contentLength}, {event: "Progress", chunkLength},
      // {event: "Finished"}.
      downloadAndInstall: function (rid, onEvent) {
        var stop = listen("updater:event", function (e) {
          if (e && e.rid === rid && onEvent) onEvent(e);
        });
        return invoke("updater:download_and_install", { rid: rid }).then(
          function (value) { stop(); return value; },
          function (error) { stop(); throw error; }
        );
      },
      release: function (rid) { return invoke("resources:close", { rid: rid }); },
    }),
  };
  Object.defineProperty(window, "orvexShell", {
    value: Object.freeze(bridge),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
