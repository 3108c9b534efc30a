#pragma once
// The shell's sign-in windows: Apple's and WeChat's pages in outside views that catch the provider's
// redirect back to the application before it loads and hand its data to the page.
#include <string>

namespace qv {

class Registry;
class WebShell;

struct SignInHosts {
  std::string web_app;  // where the callback addresses are
  std::string apple;    // Apple's authorisation pages
  std::string wechat;   // WeChat's QR-connect pages
  std::string app_name;  // the name WeChat shows for this application on its QR page
  bool loopback_http = false;  // test builds: the fakes serve plain http on loopback addresses
};

// The build's hosts; test builds take loopback origins from QV_TEST_SIGNIN_ORIGINS ({webApp, apple, wechat}).
SignInHosts sign_in_hosts();

// apple_login_desktop, wechat_login_desktop, wechat_login_desktop_embed, move_wechat_login_embed,
// close_wechat_login_embed, and the phone builds' apple_sign_in, wechat_login, wechat_is_installed.
void register_sign_in_windows(Registry& reg, WebShell& shell, SignInHosts hosts);

}  // namespace qv
