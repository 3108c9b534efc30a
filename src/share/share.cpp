/*
 * Shares, copies, prints and opens things on behalf of a page. A share request anchors a popover
 * in the caller's view and stores its text in one static picker; a click or a test pick then goes
 * through run_item, which copies what it needs, closes the popover and posts the action to the
 * main loop. Work that destroys widgets or runs a nested dialog loop is posted this way so that it
 * starts only after the current handler has returned.
 */
#include "share/share.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "registry/registry.h"
#include "webshell/main_thread.h"
#include "webshell/webshell.h"

namespace qv::share {

namespace {

// These texts are both what the user sees and the keys a choice is matched by, so they must stay
// distinct.
constexpr const char* kCopy = "拷贝";
constexpr const char* kMail = "通过邮件发送";
constexpr const char* kSave = "存储为文本文件…";
// Counted in bytes, not characters: 16,777,216, well within the gint that the clipboard call takes
// as its length.
constexpr std::size_t kCopyTextMax = 16 * 1024 * 1024;

// One popover at a time, on the main thread only.
struct OpenPicker {
  // Non-null means a picker exists. The text and point are not reset on closing, so they mean
  // something only while this is set.
  GtkWidget* popover = nullptr;
  std::string text;
  Point at{0, 0};
};
OpenPicker& picker() {
  static OpenPicker p;
  return p;
}

bool is_blank(const std::string& s) {
  // An empty string counts as blank too, since all_of holds for an empty range. Only ASCII
  // whitespace is recognised: a full-width space counts as text.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return g_ascii_isspace(c); });
}

void close_picker() {
  auto& p = picker();
  if (!p.popover) return;
  GtkWidget* w = p.popover;
  // Cleared before the destroy, so a "closed" handler that runs during it finds no match and does
  // nothing.
  p.popover = nullptr;
  gtk_widget_destroy(w);
}

void save_as_text(GtkWidget* view, const std::string& text) {
  GtkWidget* top = gtk_widget_get_toplevel(view);
  // For a view outside any window GTK returns the topmost widget, which need not be a window; the
  // dialog then opens without a parent.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, "memo.txt");
  // Blocks in a nested main loop until the user answers; any answer but accept writes nothing.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
      GError* err = nullptr;
      // GLib writes a temporary file and renames it into place, so a failed save leaves an
      // existing file as it was. The explicit size keeps any NUL bytes in the text.
      if (!g_file_set_contents(path, text.data(), static_cast<gssize>(text.size()), &err)) {
        std::fprintf(stderr, "[share] could not save the text: %s\n", err ? err->message : "unknown error");
        g_clear_error(&err);
      }
      g_free(path);
    }
  }
  g_object_unref(dialog);
}

// The choice, with what it needs taken out of the picker first (the picker may be gone by now).
void perform(const std::string& label, const std::string& text, GtkWidget* view) {
  if (label == kCopy) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
  } else if (label == kMail) {
    // Everything but unreserved characters is percent-encoded, so the text cannot start another
    // mailto field: "a & b" becomes "a%20%26%20b".
    gchar* body = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    open_with_system(std::string("mailto:?body=") + body);
    g_free(body);
  } else if (label == kSave && view) {
    save_as_text(view, text);
  }
}

void run_item(const std::string& label) {
  auto& p = picker();
  if (!p.popover) return;
  // Taken before close_picker: the popover is the only way to the view, and a new share may
  // overwrite the stored text before the posted job runs. The extra reference keeps the view alive
  // until that job releases it.
  std::string text = p.text;
  GtkWidget* view = gtk_popover_get_relative_to(GTK_POPOVER(p.popover));
  if (view) g_object_ref(view);
  close_picker();
  // After the click has finished with the popover.
  ui::post([label, text, view] {
    perform(label, text, view);
    if (view) g_object_unref(view);
  });
}

void show_picker(WebKitWebView* view, const std::string& text, double x, double y) {
  close_picker();
  GtkWidget* widget = GTK_WIDGET(view);
  GtkAllocation alloc;
  gtk_widget_get_allocation(widget, &alloc);
  // Clamped to the current allocation, so a point the page gives outside its view still yields an
  // anchor at the edge.
  Point at = clamp_to_view(x, y, alloc.width, alloc.height);

  GtkWidget* popover = gtk_popover_new(widget);
  GdkRectangle rect{at.x, at.y, 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &rect);
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_set(box, "margin", 6, nullptr);
  for (const char* label : {kCopy, kMail, kSave}) {
    GtkWidget* item = gtk_model_button_new();
    g_object_set(item, "text", label, nullptr);
    g_signal_connect(item, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer) {
                       const char* l = nullptr;
                       // The property getter hands back a fresh copy of the string, which is why
                       // it is freed here once copied into `chosen`.
                       g_object_get(b, "text", &l, nullptr);
                       std::string chosen = l ? l : "";
                       g_free(const_cast<char*>(l));
                       run_item(chosen);
                     }),
                     nullptr);
    gtk_box_pack_start(GTK_BOX(box), item, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(popover), box);
  gtk_widget_show_all(box);
  // Dismissed (Escape, a click elsewhere): forgotten, so the next share does not close it again.
  g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* pop, gpointer) {
                     auto& p = picker();
                     // No match means close_picker has already let go of this popover, or a newer
                     // one has taken its place.
                     if (p.popover != GTK_WIDGET(pop)) return;
                     // Destruction waits because the popover is still emitting this signal; the
                     // delay also leaves the stored text for a click handler yet to run. The check
                     // is repeated in the job, as another share may have come in between.
                     ui::post([pop] {
                       if (picker().popover == GTK_WIDGET(pop)) close_picker();
                     });
                   }),
                   nullptr);
  // Stored before the popup, so the "closed" handler can recognise this popover from the moment it
  // shows.
  auto& p = picker();
  p.popover = popover;
  p.text = text;
  p.at = at;
  gtk_popover_popup(GTK_POPOVER(popover));
}

}  // namespace

