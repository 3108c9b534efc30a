/*
 * Turns each invocation into one answer, whether its handler returns, throws or defers. Dispatch
 * checks plugin names against the access rules, finds the entry, builds a Call, then runs it on
 * the spot or queues it on the pool. Copies of a Responder share one State, whose done flag
 * decides which answer reaches the sink. The entry map has no lock of its own, so registering must
 * not overlap with dispatching.
 */
#include "registry/registry.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace qv {

struct Responder::State {
  Sink sink;
  std::atomic<bool> done{false};
  ~State() {
    if (!done.exchange(true) && sink) sink({false, Json("command ended without an answer")});
  }
  void answer(Outcome o) {
    // The exchange tests and claims the slot in one step: of two threads answering together, one
    // sees false and calls the sink, the other returns.
    if (done.exchange(true)) return;
    if (sink) sink(std::move(o));
  }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }
void Responder::resolve(Json value) const {
  if (state_) state_->answer({true, std::move(value)});
}
void Responder::reject(Json error) const {
  if (state_) state_->answer({false, std::move(error)});
}
bool Responder::answered() const { return state_ && state_->done.load(); }

std::optional<std::pair<std::string, std::string>> split_plugin_command(std::string_view name) {
  if (!name.starts_with("plugin:")) return std::nullopt;
  std::string_view rest = name.substr(7);
  size_t bar = rest.find('|');
  // The first bar splits, so "plugin:a|b|c" gives "a" and "b|c". An empty part on either side
  // gives nullopt.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  return std::make_pair(std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1)));
}

Registry::Registry(size_t min_workers, size_t max_workers)
    : pool_(std::make_unique<WorkerPool>(min_workers, max_workers)) {}

// The pool finishes its queue and joins here, while entries_ still exists for the queued jobs that
// point into it.
Registry::~Registry() { pool_.reset(); }

void Registry::add(const std::string& full, Entry e) {
  // emplace leaves an existing entry untouched, so a repeated name throws instead of replacing the
  // first handler.
  if (!entries_.emplace(full, std::move(e)).second) throw std::logic_error("command registered twice: " + full);
}

void Registry::immediate(const std::string& name, Handler h) { add(name, {Kind::Immediate, std::move(h), {}, name}); }
void Registry::task(const std::string& name, Handler h, std::string lane) {
  add(name, {Kind::Task, std::move(h), std::move(lane), name});
}
void Registry::plugin_immediate(const std::string& plugin, const std::string& command, Handler h) {
  add("plugin:" + plugin + "|" + command, {Kind::Immediate, std::move(h), {}, command});
}
void Registry::plugin_task(const std::string& plugin, const std::string& command, Handler h, std::string lane) {
  add("plugin:" + plugin + "|" + command, {Kind::Task, std::move(h), std::move(lane), command});
}

void Registry::run(const Entry& e, Call& call, const Responder& r) {
  try {
    Json result = e.handler(call);
    // A handler that throws after defer() still rejects below, through the same slot, so that has
    // no effect if the deferred answer was already given.
    if (!call.deferred()) r.resolve(std::move(result));
  } catch (const CommandError& err) {
    r.reject(err.value());
  } catch (const std::exception& ex) {
    r.reject(Json(std::string(ex.what())));
  } catch (...) {
    r.reject(Json("command failed"));
  }
}

void Registry::dispatch(Invocation inv) {
  std::optional<Grant> grant;
  if (auto plugin = split_plugin_command(inv.name)) {
    // Without rules the grant stays empty and the command is refused. This comes before the
    // lookup, so a refused page does not learn whether the command exists.
    if (acl_) grant = acl_->check(inv.window, plugin->first, plugin->second);
    if (!grant) {
      inv.responder.reject(Json("Command " + inv.name + " not allowed by ACL"));
      return;
    }
  }
  auto it = entries_.find(inv.name);
  if (it == entries_.end()) {
    inv.responder.reject(Json("Command " + inv.name + " not found"));
    return;
  }
  const Entry& e = it->second;
  // Args gets the short name, so its error texts say "load" for "plugin:sql|load". The responder
  // is copied, not moved, because it is used again below.
  auto call = std::make_shared<Call>(std::move(inv.window), e.short_name,
                                     Args(e.short_name, std::move(inv.args), inv.bytes_payload, std::move(inv.duplicate_keys)), std::move(grant),
                                     inv.responder);
  if (e.kind == Kind::Immediate) {
    run(e, *call, inv.responder);
    return;
  }
  // Entries are never removed, so the task may keep a pointer to this one.
  const Entry* entry = &e;
  // Registering more commands does not disturb the pointer either: an unordered_map keeps its
  // elements in place when it rehashes.
  Responder r = inv.responder;
  auto job = [entry, call, r] { run(*entry, *call, r); };
  if (e.lane.empty())
    pool_->submit(std::move(job));
  else
    pool_->submit_serial(e.lane, std::move(job));
}

}  // namespace qv
