// The voice keep-alive commands as a page reaches them: through the registry and the access rules.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "config/acl.h"
#include "quorvale-voice/src/lib/commands.h"
#include "registry/registry.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

Outcome call(Registry& reg, const std::string& name, Json args, const std::string& window) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto fut = promise->get_future();
  Invocation inv;
  inv.name = name;
  inv.args = std::move(args);
  inv.window = window;
  inv.responder = Responder([promise](Outcome o) { promise->set_value(std::move(o)); });
  reg.dispatch(std::move(inv));
  if (fut.wait_for(5s) != std::future_status::ready) return {false, "<timeout>"};
  return fut.get();
}

TEST(VoiceKeepAlive, AnswersAndErrors) {
  AclRules acl = build_acl_rules();
  Registry reg;
  reg.set_acl(&acl);
  voice::register_commands(reg);

  Json both = {{"title", "Recording"}, {"text", "Recording continues while the screen is locked"}};
  struct Case {
    std::string cmd;
    Json args;
    std::string window;
    bool ok;
    std::string error_part;  // a piece of the error text when refused
  };
  const std::vector<Case> cases = {
      {"plugin:quorvale-voice|start_keep_alive", both, "main", true, ""},
      {"plugin:quorvale-voice|update_keep_alive", both, "quick-memo", true, ""},
      {"plugin:quorvale-voice|stop_keep_alive", Json::object(), "main", true, ""},
      {"plugin:quorvale-voice|start_keep_alive", {{"text", "t"}}, "main", false, "missing required key title"},
      {"plugin:quorvale-voice|update_keep_alive", {{"title", "t"}}, "main", false, "missing required key text"},
      {"plugin:quorvale-voice|start_keep_alive", {{"title", 3}, {"text", "t"}}, "main", false, "invalid args `title`"},
      // The shell refuses a plugin command outside every permission set before any handler sees it.
      {"plugin:quorvale-voice|start_keep_alives", both, "main", false, "Command plugin:quorvale-voice|start_keep_alives not allowed by ACL"},
      // Note windows hold none of the maker's plugins.
      {"plugin:quorvale-voice|stop_keep_alive", Json::object(), "note-window-7", false, "not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " from " + c.window + " with " + c.args.dump());
    Outcome o = call(reg, c.cmd, c.args, c.window);
    EXPECT_EQ(o.ok, c.ok);
    if (c.ok) {
      EXPECT_TRUE(o.value.is_null());
    } else {
      ASSERT_TRUE(o.value.is_string());
      EXPECT_NE(o.value.get<std::string>().find(c.error_part), std::string::npos) << o.value.get<std::string>();
    }
  }
}

}  // namespace
