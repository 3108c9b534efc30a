#include "clip_capture/clip_capture.h"

#if defined(__linux__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "clip_capture/capture.h"
#include "registry/registry.h"
#include "webshell/main_thread.h"
#include "webshell/webshell.h"

namespace qv::clip {
namespace {

// Runs `fn` on the main loop and waits for its value (the caller is a worker or watcher thread).
template <class F>
auto on_main(F fn) -> decltype(fn()) {
  if (ui::on_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
  auto result = task->get_future();
  ui::post([task] { (*task)(); });
  return result.get();
}

// One window this code made, and whether it still exists. The flag is read and cleared on the main
// thread only (GTK's destroy signal), so a request that finds it set may use the window there.
struct Tracked {
  WebShell* shell = nullptr;
  AppWindow* window = nullptr;
  std::shared_ptr<std::atomic<bool>> alive;
};

Tracked open_tracked(WebShell& shell, const OutsideWindowConfig& config, std::string* error) {
  Tracked t;
  t.shell = &shell;
  t.window = shell.create_outside_window(config, error);
  if (!t.window) return t;
  t.alive = std::make_shared<std::atomic<bool>>(true);
  g_signal_connect_data(t.window->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          static_cast<std::shared_ptr<std::atomic<bool>>*>(data)->get()->exchange(false);
                        }),
                        new std::shared_ptr<std::atomic<bool>>(t.alive),
                        +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(data); },
                        GConnectFlags(0));
  return t;
}

void post_destroy(const Tracked& t) {
  if (!t.alive) return;
  ui::post([t] {
    if (t.alive->load()) gtk_widget_destroy(GTK_WIDGET(t.window->window));
  });
}

// The scripts run in a world of their own, so the page's scripts cannot change what they see of the
// language (prototypes, globals); the DOM is the page's. The completion callback only hands the text
// over; when nobody waits any more, it is dropped with the channel. Answers the value as text (a string
// as it is, anything else as JSON), or nothing on a time-out.
std::optional<std::string> eval_text(const Tracked& t, const std::string& script, std::chrono::milliseconds timeout) {
  struct Channel {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::string text;
  };
  auto channel = std::make_shared<Channel>();
  auto finish = [](const std::shared_ptr<Channel>& ch, std::string text) {
    std::lock_guard lock(ch->mu);
    ch->done = true;
    ch->text = std::move(text);
    ch->cv.notify_all();
  };
  ui::post([t, script, channel, finish] {
    if (!t.alive || !t.alive->load()) return finish(channel, {});
    webkit_web_view_evaluate_javascript(
        t.window->view, script.c_str(), -1, "qv-clip-capture", nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::shared_ptr<Channel>> ch(static_cast<std::shared_ptr<Channel>*>(data));
          GError* err = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err);
          std::string text;
          if (value) {
            gchar* out = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
            if (out) {
              text = out;
              g_free(out);
            }
            g_object_unref(value);
          }
          g_clear_error(&err);
          std::lock_guard lock((*ch)->mu);
          (*ch)->done = true;
          (*ch)->text = std::move(text);
          (*ch)->cv.notify_all();
        },
        new std::shared_ptr<Channel>(channel));
  });
  std::unique_lock lock(channel->mu);
  if (!channel->cv.wait_for(lock, timeout, [&] { return channel->done; })) return std::nullopt;
  return std::move(channel->text);
}

// A page's HTML comes over in slices: one value of megabytes would stay in this process's script heap
// long after the capture (tens of MiB), slices of 256 K characters do not. A slice never ends between the
// two halves of a surrogate pair.
constexpr const char* kSliceNext = R"JS((function () {
  var s = globalThis.__qvOut, a = globalThis.__qvAt;
  if (typeof s !== "string" || a >= s.length) { delete globalThis.__qvOut; return ""; }
  var e = Math.min(s.length, a + 262144), c = s.charCodeAt(e - 1);
  if (e < s.length && c >= 0xD800 && c <= 0xDBFF) e--;
  globalThis.__qvAt = e;
  return s.slice(a, e);
})())JS";

std::optional<Json> eval_json(const Tracked& t, const char* script, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  auto left = [&] { return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())); };
  std::string stage = std::string("(function () { globalThis.__qvOut = JSON.stringify(") + script +
                      "); globalThis.__qvAt = 0; return typeof globalThis.__qvOut === \"string\" ? globalThis.__qvOut.length : -1; })()";
  auto length = eval_text(t, stage, left());
  if (!length) return std::nullopt;
  std::string text;
  for (;;) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    auto slice = eval_text(t, kSliceNext, left());
    if (!slice) return std::nullopt;
    if (slice->empty()) break;
    text += *slice;
  }
  return parse_eval_text(text);
}

