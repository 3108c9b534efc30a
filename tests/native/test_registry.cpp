// The command registry: lookup, access rules, argument failures, immediate versus task commands,
// and the phone-only stubs' fixed answers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "config/acl.h"
#include "phone_stubs/phone_stubs.h"
#include "registry/registry.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

// Sends one command and hands back a future for its answer without waiting. The promise sits
// behind a shared_ptr because the responder's lambda must keep it alive after this function
// returns, and a std::promise cannot be copied. A second answer reaching the lambda would make
// set_value throw std::future_error.
std::future<Outcome> invoke(Registry& reg, const std::string& name, Json args = Json::object(),
                            const std::string& window = "main", bool bytes = false) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto fut = promise->get_future();
  Invocation inv;
  inv.name = name;
  inv.args = std::move(args);
  inv.window = window;
  inv.bytes_payload = bytes;
  inv.responder = Responder([promise](Outcome o) { promise->set_value(std::move(o)); });
  reg.dispatch(std::move(inv));
  return fut;
}

// Waits at most five seconds, then turns silence into a failed Outcome with the text `<timeout>`.
// A command that hangs therefore shows up as an ordinary mismatch in the caller's comparison, and
// the remaining cases still run.
Outcome call(Registry& reg, const std::string& name, Json args = Json::object(), const std::string& window = "main") {
  auto fut = invoke(reg, name, std::move(args), window);
  if (fut.wait_for(5s) != std::future_status::ready) return {false, "<timeout>"};
  return fut.get();
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    acl_ = build_acl_rules();
    reg_.set_acl(&acl_);
    register_phone_stubs(reg_);
  }
  // The registry holds this object's address, so it is declared first: members are destroyed in
  // reverse order, and the rules outlive the registry that points at them.
  AclRules acl_;
  Registry reg_;
};

// `value` is the result when `ok` is true and the whole error text otherwise. `not allowed by ACL`
// and `not found` are different stages: `pick_images` from main passes the rules and then finds no
// handler, while `plugin:nobody|nothing` is stopped at the rules. The calling window counts too,
// as `has_mic_permission` answers false to quick-memo but is refused to note-window-abc.
TEST_F(RegistryTest, StubAnswersAndContractErrors) {
  struct Case {
    std::string cmd;
    Json args;
    std::string window;
    bool ok;
    Json value;
  };
  Json insets_args = Json::object();
  // Argument errors name the bare command, `set_badge`, not the full plugin name it was called by.
  // A surplus key such as `other` does no harm, but a missing key, a negative count or a 1 in
  // place of a boolean fails the call.
  const std::vector<Case> cases = {
      {"app_ready", Json::object(), "main", true, nullptr},
      {"ios_system_version", Json::object(), "note-window-abc", true, ""},
      {"set_screen_awake", {{"awake", true}, {"other", 1}}, "main", true, nullptr},
      {"set_screen_awake", Json::object(), "main", false,
       "invalid args `awake` for command `set_screen_awake`: command set_screen_awake missing required key awake"},
      {"run_native_menu_action", Json::object(), "main", false, "Command run_native_menu_action not found"},
      {"App_Ready", Json::object(), "main", false, "Command App_Ready not found"},
      {"plugin:edge-to-edge|enable", Json::object(), "main", false, "Command plugin:edge-to-edge|enable not allowed by ACL"},
      {"plugin:edge-to-edge|get_safe_area_insets", Json::object(), "main", false,
       "Command plugin:edge-to-edge|get_safe_area_insets not allowed by ACL"},
      {"plugin:edge-to-edge|has_mic_permission", Json::object(), "quick-memo", true, false},
      {"plugin:edge-to-edge|open_app_settings", Json::object(), "main", true, false},
      {"plugin:edge-to-edge|has_mic_permission", Json::object(), "note-window-abc", false,
       "Command plugin:edge-to-edge|has_mic_permission not allowed by ACL"},
      {"plugin:edge-to-edge|set_badge", {{"count", 5}, {"prompt", true}}, "main", true, nullptr},
      {"plugin:edge-to-edge|set_badge", {{"count", -1}, {"prompt", true}}, "main", false,
       "invalid args `count` for command `set_badge`: invalid value: integer `-1`, expected u32"},
      {"plugin:edge-to-edge|set_badge", {{"count", 5}, {"prompt", 1}}, "main", false,
       "invalid args `prompt` for command `set_badge`: invalid type: integer `1`, expected a boolean"},
      {"plugin:quorvale-paste|detect_link", Json::object(), "main", true, false},
      {"plugin:quorvale-paste|read_link", Json::object(), "quick-memo", true, nullptr},
      {"plugin:quorvale-dynamic-type|text_scale", Json::object(), "main", true, 1.0},
      {"plugin:quorvale-media|pick_images", Json::object(), "main", false, "Command plugin:quorvale-media|pick_images not found"},
      {"plugin:quorvale-wechat|wechat_login", Json::object(), "quick-memo", false,
       "Command plugin:quorvale-wechat|wechat_login not found"},
      {"plugin:quorvale-paste|detect_link", Json::object(), "clip-capture", false,
       "Command plugin:quorvale-paste|detect_link not allowed by ACL"},
      {"plugin:nobody|nothing", Json::object(), "main", false, "Command plugin:nobody|nothing not allowed by ACL"},
  };
  for (const auto& c : cases) {
    Outcome o = call(reg_, c.cmd, c.args, c.window);
    EXPECT_EQ(o.ok, c.ok) << c.cmd << " from " << c.window << ": " << o.value.dump();
    EXPECT_EQ(o.value, c.value) << c.cmd << " from " << c.window;
  }
  // The iOS version is the empty text, not null.
  EXPECT_TRUE(call(reg_, "ios_system_version").value.is_string());
}

