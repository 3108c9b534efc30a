/*
 * Runs the desktop sign-in flows for Apple and WeChat: a command checks the address it is given,
 * opens the provider's page in its own window or as an overlay on the main window, and answers
 * when a navigation matches the redirect back. A flow is a shared record held by a global slot,
 * while signal handlers and navigation callbacks hold weak references to it. A matched redirect
 * answers first and then schedules the widget's destruction. The destroy handlers answer for flows
 * that end another way and empty the slot.
 */
#include "auth/signin_windows.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>

#include "auth/signin_rules.h"
#include "registry/registry.h"
#include "webshell/webshell.h"

namespace qv {

namespace {

constexpr const char* kAppleLabel = "apple-login-auth";
constexpr const char* kWechatLabel = "wechat-login-auth";

// One open sign-in flow: its widget and the answer it owes. The Responder answers once; later
// messages (a close after the callback, a destroy after a close) are dropped.
struct Flow {
  Responder answer;
  GtkWidget* widget = nullptr;  // the window, or the embedded view
  // Set once destruction is scheduled. It stops a second schedule and tells the embedded view's
  // destroy handler that the view was closed on purpose.
  bool closing = false;
};

// Each slot holds the lasting strong reference to its flow. Callbacks hold weak ones, so emptying
// a slot ends the flow even while its widget still waits to be destroyed.
std::shared_ptr<Flow> g_apple, g_wechat, g_embed;

Json wechat_json(const signin::WechatResult& r) {
  Json j = Json::object();
  j["code"] = r.code;
  j["state"] = r.state;
  return j;
}

Json apple_json(const signin::AppleResult& r) {
  Json j = Json::object();
  j["identityToken"] = r.identity_token;
  j["state"] = r.state;
  // A name that did not come with the redirect is sent as null, so both keys are present either
  // way.
  j["givenName"] = r.given_name ? Json(*r.given_name) : Json(nullptr);
  j["familyName"] = r.family_name ? Json(*r.family_name) : Json(nullptr);
  return j;
}

std::string host_of(const std::string& origin) {
  auto parsed = signin::parse_absolute_url(origin);
  auto* url = std::get_if<signin::Url>(&parsed);
  return url ? url->host : std::string();
}

// The URL a sign-in window may open, or the error text.
signin::Url checked_url(const std::string& text, const std::string& host, bool loopback_http, const std::string& refusal) {
  auto parsed = signin::parse_absolute_url(text);
  // Two kinds of refusal leave here: a text that does not parse gives the parser's own message,
  // such as "relative URL without a base", and a parsed address that the rules turn down gives the
  // caller's `refusal`.
  if (auto* err = std::get_if<std::string>(&parsed)) throw CommandError(*err);
  auto& url = std::get<signin::Url>(parsed);
  if (!signin::allowed_window_url(url, host, loopback_http)) throw CommandError(refusal);
  return url;
}

// Destroys the widget from an idle callback instead of at once, because the callers include the
// view's own navigation callback, which has to return before the view goes. Does nothing for an
// empty flow, one without a widget or one already closing. It gives no answer itself; that is left
// to the caller or the destroy handler.
void close_flow_widget(const std::shared_ptr<Flow>& flow) {
  if (!flow || !flow->widget || flow->closing) return;
  flow->closing = true;
  GtkWidget* w = flow->widget;
  // The idle source holds its own reference to the widget, so the pointer stays valid if the user
  // closes the window before the callback runs. g_object_unref drops it when the source is
  // removed.
  g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer p) -> gboolean {
                    gtk_widget_destroy(GTK_WIDGET(p));
                    return G_SOURCE_REMOVE;
                  },
                  g_object_ref(w), g_object_unref);
}

