/*
 * Holds the decisions around signing in through a provider's page, working only on the strings and
 * numbers passed in. parse_absolute_url splits a URL without decoding it; callback_url and the two
 * match functions build on that and then pull fields out with decode_form and form_value. A match
 * has three outcomes: nullopt when the URL is not the callback, a string when the sign-in failed,
 * and a result struct when it went through. The remaining functions serve the embedded WeChat
 * page: size check, screen position, and a script built from a template with two placeholders.
 */
#include "auth/signin_rules.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace qv::signin {

namespace {

// Lowers ASCII letters only and ignores the locale, so host and scheme comparisons give the same
// answer on every system.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lenient where a request path is strict: a malformed escape stays as literal text instead of
// failing the whole input. "a+b%21%zz" becomes "a b!%zz".
std::string form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Expects a lower-case host. The digits-and-dots test keeps out names that merely begin like an
// address, such as "127.0.0.1.example.com". IPv6 loopback is accepted with or without brackets.
bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// The query (or fragment) pairs of `url` when it is on `host` at exactly `path`.
std::optional<Url> callback_url(std::string_view text, std::string_view host, std::string_view path) {
  // The variant holds a string when parsing failed, and get_if then gives null. The parsed host is
  // already lower case, so the expected one is lowered to match; the path is compared exactly and
  // still encoded, so a trailing slash is enough to make it a different page.
  auto parsed = parse_absolute_url(text);
  auto* url = std::get_if<Url>(&parsed);
  if (!url || url->host.empty() || url->host != lower(host) || url->path != path) return std::nullopt;
  return *url;
}

}  // namespace

// Answers the parts of the URL or an error text. Scheme and host come back in lower case; path,
// query and fragment keep their percent escapes, so that decode_form can split on "&" and "="
// before an escaped separator turns into a real one.
std::variant<Url, std::string> parse_absolute_url(std::string_view text) {
  std::string s(text);
  // Leading and trailing C0 controls and spaces are not part of a URL.
  size_t b = s.find_first_not_of(" \t\n\r\f\v"), e = s.find_last_not_of(" \t\n\r\f\v");
  // Blank text has no first non-space character; it becomes an empty string and fails the scheme
  // check below.
  s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  if (!g_uri_peek_scheme(s.c_str())) return std::string("relative URL without a base");
  GError* err = nullptr;
  GUri* uri = g_uri_parse(s.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), &err);
  if (!uri) {
    std::string msg = err && err->message ? err->message : "invalid URL";
    g_clear_error(&err);
    return msg;
  }
  Url u;
  u.scheme = lower(g_uri_get_scheme(uri));
  // A URL such as "about:blank" has no host; the field then stays empty, which callback_url and
  // allowed_window_url both refuse.
  if (const char* h = g_uri_get_host(uri)) u.host = lower(h);
  u.port = g_uri_get_port(uri);
  u.path = g_uri_get_path(uri);
  if (const char* q = g_uri_get_query(uri)) u.query = q;
  if (const char* f = g_uri_get_fragment(uri)) u.fragment = f;
  // The strings read above belong to uri, so each has to be copied into u before this release.
  g_uri_unref(uri);
  if ((u.scheme == "http" || u.scheme == "https") && u.host.empty()) return std::string("empty host");
  if ((u.scheme == "http" || u.scheme == "https") && u.path.empty()) u.path = "/";
  return u;
}