// The shell hears who said `app_ready` (main's cue to load the hidden quick-memo page); the page still
// gets null.
TEST(AppReady, TellsWhichWindowIsReady) {
  AclRules acl = build_acl_rules();
  Registry reg;
  reg.set_acl(&acl);
  std::vector<std::string> heard;
  register_phone_stubs(reg, [&](const std::string& window) { heard.push_back(window); });
  for (const char* window : {"main", "note-window-abc", "main"}) {
    Outcome o = call(reg, "app_ready", Json::object(), window);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.value, Json(nullptr));
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"main", "note-window-abc", "main"}));
}

TEST_F(RegistryTest, RecordAnswersKeepTheirKeyOrder) {
  // Granted to no window on the desktop; the record shape is checked by calling the handler directly.
  Registry open;  // no access rules set: plugin commands refused, so use a local rule table
  AclRules all;
  all.add("edge-to-edge", "get_safe_area_insets", {"t", {"*"}, {}});
  all.add("edge-to-edge", "get_keyboard_info", {"t", {"*"}, {}});
  open.set_acl(&all);
  register_phone_stubs(open);
  // The dumped text is compared, not the Json value, because the order of the keys is part of what
  // is checked. The text also tells 0.0 from 0.
  EXPECT_EQ(call(open, "plugin:edge-to-edge|get_safe_area_insets").value.dump(),
            R"({"top":0.0,"right":0.0,"bottom":0.0,"left":0.0})");
  EXPECT_EQ(call(open, "plugin:edge-to-edge|get_keyboard_info").value.dump(), R"({"keyboardHeight":0.0,"isVisible":false})");
}

TEST(Registry, WithoutRulesEveryPluginCommandIsRefused) {
  Registry reg;
  // The handler exists and would answer 1, so the ACL text shows that the call was turned away
  // before it.
  reg.plugin_immediate("x", "y", [](Call&) { return Json(1); });
  EXPECT_EQ(call(reg, "plugin:x|y").value, "Command plugin:x|y not allowed by ACL");
}

