// Note windows: one per memo, opened hidden and cascaded from the window that asked, revealed and
// titled by their own page.
#include <algorithm>
#include <cstdio>

#include "registry/registry.h"
#include "webshell/webshell.h"
#include "windows/desktop.h"

namespace qv::windows {

namespace {

// The monitor holding most of `w`, in physical pixels.
std::optional<Monitor> monitor_of(GtkWindow* w) {
  GdkWindow* gdk = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
  GdkDisplay* display = gdk_display_get_default();
  // An unrealised window has no GdkWindow and gives nullopt, which makes cascade_placement return
  // nullopt as well.
  if (!gdk || !display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk);
  if (!m) return std::nullopt;
  double scale = sane_scale(gdk_monitor_get_scale_factor(m));
  GdkRectangle frame, work;
  gdk_monitor_get_geometry(m, &frame);
  gdk_monitor_get_workarea(m, &work);
  auto phys = [scale](const GdkRectangle& r) { return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale}; };
  // The primary flag is left false because cascade_placement, which receives this value, does not
  // read it.
  return Monitor{phys(frame), phys(work), scale, false};
}

// The opener's frame around its content: note windows get the same from the window manager.
Decoration decoration_of(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gdk) return {};
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  double s = window_scale(w);
  // Extents and content size are both in points, so the difference is scaled to pixels. A frame of
  // 1030 by 760 around 1014 by 722 at scale 2 gives 32 by 76; a negative difference counts as 0.
  return {std::max(frame.width - width, 0) * s, std::max(frame.height - height, 0) * s};
}

Json info_json(const NoteWindowInfo& i) {
  Json j = Json::object();
  j["label"] = i.label;
  j["title"] = i.title;
  return j;
}

void require_note_window(const std::string& caller) {
  if (!is_note_window_label(caller)) throw CommandError("not a note window: " + debug_quoted(caller));
}

void require_first_party(const std::string& caller) {
  if (!is_first_party_label(caller)) throw CommandError("not a first-party window: " + debug_quoted(caller));
}