// Splits on "&" and then on the first "=", and decodes each half afterwards: "a=1&&b&c=x%3Dy"
// gives (a, 1), (b, empty) and (c, "x=y"). Order and duplicates are kept, and empty parts are
// skipped, so empty text gives an empty list.
std::vector<std::pair<std::string, std::string>> decode_form(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    std::string_view part = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(form_decode(part), "");
      else
        out.emplace_back(form_decode(part.substr(0, eq)), form_decode(part.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

// The last of several equal names wins: "code=a&code=b" gives "b". A name that is present without
// a value gives an empty string, not nullopt.
std::optional<std::string> form_value(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
  std::optional<std::string> v;
  for (const auto& [k, value] : pairs)
    if (k == name) v = value;
  return v;
}

// The host must match whatever the scheme. After that https passes, and http passes only when
// loopback_http is set and the host is a loopback one; other schemes are refused. url.host is
// expected in lower case, as parse_absolute_url leaves it.
bool allowed_window_url(const Url& url, std::string_view host, bool loopback_http) {
  if (url.host.empty() || url.host != lower(host)) return false;
  if (url.scheme == "https") return true;
  return loopback_http && url.scheme == "http" && is_loopback_host(url.host);
}

// nullopt tells the caller that this navigation is not the callback, whereas a string means the
// callback was reached without both fields. The state is handed back as decoded and is not
// compared with anything here.
WechatMatch match_wechat_redirect(std::string_view text, std::string_view web_app_host) {
  auto url = callback_url(text, web_app_host, "/auth/wechat-login");
  if (!url) return std::nullopt;
  auto pairs = decode_form(url->query);
  auto code = form_value(pairs, "code");
  auto state = form_value(pairs, "state");
  if (!code || !state) return std::string("WeChat login failed: missing code");
  return WechatResult{*code, *state};
}

AppleMatch match_apple_redirect(std::string_view text, std::string_view web_app_host) {
  auto url = callback_url(text, web_app_host, "/auth/apple-callback");
  if (!url) return std::nullopt;
  // Errors are looked for in the query, the token and state in the fragment. The error comes
  // first, so it wins even if a token is present. A cancellation gets a bare marker without the
  // failure prefix, which lets a caller tell it from a real failure.
  if (auto error = form_value(decode_form(url->query), "error")) {
    if (*error == "user_cancelled_authorize") return std::string("USER_CANCELLED");
    return "Apple sign-in failed: " + *error;
  }
  auto pairs = decode_form(url->fragment);
  auto token = form_value(pairs, "id_token");
  auto state = form_value(pairs, "state");
  if (!token || !state) return std::string("Apple sign-in failed: missing identity token");
  AppleResult r{*token, *state, std::nullopt, std::nullopt};
  if (auto user = form_value(pairs, "user")) {
    // With exceptions switched off, bad JSON gives a discarded value instead of throwing. The name
    // is optional: malformed or partial data leaves fields unset and the sign-in still succeeds.
    // {"name":{"firstName":"Ann"}} sets given_name only.
    auto j = nlohmann::json::parse(*user, nullptr, false);
    if (!j.is_discarded() && j.is_object() && j.contains("name") && j["name"].is_object()) {
      const auto& name = j["name"];
      if (name.contains("firstName") && name["firstName"].is_string()) r.given_name = name["firstName"].get<std::string>();
      if (name.contains("lastName") && name["lastName"].is_string()) r.family_name = name["lastName"].get<std::string>();
    }
  }
  return r;
}

// Keeps only characters that colour notations need. Quotes, backslashes, semicolons and braces are
// dropped, because the result is pasted into a quoted script string and from there into a style
// declaration, and either could be ended early by them. The input red";x becomes "redx"; if
// nothing is left, white is used.
std::string sanitize_css_color(std::string_view color) {
  std::string out;
  for (char c : color) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && (g_ascii_isalnum(c) || std::string_view(" #%()+,-./_").find(c) != std::string_view::npos)) out += c;
  }
  return out.empty() ? "#ffffff" : out;
}

std::string shortest_number(double value) {
  if (value == 0) return "0";  // -0 too
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return std::to_string(value);
  return std::string(buf, end);
}

std::optional<std::string> embed_size_error(double width, double height) {
  // NaN needs its own test, since NaN < 8 is false. Exactly 8 is accepted; 7.5 by 300 ends the
  // message with "7.5x300".
  if (width < 8 || height < 8 || std::isnan(width) || std::isnan(height))
    return "wechat embed target size too small: " + shortest_number(width) + "x" + shortest_number(height);
  return std::nullopt;
}

// The inner offset is divided by the scale before it is added to the outer position: x = 10,
// inner_x = 100 and scale = 2 give 60.
std::pair<double, double> embed_screen_pos(double x, double y, double inner_x, double inner_y, double scale) {
  // Written as a negated comparison so that NaN is caught along with zero and negative values; all
  // of them fall back to 1 and the division stays defined.
  if (!(scale > 0)) scale = 1;
  return {x + inner_x / scale, y + inner_y / scale};
}

namespace {
// Runs at the start of each load of the provider's page and again when its document is ready.
constexpr const char* kHideScript = R"JS((function () {
  var BG = "__BG__";
  var APP_NAME = __APP_NAME__;
  var QUICK = "\u5fae\u4fe1\u5feb\u6377\u767b\u5f55";
  var HIDE_TEXTS = ["\u4f7f\u7528\u5fae\u4fe1\u626b\u4e00\u626b\u767b\u5f55", "\u4f7f\u7528\u5fae\u4fe1\u5feb\u6377\u767b\u5f55"];
  var TITLE_RE = /^\u300c[^\u300d]{1,24}\u300d$/;
  function esc(s) { return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"); }
  var NAME_LINE_RE = APP_NAME ? new RegExp("^\\|?.{0,2}" + esc(APP_NAME) + ".{0,8}\\|?$") : null;
  var QL_ATTR = "data-quorvale-ql";
  function imp(el, prop, value) { if (el) el.style.setProperty(prop, value, "important"); }
  function hiddenStyle(el) {
    for (var e = el; e && e.nodeType === 1; e = e.parentElement) {
      var cs = getComputedStyle(e);
      if (cs.display === "none" || cs.visibility === "hidden" || cs.opacity === "0") return true;
    }
    return false;
  }
  function visible(el) {
    var r = el.getBoundingClientRect();
    return r.width >= 80 && r.height >= 80 && !hiddenStyle(el);
  }
  function lockViewport(mode) {
    var root = document.documentElement, body = document.body;
    [root, body].forEach(function (el) { imp(el, "overflow", "hidden"); });
    imp(body, "margin", "0");
    imp(root, "scrollbar-width", "none");
    if (mode === "qr") { imp(root, "height", "100%"); imp(body, "height", "100%"); }
    else if (body) body.style.removeProperty("height");
    if (!document.getElementById("quorvale-no-scrollbar") && document.head) {
      var st = document.createElement("style");
      st.id = "quorvale-no-scrollbar";
      st.textContent = "html,body{overflow:hidden!important}::-webkit-scrollbar{display:none!important;width:0!important;height:0!important}";
      document.head.appendChild(st);
    }
  }
  function qrImage() {
    var imgs = document.images;
    for (var i = 0; i < imgs.length; i++) {
      var src = imgs[i].getAttribute("src") || "";
      if (src.indexOf("qrcode") >= 0 && visible(imgs[i])) return imgs[i];
    }
    return null;
  }
  function squash(s) { return (s || "").replace(/\s+/g, ""); }
  function quickButton() {
    var els = document.querySelectorAll("button,a,div,span");
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (squash(el.textContent) !== QUICK) continue;
      var r = el.getBoundingClientRect(), cs = getComputedStyle(el);
      if (r.width >= 80 && r.height >= 24 && cs.display !== "none" && cs.visibility !== "hidden") return el;
    }
    return null;
  }
  function avatar() {
    var best = null, area = 0, imgs = document.images;
    for (var i = 0; i < imgs.length; i++) {
      var img = imgs[i];
      if ((img.getAttribute("src") || "").toLowerCase().indexOf("qrcode") >= 0) continue;
      var r = img.getBoundingClientRect();
      if (r.width < 40 || r.width > 160 || r.height < 40 || r.height > 160) continue;
      if (r.width * r.height > area) { best = img; area = r.width * r.height; }
    }
    return best;
  }
  function ownText(el) {
    if (el.children.length === 0) return squash(el.textContent);
    var t = "";
    for (var n = el.firstChild; n; n = n.nextSibling) if (n.nodeType === 3) t += n.nodeValue;
    return squash(t);
  }
  function isTitleWrapper(el) {
    var own = "";
    for (var n = el.firstChild; n; n = n.nextSibling) if (n.nodeType === 3) own += n.nodeValue;
    return /^\s*\u300c\s*\u300d\s*$/.test(own) && TITLE_RE.test(squash(el.textContent));
  }
  function hide(el) { imp(el, "display", "none"); }
  function hideChrome() {
    var els = document.querySelectorAll("div,p,span,h1,h2,h3,h4,strong,label,li,section,header");
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (el.closest("button,a")) continue;
      var t = ownText(el);
      if (!t) continue;
      var match = HIDE_TEXTS.some(function (h) { return t.indexOf(h) >= 0; }) ||
        (APP_NAME && t.indexOf(APP_NAME) >= 0) || TITLE_RE.test(t) || (NAME_LINE_RE && NAME_LINE_RE.test(t));
      if (!match) continue;
      if (el.parentElement && isTitleWrapper(el.parentElement)) hide(el.parentElement); else hide(el);
    }
    var rest = document.querySelectorAll("div,p,span,h1,h2,h3,h4,strong,label");
    for (var j = 0; j < rest.length; j++) {
      var e = rest[j];
      if (getComputedStyle(e).display === "none") continue;
      if (isTitleWrapper(e) || /^\u300c\u300d$/.test(ownText(e))) hide(e);
    }
  }
  function applyQuick(button, face) {
    lockViewport("quick");
    document.body.style.removeProperty("transform");
    hideChrome();
    var tops = [], bottoms = [];
    if (face) { var a = face.getBoundingClientRect(); tops.push(a.top); bottoms.push(a.bottom); }
    if (button) { var b = button.getBoundingClientRect(); tops.push(b.top); bottoms.push(b.bottom + 40); }
    var shift = -80;
    if (tops.length) {
      var top = Math.min.apply(null, tops), bottom = Math.max.apply(null, bottoms);
      var target = Math.max(8, (window.innerHeight - (bottom - top)) / 2);
      shift = Math.round(target - top);
    }
    imp(document.body, "transform", "translateY(" + shift + "px)");
    document.body.setAttribute(QL_ATTR, "1");
  }
  function undoQuick() {
    if (!document.body.hasAttribute(QL_ATTR)) return;
    document.body.style.removeProperty("transform");
    document.body.removeAttribute(QL_ATTR);
  }
  function overlay() { return document.querySelector("[data-quorvale-overlay]"); }
  function showOverlay(img) {
    if (overlay()) return;
    var o = document.createElement("div");
    o.setAttribute("data-quorvale-overlay", "qr");
    o.style.cssText = "position:fixed;inset:0;z-index:2147483647;overflow:hidden;background:" + BG + ";";
    var copy = document.createElement("img");
    copy.src = img.currentSrc || img.src;
    copy.alt = "";
    copy.style.cssText = "position:absolute;left:50%;top:50%;width:200px;height:200px;margin:-100px 0 0 -100px;max-width:none;";
    o.appendChild(copy);
    document.body.appendChild(o);
  }
  function removeOverlay() { var o = overlay(); if (o) o.remove(); }
  function tick() {
    if (!document.body) { setTimeout(tick, 100); return; }
    var button = quickButton(), face = avatar();
    if (button || face) {
      removeOverlay();
      var r = button && button.getBoundingClientRect();
      if (document.body.hasAttribute(QL_ATTR) && r && r.top >= 4 && r.bottom <= window.innerHeight - 4) {
        setTimeout(tick, 300);
      } else {
        applyQuick(button, face);
        setTimeout(tick, 200);
      }
      return;
    }
    undoQuick();
    lockViewport("qr");
    var img = qrImage();
    if (img) showOverlay(img); else removeOverlay();
    setTimeout(tick, 100);
  }
  tick();
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", tick, { once: true }); else tick();
})();)JS";
}  // namespace

