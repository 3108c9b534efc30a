/*
 * Gives windows a GtkMenuBar built from the menu state that pages send, and carries out what is
 * picked from it. sync stores a window's state and rebuilds its bar from a plan; a click goes
 * through clicked to a role, a native action or a script run in a page. The items of a bar share
 * one ItemContext that names the owning window. States and action scopes have a mutex each, held
 * briefly around map access, so building and dispatching run without a lock. install must run for
 * bars to follow windows being created and destroyed.
 */
#include "menu/menu_bar.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <exception>

#include "menu/editing.h"
#include "menu/router.h"
#include "registry/args.h"
#include "registry/registry.h"
#include "tray/glyph.h"
#include "webshell/webshell.h"

namespace qv::menu {
namespace {

constexpr const char* kNativeId = "qv-native-id";
constexpr const char* kRole = "qv-role";
constexpr const char* kAccel = "qv-accel";  // what the item's key is, for the test build's description

struct ItemContext {
  MenuBars* bars;
  std::string owner;
};

void set_text(GObject* o, const char* key, const std::string& value) {
  g_object_set_data_full(o, key, g_strdup(value.c_str()), g_free);
}

const char* get_text(GObject* o, const char* key) { return static_cast<const char*>(g_object_get_data(o, key)); }

// Declared ahead because build_entry and build_menu_shell call each other for submenus.
GtkWidget* build_menu_shell(GtkWidget* shell, const std::vector<PlanEntry>& entries, GtkAccelGroup* accel, ItemContext* ctx);

GtkWidget* build_entry(const PlanEntry& e, GtkAccelGroup* accel, ItemContext* ctx) {
  GtkWidget* item = nullptr;
  switch (e.kind) {
    case PlanEntry::Kind::Separator: return gtk_separator_menu_item_new();
    case PlanEntry::Kind::Submenu: {
      item = gtk_menu_item_new_with_label(e.label.c_str());
      GtkWidget* sub = gtk_menu_new();
      // The submenu gets the bar's own group, so one group per bar holds the keys of nested
      // entries too.
      gtk_menu_set_accel_group(GTK_MENU(sub), accel);
      build_menu_shell(sub, e.children, accel, ctx);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      break;
    }
    case PlanEntry::Kind::Role:
      item = gtk_menu_item_new_with_label(e.label.c_str());
      set_text(G_OBJECT(item), kRole, e.role);
      // Edit roles keep no key here, so the editors' own Ctrl+Z/C/V stay theirs.
      if (e.role == "quit") {
        gtk_widget_add_accelerator(item, "activate", accel, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
        gchar* name = gtk_accelerator_name(GDK_KEY_q, GDK_CONTROL_MASK);
        set_text(G_OBJECT(item), kAccel, name);
        g_free(name);
      }
      break;
    case PlanEntry::Kind::Check:
      item = gtk_check_menu_item_new_with_label(e.label.c_str());
      // Set before the handler is connected below, because the change itself emits "activate" and
      // would count as a click.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
      break;
    case PlanEntry::Kind::Item: item = gtk_menu_item_new_with_label(e.label.c_str()); break;
  }
  set_text(G_OBJECT(item), kNativeId, e.native_id);
  gtk_widget_set_sensitive(item, e.enabled);
  if (e.accel) {
    guint key = 0;
    GdkModifierType mods{};
    // A text GTK cannot parse leaves key at 0, and the item is then built without a key.
    gtk_accelerator_parse(e.accel->c_str(), &key, &mods);
    if (key != 0) {
      gchar* name = gtk_accelerator_name(key, mods);
      set_text(G_OBJECT(item), kAccel, name);
      g_free(name);
      // Shown only: the label displays the key, but this item does not bind it. Otherwise the key
      // goes into the accel group and activates the item.
      if (e.accel_shown_only) {
        if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); label && GTK_IS_ACCEL_LABEL(label))
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
      } else {
        gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
      }
    }
  }
  if (e.kind != PlanEntry::Kind::Submenu)
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                       auto* ctx = static_cast<ItemContext*>(data);
                       const char* role = get_text(G_OBJECT(mi), kRole);
                       const char* id = get_text(G_OBJECT(mi), kNativeId);
                       // A role wins over the id and is marked by a prefix: "quit" arrives in
                       // clicked as "role:quit". An item with neither sends an empty id.
                       ctx->bars->clicked(role ? std::string("role:") + role : std::string(id ? id : ""), ctx->owner);
                     }),
                     ctx);
  return item;
}