TEST(Registry, ASlowTaskDoesNotDelayAnImmediateCommand) {
  Registry reg;
  std::promise<void> release;
  // A shared_future can be copied along with the handler, which a plain future cannot. If an
  // assertion below ends the test early, destroying `release` makes the shared state ready, so the
  // blocked task wakes at once instead of sitting out its ten seconds.
  auto released = release.get_future().share();
  reg.task("slow", [released](Call&) {
    released.wait_for(10s);
    return Json("slow done");
  });
  reg.immediate("fast", [](Call&) { return Json("fast done"); });
  auto slow = invoke(reg, "slow");
  auto fast = invoke(reg, "fast");
  // Immediate commands answer before dispatch returns.
  ASSERT_EQ(fast.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(fast.get().value, "fast done");
  // Still pending after the fast answer, so the task really was blocked at that moment; a slow
  // command that had finished early would prove nothing.
  EXPECT_EQ(slow.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(slow.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(slow.get().value, "slow done");
}

TEST(Registry, TasksRunConcurrentlyButALaneKeepsItsOrder) {
  Registry reg(2, 8);
  std::mutex mu;
  std::vector<int> order;
  std::atomic<int> running{0}, peak{0};
  // `running` counts the handlers inside the sleep and `peak` keeps the highest count seen. Six
  // calls of 100 ms overlap when they get threads of their own; two threads alone could not bring
  // the count above 2.
  reg.task("wait", [&](Call&) {
    int now = ++running;
    peak = std::max(peak.load(), now);
    std::this_thread::sleep_for(100ms);
    --running;
    return Json(nullptr);
  });
  // Tasks sharing a lane name, here `db`, run one after another in the order they were sent.
  reg.task("lane", [&](Call& c) {
    int n = static_cast<int>(c.args.i64("n"));
    // Odd numbers take 15 ms and even ones 1 ms, so if 1 and 2 ran side by side, 2 would be
    // recorded first and the order check would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(n % 2 ? 15 : 1));
    std::lock_guard lock(mu);
    order.push_back(n);
    return Json(n);
  }, "db");
  std::vector<std::future<Outcome>> waits, lane;
  for (int i = 0; i < 6; ++i) waits.push_back(invoke(reg, "wait"));
  for (int i = 0; i < 10; ++i) lane.push_back(invoke(reg, "lane", {{"n", i}}));
  for (auto& f : waits) ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  for (auto& f : lane) ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_GE(peak.load(), 3);  // the pool grew past its two threads
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Registry, EveryInvocationIsAnsweredExactlyOnce) {
  Registry reg;
  std::shared_ptr<Responder> kept;
  std::atomic<int> answers{0};
  reg.immediate("throws", [](Call&) -> Json { throw std::runtime_error("boom"); });
  reg.immediate("object_error", [](Call&) -> Json { throw CommandError(Json{{"code", "E"}, {"message", "m"}}); });
  // Once defer() has taken the responder, the handler's own return value is discarded: `ignored`
  // must not reach the caller.
  reg.immediate("later", [&](Call& c) {
    kept = std::make_shared<Responder>(c.defer());
    return Json("ignored");
  });
  reg.immediate("dropped", [&](Call& c) {
    // The responder returned here is a temporary destroyed at the end of the statement, which is
    // what triggers the fallback error checked below.
    c.defer();
    return Json(nullptr);
  });
  EXPECT_EQ(call(reg, "throws").value, "boom");
  Outcome obj = call(reg, "object_error");
  EXPECT_FALSE(obj.ok);
  EXPECT_EQ(obj.value, (Json{{"code", "E"}, {"message", "m"}}));

  auto later = invoke(reg, "later");
  EXPECT_EQ(later.wait_for(0s), std::future_status::timeout);
  kept->resolve("now");
  kept->resolve("twice");  // ignored
  EXPECT_EQ(later.get().value, "now");

  // A handler that takes over the answer and then forgets it still gets the page an error.
  Outcome dropped = call(reg, "dropped");
  EXPECT_FALSE(dropped.ok);
  EXPECT_EQ(dropped.value, "command ended without an answer");

  Responder r([&](Outcome) { ++answers; });
  r.resolve(1);
  r.reject("x");
  EXPECT_EQ(answers.load(), 1);
}

TEST(Registry, ABadArgumentMeansTheCommandNeverRan) {
  Registry reg;
  int ran = 0;
  // Both arguments are read before any effect, and a failed read leaves the handler, so `ran`
  // rises only when both were good. Work placed above a read would be done even when the call
  // fails.
  reg.immediate("two_args", [&](Call& c) {
    c.args.text("first");
    c.args.u64("second");
    ++ran;
    return Json(nullptr);
  });
  EXPECT_EQ(call(reg, "two_args", {{"second", 1}}).value,
            "invalid args `first` for command `two_args`: command two_args missing required key first");
  // 1.5 is refused, not cut down to 1.
  EXPECT_EQ(call(reg, "two_args", {{"first", "x"}, {"second", 1.5}}).value,
            "invalid args `second` for command `two_args`: invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(call(reg, "two_args", {{"first", "x"}, {"second", 0}}).ok);
  EXPECT_EQ(ran, 1);
}

TEST(Registry, PluginCommandsSeeTheirGrant) {
  AclRules acl = build_acl_rules();
  Registry reg;
  reg.set_acl(&acl);
  reg.plugin_immediate("opener", "open_url", [](Call& c) {
    std::string url = c.args.text("url");
    if (!c.grant() || !c.grant()->allows_url(url)) throw CommandError("url not allowed by the scope: " + url);
    return Json(url);
  });
  const std::string pane = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
  EXPECT_TRUE(call(reg, "plugin:opener|open_url", {{"url", pane}}, "main").ok);
  // The mailto call from the same window succeeds, so this refusal comes from the URL scope of the
  // window's grant and not from a ban on the command.
  EXPECT_FALSE(call(reg, "plugin:opener|open_url", {{"url", pane}}, "note-window-abc").ok);
  EXPECT_TRUE(call(reg, "plugin:opener|open_url", {{"url", "mailto:a@b.c"}}, "note-window-abc").ok);
}

TEST(Registry, RegisteringANameTwiceIsAProgrammingError) {
  Registry reg;
  reg.immediate("x", [](Call&) { return Json(nullptr); });
  EXPECT_THROW(reg.immediate("x", [](Call&) { return Json(nullptr); }), std::logic_error);
}

}  // namespace
