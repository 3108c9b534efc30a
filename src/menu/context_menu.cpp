/*
 * Builds GtkMenus from decoded page entries, pops them up at a point of the page and reports the
 * choice after they close. A menu's state hangs on its top widget, and its items' handlers get
 * that state as their data. During a popup, item_activated records the chosen id, menu_deactivated
 * clears the showing flag and queues answer_closed, which resolves the deferred call. The `new`
 * command must come first, as popup and close look up its handle together with the calling
 * window's label. References decide lifetime: the handle table owns one and a running popup
 * another.
 */
#include "menu/context_menu.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "menu/editing.h"
#include "registry/registry.h"
#include "webshell/webshell.h"

namespace qv::menu {
namespace {

constexpr const char* kState = "qv-context-state";
constexpr const char* kId = "qv-id";
constexpr const char* kLabel = "qv-label";
constexpr const char* kEdit = "qv-edit";        // EditCommand + 1 on predefined items
constexpr const char* kChecked = "qv-checked";  // the check state the page asked for
constexpr const char* kIcon = "qv-icon";

// What one built menu needs while it lives; owned by the top GtkMenu.
struct MenuState {
  WebShell* shell = nullptr;
  // The window is kept by label and looked up when needed, so one that has closed since is found
  // missing rather than reached through a stale pointer.
  std::string owner;
  bool showing = false;
  bool released = false;  // released while showing: destroyed once it closes
  // Set while item_activated puts a check mark back, because that change emits "activate" again.
  bool restoring = false;
  std::optional<std::string> chosen;
  // Holds the responder of a successful popup until answer_closed uses it; empty means there is no
  // call to answer.
  std::optional<Responder> answer;
};

MenuState* state_of(GtkWidget* menu) { return static_cast<MenuState*>(g_object_get_data(G_OBJECT(menu), kState)); }

void set_text(GtkWidget* w, const char* key, const std::string& value) {
  g_object_set_data_full(G_OBJECT(w), key, g_strdup(value.c_str()), g_free);
}
const char* get_text(GtkWidget* w, const char* key) { return static_cast<const char*>(g_object_get_data(G_OBJECT(w), key)); }

// 36 x 36 RGBA drawn at half size: sharp on a doubled screen, 18 px on a plain one.
GtkWidget* icon_image(const std::vector<uint8_t>& rgba) {
  // g_bytes_new copies the pixels, so the image does not depend on the caller's vector. Each local
  // reference is dropped as soon as the next object has been made from it.
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kGlyphSide, kGlyphSide, kGlyphSide * 4);
  g_bytes_unref(bytes);
  if (!pixbuf) return nullptr;
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, 2, nullptr);
  g_object_unref(pixbuf);
  if (!surface) return nullptr;
  GtkWidget* image = gtk_image_new_from_surface(surface);
  cairo_surface_destroy(surface);
  return image;
}

// The item's face: an optional icon (or a blank of its size, so labels line up) and the label as plain text.
void fill_item(GtkWidget* item, const ContextEntry& e, bool level_has_icons) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* image = e.icon.empty() ? nullptr : icon_image(e.icon);
  if (image) {
    g_object_set_data(G_OBJECT(item), kIcon, GINT_TO_POINTER(1));
  } else if (level_has_icons) {
    // A blank of 36 / 2 = 18 pixels a side, also used when an icon could not be turned into an
    // image.
    image = gtk_image_new();
    gtk_widget_set_size_request(image, kGlyphSide / 2, kGlyphSide / 2);
  }
  if (image) gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
  GtkWidget* label = gtk_label_new(e.label.c_str());  // no mnemonics, no markup
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  set_text(item, kLabel, e.label);
}

void item_activated(GtkMenuItem* mi, gpointer data) {
  auto* st = static_cast<MenuState*>(data);
  GtkWidget* item = GTK_WIDGET(mi);
  if (st->restoring) return;
  if (GTK_IS_CHECK_MENU_ITEM(item)) {
    // The built menu is shown again later: it keeps the state the page asked for.
    st->restoring = true;
    // GTK has already flipped the mark when this handler runs. Setting it back emits "activate" a
    // second time, and the flag makes that nested call return before it can record or run
    // anything.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), g_object_get_data(G_OBJECT(item), kChecked) != nullptr);
    st->restoring = false;
  }
  // The stored number is the enum value plus one, so zero can mean "not an edit entry": Paste is
  // 2, stored as 3, and roles[2] is "paste". The roles must follow the enum's order.
  if (int edit = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kEdit))) {
    static const char* const roles[] = {"cut", "copy", "paste"};
    AppWindow* w = st->shell->find(st->owner);
    if (w && w->view) webkit_web_view_execute_editing_command(w->view, editing_command(roles[edit - 1]));
    // No id is recorded, so the popup answers null for an edit entry.
    return;
  }
  if (const char* id = get_text(item, kId)) st->chosen = id;
}