GtkWidget* build_menu_shell(GtkWidget* shell, const std::vector<PlanEntry>& entries, GtkAccelGroup* accel, ItemContext* ctx) {
  for (const PlanEntry& e : entries) gtk_menu_shell_append(GTK_MENU_SHELL(shell), build_entry(e, accel, ctx));
  return shell;
}

// Reads the widgets back rather than the plan, so the answer shows what GTK holds now. Submenus
// nest under "sub"; separators carry their kind and nothing else.
Json describe_shell(GtkWidget* shell) {
  Json out = Json::array();
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = children; l; l = l->next) {
    auto* item = GTK_WIDGET(l->data);
    Json j = Json::object();
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      j["kind"] = "separator";
      out.push_back(j);
      continue;
    }
    j["label"] = gtk_menu_item_get_label(GTK_MENU_ITEM(item)) ? gtk_menu_item_get_label(GTK_MENU_ITEM(item)) : "";
    j["enabled"] = static_cast<bool>(gtk_widget_get_sensitive(item));
    if (const char* id = get_text(G_OBJECT(item), kNativeId)) j["id"] = id;
    if (const char* role = get_text(G_OBJECT(item), kRole)) j["role"] = role;
    if (GTK_IS_CHECK_MENU_ITEM(item)) j["checked"] = static_cast<bool>(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    if (const char* accel = get_text(G_OBJECT(item), kAccel)) j["accel"] = accel;
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) j["sub"] = describe_shell(sub);
    out.push_back(j);
  }
  g_list_free(children);
  return out;
}

// The first match in menu order wins when labels repeat. The returned widget is borrowed from the
// shell.
GtkWidget* find_item(GtkWidget* shell, const std::string& label) {
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = children; l && !found; l = l->next) {
    auto* item = GTK_WIDGET(l->data);
    if (GTK_IS_MENU_ITEM(item) && !GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
      if (text && label == text) found = item;
    }
  }
  g_list_free(children);
  return found;
}

bool is_fullscreen(GtkWindow* w) {
  // Null until the window is realized, which counts as not fullscreen.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

}  // namespace

GtkWidget* about_dialog() {
  GtkWidget* d = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(d), "quorvale");
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(d), QV_VERSION);
  // The surface and the pixbuf belong to this function and are freed here once the dialog has its
  // own hold on the logo. If either cannot be made, no logo is set.
  if (cairo_surface_t* s = tray::draw_glyph(512, true)) {
    if (GdkPixbuf* icon = gdk_pixbuf_get_from_surface(s, 0, 0, 512, 512)) {
      gtk_about_dialog_set_logo(GTK_ABOUT_DIALOG(d), icon);
      g_object_unref(icon);
    }
    cairo_surface_destroy(s);
  }
  return d;
}

MenuBars::MenuBars(WebShell& shell, MenuHooks hooks) : shell_(shell), hooks_(std::move(hooks)) {}

MenuBars::~MenuBars() = default;

// Decides which windows get a bar: main, and first-party windows other than quick-memo. sync,
// install and rebuild ask here, so they agree.
bool MenuBars::carries_bar(const std::string& label) {
  return label == "main" || (is_first_party_label(label) && label != "quick-memo");
}

void MenuBars::register_commands(Registry& reg) {
  reg.immediate("sync_app_menu", [this](Call& c) {
    Json state = c.args.object("state");
    AppMenuState decoded;
    try {
      decoded = decode_menu_state(state);
    } catch (const std::exception& e) {
      c.args.fail("state", e.what());
    }
    sync(c.window(), std::move(decoded));
    return Json(nullptr);
  });
}

