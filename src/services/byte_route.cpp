#include "services/byte_route.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gio/gunixfdlist.h>

#include "config/app_config.h"
#include "registry/args.h"
#include "services/http_service.h"
#include "upload/upload_sessions.h"
#include "webext/protocol.h"
#include "webshell/webshell.h"

namespace qv {

namespace {

struct Owner {
  WebShell* shell;
  std::string label;
  UploadSessions* uploads;
};

void reply(WebKitUserMessage* message, const char* name, GVariant* params) {
  webkit_user_message_send_reply(message, webkit_user_message_new(name, params));
}

void reply_error(WebKitUserMessage* message, const std::string& text) {
  reply(message, webext::kError, g_variant_new_string(text.c_str()));
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto* o = static_cast<Owner*>(data);
  const char* name = webkit_user_message_get_name(message);
  bool body = std::strcmp(name, webext::kBodyOpen) == 0;
  bool chunk = std::strcmp(name, webext::kUploadChunk) == 0;
  if (!body && !chunk) return FALSE;
  AppWindow* w = o->shell->find(o->label);
  const char* uri = webkit_web_view_get_uri(view);
  if (!w || w->view != view || !w->first_party || !uri || !is_app_origin_uri(uri)) {
    reply_error(message, "not served to this page");
    return TRUE;
  }
  GVariant* params = webkit_user_message_get_parameters(message);
  if (body) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
      reply_error(message, "malformed message");
      return TRUE;
    }
    g_object_ref(message);
    open_body_socket(o->label, g_variant_get_string(params, nullptr), [message](int fd, std::string err) {
      if (fd < 0) {
        reply_error(message, err);
      } else {
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor over
        webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list(webext::kSocket, nullptr, fds));
        g_object_unref(fds);
      }
      g_object_unref(message);
    });
    return TRUE;
  }
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(say)"))) {
    reply_error(message, "malformed message");
    return TRUE;
  }
  const char* id = nullptr;
  GVariant* payload = nullptr;
  g_variant_get(params, "(&s@ay)", &id, &payload);
  gsize n = 0;
  const void* bytes = g_variant_get_fixed_array(payload, &n, 1);
  try {
    o->uploads->append(id, static_cast<const uint8_t*>(bytes), n);
    reply(message, webext::kOk, nullptr);
  } catch (const CommandError& e) {
    reply_error(message, e.what());
  }
  g_variant_unref(payload);
  return TRUE;
}

bool has_library(const std::string& dir) {
  return !dir.empty() && g_file_test((dir + "/" + webext::kLibraryName).c_str(), G_FILE_TEST_IS_REGULAR);
}

}  // namespace

std::string byte_route_dir() {
  std::string dir;
  if (gchar* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    gchar* parent = g_path_get_dirname(exe);
    dir = std::string(parent) + "/webext";
    g_free(parent);
    g_free(exe);
  }
  if (has_library(dir)) return dir;
#ifdef QV_WEBEXT_INSTALL_DIR
  if (has_library(QV_WEBEXT_INSTALL_DIR)) return QV_WEBEXT_INSTALL_DIR;
#endif
  return {};
}

namespace {

void point_at(WebKitWebContext* context, const std::string* dir) {
  webkit_web_context_set_web_extensions_directory(context, dir->c_str());
  std::string prefix = std::string(kAppOrigin) + "/";
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new("(s)", prefix.c_str()));
}

}  // namespace

bool load_byte_route(WebKitWebContext* context) {
#ifdef QV_TEST_BUILD
  // Lets the tests run the pages on the fallback route.
  if (const char* off = std::getenv("QV_TEST_NO_BYTE_ROUTE"); off && *off) return false;
#endif
  std::string dir = byte_route_dir();
  if (dir.empty()) {
    std::fprintf(stderr, "[warn] the web-process extension is missing; bodies go the slower way\n");
    return false;
  }
  // Now, and again before each web process starts (the documented moment).
  auto* kept = new std::string(dir);
  point_at(context, kept);
  g_signal_connect_data(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* c, gpointer d) {
                          point_at(c, static_cast<const std::string*>(d));
                        }),
                        kept, [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
  return true;
}

void install_byte_route(WebShell* shell, AppWindow& w, UploadSessions& uploads) {
  g_signal_connect_data(w.view, "user-message-received", G_CALLBACK(on_user_message), new Owner{shell, w.label, &uploads},
                        [](gpointer p, GClosure*) { delete static_cast<Owner*>(p); }, GConnectFlags(0));
}

}  // namespace qv