// Fills one menu level and calls itself for submenus, passing the same state down so that a choice
// in a nested menu lands in the same place. Room for icons is decided per level.
void build_level(GtkWidget* menu, const std::vector<ContextEntry>& entries, MenuState* st) {
  bool has_icons = false;
  for (const ContextEntry& e : entries) has_icons = has_icons || !e.icon.empty();
  for (const ContextEntry& e : entries) {
    GtkWidget* item = nullptr;
    switch (e.kind) {
      case ContextEntry::Kind::Separator: item = gtk_separator_menu_item_new(); break;
      case ContextEntry::Kind::Edit:
        item = gtk_menu_item_new();
        fill_item(item, e, has_icons);
        g_object_set_data(G_OBJECT(item), kEdit, GINT_TO_POINTER(static_cast<int>(e.edit) + 1));
        g_signal_connect(item, "activate", G_CALLBACK(item_activated), st);
        break;
      case ContextEntry::Kind::Item:
      case ContextEntry::Kind::Check:
        item = e.kind == ContextEntry::Kind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
        fill_item(item, e, has_icons);
        set_text(item, kId, e.id);
        if (e.kind == ContextEntry::Kind::Check) {
          // Before the handler: setting the state activates the item.
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
          if (e.checked) g_object_set_data(G_OBJECT(item), kChecked, GINT_TO_POINTER(1));
        }
        gtk_widget_set_sensitive(item, e.enabled);
        g_signal_connect(item, "activate", G_CALLBACK(item_activated), st);
        break;
      case ContextEntry::Kind::Submenu: {
        item = gtk_menu_item_new();
        fill_item(item, e, has_icons);
        GtkWidget* sub = gtk_menu_new();
        build_level(sub, e.children, st);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        gtk_widget_set_sensitive(item, e.enabled);
        break;
      }
    }
    gtk_widget_show_all(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
}

// Answers the popup after the item's own "activate", which GTK emits after the menu's "deactivate".
gboolean answer_closed(gpointer data) {
  auto* menu = static_cast<GtkWidget*>(data);
  MenuState* st = state_of(menu);
  if (st->answer) {
    // Copied out and cleared before resolving, so this popup is answered once and the state is
    // ready for another.
    Responder r = *st->answer;
    st->answer.reset();
    if (st->chosen) r.resolve(Json(*st->chosen));
    else r.resolve(Json(nullptr));
  }
  st->chosen.reset();
  // The popup's reference, dropped last, keeps the menu and its state alive through the destroy.
  if (st->released) gtk_widget_destroy(menu);
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

void menu_deactivated(GtkMenuShell* shell, gpointer) {
  GtkWidget* menu = GTK_WIDGET(shell);
  MenuState* st = state_of(menu);
  // Ignores a close that popup has already dealt with, so answer_closed is queued once per
  // showing.
  if (!st || !st->showing) return;
  st->showing = false;
  g_idle_add(answer_closed, menu);  // keeps the popup's reference until then
}

// Gives back the handle's reference, which the caller has already taken out of the table. A
// showing menu is not destroyed here, since its popup still holds a reference and may owe an
// answer.
void release_menu(GtkWidget* menu) {
  MenuState* st = state_of(menu);
  if (st && st->showing) {
    st->released = true;
    gtk_menu_popdown(GTK_MENU(menu));
  } else {
    gtk_widget_destroy(menu);
  }
  g_object_unref(menu);
}

Json describe_level(GtkWidget* menu) {
  Json out = Json::array();
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l; l = l->next) {
    auto* item = GTK_WIDGET(l->data);
    Json j = Json::object();
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      j["kind"] = "separator";
      out.push_back(j);
      continue;
    }
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    j["kind"] = sub ? "submenu" : GTK_IS_CHECK_MENU_ITEM(item) ? "check" : g_object_get_data(G_OBJECT(item), kEdit) ? "predefined" : "item";
    const char* label = get_text(item, kLabel);
    j["label"] = label ? label : "";
    if (const char* id = get_text(item, kId)) j["id"] = id;
    j["enabled"] = static_cast<bool>(gtk_widget_get_sensitive(item));
    if (GTK_IS_CHECK_MENU_ITEM(item)) j["checked"] = static_cast<bool>(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    j["icon"] = g_object_get_data(G_OBJECT(item), kIcon) != nullptr;
    if (gtk_widget_get_mapped(item)) {
      // Where a pointer would click it, in screen pixels.
      GtkAllocation a;
      // A menu item draws in its parent's window and its allocation is relative to that, so the
      // window's screen origin is added. An origin x of 200 and an allocation x of 4 give 204.
      gtk_widget_get_allocation(item, &a);
      int ox = 0, oy = 0;
      gdk_window_get_origin(gtk_widget_get_window(item), &ox, &oy);
      j["screen"] = {{"x", ox + a.x}, {"y", oy + a.y}, {"width", a.width}, {"height", a.height}};
    }
    if (sub) j["entries"] = describe_level(sub);
    out.push_back(j);
  }
  g_list_free(children);
  return out;
}

}  // namespace

ContextMenus::ContextMenus(WebShell& shell) : shell_(shell) {}

// Menus still held at exit go with the process.
ContextMenus::~ContextMenus() = default;

void ContextMenus::install() {
  shell_.on_destroy.push_back([this](AppWindow& w) {
    for (GtkWidget* menu : menus_.take_all(w.label)) release_menu(menu);
  });
}

void ContextMenus::register_commands(Registry& reg) {
  reg.plugin_immediate("menu", "new", [this](Call& c) {
    Json raw = c.args.array("entries");
    std::vector<ContextEntry> entries;
    try {
      entries = decode_context_entries(raw);
    } catch (const EntryError& e) {
      c.args.fail("entries", e.what());
    }
    if (!shell_.find(c.window())) throw CommandError("window not found");
    GtkWidget* menu = gtk_menu_new();
    // Takes the reference that the handle table will hold.
    g_object_ref_sink(menu);
    auto* st = new MenuState;
    st->shell = &shell_;
    st->owner = c.window();
    // The state dies with the menu object, not with gtk_widget_destroy, so handlers can still read
    // it while a reference remains.
    g_object_set_data_full(G_OBJECT(menu), kState, st, [](gpointer p) { delete static_cast<MenuState*>(p); });
    build_level(menu, entries, st);
    g_signal_connect(menu, "deactivate", G_CALLBACK(menu_deactivated), nullptr);
    std::optional<uint64_t> handle = menus_.add(c.window(), menu);
    if (!handle) {
      // The table refused the menu, so nothing else would free it. Destroying the widget detaches
      // it from GTK, and the unref gives up the reference taken above.
      gtk_widget_destroy(menu);
      g_object_unref(menu);
      throw CommandError("too many menus held by this window");
    }
    return Json(*handle);
  });

  reg.plugin_immediate("menu", "popup", [this](Call& c) {
    uint64_t rid = c.args.u64("rid");
    double x = c.args.number("x");
    double y = c.args.number("y");
    GtkWidget** held = menus_.get(rid, c.window());
    if (!held) throw CommandError("unknown menu");
    AppWindow* w = shell_.find(c.window());
    if (!w || !w->view) throw CommandError("window not found");
    std::optional<std::pair<int, int>> at = view_point(x, y, webkit_web_view_get_zoom_level(w->view));
    if (!at) c.args.fail("x", "the point is outside the window");
    GtkWidget* menu = *held;
    MenuState* st = state_of(menu);
    if (st->showing) throw CommandError("menu is already showing");
    GtkWidget* view = GTK_WIDGET(w->view);
    GdkWindow* gdk = gtk_widget_get_window(view);
    if (!gdk || !gtk_widget_get_mapped(view)) throw CommandError("window is not shown");
    GdkRectangle rect{at->first, at->second, 1, 1};
    // A view without its own GdkWindow draws in its parent's, so the point must be moved by the
    // view's place there.
    if (!gtk_widget_get_has_window(view)) {
      GtkAllocation a;
      gtk_widget_get_allocation(view, &a);
      rect.x += a.x;
      rect.y += a.y;
    }
    // The page's right click is long handled when its call arrives: a stand-in press at the server's time
    // now, so the release of the button that opened the menu does not pick the entry under the pointer.
    std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> trigger(gdk_event_new(GDK_BUTTON_PRESS), &gdk_event_free);
    // gdk_event_free releases the event's window, so the event needs a reference of its own.
    trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
    trigger->button.button = 3;
    trigger->button.time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_WINDOW(gdk)) trigger->button.time = gdk_x11_get_server_time(gdk);
#endif
    if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk)))
      gdk_event_set_device(trigger.get(), gdk_seat_get_pointer(seat));
    st->chosen.reset();
    // Set before the popup call, together with the extra reference, because the menu may close
    // inside that call and menu_deactivated must then find both in place.
    st->showing = true;
    g_object_ref(menu);  // the popup's own, given back once it has answered
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger.get());
    if (st->showing && gtk_widget_get_visible(menu)) {
      // From here the call is answered by answer_closed, not by this return.
      st->answer = c.defer();
      return Json(nullptr);
    }
    // No grab, no menu: GTK gave up without a word.
    if (st->showing) {
      // Cleared before popdown so that menu_deactivated cannot also queue an answer and give the
      // same reference back twice.
      st->showing = false;
      gtk_menu_popdown(GTK_MENU(menu));
      g_object_unref(menu);
    }  // else it closed at once, and its answer gives the reference back
    throw CommandError("menu could not be shown");
  });

  reg.plugin_immediate("resources", "close", [this](Call& c) {
    uint64_t rid = c.args.u64("rid");
    // Taking the handle out first means a second close of the same rid finds nothing.
    std::optional<GtkWidget*> menu = menus_.take(rid, c.window());
    if (!menu) throw CommandError("unknown menu");
    release_menu(*menu);
    return Json(nullptr);
  });
}

Json ContextMenus::describe_showing() {
  Json out(nullptr);
  // The one top menu on screen, if any.
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (!child || !GTK_IS_MENU(child)) continue;
    // Submenus on screen have toplevel windows of their own but no state, so they are passed over
    // here and described through their parent.
    MenuState* st = state_of(child);
    if (st && st->showing) {
      out = Json::object();
      out["owner"] = st->owner;
      out["entries"] = describe_level(child);
      break;
    }
  }
  g_list_free(tops);
  return out;
}

}  // namespace qv::menu
