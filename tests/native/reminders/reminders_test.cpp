// The reminders plugin against a fake notification daemon on a private session bus (the suite runs
// under dbus-run-session): scheduling, focus, delivery, the page's arguments and the answers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include "config/acl.h"
#include "fake_notification_server.h"
#include "quorvale-reminders/src/desktop/scheduler.h"
#include "quorvale-reminders/src/lib/commands.h"
#include "registry/registry.h"
#include "services/notification.h"

using namespace qv;
using namespace qv::reminders;
using namespace std::chrono_literals;
using qv::fakes::FakeNotificationServer;

namespace {

// In milliseconds. Doubles of this size still resolve about a four-thousandth, so kNow + 0.9 keeps
// its fraction. As the clock stands still, the cases count on kNow + 20 meaning twenty
// milliseconds after the sync, however late they run.
constexpr uint64_t kNow = 1'800'000'000'000;  // the fixed clock of every case

// An empty title is replaced by the id, which lets tests recognise a posted summary by its id.
// request("bg", t) yields the task key "memos/1:bg" and the title "bg". A blank title has to be
// passed as actual white space.
ReminderRequest request(std::string id, double at_ms, std::string title = "", std::string body = "待办") {
  if (title.empty()) title = id;
  return {id, "memos/1:" + id, "2027-01-15 09:00", std::move(title), std::move(body), at_ms};
}

std::vector<std::string> summaries(const FakeNotificationServer& server) {
  std::vector<std::string> out;
  for (const auto& n : server.notices()) out.push_back(n.summary);
  return out;
}

std::vector<std::string> ids(const std::vector<ReminderEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.id);
  return out;
}

// One daemon for the whole run: the notification library keeps its connection to the first owner
// of the name it met.
FakeNotificationServer& daemon() {
  static FakeNotificationServer server;
  return server;
}

class Reminders : public ::testing::Test {
 protected:
  // The daemon outlives each test, so its list and both switches are reset here; otherwise a
  // failing flag set by one test would break the next. The scheduler is new for each test.
  void SetUp() override {
    server_ = &daemon();
    ASSERT_TRUE(server_->running()) << "no session bus to test on (run under dbus-run-session): " << server_->error();
    server_->clear();
    server_->set_body_markup(true);
    server_->set_failing(false);
    Host host;
    host.any_window_focused = [this] { return focused_.load(); };
    // Goes through the real posting code and the bus, so the tests see what a desktop's daemon
    // would receive.
    host.notify = [](const std::string& t, const std::string& b) { return post_notification(t, b); };
    host.now_ms = [] { return kNow; };
    scheduler_ = std::make_shared<Scheduler>(std::move(host));
  }

  // Lets every timer that was going to fire do so.
  static void settle() { std::this_thread::sleep_for(250ms); }

  FakeNotificationServer* server_ = nullptr;
  // Stands in for window focus; atomic because the scheduler may ask from a thread other than the
  // test's. It is declared before scheduler_, so the fixture lets go of the scheduler first.
  std::atomic<bool> focused_{false};
  std::shared_ptr<Scheduler> scheduler_;
};

