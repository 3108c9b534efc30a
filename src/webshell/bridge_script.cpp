/*
 * Builds the JavaScript through which a page calls the shell: an object on the window whose invoke
 * sends a command as JSON text to the WebKit message handler and turns the answer into a value or
 * an Error. The text is a template whose four placeholders are filled with JSON literals before it
 * is returned. WebShell::handle_bridge_message reads the messages, so the field names and the
 * error prefix have to agree with it.
 */
#include "webshell/bridge_script.h"

#include "registry/json.h"

namespace qv {

std::string bridge_script(const std::string& handler_name, const std::string& secret, const std::string& label) {
  // Kept small and dependency-free: it runs before any page script.
  std::string js = R"JS((() => {
  if (window.top !== window) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[__HANDLER__];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const secret = __SECRET__;
  const jsonErrorPrefix = __PREFIX__;
  const toError = (e) => {
    const text = typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e);
    if (text.startsWith(jsonErrorPrefix)) {
      try {
        const value = JSON.parse(text.slice(jsonErrorPrefix.length));
        const err = new Error(value && typeof value.message === "string" ? value.message : text);
        if (value && typeof value === "object") Object.assign(err, value);
        return err;
      } catch (_) {}
    }
    return new Error(text);
  };
  const invoke = (cmd, args) => {
    let message;
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const bytes = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message = JSON.stringify({ secret, cmd, bytes: Array.from(bytes) });
      } else {
        message = JSON.stringify({ secret, cmd, args: args === undefined ? {} : args });
      }
    } catch (e) {
      return Promise.reject(e instanceof Error ? e : new Error(String(e)));
    }
    return post(message).then(
      (reply) => {
        if (typeof reply !== "string") throw new Error("no answer from the shell for " + cmd);
        return JSON.parse(reply);
      },
      (e) => {
        throw toError(e);
      },
    );
  };
  Object.defineProperty(window, "__QV_BRIDGE__", {
    value: Object.freeze({ invoke, label: __LABEL__ }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";
  // Fills the first occurrence of a placeholder. The key must be present in the template: find
  // gives npos otherwise, and replace throws std::out_of_range for that position.
  auto replace = [&](const std::string& key, const std::string& value) {
    size_t pos = js.find(key);
    js.replace(pos, key.size(), value);
  };
  // Going through Json gives a quoted and escaped literal, so a quote or backslash in the value
  // stays inside its JavaScript string.
  replace("__HANDLER__", to_text(Json(handler_name)));
  replace("__SECRET__", to_text(Json(secret)));
  replace("__PREFIX__", to_text(Json(kErrorJsonPrefix)));
  replace("__LABEL__", to_text(Json(label)));
  return js;
}

}  // namespace qv