// A dedicated window on the provider's page. `slot` is the flow of this window's kind.
void open_window(WebShell& shell, std::shared_ptr<Flow>& slot, Responder answer, const std::string& url, const char* title, int width,
                 int height, std::function<std::optional<Outcome>(const std::string&)> match) {
  auto flow = std::make_shared<Flow>();
  flow->answer = answer;
  // The callback goes with the view, so it holds the flow weakly and cannot keep it alive after
  // the slot has let go.
  std::weak_ptr<Flow> weak = flow;
  OutsideViewOptions opts;
  opts.on_navigate = [weak, match](const std::string& uri) {
    // No outcome means an address other than the callback, and the navigation goes on. Otherwise
    // the answer is given before the close is scheduled, so the destroy handler's later
    // USER_CANCELLED is dropped. If the flow is already gone, the callback address is still held
    // back.
    auto outcome = match(uri);
    if (!outcome) return false;
    if (auto f = weak.lock()) {
      if (outcome->ok) f->answer.resolve(outcome->value);
      else f->answer.reject(outcome->value);
      close_flow_widget(f);
    }
    return true;  // the callback address never loads here
  };
  WebKitWebView* view = shell.create_outside_view(std::move(opts));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_role(GTK_WINDOW(window), title);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  flow->widget = window;
  struct Hook {
    std::weak_ptr<Flow> flow;
    std::shared_ptr<Flow>* slot;
  };
  // Both handlers below share this one hook. Only the destroy connection has a closure notify that
  // deletes it, so it is freed once.
  auto* hook = new Hook{flow, &slot};
  // The user closing the window cancels; the window goes either way.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                     if (auto f = static_cast<Hook*>(p)->flow.lock()) f->answer.reject(Json("USER_CANCELLED"));
                     // FALSE lets GTK go on with its default, which destroys the window and so
                     // runs the destroy handler too.
                     return FALSE;
                   }),
                   hook);
  g_signal_connect_data(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                          auto* h = static_cast<Hook*>(p);
                          // This local strong reference keeps the flow alive while the slot that
                          // owns it is reset.
                          auto f = h->flow.lock();
                          if (f) f->answer.reject(Json("USER_CANCELLED"));
                          // Emptying the slot is what admits the next sign-in of this kind: the
                          // commands refuse while it holds a flow with a widget.
                          if (f && *h->slot == f) h->slot->reset();
                        }),
                        hook, +[](gpointer p, GClosure*) { delete static_cast<Hook*>(p); }, GConnectFlags(0));
  // Stored before the load starts: once this function returns, the slot is what keeps the flow
  // alive for the navigation callback to find.
  slot = flow;
  webkit_web_view_load_uri(view, url.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

// ---- the embedded view over main's page ----

struct EmbedBox {
  double x = 0, y = 0, width = 0, height = 0;
};

// Answers the overlay's request for a child's position from the box attached to that child. FALSE,
// for a child without a box, leaves the placement to GTK's default.
gboolean place_embed(GtkOverlay*, GtkWidget* child, GdkRectangle* alloc, gpointer) {
  auto* box = static_cast<EmbedBox*>(g_object_get_data(G_OBJECT(child), "qv-embed-box"));
  if (!box) return FALSE;
  // The casts cut towards zero, so an x of 12.9 is placed at 12.
  alloc->x = static_cast<int>(box->x);
  alloc->y = static_cast<int>(box->y);
  alloc->width = static_cast<int>(box->width);
  alloc->height = static_cast<int>(box->height);
  return TRUE;
}

}  // namespace

SignInHosts sign_in_hosts() {
  SignInHosts h{"app.quorvale.com", "appleid.apple.com", "open.weixin.qq.com", "Quorvale", false};
#ifdef QV_TEST_BUILD
  if (const char* text = std::getenv("QV_TEST_SIGNIN_ORIGINS"); text && *text) {
    // Parsing without exceptions gives a discarded value for malformed text, which `take` sees as
    // not an object and ignores.
    Json j = Json::parse(text, nullptr, false);
    auto take = [&](const char* key, std::string& host) {
      if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return;
      auto parsed = signin::parse_absolute_url(j[key].get<std::string>());
      auto* url = std::get_if<signin::Url>(&parsed);
      if (url && url->host.starts_with("127.")) host = url->host;
    };
    take("webApp", h.web_app);
    take("apple", h.apple);
    take("wechat", h.wechat);
    h.loopback_http = true;
  }
#endif
  return h;
}

