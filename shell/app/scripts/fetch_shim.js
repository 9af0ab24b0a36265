// The engine refuses fetch() of the local scheme's own addresses while XMLHttpRequest works, so
// same-origin fetch goes through XMLHttpRequest here and the web client never has to know.
(function () {
  "use strict";
  var ORIGIN = "orvex://app";
  var nativeFetch = self.fetch;
  if (self.origin !== ORIGIN || typeof nativeFetch !== "function") return;

  function absolute(url) {
    try {
      return new URL(url, document.baseURI);
    } catch (e) {
      return null;
    }
  }

  function abortError(signal) {
    return signal && signal.reason !== undefined
      ? signal.reason
      : new DOMException("The user aborted a request.", "AbortError");
  }

  function parseHeaders(text) {
    var headers = new Headers();
    text.trim().split(/[\r\n]+/).forEach(function (line) {
      var i = line.indexOf(":");
      if (i > 0) {
        try {
          headers.append(line.slice(0, i).trim(), line.slice(i + 1).trim());
        } catch (e) {
          // a header the Headers class refuses is dropped, as fetch would
        }
      }
    });
    return headers;
  }

  function viaXhr(target, input, init) {
    var isRequest = typeof Request !== "undefined" && input instanceof Request;
    var method = String(init.method || (isRequest ? input.method : "GET")).toUpperCase();
    var headers = new Headers(init.headers || (isRequest ? input.headers : undefined));
    var signal = init.signal || (isRequest ? input.signal : null);
    var body =
      init.body !== undefined && init.body !== null
        ? Promise.resolve(init.body)
        : isRequest && method !== "GET" && method !== "HEAD"
          ? input.arrayBuffer()
          : Promise.resolve(null);
    return body.then(function (payload) {
      return new Promise(function (resolve, reject) {
        if (signal && signal.aborted) {
          reject(abortError(signal));
          return;
        }
        var xhr = new XMLHttpRequest();
        xhr.open(method, target.href, true);
        xhr.responseType = "arraybuffer";
        headers.forEach(function (value, name) {
          xhr.setRequestHeader(name, value);
        });
        function onAbort() {
          xhr.abort();
        }
        xhr.onload = function () {
          if (signal) signal.removeEventListener("abort", onAbort);
          // Answers of the local scheme may report status 0; the handler only answers found files.
          var status = xhr.status >= 200 && xhr.status <= 599 ? xhr.status : 200;
          var empty = status === 204 || status === 205 || status === 304 || method === "HEAD";
          var response = new Response(empty ? null : xhr.response, {
            status: status,
            statusText: xhr.statusText,
            headers: parseHeaders(xhr.getAllResponseHeaders()),
          });
          try {
            Object.defineProperty(response, "url", { value: xhr.responseURL || target.href });
          } catch (e) {
            // url stays empty
          }
          resolve(response);
        };
        xhr.onerror = xhr.ontimeout = function () {
          if (signal) signal.removeEventListener("abort", onAbort);
          reject(new TypeError("Failed to fetch"));
        };
        xhr.onabort = function () {
          reject(abortError(signal));
        };
        if (signal) signal.addEventListener("abort", onAbort, { once: true });
        xhr.send(payload);
      });
    });
  }

  function fetch(input, init) {
    var url = typeof input === "string" ? input : input && (input.href || input.url);
    var target = url === undefined ? null : absolute(url);
    if (!target || target.origin !== ORIGIN) return nativeFetch.apply(this, arguments);
    return viaXhr(target, input, init || {});
  }

  Object.defineProperty(self, "fetch", { value: fetch, writable: true, configurable: true });
})();
