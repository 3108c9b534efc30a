// Which one action a batch of the app's own links asks for.
#include <gtest/gtest.h>

#include "deeplink/route.h"

using namespace qv::deeplink;

namespace {

TEST(DeepLinkRoute, OneActionPerBatchByRoutePriority) {
  using V = std::vector<std::string>;
  // Only the memo route carries an id. The others compare equal with an empty one.
  const Route memo_abc{Action::OpenMemo, "abc"};
  const Route todo{Action::Todo, {}};
  const Route voice{Action::QuickVoice, {}};
  const Route quick_memo{Action::QuickMemo, {}};
  struct Case {
    const char* name;
    V urls;
    std::optional<Route> want;
  };
  const Case cases[] = {
      {"memo id", {"quorvale://memo/abc"}, memo_abc},
      {"trailing slash", {"quorvale://memo/abc/"}, memo_abc},
      {"doubled leading slash", {"quorvale://memo//abc"}, memo_abc},
      {"id with a dash, kept as written", {"quorvale://memo/aB-9"}, Route{Action::OpenMemo, "aB-9"}},
      {"inner slash: not a memo id", {"quorvale://memo/a/b"}, std::nullopt},
      {"percent escape: not a memo id", {"quorvale://memo/a%2Fb"}, std::nullopt},
      {"the resource name is not an id", {"quorvale://memo/memos/abc"}, std::nullopt},
      {"no path", {"quorvale://memo"}, std::nullopt},
      {"a single slash", {"quorvale://memo/"}, std::nullopt},
      {"todo as host", {"quorvale://todo"}, todo},
      {"todo as path, empty host", {"quorvale:///todo/"}, todo},
      {"todo as path, other host", {"quorvale://x/todo"}, todo},
      {"todo without authority", {"quorvale:todo"}, todo},
      {"voice", {"quorvale://voice"}, voice},
      {"quick voice", {"quorvale://quick-voice"}, voice},
      {"quick memo", {"quorvale://quick-memo"}, quick_memo},
      {"todo and voice: voice", {"quorvale://todo", "quorvale://voice"}, voice},
      {"voice and todo: voice", {"quorvale://voice", "quorvale://todo"}, voice},
      {"memo wins over earlier routes", {"quorvale://todo", "quorvale://memo/abc"}, memo_abc},
      {"the first memo of the batch", {"quorvale://memo/abc", "quorvale://memo/def"}, memo_abc},
      {"another scheme does not stop a memo", {"https://memo/zzz", "quorvale://memo/abc"}, memo_abc},
      {"another scheme alone", {"https://example.com/todo"}, std::nullopt},
      {"scheme in capitals", {"QUORVALE://todo"}, todo},
      {"other route", {"quorvale://settings"}, std::nullopt},
      {"not a URL", {"memo/abc", ""}, std::nullopt},
      {"empty batch", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(route_batch(c.urls), c.want) << c.name;
}

// Arguments are picked by scheme alone and keep their order; what they ask for is left to
// route_batch().
TEST(DeepLinkRoute, LinksAmongTheArgumentsOfALaunch) {
  // The first entry is the program's name, and the flag and the web address are passed over, which
  // leaves two links.
  const std::vector<std::string> argv{"quorvale", "quorvale://todo", "--verbose", "https://x.test/", "quorvale://memo/a"};
  EXPECT_EQ(links_in_arguments(argv), (std::vector<std::string>{"quorvale://todo", "quorvale://memo/a"}));
  // The program's own name is never a link, whatever it is called.
  EXPECT_EQ(links_in_arguments({"quorvale://todo"}), std::vector<std::string>{});
}

}  // namespace
