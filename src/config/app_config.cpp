/*
 * Fills one AppConfig from literals: identity, main window, content security policy, then the
 * access rules from build_acl_rules. The origin test beside it is a separate helper and reads none
 * of that.
 */
#include "config/app_config.h"

namespace qv {

namespace {
// Hosts the pages may frame or load scripts from. Settings of this build.
constexpr const char* kWechatScriptHost = "https://res.wx.qq.com";
constexpr const char* kWechatQrHost = "https://open.weixin.qq.com";
constexpr const char* kWebAppHost = "https://app.quorvale.com";
constexpr const char* kVideoPlayerHost = "https://player.bilibili.com";
constexpr const char* kVideoSiteHost = "https://www.bilibili.com";
}  // namespace

bool is_app_origin_uri(const std::string& uri) {
  static const std::string prefix = std::string(kAppOrigin) + "/";
  return uri == kAppOrigin || uri.starts_with(prefix);
}

AppConfig build_app_context() {
  AppConfig c;
  c.product_name = "quorvale";
  c.version = QV_VERSION;
  // paths.cpp spells this text out again for the directory names, so changing it here alone moves
  // no files.
  c.identifier = "com.quorvale.desktop";
  c.authors = "Quorvale Team";
  c.description = "Quorvale Desktop App";

  c.main_window.label = "main";
  c.main_window.page = "index.html";
  c.main_window.title = "quorvale";
  c.main_window.width = 1200;
  c.main_window.height = 800;
  c.main_window.min_width = 900;
  // Equal to the starting height, so only the width has room to shrink, from 1200 to 900.
  c.main_window.min_height = 800;
  c.main_window.visible = false;

  c.csp = {
      {"default-src", {"'self'"}},
      {"img-src", {"'self'", "data:", "blob:", "http://*", "https://*"}},
      {"media-src", {"'self'", "blob:", "http://*:*", "https://*:*"}},
      {"connect-src", {"'self'", "blob:", "http://*", "https://*", "ws://*", "wss://*"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'", "data:"}},
      {"script-src", {"'self'", "'unsafe-eval'", "blob:", kWechatScriptHost}},
      {"worker-src", {"'self'", "blob:"}},
      {"frame-src", {"'self'", kWechatQrHost, kWebAppHost, kVideoPlayerHost, kVideoSiteHost}},
  };
  c.acl = build_acl_rules();
  return c;
}

}  // namespace qv
