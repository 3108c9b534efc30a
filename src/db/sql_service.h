#pragma once
// The pages' SQL service over the one local database. One connection shared by every window,
// used from one lane at a time; values reach SQL only as bound parameters. A call that answers an
// error has changed nothing.
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "db/migrations.h"
#include "registry/json.h"

struct sqlite3;

namespace qv {
class Registry;

// While a page's statement is prepared, transaction statements are refused (see sql_service.cpp).
struct SqlPageGuard {
  bool active = false;
  bool refused = false;
};

class SqlService {
 public:
  explicit SqlService(std::string config_dir, std::span<const db::Migration> migrations = db::local_migrations());
  ~SqlService();

  // Each throws CommandError with a text the page can show.
  std::string load(const std::string& window, const std::string& db);
  Json select(const std::string& window, const std::string& db, const std::string& query, const Json& values);
  Json execute(const std::string& window, const std::string& db, const std::string& query, const Json& values);
  // statements: [{query, values}], all or nothing.
  Json batch(const std::string& window, const std::string& db, const Json& statements);
  bool close(const std::string& window, const std::optional<std::string>& db);

  std::string file_path() const;
  static constexpr const char* kFileName = "quorvale-local.db";

 private:
  void check_name(const std::string& db) const;
  void require_loaded(const std::string& window, const std::string& db) const;
  std::string open_locked();

  std::string config_dir_;
  std::span<const db::Migration> migrations_;
  mutable std::mutex mu_;
  sqlite3* conn_ = nullptr;
  SqlPageGuard guard_;
  std::set<std::string> windows_;  // windows that loaded the database and have not closed it
};

void register_sql_commands(Registry& reg, SqlService& sql);

}  // namespace qv
