#pragma once
// The command registry: every invocation from a page arrives here with its name, arguments and
// calling window, and is answered exactly once.
//
// Adding a command is one line in the owning concern's registration function:
//   reg.immediate("reveal_main_window", [&](Call& c) { ...; return Json(nullptr); });
//   reg.task("clip_capture", [&](Call& c) { auto url = c.args.text("url"); ... });
//   reg.plugin_task("sql", "select", handler, "sql");   // lane: one at a time, in order
// Page arguments are read through `c.args` before the command has any effect, so a bad argument
// leaves everything unchanged.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/acl.h"
#include "registry/args.h"
#include "registry/json.h"
#include "registry/worker_pool.h"

namespace qv {

struct Outcome {
  bool ok;
  Json value;  // the result, or the error value
};

// Answers one invocation. Copies share one answer slot: the first answer wins, later ones are
// dropped; when the last copy goes away unanswered, the page gets an error (never silence).
class Responder {
 public:
  using Sink = std::function<void(Outcome)>;
  Responder() = default;
  explicit Responder(Sink sink);
  void resolve(Json value) const;
  void reject(Json error) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string name;  // "app_ready" or "plugin:sql|load"
  Json args;         // the arguments object
  std::vector<std::string> duplicate_keys;  // JSON pointers within args of keys sent twice
  bool bytes_payload = false;
  std::string window;  // label of the calling window
  Responder responder;
};

class Call {
 public:
  Call(std::string window, std::string command, Args args, std::optional<Grant> grant, Responder responder)
      : args(std::move(args)), window_(std::move(window)), command_(std::move(command)), grant_(std::move(grant)),
        responder_(std::move(responder)) {}

  Args args;
  const std::string& window() const { return window_; }
  const std::string& command() const { return command_; }
  // Scopes of a plugin command (nullptr for application commands).
  const Grant* grant() const { return grant_ ? &*grant_ : nullptr; }
  // Take over the answer: the handler's return value is then ignored.
  Responder defer() {
    deferred_ = true;
    return responder_;
  }
  bool deferred() const { return deferred_; }

 private:
  std::string window_;
  std::string command_;
  std::optional<Grant> grant_;
  Responder responder_;
  bool deferred_ = false;
};

using Handler = std::function<Json(Call&)>;

class Registry {
 public:
  explicit Registry(size_t min_workers = 4, size_t max_workers = 64);
  ~Registry();

  // Application commands.
  void immediate(const std::string& name, Handler h);
  void task(const std::string& name, Handler h, std::string lane = {});
  // Plugin commands, called by pages as "plugin:" + plugin + "|" + command.
  void plugin_immediate(const std::string& plugin, const std::string& command, Handler h);
  void plugin_task(const std::string& plugin, const std::string& command, Handler h, std::string lane = {});

  // Access rules checked on every plugin command (none set: every plugin command is refused).
  void set_acl(const AclRules* acl) { acl_ = acl; }

  // Call on the main thread. Immediate commands run before this returns; tasks are queued.
  void dispatch(Invocation inv);

  bool has(std::string_view name) const { return entries_.count(std::string(name)) != 0; }
  WorkerPool& workers() { return *pool_; }

 private:
  enum class Kind { Immediate, Task };
  struct Entry {
    Kind kind;
    Handler handler;
    std::string lane;
    std::string short_name;
  };
  void add(const std::string& full, Entry e);
  static void run(const Entry& e, Call& call, const Responder& r);

  std::unordered_map<std::string, Entry> entries_;
  const AclRules* acl_ = nullptr;
  std::unique_ptr<WorkerPool> pool_;
};

// Splits "plugin:NAME|cmd"; nullopt for application command names.
std::optional<std::pair<std::string, std::string>> split_plugin_command(std::string_view name);

}  // namespace qv