// Each row is one sync on an empty list, followed by the exact set of summaries that may appear.
TEST_F(Reminders, WhatOneSyncSchedules) {
  struct Case {
    const char* what;
    std::vector<ReminderRequest> requests;
    std::vector<std::string> posted;  // summaries, in any order
  };
  std::vector<ReminderRequest> seventy;
  for (int i = 0; i < 70; ++i)  // the first five lie in the past and still count toward the 64
    seventy.push_back(request("t" + std::to_string(i), i < 5 ? kNow - 1 : kNow + 20));
  // Of the 64 requests that count, t0 to t4 are past, leaving t5 to t63: 59 notifications. t64 to
  // t69 are due at the same moment as those but fall beyond the limit.
  std::vector<std::string> first64;
  for (int i = 5; i < 64; ++i) first64.push_back("t" + std::to_string(i));
  const double inf = std::numeric_limits<double>::infinity();
  // In the fraction row kNow + 0.9 is cut to kNow, which is already due and skipped, while kNow +
  // 1.9 becomes kNow + 1 and fires. The blank row mixes ASCII and Unicode spaces, and its second
  // title shows that outer spaces are posted untrimmed.
  const std::vector<Case> cases = {
      {"due now is skipped, a millisecond later fires", {request("now", kNow), request("next", kNow + 1)}, {"next"}},
      {"a fraction is cut to whole milliseconds", {request("cut", kNow + 0.9), request("whole", kNow + 1.9)}, {"whole"}},
      {"negative, NaN and infinite times are skipped",
       {request("neg", -5), request("nan", std::nan("")), request("inf", inf), request("ninf", -inf), request("ok", kNow + 2)},
       {"ok"}},
      {"only the first 64 count, past ones included", seventy, first64},
      {"of two equal ids only the later fires",
       {request("same", kNow + 30, "first"), request("same", kNow + 30, "second")},
       {"second"}},
      {"a blank title is skipped", {request("blank", kNow + 3, " \t\u3000\u00a0"), request("word", kNow + 3, " 交报告 ")}, {" 交报告 "}},
      {"a long id with wide characters still runs its timer", {request("memos/任务任务任务任务任务任务:12@2027-01-15 09:00", kNow + 4, "long")}, {"long"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_->clear();
    scheduler_->sync(c.requests);
    // Waiting proves that enough notices came; the settle after it gives surplus ones time to
    // arrive, so a request that should have been skipped shows up in the comparison.
    ASSERT_TRUE(server_->wait_for(c.posted.size(), 5s)) << server_->notices().size();
    settle();
    auto got = summaries(*server_);
    // Timers due close together may deliver in any order, so both sides are sorted.
    std::sort(got.begin(), got.end());
    auto want = c.posted;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    scheduler_->cancel_all();
  }
}

TEST_F(Reminders, AnEmptyBodyIsPostedEmptyAndMarkupArrivesEscaped) {
  scheduler_->sync({request("empty", kNow + 1, "水电费", ""), request("markup", kNow + 2, "<b>&", "<b>&")});
  ASSERT_TRUE(server_->wait_for(2, 5s));
  auto notices = server_->notices();
  // Sorted by bytes: "<" comes before the first UTF-8 byte of "水", so index 0 is the markup notice
  // whichever timer fired first.
  std::sort(notices.begin(), notices.end(), [](auto& a, auto& b) { return a.summary < b.summary; });
  EXPECT_EQ(notices[0].summary, "<b>&");  // a summary is plain text to every server
  EXPECT_EQ(notices[0].body, "&lt;b&gt;&amp;");
  EXPECT_EQ(notices[1].summary, "水电费");
  EXPECT_EQ(notices[1].body, "");
  EXPECT_EQ(notices[1].app_name, "quorvale");

  // A server that reads plain bodies gets the text as typed.
  server_->clear();
  // The first posts were escaped for this same daemon, so the case passes only if the capability
  // is looked up again after the switch.
  server_->set_body_markup(false);
  scheduler_->sync({request("plain", kNow + 1, "t", "<b>&")});
  ASSERT_TRUE(server_->wait_for(1, 5s));
  EXPECT_EQ(server_->notices()[0].body, "<b>&");
}

TEST_F(Reminders, FocusDecidesBetweenTheCardAndTheNotification) {
  // Unfocused: posted, kept as notified; an unfocused poll leaves it there.
  scheduler_->sync({request("bg", kNow + 1)});
  ASSERT_TRUE(server_->wait_for(1, 5s));
  // The daemon lists a notice before it answers Notify, so wait_for can return while the post is
  // still under way. The pause lets the scheduler hear of the success and file the event.
  settle();
  auto first = scheduler_->take_pending_events();
  EXPECT_TRUE(first.fired.empty());
  EXPECT_TRUE(first.tapped.empty());
  // The first focused poll hands it over as tapped, once.
  focused_ = true;
  auto second = scheduler_->take_pending_events();
  EXPECT_TRUE(second.fired.empty());
  ASSERT_EQ(ids(second.tapped), std::vector<std::string>{"bg"});
  EXPECT_EQ(second.tapped[0], (ReminderEvent{"bg", "memos/1:bg", "2027-01-15 09:00"}));
  EXPECT_TRUE(scheduler_->take_pending_events().tapped.empty());

  // Focused at delivery: no notification, the page gets it as fired.
  scheduler_->sync({request("fg", kNow + 1)});
  // No notification is expected, so there is nothing to wait for; only time can show that none
  // came.
  settle();
  // The one notice is still "bg", as the list was not cleared in between.
  EXPECT_EQ(server_->notices().size(), 1u);
  auto third = scheduler_->take_pending_events();
  EXPECT_EQ(ids(third.fired), std::vector<std::string>{"fg"});
  EXPECT_TRUE(third.tapped.empty());
}

TEST_F(Reminders, AFailedPostLeavesTheEventToThePage) {
  // The window is unfocused here, so a successful post would have kept the event for tapped. With
  // the post refused it comes back as fired, and even an unfocused poll receives it.
  server_->set_failing(true);
  scheduler_->sync({request("lost", kNow + 1)});
  settle();
  auto events = scheduler_->take_pending_events();
  EXPECT_EQ(ids(events.fired), std::vector<std::string>{"lost"});
  EXPECT_TRUE(events.tapped.empty());
}

TEST_F(Reminders, AnEmptySyncEndsTimersAndKeepsEventsCancelAllDropsBoth) {
  // Focus sends "kept" to the pending events instead of the daemon. It is switched off again below
  // so that "later", should its timer survive, would show up as a notice.
  focused_ = true;
  scheduler_->sync({request("kept", kNow + 1)});
  settle();
  focused_ = false;
  scheduler_->sync({request("later", kNow + 150)});
  // Ends the 150 ms timer just set; the 250 ms settle runs past the moment it would have fired.
  scheduler_->sync({});
  settle();
  EXPECT_TRUE(server_->notices().empty());
  EXPECT_EQ(ids(scheduler_->take_pending_events().fired), std::vector<std::string>{"kept"});

  focused_ = true;
  // After the 250 ms settle "dropped" is a pending event and "never" still a running timer, so
  // cancel_all meets one of each. The 500 ms sleep then passes the 400 ms mark.
  scheduler_->sync({request("dropped", kNow + 1), request("never", kNow + 400)});
  settle();
  scheduler_->cancel_all();
  std::this_thread::sleep_for(500ms);
  auto after = scheduler_->take_pending_events();
  EXPECT_TRUE(after.fired.empty());
  EXPECT_TRUE(after.tapped.empty());
}

// ---- the commands as the page calls them ----

class ReminderCommands : public Reminders {
 protected:
  // The base set-up comes first because it creates the scheduler handed to register_commands. The
  // registered lambda reads opener_ at each call, so a test can replace it afterwards. acl_ is
  // declared before reg_, which holds a pointer to it, and so outlives it.
  void SetUp() override {
    Reminders::SetUp();
    acl_ = build_acl_rules();
    reg_.set_acl(&acl_);
    register_commands(reg_, scheduler_, [this] { return opener_(); });
  }

  // The page's text goes through the same parse as the bridge's.
  Outcome call(const std::string& cmd, const std::string& args_text, const std::string& window = "main") {
    // A parsed JSON object holds one value per key, so repeated keys are noted separately and
    // travel with the invocation.
    std::vector<std::string> duplicates;
    Json args = parse_json_noting_duplicates(args_text, &duplicates);
    EXPECT_FALSE(args.is_discarded()) << args_text;
    // Shared with the responder, so an answer that comes after the time-out below still finds a
    // live promise.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto fut = promise->get_future();
    Invocation inv;
    inv.name = std::string("plugin:quorvale-reminders|") + cmd;
    inv.args = std::move(args);
    inv.duplicate_keys = std::move(duplicates);
    inv.window = window;
    inv.responder = Responder([promise](Outcome o) { promise->set_value(std::move(o)); });
    reg_.dispatch(std::move(inv));
    // A command that never answers becomes a failed outcome with a recognisable text instead of
    // hanging the suite.
    if (fut.wait_for(5s) != std::future_status::ready) return {false, "<timeout>"};
    return fut.get();
  }

  AclRules acl_;
  Registry reg_;
  std::function<std::optional<std::string>()> opener_ = [] { return std::optional<std::string>(); };
};

std::string one(const std::string& fields) { return R"({"requests":[{)" + fields + "}]}"; }
// Every field except atMs, so a case can append a time, leave it out or repeat a key.
const std::string kFields = R"("id":"a","taskKey":"memos/1:0","reminder":"2027-01-15 09:00","title":"交报告","body":"待办")";

TEST_F(ReminderCommands, UnreadableArgumentsFailAndChangeNothing) {
  // A timer that a failed sync must leave running.
  ASSERT_TRUE(call("sync_reminders", one(kFields + R"(,"atMs":)" + std::to_string(kNow + 120))).ok);
  struct Case {
    std::string args;
    std::string error;
  };
  // Errors are compared as whole strings, so this wording is part of what the page can rely on.
  const std::string prefix = "invalid args `requests` for command `sync_reminders`: ";
  const std::vector<Case> cases = {
      {"{}", prefix + "command sync_reminders missing required key requests"},
      {R"({"requests":{}})", prefix + "invalid type: map, expected a sequence"},
      {R"({"requests":[5]})", prefix + "invalid type: integer `5`, expected struct ReminderRequest"},
      {one(R"("id":"a","taskKey":"k","reminder":"r","title":"t","body":"b")"), prefix + "missing field `atMs`"},
      {one(R"("id":"a","reminder":"r","title":"t","body":"b","atMs":1)"), prefix + "missing field `taskKey`"},
      {one(kFields + R"(,"id":"b","atMs":1)"), prefix + "duplicate field `id`"},
      {one(kFields + R"(,"atMs":1,"atMs":2)"), prefix + "duplicate field `atMs`"},
      {R"({"requests":[],"requests":[]})", prefix + "duplicate field `requests`"},
      {one(kFields + R"(,"atMs":"1")"), prefix + "invalid type: string \"1\", expected f64"},
      {one(R"("id":"a","taskKey":"k","reminder":"r","title":5,"body":"b","atMs":1)"), prefix + "invalid type: integer `5`, expected a string"},
      {one(R"("id":null,"taskKey":"k","reminder":"r","title":"t","body":"b","atMs":1)"), prefix + "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome o = call("sync_reminders", c.args);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.value, Json(c.error));
  }
  // The notice comes from the timer set before the loop. Had one of the refused calls replaced or
  // ended the timers, it could be missing; had one been accepted, its answer would have failed the
  // check above.
  ASSERT_TRUE(server_->wait_for(1, 5s));
  EXPECT_EQ(summaries(*server_), std::vector<std::string>{"交报告"});
}

TEST_F(ReminderCommands, ReadableArgumentsAndTheAnswers) {
  // Unknown keys are ignored; a fractional time is a number like any other.
  Outcome synced = call("sync_reminders", one(kFields + R"(,"extra":[1],"atMs":)" + std::to_string(kNow) + ".5"));
  ASSERT_TRUE(synced.ok) << synced.value;
  EXPECT_EQ(synced.value, Json(nullptr));
  focused_ = true;
  ASSERT_TRUE(call("sync_reminders", one(kFields + R"(,"atMs":)" + std::to_string(kNow + 1))).ok);
  settle();
  Outcome taken = call("take_pending_events", "{}");
  ASSERT_TRUE(taken.ok);
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(to_text(taken.value), R"({"fired":[{"id":"a","taskKey":"memos/1:0","reminder":"2027-01-15 09:00"}],"tapped":[]})");
  EXPECT_EQ(to_text(call("capabilities", "{}").value), R"({"platform":"linux","supportsSystemNotifications":true,"canScheduleExact":true})");
  EXPECT_EQ(call("permission_state", "{}").value, Json("granted"));
  EXPECT_EQ(call("request_permission", "{}").value, Json("granted"));
  EXPECT_EQ(call("cancel_all", "{}").value, Json(nullptr));
  // Note windows have no grant.
  Outcome refused = call("take_pending_events", "{}", "note-window-x");
  EXPECT_FALSE(refused.ok);
  // Nothing was posted in the whole test: the first time was already due, and the second reminder
  // met a focused window.
  EXPECT_TRUE(server_->notices().empty());
}

TEST_F(ReminderCommands, OpenSettingsRunsAFixedProgramOrFailsWithItsText) {
  // A text from the opener means failure and becomes the command's answer; an empty optional means
  // the program was started.
  opener_ = [] { return std::optional<std::string>("no notification settings program is installed"); };
  EXPECT_EQ(call("open_settings", "{}").value, Json("no notification settings program is installed"));
  opener_ = [] { return std::optional<std::string>(); };
  Outcome ok = call("open_settings", "{}");
  EXPECT_TRUE(ok.ok);
}

TEST(NotificationSettings, RunsTheDesktopsProgramWithFixedArguments) {
  namespace fs = std::filesystem;
  // The process id keeps runs that go on at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("qv-settings-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const char* old_path = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old_path ? old_path : "";
  const char* old_desktop = std::getenv("XDG_CURRENT_DESKTOP");
  std::string saved_desktop = old_desktop ? old_desktop : "";

  // Nothing installed: a plain error text.
  setenv("PATH", dir.c_str(), 1);
  EXPECT_EQ(open_notification_settings(), std::optional<std::string>("no notification settings program is installed"));

  // Two desktops' programs: the running desktop's is chosen, with its fixed arguments.
  fs::path out = dir / "ran";
  for (const char* name : {"gnome-control-center", "xfce4-notifyd-config"}) {
    fs::path script = dir / name;
    // Each script writes its name, argument count and arguments to a temporary file and then
    // renames it, so the polling below never reads half a line. It sets its own PATH because the
    // inherited one holds no mv.
    std::ofstream(script) << "#!/bin/sh\nPATH=/usr/bin:/bin\necho \"" << name << " $#:$*\" > '" << out.string() << ".tmp' && mv '" << out.string()
                          << ".tmp' '" << out.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
  EXPECT_EQ(open_notification_settings(), std::nullopt);
  // The script may still be running when the call returns, so its output is polled for up to two
  // seconds.
  for (int i = 0; i < 100 && !fs::exists(out); ++i) std::this_thread::sleep_for(20ms);
  std::string line;
  std::getline(std::ifstream(out), line);
  EXPECT_EQ(line, "xfce4-notifyd-config 0:");
  // Without this the next poll would find the first program's output and stop at once.
  fs::remove(out);
  // The variable is a colon-separated list, and here the desktop that matters is its second entry.
  setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
  EXPECT_EQ(open_notification_settings(), std::nullopt);
  for (int i = 0; i < 100 && !fs::exists(out); ++i) std::this_thread::sleep_for(20ms);
  std::getline(std::ifstream(out), line);
  EXPECT_EQ(line, "gnome-control-center 1:notifications");

  setenv("PATH", saved.c_str(), 1);
  // Unset and empty are different states, so the variable is removed again if it was not there
  // before.
  if (old_desktop) setenv("XDG_CURRENT_DESKTOP", saved_desktop.c_str(), 1);
  else unsetenv("XDG_CURRENT_DESKTOP");
  fs::remove_all(dir);
}

TEST(ReminderTimes, ConversionsAndBlankTitles) {
  // 1.9 is cut, not rounded. Converting a negative, huge or NaN double straight to an unsigned
  // integer is undefined in C++, so these values pin the chosen results: 0 for -3 and NaN, the
  // maximum for 1e300.
  EXPECT_EQ(to_whole_ms(1.9), 1u);
  EXPECT_EQ(to_whole_ms(-3), 0u);
  EXPECT_EQ(to_whole_ms(1e300), UINT64_MAX);
  EXPECT_EQ(to_whole_ms(std::nan("")), 0u);
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\n\u3000\u2003\u00a0\u2028"));
  EXPECT_FALSE(is_blank(" a "));
  EXPECT_FALSE(is_blank("\u200b"));  // a zero-width space is not white space
  // Linux thread names hold 15 bytes plus the terminator, and pthread_setname_np refuses longer
  // ones. The limit is in bytes, so wide characters use it up faster. "quorvale-remind" in the
  // next check is exactly 15 long.
  EXPECT_LE(thread_name_for("memos/任务:1@2027-01-15 09:00").size(), 15u);
  EXPECT_EQ(thread_name_for("x"), "quorvale-remind");
}

}  // namespace