void register_sign_in_windows(Registry& reg, WebShell& shell, SignInHosts hosts) {
  // The commands outlive this call, so they share one copy of the hosts. `shell` is captured by
  // reference and must live as long as the commands can run.
  auto hs = std::make_shared<SignInHosts>(std::move(hosts));

  reg.immediate("apple_login_desktop", [&shell, hs](Call& c) -> Json {
    std::string text = c.args.text("authUrl");
    // The address is checked before the open window is looked at, so a refused address does not
    // bring that window forward. The WeChat command below does these two steps the other way
    // round.
    auto url = checked_url(text, hs->apple, hs->loopback_http, "Apple sign-in URL must point to " + hs->apple);
    if (g_apple && g_apple->widget) {
      gtk_window_present(GTK_WINDOW(g_apple->widget));
      throw CommandError("Apple sign-in already in progress");
    }
    // Deferred after the checks, which report by throwing. From here the flow's Responder owes the
    // answer.
    Responder answer = c.defer();
    std::string web_app = hs->web_app;
    open_window(shell, g_apple, answer, text, "通过 Apple 登录", 460, 640, [web_app](const std::string& uri) -> std::optional<Outcome> {
      auto m = signin::match_apple_redirect(uri, web_app);
      if (!m) return std::nullopt;
      if (auto* e = std::get_if<std::string>(&*m)) return Outcome{false, Json(*e)};
      return Outcome{true, apple_json(std::get<signin::AppleResult>(*m))};
    });
    (void)url;
    return Json(nullptr);
  });

  reg.immediate("wechat_login_desktop", [&shell, hs](Call& c) -> Json {
    std::string text = c.args.text("authUrl");
    // The slot stays filled until the destroy handler has run, so a call made while the old window
    // is still going away is refused as well.
    if (g_wechat && g_wechat->widget) {
      gtk_window_present(GTK_WINDOW(g_wechat->widget));
      throw CommandError("WeChat login already in progress");
    }
    checked_url(text, hs->wechat, hs->loopback_http, "WeChat login URL must point to " + hs->wechat);
    Responder answer = c.defer();
    std::string web_app = hs->web_app;
    open_window(shell, g_wechat, answer, text, "微信登录", 420, 600, [web_app](const std::string& uri) -> std::optional<Outcome> {
      auto m = signin::match_wechat_redirect(uri, web_app);
      if (!m) return std::nullopt;
      if (auto* e = std::get_if<std::string>(&*m)) return Outcome{false, Json(*e)};
      return Outcome{true, wechat_json(std::get<signin::WechatResult>(*m))};
    });
    return Json(nullptr);
  });

  reg.immediate("wechat_login_desktop_embed", [&shell, hs](Call& c) -> Json {
    std::string text = c.args.text("authUrl");
    double x = c.args.number("x"), y = c.args.number("y"), width = c.args.number("width"), height = c.args.number("height");
    std::string background = c.args.text("backgroundColor");
    // Checked before the open view is touched, so a box refused for its size leaves that view as
    // it is.
    if (auto e = signin::embed_size_error(width, height)) throw CommandError(*e);
    // A newer box replaces the open view; its call ends as cancelled.
    if (g_embed) {
      // Answered here because the reset below drops the flow: the old view's destroy handler then
      // finds its weak reference expired and returns without answering.
      g_embed->answer.reject(Json("USER_CANCELLED"));
      close_flow_widget(g_embed);
      g_embed.reset();
    }
    AppWindow* main = shell.find("main");
    if (!main || !main->overlay) throw CommandError("main window not found");
    checked_url(text, hs->wechat, hs->loopback_http, "WeChat login URL must point to " + hs->wechat);
    auto flow = std::make_shared<Flow>();
    flow->answer = c.defer();
    std::weak_ptr<Flow> weak = flow;
    std::string web_app = hs->web_app;
    OutsideViewOptions opts;
    opts.start_script = signin::wechat_embed_hide_script(background, hs->app_name);
    opts.on_navigate = [weak, web_app](const std::string& uri) {
      auto m = signin::match_wechat_redirect(uri, web_app);
      if (!m) return false;
      if (auto f = weak.lock()) {
        if (auto* e = std::get_if<std::string>(&*m)) f->answer.reject(Json(*e));
        else f->answer.resolve(wechat_json(std::get<signin::WechatResult>(*m)));
        close_flow_widget(f);
      }
      return true;
    };
    WebKitWebView* view = shell.create_outside_view(std::move(opts));
    GtkWidget* widget = GTK_WIDGET(view);
    gtk_widget_set_name(widget, "wechat-login-embed");
    // Attached before the widget joins the overlay, so the first layout finds it. The widget owns
    // the box and frees it with itself.
    g_object_set_data_full(G_OBJECT(widget), "qv-embed-box", new EmbedBox{x, y, width, height},
                           +[](gpointer p) { delete static_cast<EmbedBox*>(p); });
    // Both handlers are connected once per overlay and serve later views too, since place_embed
    // reads the box from the child and the load handler looks at the current g_embed. The flag set
    // at the end keeps a second embed call from connecting them again.
    if (!g_object_get_data(G_OBJECT(main->overlay), "qv-embed-placer")) {
      g_signal_connect(main->overlay, "get-child-position", G_CALLBACK(place_embed), nullptr);
      // The view belongs to the page that asked for it: a reload or another page of main takes it away
      // (the asking page's clean-up never runs then, and the view would stay over the new page).
      g_signal_connect(main->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_STARTED || !g_embed) return;
                         g_embed->answer.reject(Json("USER_CANCELLED"));
                         // g_embed stays filled here; the view's destroy handler empties it.
                         close_flow_widget(g_embed);
                       }),
                       nullptr);
      g_object_set_data(G_OBJECT(main->overlay), "qv-embed-placer", GINT_TO_POINTER(1));
    }
    struct Hook {
      std::weak_ptr<Flow> flow;
    };
    g_signal_connect_data(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                            auto f = static_cast<Hook*>(p)->flow.lock();
                            if (!f) return;
                            // Closed on purpose: cancelled; torn down otherwise (main went away).
                            f->answer.reject(Json(f->closing ? "USER_CANCELLED" : "EMBED_DESTROYED"));
                            // A newer flow may already be in the slot, and it must not be dropped
                            // by the end of an older one.
                            if (g_embed == f) g_embed.reset();
                          }),
                          new Hook{weak}, +[](gpointer p, GClosure*) { delete static_cast<Hook*>(p); }, GConnectFlags(0));
    flow->widget = widget;
    g_embed = flow;
    gtk_overlay_add_overlay(main->overlay, widget);
    webkit_web_view_load_uri(view, text.c_str());
    gtk_widget_show(widget);
    gtk_widget_grab_focus(widget);
    return Json(nullptr);
  });

  reg.immediate("move_wechat_login_embed", [](Call& c) -> Json {
    double x = c.args.number("x"), y = c.args.number("y");
    if (g_embed && g_embed->widget && !g_embed->closing) {
      if (auto* box = static_cast<EmbedBox*>(g_object_get_data(G_OBJECT(g_embed->widget), "qv-embed-box"))) {
        if (box->x != x || box->y != y) {
          box->x = x;
          box->y = y;
          // The new layout makes the overlay ask place_embed again, which reads the changed box.
          // Width and height stay as the embed call set them.
          gtk_widget_queue_resize(g_embed->widget);
        }
      }
    }
    return Json(nullptr);
  });

  reg.immediate("close_wechat_login_embed", [](Call&) -> Json {
    // The pending embed call is answered by the destroy handler, which sees `closing` set and
    // rejects it as USER_CANCELLED.
    if (g_embed) close_flow_widget(g_embed);
    return Json(nullptr);
  });

  reg.task("apple_sign_in", [](Call&) -> Json { throw CommandError("Sign in with Apple is only supported on iOS"); });
  reg.task("wechat_login", [](Call&) -> Json { throw CommandError("WeChat login is only supported on iOS/Android"); });
  reg.task("wechat_is_installed", [](Call&) -> Json { throw CommandError("WeChat install check is only supported on iOS/Android"); });
}

}  // namespace qv
