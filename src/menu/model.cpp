/*
 * Turns a page's JSON menu model into the entries a menu bar is built from. The decoders check
 * types and give an AppMenuState; plan_bar swaps in the default tree when that state has no menus,
 * and plan_items walks the nodes recursively, dropping, tidying and naming entries.
 * collect_action_scopes walks the same kind of tree separately and records how actions are
 * delivered. Nothing is kept between calls.
 */
#include "menu/model.h"

#include <set>
#include <stdexcept>

#include "menu/accelerator.h"
#include "registry/args.h"

namespace qv::menu {

MenuNode MenuNode::make(std::string id, std::string label) {
  MenuNode n;
  n.id = std::move(id);
  n.label = std::move(label);
  return n;
}
// The with_ builders work only on a temporary or moved node: they change it in place and move it
// out, so a chain passes one node along without copying its children.
MenuNode MenuNode::with_role(std::string r) && {
  role = std::move(r);
  return std::move(*this);
}
MenuNode MenuNode::with_action(std::string a) && {
  action = std::move(a);
  return std::move(*this);
}
MenuNode MenuNode::with_accel(std::string a) && {
  accelerator = std::move(a);
  return std::move(*this);
}
MenuNode MenuNode::with_items(std::vector<MenuNode> items) && {
  sub = std::move(items);
  return std::move(*this);
}

namespace {

MenuNode sep(std::string id) { return MenuNode::make(std::move(id), "").with_role("separator"); }
MenuNode role(std::string id, std::string label, std::string r) { return MenuNode::make(std::move(id), std::move(label)).with_role(std::move(r)); }
MenuNode act(std::string id, std::string label) {
  // Copied before id is moved away below; action and id are the same text.
  std::string a = id;
  return MenuNode::make(std::move(id), std::move(label)).with_action(std::move(a));
}

}  // namespace

// The planned bar is shorter than this tree. The 11 nodes of "app" give 7 entries: "services",
// "hide_others" and "show_all" are dropped, and the separators app-2 and app-3 then meet and
// become one.
AppMenuState AppMenuState::default_state() {
  AppMenuState s;
  s.menus = {
      MenuNode::make("app", "quorvale")
          .with_items({
              role("about", "关于 quorvale", "about"),
              sep("app-1"),
              act("open-settings", "设置…").with_accel("CommandOrControl+Comma"),
              sep("app-2"),
              role("services", "服务", "services"),
              sep("app-3"),
              role("hide-app", "隐藏 quorvale", "hide"),
              role("hide-others", "隐藏其他", "hide_others"),
              role("show-all", "显示全部", "show_all"),
              sep("app-4"),
              role("quit", "退出 quorvale", "quit"),
          }),
      MenuNode::make("file", "文件")
          .with_items({
              act("new-memo", "新建笔记").with_accel("CommandOrControl+N"),
              act("new-quick-memo", "新建快速笔记").with_accel("CommandOrControl+Shift+N"),
              // Ctrl+Ctrl+V would be plain Ctrl+V here and take paste away from every editor.
              act("quick-voice", "新建语音速记").with_accel("Alt+CommandOrControl+V"),
              sep("file-1"),
              act("export-notes", "导出笔记…"),
              sep("file-2"),
              role("close-window", "关闭", "close_window"),
          }),
      MenuNode::make("edit", "编辑")
          .with_items({
              role("undo", "撤销", "undo"),
              role("redo", "重做", "redo"),
              sep("edit-1"),
              role("cut", "剪切", "cut"),
              role("copy", "拷贝", "copy"),
              role("paste", "粘贴", "paste"),
              role("select-all", "全选", "select_all"),
              sep("edit-2"),
              act("find-notes", "查找笔记…").with_accel("CommandOrControl+K"),
          }),
      MenuNode::make("view", "显示")
          .with_items({
              act("toggle-sidebar", "隐藏边栏").with_accel("CommandOrControl+Backslash"),
              sep("view-1"),
              // The desktops' own full-screen key; Control+Super+F is taken by window managers.
              act("toggle-fullscreen", "进入全屏幕").with_accel("F11"),
          }),
      MenuNode::make("window", "窗口").with_items({role("minimize", "最小化", "minimize"), role("zoom", "缩放", "zoom")}),
      MenuNode::make("help", "帮助").with_items({act("help-docs", "quorvale 帮助")}),
  };
  return s;
}

namespace {

// Bounds the recursion between decode_list and decode_node, so deep nesting can't exhaust the
// stack. The top list is level 1; a "sub" list at level 33 is refused even when it is empty.
constexpr int kMaxDepth = 32;

[[noreturn]] void bad_type(const Json& v, const char* expected) {
  throw std::runtime_error("invalid type: " + describe_unexpected(v) + ", expected " + expected);
}

std::string text_field(const Json& v) {
  if (!v.is_string()) bad_type(v, "a string");
  return v.get<std::string>();
}

std::optional<std::string> optional_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return text_field(v);
}

MenuNode decode_node(const Json& j, int depth);

std::vector<MenuNode> decode_list(const Json& v, int depth) {
  if (!v.is_array()) bad_type(v, "a sequence");
  if (depth > kMaxDepth) throw std::runtime_error("menu nested deeper than " + std::to_string(kMaxDepth) + " levels");
  std::vector<MenuNode> out;
  out.reserve(v.size());
  for (const Json& e : v) out.push_back(decode_node(e, depth));
  return out;
}

// Fields left out keep their defaults, so {} decodes to a node with an empty id and label. A null
// is the same as unset for role, action, scope, accelerator and enabled, but throws for id, label,
// checked and sub.
MenuNode decode_node(const Json& j, int depth) {
  if (!j.is_object()) bad_type(j, "struct MenuNode");
  MenuNode n;
  for (const auto& [key, v] : j.items()) {
    if (key == "id") n.id = text_field(v);
    else if (key == "label") n.label = text_field(v);
    else if (key == "role") n.role = optional_text(v);
    else if (key == "action") n.action = optional_text(v);
    else if (key == "scope") n.scope = optional_text(v);
    else if (key == "accelerator") n.accelerator = optional_text(v);
    else if (key == "enabled") {
      if (!v.is_null() && !v.is_boolean()) bad_type(v, "a boolean");
      if (v.is_boolean()) n.enabled = v.get<bool>();
    } else if (key == "checked") {
      if (!v.is_boolean()) bad_type(v, "a boolean");
      n.checked = v.get<bool>();
    } else if (key == "sub") {
      n.sub = decode_list(v, depth + 1);
    }
    // Other keys (the page's "display") are not ours.
  }
  return n;
}

}  // namespace