void MenuBars::install() {
  shell_.on_create.push_back([this](AppWindow& w) {
    if (carries_bar(w.label)) rebuild(w.label);
  });
  shell_.on_destroy.push_back([this](AppWindow& w) {
    {
      std::lock_guard lock(states_mu_);
      states_.erase(w.label);
    }
    drop_bar(w.label);
  });
  // Windows made before install ran did not reach the create hook.
  for (AppWindow* w : shell_.windows())
    if (carries_bar(w->label)) rebuild(w->label);
}

void MenuBars::sync(const std::string& label, AppMenuState state) {
  std::map<std::string, Scope, std::less<>> found;
  // Has to come before the state is moved into the map, as the menus cannot be relied on after
  // that.
  collect_action_scopes(state.menus, found);
  {
    std::lock_guard lock(states_mu_);
    states_[label] = std::move(state);
  }
  {
    std::lock_guard lock(scopes_mu_);
    // Scopes are merged across windows: the latest sync wins for an action, and actions it does
    // not name keep their earlier scope.
    for (auto& [action, scope] : found) scopes_[action] = scope;
  }
  if (carries_bar(label)) rebuild(label);
  // Windows without a model of their own show main's.
  if (label == "main") {
    // Collected first and rebuilt afterwards: rebuild takes states_mu_ itself and changes bars_,
    // which would break the loop over it.
    std::vector<std::string> followers;
    {
      std::lock_guard lock(states_mu_);
      for (auto& [l, bar] : bars_)
        if (l != "main" && !states_.count(l)) followers.push_back(l);
    }
    for (const std::string& l : followers) rebuild(l);
  }
}

void MenuBars::drop_bar(const std::string& label) {
  auto it = bars_.find(label);
  if (it == bars_.end()) return;
  // The erase invalidates the iterator, so the widget and the group are copied out first.
  Bar old = it->second;
  bars_.erase(it);
  AppWindow* w = shell_.find(label);
  if (w && old.accel) gtk_window_remove_accel_group(w->window, old.accel);
  if (old.widget) {
    // When the shell no longer finds the window, its widgets are left alone and just the
    // references kept since rebuild are given back.
    if (w) gtk_widget_destroy(old.widget);
    g_object_unref(old.widget);
  }
  if (old.accel) g_object_unref(old.accel);
}

void MenuBars::rebuild(const std::string& label) {
  AppWindow* w = shell_.find(label);
  if (!w || !w->box || !carries_bar(label)) return;
  // A window's own state comes first, then main's, and with neither the default model is planned.
  // It is copied so the lock is not held while widgets are built.
  AppMenuState model;
  {
    std::lock_guard lock(states_mu_);
    if (auto it = states_.find(label); it != states_.end()) model = it->second;
    else if (auto m = states_.find("main"); m != states_.end()) model = m->second;
  }
  try {
    std::vector<PlanEntry> plan = plan_bar(model);
    Bar bar;
    bar.accel = gtk_accel_group_new();
    bar.widget = gtk_menu_bar_new();
    // This reference is separate from the one the box will hold; drop_bar gives it back.
    g_object_ref_sink(bar.widget);
    // The context lives as long as the bar's widget.
    auto* ctx = new ItemContext{this, label};
    g_object_set_data_full(G_OBJECT(bar.widget), "qv-context", ctx, [](gpointer p) { delete static_cast<ItemContext*>(p); });
    build_menu_shell(bar.widget, plan, bar.accel, ctx);
    // The new bar is complete before the old one goes, so an exception while planning or building
    // leaves the old bar in place.
    drop_bar(label);
    gtk_window_add_accel_group(w->window, bar.accel);
    gtk_box_pack_start(w->box, bar.widget, FALSE, FALSE, 0);
    // Packing puts the bar behind children already packed at the start; position 0 makes it the
    // first child.
    gtk_box_reorder_child(w->box, bar.widget, 0);
    gtk_widget_show_all(bar.widget);
    bars_[label] = bar;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[warn] rebuild_app_menu failed: %s\n", e.what());
  }
}

