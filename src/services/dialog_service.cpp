/*
 * Answers the page's save command by showing a modal GTK save dialog and replying later, once the
 * user has chosen. The command handler checks the page's options before it builds any widget, then
 * hands a heap-allocated Pending to the dialog's response signal. on_response turns an accepted
 * file into a canonical path and records it for the asking window, and on_gone frees the Pending
 * when the signal handler goes away.
 */
#include "services/dialog_service.h"

#include <gtk/gtk.h>

#include "registry/registry.h"
#include "services/save_start.h"
#include "webshell/webshell.h"

namespace qv {

namespace {

// State that outlives the command call, owned by the signal connection. The picked pointer is
// borrowed, so the PickedPaths must outlive an open dialog.
struct Pending {
  Responder responder;
  std::string window;
  fsscope::PickedPaths* picked;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  Json answer(nullptr);
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) {
      std::string err;
      if (auto canon = fsscope::canonicalise(file, err)) {
        // The window is recorded with the canonical form because write_file looks the pair up in
        // that form. This comes before the answer, so the page can write as soon as it learns the
        // path.
        p->picked->add(p->window, *canon);
        answer = *canon;
      } else {
        p->responder.reject(Json("the chosen path cannot be used: " + err));
      }
      g_free(file);
    }
  }
  p->responder.resolve(std::move(answer));
  // Destroying the dialog drops the signal handler and with it the Pending, so p must not be used
  // after this.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed without an answer (its window went away) counts as dismissed.
void on_gone(gpointer data, GClosure*) {
  // Runs after an answered dialog too, so the Responder has to put up with a further answer here.
  auto* p = static_cast<Pending*>(data);
  p->responder.resolve(Json(nullptr));
  delete p;
}

}  // namespace

void register_dialog_commands(Registry& reg, WebShell* shell, fsscope::PickedPaths& picked) {
  reg.plugin_immediate("dialog", "save", [shell, &picked](Call& c) {
    const Json& raw = c.args.raw();
    // Missing and null options both count as an empty object, which leaves every setting at its
    // default.
    Json options = raw.is_object() && raw.contains("options") && !raw.at("options").is_null() ? c.args.object("options")
                                                                                                : Json::object();
    auto text = [&](const char* key) -> std::optional<std::string> {
      if (!options.contains(key) || options[key].is_null()) return std::nullopt;
      if (!options[key].is_string()) c.args.fail("options", std::string(key) + " must be a string");
      return options[key].get<std::string>();
    };
    auto title = text("title");
    auto default_path = text("defaultPath");
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    if (options.contains("filters") && !options["filters"].is_null()) {
      if (!options["filters"].is_array()) c.args.fail("options", "filters must be a list");
      for (const auto& f : options["filters"]) {
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
            !f["extensions"].is_array())
          c.args.fail("options", "each filter needs a name and a list of extensions");
        std::vector<std::string> exts;
        for (const auto& e : f["extensions"]) {
          if (!e.is_string()) c.args.fail("options", "extensions must be strings");
          exts.push_back(e.get<std::string>());
        }
        filters.emplace_back(f["name"].get<std::string>(), std::move(exts));
      }
    }

    GtkWindow* parent = nullptr;
    if (shell)
      if (AppWindow* w = shell->find(c.window())) parent = w->window;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title ? title->c_str() : "Save", parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The callback tells whether a path is an existing directory. An empty folder or name in the
    // result leaves the chooser's own default.
    SaveStart start = save_dialog_start(default_path, downloads_folder(),
                                        [](const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_IS_DIR) != FALSE; });
    if (!start.folder.empty()) gtk_file_chooser_set_current_folder(chooser, start.folder.c_str());
    if (!start.name.empty()) gtk_file_chooser_set_current_name(chooser, start.name.c_str());
    for (auto& [name, exts] : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, name.c_str());
      // Extensions become glob patterns: "png" gives "*.png", while "*" stays as it is and matches
      // names without a dot too.
      for (auto& e : exts) gtk_file_filter_add_pattern(filter, (e == "*" ? std::string("*") : "*." + e).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    auto* pending = new Pending{c.defer(), c.window(), &picked};
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), pending, on_gone, GConnectFlags(0));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show(dialog);
    return Json(nullptr);
  });
}

}  // namespace qv