// The finished script polls the page by timer. While it finds a quick-login button or an
// avatar-sized image, it hides titles and shifts the body to centre them; otherwise it lays an
// overlay with a copy of the QR image over the page. For an image from 100 to 180 and a button
// from 220 to 260, the span with 40 added below is 200; in a window 300 high the target top is 50,
// so the shift is -50.
std::string wechat_embed_hide_script(std::string_view background, std::string_view app_name) {
  std::string script = kHideScript;
  std::string bg = sanitize_css_color(background);
  // dump() adds the quotes and escapes, which is why the template's placeholder stands without
  // quotes. It throws on invalid UTF-8, so app_name must be valid. An empty name becomes an empty
  // script string, which turns the name rules off; otherwise the empty text would match each
  // element.
  std::string name = nlohmann::json(std::string(app_name)).dump();
  // The search resumes behind the inserted colour, so a colour containing the marker cannot loop
  // forever. The name is filled in afterwards, so a "__BG__" inside the app name stays as it is.
  // The lengths 6 and 12 are those of the two markers and must change with them.
  for (size_t at = script.find("__BG__"); at != std::string::npos; at = script.find("__BG__", at + bg.size())) script.replace(at, 6, bg);
  if (size_t at = script.find("__APP_NAME__"); at != std::string::npos) script.replace(at, 12, name);
  return script;
}

}  // namespace qv::signin