// A missing "menus" gives an empty state, which plan_bar answers with the default tree; a "menus"
// of null throws.
AppMenuState decode_menu_state(const Json& j) {
  if (!j.is_object()) bad_type(j, "struct AppMenuState");
  AppMenuState s;
  if (auto it = j.find("menus"); it != j.end()) s.menus = decode_list(*it, 1);
  return s;
}

AppMenuState decode_menu_state_text(std::string_view text) {
  // The library keeps the last of two equal keys; the model refuses them, so keys are watched
  // object by object while parsing.
  std::vector<std::set<std::string>> open;
  std::optional<std::string> duplicate;
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      // One set per object still open, the innermost at the back, so equal keys in siblings or in
      // parent and child don't clash. In {"menus":[{"id":"a","id":"b"}]} the second insert into
      // the inner set fails and duplicate becomes "id".
      case Json::parse_event_t::object_start: open.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second && !duplicate)
          duplicate = parsed.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  Json j;
  try {
    j = Json::parse(text.begin(), text.end(), watch);
  } catch (const Json::parse_error& e) {
    // The library's parse_error doesn't derive from std::runtime_error, the type the other
    // decoding faults here are thrown as.
    throw std::runtime_error(e.what());
  }
  // Must come before decoding, since j no longer shows that a key was repeated. A duplicate is
  // therefore reported ahead of a wrong type, but after any syntax error.
  if (duplicate) throw std::runtime_error("duplicate field `" + *duplicate + "`");
  return decode_menu_state(j);
}