class ShellCaptureWindow final : public CaptureWindow {
 public:
  explicit ShellCaptureWindow(WebShell& shell) : shell_(shell) {}
  void destroy_leftover() override {
    WebShell* shell = &shell_;
    ui::post([shell] {
      if (AppWindow* w = shell->find(kCaptureLabel)) gtk_widget_destroy(GTK_WIDGET(w->window));
    });
  }
  std::optional<std::string> create(const std::string& url) override {
    OutsideWindowConfig config;
    config.label = kCaptureLabel;
    config.title = "剪藏";
    config.url = url;
    config.user_agent = kUserAgent;
    config.width = kCaptureWidth;
    config.height = kCaptureHeight;
    config.offscreen = true;
    WebShell* shell = &shell_;
    auto [tracked, error] = on_main([shell, config] {
      std::string error;
      Tracked t = open_tracked(*shell, config, &error);
      return std::pair{t, error};
    });
    if (!tracked.window) return error;
    window_ = tracked;
    return std::nullopt;
  }
  std::optional<Json> eval_json(const char* script, std::chrono::milliseconds timeout) override {
    return clip::eval_json(window_, script, timeout);
  }
  void destroy() override { post_destroy(window_); }
  void pause(std::chrono::milliseconds ms) override { std::this_thread::sleep_for(ms); }

 private:
  WebShell& shell_;
  Tracked window_;
};

class ShellLoginWindow final : public LoginWindow {
 public:
  explicit ShellLoginWindow(Tracked t) : t_(std::move(t)) {}
  std::optional<Json> eval_json(const char* script, std::chrono::milliseconds timeout) override {
    return clip::eval_json(t_, script, timeout);
  }
  void destroy() override { post_destroy(t_); }
  void pause(std::chrono::milliseconds ms) override { std::this_thread::sleep_for(ms); }

 private:
  Tracked t_;
};

// Brings an open sign-in window to the front, or opens one on `url` with its watcher thread.
void open_login_window(WebShell& shell, const std::string& url) {
  on_main([&shell, &url] {
    if (AppWindow* w = shell.find(kLoginLabel)) {
      gtk_widget_show(GTK_WIDGET(w->window));
      gtk_window_present(w->window);
      return;
    }
    OutsideWindowConfig config;
    config.label = kLoginLabel;
    config.title = "登录";
    config.url = url;
    config.user_agent = kUserAgent;
    config.width = kLoginWidth;
    config.height = kLoginHeight;
    std::string error;
    Tracked t = open_tracked(shell, config, &error);
    if (!t.window) {
      std::fprintf(stderr, "[warn] the capture's sign-in window did not open: %s\n", error.c_str());
      return;
    }
    try {
      std::thread([t] {
        ShellLoginWindow window(t);
        watch_login_window(window, *t.alive);
      }).detach();
    } catch (const std::system_error& e) {
      // Without its watcher the window stays until the user closes it.
      std::fprintf(stderr, "[warn] the sign-in window's watcher did not start: %s\n", e.what());
    }
  });
}

}  // namespace

// A capture copies the page's HTML several times (slices, JSON, answer). Copies of a MiB and more are
// unmapped when freed (app/allocator.h); the slices leave holes inside the arenas, whose pages go back to
// the system once the answer has gone.
static void release_freed_memory_soon() {
#if defined(__GLIBC__)
  g_timeout_add_seconds(
      1,
      [](gpointer) -> gboolean {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
#endif
}

void register_commands(Registry& reg, WebShell& shell) {
  // Runs on the worker pool for its whole length (minutes at worst); the page's call stays pending.
  reg.task("clip_capture", [&shell](Call& c) -> Json {
    std::string url = c.args.text("url");
    CaptureOutcome outcome = run_clip_capture(
        url, capture_active(),
        [&shell](const std::string& address) {
          ShellCaptureWindow window(shell);
          return capture_blocking(window, address);
        },
        [&shell](const std::string& address) { open_login_window(shell, address); });
    release_freed_memory_soon();
    if (auto* e = std::get_if<CaptureError>(&outcome)) throw CommandError(to_json(*e));
    return to_json(std::get<CaptureResult>(outcome));
  });
}

}  // namespace qv::clip