// Sorts a picked item into a role, a native action run here, or an action sent on to a page. An id
// that yields no action does nothing.
void MenuBars::clicked(const std::string& native_id, const std::string& owner) {
  if (native_id.starts_with("role:")) {
    run_role(native_id.substr(5), owner);
    return;
  }
  std::optional<std::string> action = action_of_native_id(native_id);
  if (!action) return;
  if (is_native_menu_action(*action)) run_native(*action, owner);
  else dispatch(*action, owner);
}

void MenuBars::run_role(const std::string& role, const std::string& owner) {
  AppWindow* w = shell_.find(owner);
  if (role == "about") {
    GtkWidget* d = about_dialog();
    if (w) gtk_window_set_transient_for(GTK_WINDOW(d), w->window);
    // Runs a nested main loop until the dialog is closed. Other callbacks can run meanwhile, so w
    // is not used afterwards.
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return;
  }
  if (role == "quit") {
    hooks_.request_exit(0);
    return;
  }
  if (role == "hide") {
    hooks_.hide_app();
    return;
  }
  // The roles above serve the whole application and work without a window; those below act on one.
  if (!w) return;
  if (const char* command = editing_command(role)) {
    if (w->view) webkit_web_view_execute_editing_command(w->view, command);
    return;
  }
  if (role == "minimize") gtk_window_iconify(w->window);
  else if (role == "zoom") {
    if (gtk_window_is_maximized(w->window)) gtk_window_unmaximize(w->window);
    else gtk_window_maximize(w->window);
  } else if (role == "close_window") {
    gtk_window_close(w->window);
  }
}

void MenuBars::run_native(const std::string& action, const std::string& owner) {
  if (action == "exit-app") hooks_.request_exit(0);
  else if (action == "new-quick-memo") hooks_.show_quick_memo();
  else if (action == "toggle-quick-memo-window") hooks_.toggle_quick_memo();
  else if (action == "help-docs") open_with_system(hooks_.help_url);
  else if (action == "toggle-fullscreen") {
    std::optional<std::string> target = fullscreen_target(owner, shell_.find(owner) != nullptr, shell_.find("main") != nullptr);
    AppWindow* w = target ? shell_.find(*target) : nullptr;
    if (!w) return;
    if (is_fullscreen(w->window)) gtk_window_unfullscreen(w->window);
    else gtk_window_fullscreen(w->window);
  }
}

void MenuBars::dispatch(const std::string& action, const std::string& owner) {
  Scope scope;
  {
    std::lock_guard lock(scopes_mu_);
    auto it = scopes_.find(action);
    // A sync may have named the scope; without one, scope_of decides from the action alone.
    scope = it != scopes_.end() ? it->second : scope_of(action);
  }
  // The window whose bar (or key) was used is where the user is.
  Delivery d = route(action, scope, owner, shell_.find("main") != nullptr);
  if (!d.window) {
    std::fprintf(stderr, "%s\n", d.warning.c_str());
    return;
  }
  if (d.show_first) hooks_.show_main();
  if (AppWindow* w = shell_.find(*d.window)) shell_.eval(*w, delivery_script(action));
}

Json MenuBars::describe(const std::string& label) {
  auto it = bars_.find(label);
  if (it == bars_.end()) return Json(nullptr);
  return describe_shell(it->second.widget);
}

// Follows labels down the menus: {"File", "New"} finds "File" in the bar, then "New" in its
// submenu. A missing label, or a step without a submenu, answers false.
bool MenuBars::activate(const std::string& label, const std::vector<std::string>& path) {
  auto it = bars_.find(label);
  if (it == bars_.end() || path.empty()) return false;
  GtkWidget* shell = it->second.widget;
  GtkWidget* item = nullptr;
  for (size_t i = 0; i < path.size(); ++i) {
    item = find_item(shell, path[i]);
    if (!item) return false;
    if (i + 1 < path.size()) {
      shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
      if (!shell) return false;
    }
  }
  // gtk_menu_item_activate does not look at sensitivity, so a disabled item has to be refused
  // here.
  if (!gtk_widget_is_sensitive(item)) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  return true;
}

}  // namespace qv::menu
