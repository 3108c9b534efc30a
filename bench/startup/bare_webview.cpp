// The baseline for the start-up benchmark: a bare GTK window with one WebKitWebView that loads
// the same embedded front end from the same app:// origin, and shows the window when the page
// asks to be revealed. No registry, no access rules, no single instance, no database.
// With an HTML file as its argument it serves that one page instead of the front end: the
// bare-page baseline (read once at start, like the embedded files that are already in memory).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "assets/assets.h"

namespace {

std::unique_ptr<qv::AssetSource> g_assets;
std::optional<qv::Asset> g_page;  // the bare page, when one was given

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::optional<qv::Asset> asset;
  if (g_page) {
    if (path == "/index.html") asset = g_page;
  } else {
    asset = g_assets->find(path);
  }
  if (!asset && !g_page && path.find('.') == std::string::npos) asset = g_assets->find("/index.html");
  if (!asset) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  gsize size = asset->body.size();
  GBytes* bytes = g_bytes_new_take(g_memdup2(asset->body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  std::string mime = asset->mime.substr(0, asset->mime.find(';'));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("GDK_BACKEND", "x11", 1);
  gtk_init(&argc, &argv);
  if (argc > 1) {
    gchar* body = nullptr;
    gsize size = 0;
    GError* err = nullptr;
    if (!g_file_get_contents(argv[1], &body, &size, &err)) {
      std::fprintf(stderr, "cannot read %s: %s\n", argv[1], err->message);
      g_error_free(err);
      return 2;
    }
    g_page = qv::Asset{"text/html", std::string(body, size), {}};
    g_free(body);
  } else {
    g_assets = qv::make_embedded_assets();
  }

  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(ctx, "app", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "app");

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Just enough of a bridge for the page's reveal call, and for a bench page's "qv_test_report"
  // lines (printed as the test build prints them). The message is the command, a newline, the line.
  const char* js =
      "window.__QV_BRIDGE__ = Object.freeze({ invoke(cmd, args) {"
      " window.webkit.messageHandlers.reveal.postMessage(String(cmd) + '\\n' + String((args && args.line) || ''));"
      " return Promise.resolve(null); } });";
  WebKitUserScript* script = webkit_user_script_new(js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(ucm, "reveal");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  g_signal_connect(ucm, "script-message-received::reveal",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer w) {
                     gchar* msg = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
                     std::string text = msg;
                     g_free(msg);
                     std::string cmd = text.substr(0, text.find('\n'));
                     std::string line = cmd.size() < text.size() ? text.substr(cmd.size() + 1) : "";
                     if (cmd == "reveal_main_window") {
                       gtk_widget_show(GTK_WIDGET(w));
                       std::fprintf(stderr, "[main] revealed by the page\n");
                     } else if (cmd == "qv_test_report") {
                       std::fprintf(stderr, "[test] %s\n", line.c_str());
                     }
                   }),
                   window);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
  if (getenv("QV_BENCH_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "app://quorvale/index.html");
  gtk_main();
  return 0;
}
