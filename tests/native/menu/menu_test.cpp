/*
 * Checks the application menu from its JSON state to the delivery of a chosen action. State text
 * is decoded into a model, `plan_bar` turns the model into entries for the native bar, and the
 * router maps an entry's id back to an action and picks the window that receives it. Accelerator
 * texts are translated to GTK form both on their own and as part of a plan. `shape` and
 * `decode_error` reduce plans and failures to strings, so that whole results can be compared at
 * once.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "menu/accelerator.h"
#include "menu/model.h"
#include "menu/router.h"

using namespace qv::menu;

namespace {

// An empty result means that the text was accepted.
std::string decode_error(std::string_view text) {
  try {
    decode_menu_state_text(text);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// "item|sep|..." with submenus as "label[...]".
std::string shape(const std::vector<PlanEntry>& plan) {
  // Plain and check items both print only their native id, so the tests look at `kind` directly
  // where that difference matters.
  std::string out;
  for (const PlanEntry& e : plan) {
    if (!out.empty()) out += "|";
    switch (e.kind) {
      case PlanEntry::Kind::Separator: out += "sep"; break;
      case PlanEntry::Kind::Submenu: out += e.label + "[" + shape(e.children) + "]"; break;
      case PlanEntry::Kind::Role: out += "role:" + e.role; break;
      default: out += e.native_id; break;
    }
  }
  return out;
}

}  // namespace

TEST(MenuModel, DecodesWithDefaultsAndRefusesWrongShapes) {
  EXPECT_TRUE(decode_menu_state_text("{}").menus.empty());

  // The raw strings join into one JSON text. Item "b" sends null for its optional fields, which
  // must read the same as leaving them out.
  AppMenuState s = decode_menu_state_text(
      R"({"menus":[{"id":"v","label":"View","sub":[{"label":"only a label"},)"
      R"({"id":"b","label":"B","action":"editor.bold","enabled":null,"role":null,"scope":null,"display":"⌘B","accelerator":"  "},)"
      R"({"id":"c","label":"C","enabled":false,"checked":true}]}]})");
  ASSERT_EQ(s.menus.size(), 1u);
  const auto& sub = s.menus[0].sub;
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_EQ(sub[0].id, "");
  EXPECT_FALSE(sub[0].action.has_value());
  // `enabled` has three states: unset, true and false. `checked` is a plain flag that starts as
  // false.
  EXPECT_FALSE(sub[0].enabled.has_value());
  EXPECT_FALSE(sub[0].checked);
  EXPECT_EQ(sub[1].action, "editor.bold");
  EXPECT_FALSE(sub[1].enabled.has_value());  // null: enabled
  EXPECT_FALSE(sub[1].role.has_value());
  // An unset optional is not equal to false, so this also proves that the value was stored.
  EXPECT_EQ(sub[2].enabled, false);
  EXPECT_TRUE(sub[2].checked);

  struct Case {
    const char* text;
    const char* error;
  };
  // Null is refused for `checked` although `enabled` takes it. A key repeated within one object is
  // an error too; many JSON parsers would silently keep one of the two values.
  const Case bad[] = {
      {R"({"menus":[{"label":"x","checked":null}]})", "invalid type: null, expected a boolean"},
      {R"({"menus":[{"id":"a","id":"b"}]})", "duplicate field `id`"},
      {R"({"menus":[{"id":"a","sub":[{"label":"x","label":"y"}]}]})", "duplicate field `label`"},
      {R"({"menus":"no"})", "invalid type: string \"no\", expected a sequence"},
      {R"({"menus":[3]})", "invalid type: integer `3`, expected struct MenuNode"},
      {R"([])", "invalid type: sequence, expected struct AppMenuState"},
      {R"({"menus":[{"id":7}]})", "invalid type: integer `7`, expected a string"},
      {R"({"menus":[{"enabled":"yes"}]})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"menus":[{"action":false}]})", "invalid type: boolean `false`, expected a string"},
  };
  // Compares the whole message, so any change in its wording has to be made here as well.
  for (const Case& c : bad) EXPECT_EQ(decode_error(c.text), c.error) << c.text;
  // Equal keys in different objects are fine.
  EXPECT_EQ(decode_error(R"({"menus":[{"id":"a"},{"id":"a"}]})"), "");
}

TEST(MenuModel, DefaultTree) {
  AppMenuState d = AppMenuState::default_state();
  ASSERT_EQ(d.menus.size(), 6u);
  std::vector<size_t> sizes;
  for (const auto& m : d.menus) sizes.push_back(m.sub.size());
  // These sizes count model nodes, including roles that never reach the bar. The first menu has 11
  // nodes, but only seven entries in the plan below: three roles have no entry, and one separator
  // goes with them.
  EXPECT_EQ(sizes, (std::vector<size_t>{11, 7, 9, 3, 2, 1}));
  std::vector<std::string> app_separators;
  for (const auto& n : d.menus[0].sub)
    if (n.role == "separator") app_separators.push_back(n.id);
  EXPECT_EQ(app_separators, (std::vector<std::string>{"app-1", "app-2", "app-3", "app-4"}));
  // An empty model shows the default bar; the roles without an entry here leave no stray separator.
  EXPECT_EQ(shape(plan_bar(decode_menu_state_text("{}"))),
            "quorvale[role:about|sep|menu:open-settings|sep|role:hide|sep|role:quit]|"
            "文件[menu:new-memo|menu:new-quick-memo|menu:quick-voice|sep|menu:export-notes|sep|role:close_window]|"
            "编辑[role:undo|role:redo|sep|role:cut|role:copy|role:paste|role:select_all|sep|menu:find-notes]|"
            "显示[menu:toggle-sidebar|sep|menu:toggle-fullscreen]|"
            "窗口[role:minimize|role:zoom]|"
            "帮助[menu:help-docs]");
  // No default key takes paste or the window manager's keys.
  for (const auto& m : d.menus)
    for (const auto& n : m.sub)
      if (n.accelerator) {
        auto accel = gtk_accelerator(*n.accelerator);
        // Stops here if the key cannot be translated, because the next lines read the value.
        ASSERT_TRUE(accel) << *n.accelerator;
        EXPECT_NE(*accel, "<Control>v");
        EXPECT_EQ(accel->find("<Super>"), std::string::npos) << *accel;
      }
}

TEST(MenuModel, PlanTidiesSeparatorsAndNamesItems) {
  AppMenuState s = decode_menu_state_text(
      R"({"menus":[{"id":"m","label":"M","sub":[)"
      R"({"role":"separator"},{"label":"A","action":"a"},{"role":"separator"},{"role":"separator"},)"
      R"({"id":"b-own","label":"B"},{"role":"separator"}]}]})");
  // The leading and trailing separators go, and the pair in the middle becomes one. "A" is named
  // after its action, giving "menu:a", while "B" has no action and keeps its own id.
  auto plan = plan_bar(s);
  EXPECT_EQ(shape(plan), "M[menu:a|sep|b-own]");
  EXPECT_EQ(plan[0].native_id, "menu-section:m");

  // An unknown role is a plain item; checked leaves are check items; blank or unreadable keys give none.
  s = decode_menu_state_text(
      R"({"menus":[{"id":"m","label":"M","sub":[)"
      R"({"label":"X","role":"frobnicate","action":"x","accelerator":"CommandOrControl+B"},)"
      R"({"label":"Y","action":"y","checked":true,"accelerator":"  "},)"
      R"({"label":"Z","action":"z","accelerator":"Hyper+Q"},)"
      R"({"label":"P","action":"editor.paste-plain","accelerator":"Shift+CommandOrControl+V"},)"
      R"({"label":"Q","role":"quit","action":"q","accelerator":"CommandOrControl+Q"},)"
      R"({"label":"S","role":"services"}]}]})");
  plan = plan_bar(s);
  // A reference into `plan`, so `plan` must not be assigned again while `items` is in use.
  const auto& items = plan[0].children;
  // Six nodes give five entries, because the "services" role is left out.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].kind, PlanEntry::Kind::Item);
  EXPECT_EQ(items[0].native_id, "menu:x");
  EXPECT_EQ(items[0].accel, "<Control>b");
  EXPECT_EQ(items[1].kind, PlanEntry::Kind::Check);
  EXPECT_FALSE(items[1].accel);
  // "Hyper+Q" cannot be translated. The item stays in the menu and only loses its key.
  EXPECT_FALSE(items[2].accel);
  EXPECT_EQ(items[3].accel, "<Shift><Control>v");
  // Paste-plain still carries its key in the plan, but marked as for display only; an ordinary
  // item such as the first one has no such mark.
  EXPECT_TRUE(items[3].accel_shown_only);
  EXPECT_FALSE(items[0].accel_shown_only);
  // A known role wins over an action on the same node, whereas the unknown role of the first item
  // gave way to its action.
  EXPECT_EQ(items[4].kind, PlanEntry::Kind::Role);
  EXPECT_EQ(items[4].role, "quit");
}

TEST(MenuModel, Scopes) {
  struct Case {
    const char* action;
    std::optional<std::string> scope;
    Scope want;
  };
  // A recognised scope wins over the action's name, so "editor.bold" can be `AppQuiet`. Without
  // one, the prefix "editor." including its dot decides: "editor." is `Window`, "editor" is `App`.
  // An unknown scope such as "somewhere" is ignored and the prefix decides again.
  const Case cases[] = {
      {"editor.x", std::nullopt, Scope::Window},
      {"editor.", std::nullopt, Scope::Window},
      {"editor", std::nullopt, Scope::App},
      {"abcdef", std::nullopt, Scope::App},
      {"new-memo", std::nullopt, Scope::App},
      {"editor.bold", "app-quiet", Scope::AppQuiet},
      {"print", "window", Scope::Window},
      {"website", "app-quiet", Scope::AppQuiet},
      {"editor.bold", "somewhere", Scope::Window},
      {"x", "App", Scope::App},
  };
  for (const Case& c : cases) EXPECT_EQ(scope_of(c.action, c.scope), c.want) << c.action;

  std::map<std::string, Scope, std::less<>> scopes;
  // The action "q" appears twice, first as app-quiet and then without a scope, to show which of
  // the two is kept.
  collect_action_scopes(decode_menu_state_text(R"({"menus":[{"id":"m","action":"p","scope":"window","sub":[)"
                                               R"({"action":"q","scope":"app-quiet"},{"action":"q"}]}]})")
                            .menus,
                        scopes);
  EXPECT_EQ(scopes.at("p"), Scope::Window);  // a submenu's own action counts too
  EXPECT_EQ(scopes.at("q"), Scope::App);     // the later node wins
}

TEST(MenuRouter, NativeIds) {
  struct Case {
    const char* id;
    std::optional<std::string> action;
  };
  // After "menu:" the action must not be empty. Lowercase letters, digits, dots and hyphens pass
  // in these cases; an uppercase letter, underscore, space or quote makes the whole id invalid. An
  // id without the prefix, or with "menu-section:", names no action.
  const Case cases[] = {
      {"menu:", std::nullopt},
      {"menu:Bold", std::nullopt},
      {"menu:a_b", std::nullopt},
      {"menu:a b", std::nullopt},
      {"menu:a'b", std::nullopt},
      {"menu-section:help", std::nullopt},
      {"find-notes", std::nullopt},
      {"menu:editor.heading1", "editor.heading1"},
      {"menu:new-memo", "new-memo"},
  };
  for (const Case& c : cases) EXPECT_EQ(action_of_native_id(c.id), c.action) << c.id;
  EXPECT_TRUE(is_native_menu_action("exit-app"));
  EXPECT_TRUE(is_native_menu_action("toggle-quick-memo-window"));
  EXPECT_FALSE(is_native_menu_action("new-memo"));
  // The action is placed inside a quoted JavaScript string, which is why a quote in a native id
  // has to be refused above.
  EXPECT_EQ(delivery_script("new-memo"),
            "window.dispatchEvent(new CustomEvent('menu-action', { detail: { action: 'new-memo' } }))");
}

TEST(MenuRouter, Routes) {
  struct Case {
    Scope scope;
    std::optional<std::string> focused;
    bool main_exists;
    std::optional<std::string> window;
    bool show;
    bool warns;
  };
  // `Window` scope goes to the focused note or quick-memo window, even when the main window is
  // gone, and otherwise falls back to the main window. `App` and `AppQuiet` always aim at the main
  // window, and only `App` shows it first.
  const Case cases[] = {
      {Scope::Window, "note-window-abc", true, "note-window-abc", false, false},
      {Scope::Window, "quick-memo", true, "quick-memo", false, false},
      {Scope::Window, "sign-in-google", true, "main", false, false},
      {Scope::Window, std::nullopt, true, "main", false, false},
      {Scope::Window, "sign-in", false, std::nullopt, false, true},
      {Scope::Window, "note-window-abc", false, "note-window-abc", false, false},
      {Scope::App, "note-window-abc", true, "main", true, false},
      {Scope::AppQuiet, "note-window-abc", true, "main", false, false},
      {Scope::App, "main", false, std::nullopt, false, true},
      {Scope::AppQuiet, "main", false, std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    Delivery d = route("act", c.scope, c.focused, c.main_exists);
    EXPECT_EQ(d.window, c.window);
    EXPECT_EQ(d.show_first, c.show);
    // In this table a warning appears exactly where no window was found, so a dropped action
    // always leaves a message.
    EXPECT_EQ(!d.warning.empty(), c.warns);
  }
  EXPECT_EQ(route("act", Scope::App, std::nullopt, false).warning, "[menu] 动作 act 需要主窗，主窗已销毁，已忽略");
  EXPECT_EQ(route("act", Scope::Window, std::nullopt, false).warning,
            "[menu] 动作 act 没有可落的第一方窗口（主窗已销毁），已忽略");

  // A focused note window is the target only while the first flag is true; otherwise the choice
  // falls to "main". A sign-in window is passed over even with that flag set, and with nothing
  // focused and both flags false there is no target.
  EXPECT_EQ(fullscreen_target("note-window-a", true, true), "note-window-a");
  EXPECT_EQ(fullscreen_target("note-window-a", false, true), "main");
  EXPECT_EQ(fullscreen_target("sign-in", true, true), "main");
  EXPECT_EQ(fullscreen_target(std::nullopt, false, false), std::nullopt);
}

TEST(Accelerator, Table) {
  struct Case {
    const char* text;
    std::optional<std::string> gtk;
  };
  // Modifiers keep the order in which they were written, and a repeated one is folded:
  // "Ctrl+CommandOrControl+V" has a single `<Control>`. Exactly one key must come last, so
  // "Shift", "A+B" and "B+Shift" fail. "Ctrl++" means the plus key, but a doubled plus before
  // another key is refused. Function keys are accepted up to F24.
  const Case cases[] = {
      {"CommandOrControl+Shift+N", "<Control><Shift>n"},
      {"CmdOrCtrl+O", "<Control>o"},
      {"commandorcontrol+comma", "<Control>comma"},
      {"Command+K", "<Super>k"},
      {"Control+Command+F", "<Control><Super>f"},
      {"Ctrl+CommandOrControl+V", "<Control>v"},
      {"Alt+CommandOrControl+V", "<Alt><Control>v"},
      {"CommandOrControl+NumpadAdd", "<Control>KP_Add"},
      {"CommandOrControl+Backslash", "<Control>backslash"},
      {"Shift+Enter", "<Shift>Return"},
      {"F11", "F11"},
      {"Alt+F24", "<Alt>F24"},
      {"CommandOrControl+Up", "<Control>Up"},
      {" CommandOrControl + B ", "<Control>b"},
      {"CommandOrControl+1", "<Control>1"},
      {"Ctrl++", "<Control>plus"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"Shift", std::nullopt},
      {"CommandOrControl+", std::nullopt},
      {"A+B", std::nullopt},
      {"B+Shift", std::nullopt},
      {"Hyper+Q", std::nullopt},
      {"F25", std::nullopt},
      {"CommandOrControl++B", std::nullopt},
  };
  // The quotes in the failure message make empty and blank texts visible.
  for (const Case& c : cases) EXPECT_EQ(gtk_accelerator(c.text), c.gtk) << "'" << c.text << "'";
}