// An unknown scope text is no error and falls through to the default rule. Without a scope
// "editor.copy-markdown" gives Window and "open-settings" gives App; AppQuiet comes only from the
// text "app-quiet".
Scope scope_of(std::string_view action, const std::optional<std::string>& scope_text) {
  if (scope_text) {
    if (*scope_text == "window") return Scope::Window;
    if (*scope_text == "app") return Scope::App;
    if (*scope_text == "app-quiet") return Scope::AppQuiet;
  }
  return action.size() >= 7 && action.starts_with("editor.") ? Scope::Window : Scope::App;
}

// Adds to out without clearing it, so entries of an earlier call stay. A node is stored before its
// children, which therefore override it.
void collect_action_scopes(const std::vector<MenuNode>& nodes, std::map<std::string, Scope, std::less<>>& out) {
  for (const MenuNode& n : nodes) {
    if (n.action) out[*n.action] = scope_of(*n.action, n.scope);
    collect_action_scopes(n.sub, out);
  }
}

bool is_rendered_role(std::string_view r) {
  for (const char* known : {"about", "undo", "redo", "cut", "copy", "paste", "select_all", "minimize", "zoom",
                            "close_window", "hide", "quit"})
    if (r == known) return true;
  return false;
}

bool is_known_role(std::string_view r) {
  return is_rendered_role(r) || r == "hide_others" || r == "show_all" || r == "services" || r == "separator";
}

namespace {

// Clipboard actions the page runs with the key's own user gesture; a menu item taking the key would
// hand them over as a script event, which the engine may refuse clipboard access.
bool key_stays_with_page(const std::optional<std::string>& action) {
  return action && (*action == "editor.paste-plain" || *action == "editor.copy-markdown");
}

}  // namespace

// The order of the tests matters: children, separator, other known roles, plain item. A node with
// children is a submenu whatever its role or action says, and a node with an unknown role ends up
// as a plain item.
std::vector<PlanEntry> plan_items(const std::vector<MenuNode>& nodes) {
  std::vector<PlanEntry> out;
  auto entry = [](PlanEntry::Kind kind, std::string label = {}, bool enabled = true) {
    PlanEntry e;
    e.kind = kind;
    e.label = std::move(label);
    e.enabled = enabled;
    return e;
  };
  // Looks at the entries already put out, not at the source nodes, so separators on both sides of
  // a dropped role still merge.
  auto add_separator = [&] {
    if (!out.empty() && out.back().kind != PlanEntry::Kind::Separator) out.push_back(entry(PlanEntry::Kind::Separator));
  };
  for (const MenuNode& n : nodes) {
    bool enabled = n.enabled.value_or(true);
    if (!n.sub.empty()) {
      PlanEntry e = entry(PlanEntry::Kind::Submenu, n.label, enabled);
      // This prefix doesn't begin with "menu:", so action_of_native_id finds no action in a
      // submenu's id.
      e.native_id = "menu-section:" + n.id;
      e.children = plan_items(n.sub);
      out.push_back(std::move(e));
      continue;
    }
    if (n.role == "separator") {
      add_separator();
      continue;
    }
    if (n.role && is_known_role(*n.role)) {
      if (is_rendered_role(*n.role)) {
        out.push_back(entry(PlanEntry::Kind::Role, n.label));
        out.back().role = *n.role;
      }
      continue;
    }
    PlanEntry e = entry(n.checked ? PlanEntry::Kind::Check : PlanEntry::Kind::Item, n.label, enabled);
    e.native_id = n.action ? "menu:" + *n.action : n.id;
    if (n.accelerator) e.accel = gtk_accelerator(*n.accelerator);
    e.accel_shown_only = e.accel && key_stays_with_page(n.action);
    out.push_back(std::move(e));
  }
  // No separator at the end either (and, from above, none at the start or twice in a row).
  while (!out.empty() && out.back().kind == PlanEntry::Kind::Separator) out.pop_back();
  return out;
}

// Only an empty top level brings in the default tree. A model whose nodes all vanish, such as one
// lone separator, gives an empty plan.
std::vector<PlanEntry> plan_bar(const AppMenuState& state) {
  if (state.menus.empty()) return plan_items(AppMenuState::default_state().menus);
  return plan_items(state.menus);
}

}  // namespace qv::menu