std::string trim(std::string_view s) {
  // Covers the space and the ASCII range from tab to carriage return; other Unicode spaces stay.
  auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

NoteWindows::NoteWindows(WebShell& shell) : shell_(shell) {
  // Keeps the registry in step with windows however they are destroyed. The hook captures this
  // object, which must stay alive while the shell can call it.
  shell_.on_destroy.push_back([this](AppWindow& w) {
    if (is_note_window_label(w.label)) forget(w.label);
  });
}

// Works in two rounds. The first request marks the window as closing, asks the page to unload and
// returns true to hold the window; a later request finds the mark and returns false. If the page
// has not finished after 1500 ms, the timer destroys the window.
bool NoteWindows::close_requested(AppWindow& w) {
  if (w.closing) return false;  // the page has unloaded (or was given its chance): let it go
  w.closing = true;
  webkit_web_view_try_close(w.view);
  // A page that hangs in its unload handler does not keep the window open.
  w.shell->later(w, 1500, [](AppWindow& still) { gtk_widget_destroy(GTK_WIDGET(still.window)); });
  return true;
}

// Removing a label that is not there does nothing, so close_note_window and the destroy hook can
// both call this for one window.
void NoteWindows::forget(const std::string& label) {
  std::lock_guard lock(mu_);
  std::erase_if(registry_, [&](const NoteWindowInfo& i) { return i.label == label; });
}

NoteWindowInfo NoteWindows::open(const std::string& caller, const std::string& name) {
  require_first_party(caller);
  // Used only in the error message; the accepted uid comes from note_uid.
  std::string uid_text = name.starts_with("memos/") ? name.substr(6) : name;
  auto uid = note_uid(name);
  if (!uid) throw CommandError("invalid note uid: " + debug_quoted(uid_text));
  std::string label = kNoteWindowPrefix + *uid;

  // One window per memo: an open one is brought forward instead of being duplicated, and its
  // recorded title is returned in case the page has changed it.
  if (AppWindow* existing = shell_.find(label)) {
    gtk_widget_show(GTK_WIDGET(existing->window));
    gtk_window_deiconify(existing->window);
    gtk_window_present(existing->window);
    std::lock_guard lock(mu_);
    for (const auto& i : registry_)
      if (i.label == label) return i;
    // The label can be missing while its window still exists, since close_note_window forgets it
    // before the window goes.
    return {label, kDefaultTitle};
  }

  AppWindow* opener = shell_.find(caller);
  std::optional<NoteWindowPlacement> placement;
  if (opener) {
    std::optional<IPoint> base;
    Decoration decoration;
    // For an unrealised opener monitor_of also finds nothing, so placement stays empty: the window
    // gets the default size and no move.
    if (gtk_widget_get_realized(GTK_WIDGET(opener->window))) {
      int x = 0, y = 0;
      gtk_window_get_position(opener->window, &x, &y);
      double s = window_scale(opener->window);
      base = IPoint{round_to_i32(x * s), round_to_i32(y * s)};
      decoration = decoration_of(opener->window);
    }
    // Counts the note windows that exist now, so closing one frees a step. With two open, the next
    // stands 108 by 102 points from the opener at scale 1, before clamping.
    std::uint64_t existing = 0;
    for (AppWindow* w : shell_.windows())
      if (is_note_window_label(w->label)) ++existing;
    placement = cascade_placement(monitor_of(opener->window), base, existing, decoration);
  }

  WindowConfig cfg;
  cfg.label = label;
  cfg.page = "index.html#/note-window/" + *uid;
  cfg.title = kDefaultTitle;
  cfg.width = placement ? static_cast<int>(placement->width) : kNoteWindowWidth;
  cfg.height = placement ? static_cast<int>(placement->height) : kNoteWindowHeight;
  cfg.min_width = kNoteWindowMinWidth;
  cfg.min_height = kNoteWindowMinHeight;
  // Stays hidden until its page calls reveal_note_window.
  cfg.visible = false;
  AppWindow* main = shell_.find("main");
  AppWindow* w = shell_.create_window(cfg, {.related = main ? main->view : nullptr, .composited = false});
  if (!w) throw CommandError("create note window: the window could not be built");
  // Moved while still hidden, so it first appears in its place.
  if (placement) gtk_window_move(w->window, static_cast<int>(placement->x), static_cast<int>(placement->y));

  std::lock_guard lock(mu_);
  // Overwrites an entry left under the same label, so a label never has two entries.
  auto it = std::find_if(registry_.begin(), registry_.end(), [&](const NoteWindowInfo& i) { return i.label == label; });
  if (it != registry_.end())
    *it = {label, kDefaultTitle};
  else
    registry_.push_back({label, kDefaultTitle});
  return {label, kDefaultTitle};
}

std::vector<NoteWindowInfo> NoteWindows::list(const std::string& caller) {
  require_first_party(caller);
  std::vector<std::string> labels;
  // Labels are collected before the lock is taken, then entries without a living window are
  // removed, so the returned copy names only windows that were found.
  for (AppWindow* w : shell_.windows()) labels.push_back(w->label);
  std::lock_guard lock(mu_);
  std::erase_if(registry_, [&](const NoteWindowInfo& i) {
    return std::find(labels.begin(), labels.end(), i.label) == labels.end();
  });
  return registry_;
}

// The handlers capture this object, which must outlive their use. The close, reveal and title
// commands act on the calling window itself, so a page cannot name another note window.
void NoteWindows::register_commands(Registry& reg) {
  reg.immediate("open_note_window", [this](Call& c) {
    std::string name = c.args.text("name");
    return info_json(open(c.window(), name));
  });
  reg.immediate("list_note_windows", [this](Call& c) {
    Json out = Json::array();
    for (const auto& i : list(c.window())) out.push_back(info_json(i));
    return out;
  });
  reg.immediate("close_note_window", [this](Call& c) {
    require_note_window(c.window());
    // Forgotten before the close is requested, so list_note_windows stops reporting it even while
    // the page is still unloading.
    forget(c.window());
    AppWindow* w = shell_.find(c.window());
    if (!w) throw CommandError("window not found");
    shell_.request_close(*w);
    return Json(nullptr);
  });
  reg.immediate("reveal_note_window", [this](Call& c) {
    require_note_window(c.window());
    AppWindow* w = shell_.find(c.window());
    if (!w) throw CommandError("window not found");
    if (w->closing) return Json(nullptr);  // a reveal that lost the race with the page's own close
    gtk_widget_show(GTK_WIDGET(w->window));
    gtk_window_present(w->window);
    return Json(nullptr);
  });
  reg.immediate("update_note_window_title", [this](Call& c) {
    std::string title = trim(c.args.text("title"));
    require_note_window(c.window());
    // Checked after trimming, so a title of nothing but spaces is refused as well.
    if (title.empty()) throw CommandError("note window title is empty");
    AppWindow* w = shell_.find(c.window());
    if (!w) throw CommandError("window not found");
    gtk_window_set_title(w->window, title.c_str());
    std::lock_guard lock(mu_);
    // Records the title so that listing, or opening the same memo again, returns it. If there is
    // no entry, only the window's own title changes.
    for (auto& i : registry_)
      if (i.label == c.window()) {
        i.title = title;
        break;
      }
    return Json(nullptr);
  });
}

}  // namespace qv::windows
