/*
 * Rewrites key combinations written with plus signs as GTK accelerator text. gtk_accelerator
 * splits the text at the plus signs into trimmed lower-case parts, then offers each part to
 * modifier first and to key when that finds nothing. Those two expect folded input, which is why
 * their tables are written in lower case. Nothing is kept between calls; the static tables are
 * constant.
 */
#include "menu/accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace qv::menu {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which UTF-8
// bytes above 127 are where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The view shrinks and nothing is copied, so the result still points into the caller's text and
// lives no longer than it. Blank input comes back empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<const char*> modifier(const std::string& part) {
  // The stated size must match the rows: spare slots would hold null names, and comparing a string
  // with null is undefined.
  static const std::array<std::pair<const char*, const char*>, 13> table{{
      {"commandorcontrol", "<Control>"},
      {"cmdorctrl", "<Control>"},
      {"cmdorcontrol", "<Control>"},
      {"commandorctrl", "<Control>"},
      {"control", "<Control>"},
      {"ctrl", "<Control>"},
      {"command", "<Super>"},
      {"cmd", "<Super>"},
      {"super", "<Super>"},
      {"meta", "<Super>"},
      {"shift", "<Shift>"},
      {"alt", "<Alt>"},
      {"option", "<Alt>"},
  }};
  for (const auto& [name, gtk] : table)
    if (part == name) return gtk;
  return std::nullopt;
}

// Key names of the accelerator syntax (lower-cased) -> GDK key names.
std::optional<std::string> key(const std::string& part) {
  // One character is settled here in full, so "f" is the letter and never reaches the function-key
  // test below.
  if (part.size() == 1) {
    unsigned char c = static_cast<unsigned char>(part[0]);
    if (std::isalnum(c)) return part;  // already lower case
    static const std::array<std::pair<char, const char*>, 13> punct{{
        {',', "comma"}, {'.', "period"}, {'/', "slash"}, {'\\', "backslash"}, {';', "semicolon"},
        {'\'', "apostrophe"}, {'[', "bracketleft"}, {']', "bracketright"}, {'-', "minus"}, {'=', "equal"},
        {'+', "plus"}, {'`', "grave"}, {' ', "space"},
    }};
    for (const auto& [ch, name] : punct)
      if (part[0] == ch) return std::string(name);
    return std::nullopt;
  }
  static const std::array<std::pair<const char*, const char*>, 45> named{{
      {"comma", "comma"}, {"period", "period"}, {"slash", "slash"}, {"backslash", "backslash"},
      {"semicolon", "semicolon"}, {"quote", "apostrophe"}, {"bracketleft", "bracketleft"},
      {"bracketright", "bracketright"}, {"minus", "minus"}, {"equal", "equal"}, {"plus", "plus"},
      {"backquote", "grave"}, {"space", "space"}, {"enter", "Return"}, {"return", "Return"},
      {"escape", "Escape"}, {"esc", "Escape"}, {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"tab", "Tab"}, {"up", "Up"}, {"down", "Down"}, {"left", "Left"}, {"right", "Right"},
      {"arrowup", "Up"}, {"arrowdown", "Down"}, {"arrowleft", "Left"}, {"arrowright", "Right"},
      {"home", "Home"}, {"end", "End"}, {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
      {"insert", "Insert"}, {"numpadadd", "KP_Add"}, {"numpadsubtract", "KP_Subtract"},
      {"numpadmultiply", "KP_Multiply"}, {"numpaddivide", "KP_Divide"}, {"numpaddecimal", "KP_Decimal"},
      {"numpadenter", "KP_Enter"}, {"numpadequal", "KP_Equal"}, {"printscreen", "Print"},
      {"capslock", "Caps_Lock"}, {"numlock", "Num_Lock"}, {"scrolllock", "Scroll_Lock"}, {"pause", "Pause"},
  }};
  for (const auto& [name, gdk] : named)
    if (part == name) return std::string(gdk);
  // Numpad0..Numpad9, F1..F24, and the code names KeyA / Digit1.
  if (part.size() == 7 && part.starts_with("numpad") && std::isdigit(static_cast<unsigned char>(part[6])))
    return "KP_" + part.substr(6);
  if (part.size() >= 2 && part.size() <= 3 && part[0] == 'f' &&
      std::all_of(part.begin() + 1, part.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    // There are one or two digits here, so stoi cannot overflow. "f05" gives 5 and answers "F5";
    // "f0" and "f25" answer nothing.
    int n = std::stoi(part.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    return std::nullopt;
  }
  if (part.size() == 4 && part.starts_with("key") && std::isalpha(static_cast<unsigned char>(part[3])))
    return part.substr(3);
  if (part.size() == 6 && part.starts_with("digit") && std::isdigit(static_cast<unsigned char>(part[5])))
    return part.substr(5);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gtk_accelerator(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t plus = text.find('+', start);
    // A lone "+" as the key ("Ctrl++") is the plus key.
    if (plus == start && plus + 1 == text.size() && !parts.empty()) {
      // For "Ctrl++" the first pass stores "ctrl" and moves start to 5; the second finds the plus
      // at 5, the last character, and takes it as the key instead of a separator.
      parts.emplace_back("+");
      break;
    }
    // Without a further plus sign the part runs to the end of the text. A stray plus sign leaves
    // an empty part, as in "Ctrl+A+" or "Ctrl++A", and that refuses the whole text.
    std::string_view part = trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (part.empty()) return std::nullopt;
    parts.push_back(lower(part));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::vector<const char*> mods;
  std::optional<std::string> the_key;
  for (const std::string& p : parts) {
    if (auto m = modifier(p)) {
      if (the_key) return std::nullopt;  // modifiers come first
      // Aliases can repeat a modifier: "Ctrl+Control+A" keeps one <Control>. The string_view makes
      // find compare text, not pointers. First appearance sets the order, so "Shift+Ctrl+A" gives
      // "<Shift><Control>a".
      if (std::find(mods.begin(), mods.end(), std::string_view(*m)) == mods.end()) mods.push_back(*m);
      continue;
    }
    if (the_key) return std::nullopt;
    the_key = key(p);
    if (!the_key) return std::nullopt;
  }
  if (!the_key) return std::nullopt;
  std::string out;
  for (const char* m : mods) out += m;
  return out + *the_key;
}

}  // namespace qv::menu
