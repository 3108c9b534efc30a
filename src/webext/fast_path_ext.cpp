// Web-process side of the shell's byte route: puts a small object on the window of the app's own
// pages (top frame only) through which the page reads response bodies and sends upload chunks as
// bytes. Each call is one WebKitUserMessage to the shell with the bytes in a GVariant; the shell
// checks the window, the token and the upload id, so this side holds no authority of its own.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

#include "webext/protocol.h"

namespace {

WebKitWebExtension* g_extension = nullptr;
std::string g_origin_prefix;  // "app://quorvale/"

struct PageRef {
  guint64 page_id;
};

// A pending call: the page's callback, kept alive until the shell answers.
struct Pending {
  guint64 page_id;
  JSCValue* callback;
};

void call_back(JSCValue* callback, JSCValue* err, JSCValue* value) {
  JSCValue* r = jsc_value_function_call(callback, JSC_TYPE_VALUE, err, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (r) g_object_unref(r);
}

void fail(JSCValue* callback, const char* text) {
  JSCContext* ctx = jsc_value_get_context(callback);
  JSCValue* err = jsc_value_new_string(ctx, text);
  JSCValue* none = jsc_value_new_null(ctx);
  call_back(callback, err, none);
  g_object_unref(err);
  g_object_unref(none);
}

// The shell's answer: the error text, or nullptr and the reply message.
void on_reply(GObject* source, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), res, &error);
  JSCContext* ctx = jsc_value_get_context(p->callback);
  if (!reply) {
    // "unhandled": the shell takes no bytes from this window yet; the page goes the other way.
    bool unhandled = g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
    fail(p->callback, unhandled ? "unhandled" : error ? error->message : "no answer from the shell");
    g_clear_error(&error);
  } else {
    const char* name = webkit_user_message_get_name(reply);
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (std::strcmp(name, qv::webext::kError) == 0) {
      fail(p->callback, params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr)
                                                                                    : "failed");
    } else if (std::strcmp(name, qv::webext::kBytes) == 0 && params &&
               g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) {
      JSCValue* none = jsc_value_new_null(ctx);
      if (g_variant_get_size(params) == 0) {
        call_back(p->callback, none, none);  // the end of the body
      } else {
        // One copy into memory the engine allocates: an array buffer over outside memory would
        // need the web process's gigacage off, which WebKit refuses.
        gsize size = g_variant_get_size(params);
        JSCValue* view = jsc_value_new_typed_array(ctx, JSC_TYPED_ARRAY_UINT8, size);
        gsize len = 0;
        void* dst = jsc_value_typed_array_get_data(view, &len);
        if (dst && len == size) {
          std::memcpy(dst, g_variant_get_data(params), size);
          call_back(p->callback, none, view);
        } else {
          fail(p->callback, "could not hold the body's bytes");
        }
        g_object_unref(view);
      }
      g_object_unref(none);
    } else if (std::strcmp(name, qv::webext::kOk) == 0) {
      JSCValue* none = jsc_value_new_null(ctx);
      call_back(p->callback, none, none);
      g_object_unref(none);
    } else {
      fail(p->callback, "unexpected answer from the shell");
    }
    if (reply) g_object_unref(reply);
  }
  g_object_unref(p->callback);
  delete p;
}

// Sends `message` for the page and answers `callback(err, value)` when the shell replies.
void send(guint64 page_id, WebKitUserMessage* message, JSCValue* callback) {
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
  if (!page) {
    g_object_ref_sink(message);
    g_object_unref(message);
    fail(callback, "the page is gone");
    return;
  }
  auto* p = new Pending{page_id, JSC_VALUE(g_object_ref(callback))};
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, p);
}

// read(token, callback): callback(null, Uint8Array) per chunk, callback(null, null) at the end,
// callback(text) on failure.
void js_read(JSCValue* token, JSCValue* callback, gpointer data) {
  if (!jsc_value_is_function(callback)) return;
  if (!jsc_value_is_string(token)) {
    fail(callback, "the token must be a string");
    return;
  }
  gchar* t = jsc_value_to_string(token);
  WebKitUserMessage* m = webkit_user_message_new(qv::webext::kBodyRead, g_variant_new_string(t));
  g_free(t);
  send(static_cast<PageRef*>(data)->page_id, m, callback);
}

// chunk(uploadId, Uint8Array, callback): callback(null, null) once written, callback(text) on failure.
void js_chunk(JSCValue* id, JSCValue* bytes, JSCValue* callback, gpointer data) {
  if (!jsc_value_is_function(callback)) return;
  if (!jsc_value_is_string(id)) {
    fail(callback, "the upload id must be a string");
    return;
  }
  if (!jsc_value_is_typed_array(bytes) || jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8) {
    fail(callback, "the chunk must be a Uint8Array");
    return;
  }
  gsize n = 0;
  const void* p = jsc_value_typed_array_get_data(bytes, &n);
  // Copied: the page may change or hand off its buffer while the message is on its way.
  GVariant* payload = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, n ? p : "", n, 1);
  gchar* text = jsc_value_to_string(id);
  GVariant* params = g_variant_new("(s@ay)", text, payload);
  g_free(text);
  send(static_cast<PageRef*>(data)->page_id, webkit_user_message_new(qv::webext::kUploadChunk, params), callback);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  // Only the top frame of the app's own pages; frames inside it and other pages get nothing.
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !g_str_has_prefix(uri, g_origin_prefix.c_str())) return;
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  guint64 page_id = webkit_web_page_get_id(page);
  JSCValue* obj = jsc_value_new_object(ctx, nullptr, nullptr);
  JSCValue* read = jsc_value_new_function(ctx, "read", G_CALLBACK(js_read), new PageRef{page_id},
                                          [](gpointer p) { delete static_cast<PageRef*>(p); }, G_TYPE_NONE, 2,
                                          JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* chunk = jsc_value_new_function(ctx, "chunk", G_CALLBACK(js_chunk), new PageRef{page_id},
                                           [](gpointer p) { delete static_cast<PageRef*>(p); }, G_TYPE_NONE, 3,
                                           JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  // Read-only, not configurable: page scripts cannot swap the functions.
  jsc_value_object_define_property_data(obj, "read", JSC_VALUE_PROPERTY_ENUMERABLE, read);
  jsc_value_object_define_property_data(obj, "chunk", JSC_VALUE_PROPERTY_ENUMERABLE, chunk);
  JSCValue* global = jsc_context_get_global_object(ctx);
  jsc_value_object_define_property_data(global, qv::webext::kGlobal, static_cast<JSCValuePropertyFlags>(0), obj);
  g_object_unref(global);
  g_object_unref(chunk);
  g_object_unref(read);
  g_object_unref(obj);
  g_object_unref(ctx);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                      GVariant* user_data) {
  if (!user_data || !g_variant_is_of_type(user_data, G_VARIANT_TYPE("(s)"))) return;
  const char* prefix = nullptr;
  g_variant_get(user_data, "(&s)", &prefix);
  if (!prefix || !*prefix) return;
  g_origin_prefix = prefix;
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
}