Point clamp_to_view(double x, double y, int width, int height) {
  auto clamp = [](double v, int hi) {
    // NaN, infinities and negatives become 0. The minimum is taken as a double, before the cast,
    // so a huge value cannot overflow int. In an 800x600 view (812.7, -3) gives (800, 0), and
    // 120.9 gives 120.
    if (!std::isfinite(v) || v < 0) return 0;
    return static_cast<int>(std::min<double>(std::floor(v), std::max(hi, 0)));
  };
  return {clamp(x, width), clamp(y, height)};
}

Json open_popover_state() {
  auto& p = picker();
  Json j = Json::object();
  // Can be false with the other fields still present: a dismissed popover stays in the picker
  // until its posted cleanup runs.
  j["open"] = p.popover != nullptr && gtk_widget_get_visible(p.popover);
  if (!p.popover) return j;
  j["text"] = p.text;
  j["x"] = p.at.x;
  j["y"] = p.at.y;
  j["items"] = Json::array({kCopy, kMail, kSave});
  return j;
}

bool activate_item(const std::string& label) {
  // True means the pick was accepted, not that it is done: the action runs later from the main
  // loop. An unknown label leaves the popover open.
  if (!picker().popover) return false;
  if (label != kCopy && label != kMail && label != kSave) return false;
  run_item(label);
  return true;
}

void register_commands(Registry& reg, WebShell& shell) {
  reg.immediate("share_text", [&shell](Call& c) {
    std::string text = c.args.text("text");
    double x = c.args.number("x");
    double y = c.args.number("y");
    // Refused before show_picker is reached, so a blank request does not close a popover that is
    // already open.
    if (is_blank(text)) throw CommandError("nothing to share");
    AppWindow* w = shell.find(c.window());
    if (!w || !w->view) throw CommandError("webview not found for window " + debug_quoted(c.window()));
    show_picker(w->view, text, x, y);
    return Json(nullptr);
  });

  // A menu choice reaches the page without a user gesture, and WebKit's clipboard wants one: first-party
  // pages put their text on the clipboard through the shell.
  reg.immediate("copy_text", [](Call& c) {
    std::string text = c.args.text("text");
    if (text.size() > kCopyTextMax) throw CommandError("text too long for the clipboard");
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
    return Json(nullptr);
  });

  reg.task("print_webview", [&shell](Call& c) {
    std::string label = c.window();
    // The reply is sent through this responder from the posted job, once it is known whether the
    // view exists. Only the label is carried over, and the window is looked up again there, since
    // it may close in the meantime.
    Responder r = c.defer();
    ui::post([&shell, label, r] {
      AppWindow* w = shell.find(label);
      if (!w || !w->view) {
        r.reject(Json("webview not found for window " + debug_quoted(label)));
        return;
      }
      // The dialog runs its own loop: the page hears "started" first, then the dialog opens.
      r.resolve(Json(nullptr));
      WebKitWebView* view = w->view;
      GtkWindow* parent = w->window;
      // Holds the view across the gap between the two jobs and for as long as the dialog runs; the
      // second job releases it.
      g_object_ref(view);
      ui::post([view, parent] {
        WebKitPrintOperation* op = webkit_print_operation_new(view);
        g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer) {
                           std::fprintf(stderr, "[print] failed: %s\n", e ? e->message : "unknown error");
                         }),
                         nullptr);
        webkit_print_operation_run_dialog(op, parent);
        g_object_unref(op);
        g_object_unref(view);
      });
    });
    return Json(nullptr);
  });

  // Only web, mail and phone addresses reach the system opener: a file path or a launcher file
  // handed to it would start a program. Refused addresses are logged and still answer null.
  reg.immediate("open_url", [](Call& c) {
    std::string url = c.args.text("url");
    open_with_system(url);
    return Json(nullptr);
  });

  reg.task("share_image", [](Call& c) -> Json {
    c.args.text("dataUrl");
    throw CommandError("Native share not supported on this platform");
  });
  reg.task("share_file", [](Call& c) -> Json {
    c.args.text("dataUrl");
    c.args.text("fileName");
    throw CommandError("File share is only supported on iOS/Android");
  });
  reg.task("share_image_wechat", [](Call& c) -> Json {
    c.args.text("dataUrl");
    c.args.opt_text("scene");
    throw CommandError("WeChat share not supported on this platform");
  });
  reg.task("save_png_to_album", [](Call& c) -> Json {
    c.args.text("dataUrl");
    c.args.text("fileName");
    throw CommandError("Unsupported platform");
  });
}

}  // namespace qv::share
