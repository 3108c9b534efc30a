#include "db/sql_service.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

#include "config/paths.h"
#include "registry/args.h"

namespace qv {

namespace {

constexpr const char* kUrl = "sqlite:quorvale-local.db";

struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
};

std::string errmsg(sqlite3* db) { return sqlite3_errmsg(db); }

// Transaction statements are refused while a page's statement is prepared: a transaction the page
// opened would outlive its call and swallow other windows' writes. SQLite tells us the statement's
// kind, so comments, case and odd spacing can't hide one.
int authorize(void* data, int action, const char*, const char*, const char*, const char*) {
  auto* g = static_cast<SqlPageGuard*>(data);
  if (!g->active || (action != SQLITE_TRANSACTION && action != SQLITE_SAVEPOINT)) return SQLITE_OK;
  g->refused = true;
  return SQLITE_DENY;
}

constexpr const char* kNoTransactions =
    "transaction statements are not accepted here; use plugin:sql|batch to run statements atomically";

// Binds `values` to the statement's parameters: "$N" / "?N" take values[N-1], a bare "?" takes
// the value at its position. Other parameter forms are refused. Returns the highest value
// index used.
size_t bind_values(sqlite3* db, sqlite3_stmt* st, const Json& values) {
  int count = sqlite3_bind_parameter_count(st);
  size_t highest = 0;
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(st, i);
    size_t index = static_cast<size_t>(i);
    if (name) {
      std::string n(name);
      bool numbered = n.size() > 1 && (n[0] == '$' || n[0] == '?');
      for (size_t k = 1; numbered && k < n.size(); ++k) numbered = std::isdigit(static_cast<unsigned char>(n[k]));
      if (!numbered) throw CommandError("unsupported query parameter " + n + ": use $1, $2, ... or ?");
      index = std::stoul(n.substr(1));
    }
    if (index == 0 || index > values.size())
      throw CommandError("the query uses parameter " + std::to_string(index) + " but " + std::to_string(values.size()) +
                         " value(s) were given");
    highest = std::max(highest, index);
    const Json& v = values[index - 1];
    int rc;
    switch (v.type()) {
      case Json::value_t::null: rc = sqlite3_bind_null(st, i); break;
      case Json::value_t::boolean: rc = sqlite3_bind_int64(st, i, v.get<bool>() ? 1 : 0); break;
      case Json::value_t::number_integer: rc = sqlite3_bind_int64(st, i, v.get<int64_t>()); break;
      case Json::value_t::number_unsigned:
        rc = v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                 ? sqlite3_bind_int64(st, i, static_cast<int64_t>(v.get<uint64_t>()))
                 : sqlite3_bind_double(st, i, static_cast<double>(v.get<uint64_t>()));
        break;
      case Json::value_t::number_float: rc = sqlite3_bind_double(st, i, v.get<double>()); break;
      case Json::value_t::string: {
        const auto& s = v.get_ref<const std::string&>();
        rc = sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      default: {
        std::string s = to_text(v);  // arrays and objects are stored as their JSON text
        rc = sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
    }
    if (rc != SQLITE_OK) throw CommandError("cannot bind parameter " + std::to_string(index) + ": " + errmsg(db));
  }
  return highest;
}

Json column_value(sqlite3_stmt* st, int col) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER: return Json(static_cast<int64_t>(sqlite3_column_int64(st, col)));
    case SQLITE_FLOAT: return Json(sqlite3_column_double(st, col));
    case SQLITE_TEXT: {
      const unsigned char* t = sqlite3_column_text(st, col);
      return Json(std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st, col)));
    }
    case SQLITE_BLOB: {
      const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(st, col));
      int n = sqlite3_column_bytes(st, col);
      Json arr = Json::array();
      for (int i = 0; i < n; ++i) arr.push_back(b[i]);
      return arr;
    }
    default: return Json(nullptr);
  }
}

// Prepares the page's statement at `at` (null at the end of the text) with transactions refused.
sqlite3_stmt* prepare_page(sqlite3* db, SqlPageGuard& guard, const char* at, const char** next) {
  sqlite3_stmt* st = nullptr;
  guard = {true, false};
  int rc = sqlite3_prepare_v2(db, at, -1, &st, next);
  guard.active = false;
  if (rc == SQLITE_OK) return st;
  sqlite3_finalize(st);
  throw CommandError(guard.refused ? kNoTransactions : errmsg(db));
}

void check_all_values_used(size_t highest, const Json& values) {
  if (highest < values.size())
    throw CommandError(std::to_string(values.size()) + " value(s) were given but the query uses " +
                       std::to_string(highest));
}

// Steps a bound statement to its end; rows go to `rows` when given. Answers the rows the statement
// itself inserted, changed or deleted: writes of triggers it fired are not its own (the connection's
// running total counts them, and a conditional write tested against one row then saw three).
sqlite3_int64 step_all(sqlite3* db, sqlite3_stmt* st, Json* rows) {
  const sqlite3_int64 before = sqlite3_total_changes64(db);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (!rows) continue;
    Json row = Json::object();
    int cols = sqlite3_column_count(st);
    for (int c = 0; c < cols; ++c) row[sqlite3_column_name(st, c)] = column_value(st, c);
    rows->push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) throw CommandError(errmsg(db));
  // The last write's own count only when this statement wrote anything; otherwise that count is an
  // earlier statement's.
  return sqlite3_total_changes64(db) == before ? 0 : sqlite3_changes64(db);
}

// Runs every statement of `query` in order, each prepared when the ones before it have run (a
// statement may use a table an earlier one made). The caller holds a transaction or savepoint.
// Answers the rows they wrote.
sqlite3_int64 run_all(sqlite3* db, SqlPageGuard& guard, const std::string& query, const Json& values) {
  const char* at = query.c_str();
  sqlite3_int64 changed = 0;
  size_t highest = 0;
  bool any = false;
  while (at && *at) {
    Stmt st;
    const char* next = nullptr;
    st.s = prepare_page(db, guard, at, &next);
    at = next;
    if (!st.s) break;  // only white space or comments left
    any = true;
    highest = std::max(highest, bind_values(db, st.s, values));
    changed += step_all(db, st.s, nullptr);
  }
  if (!any) throw CommandError("the query holds no statement");
  check_all_values_used(highest, values);
  return changed;
}

void exec_plain(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : errmsg(db);
    sqlite3_free(err);
    throw CommandError(msg);
  }
}

Json write_result(sqlite3* db, sqlite3_int64 changed) {
  Json r = Json::object();
  r["rowsAffected"] = static_cast<int64_t>(changed);
  r["lastInsertId"] = static_cast<int64_t>(sqlite3_last_insert_rowid(db));
  return r;
}

Json values_of(const Json& v) {
  if (v.is_null()) return Json::array();
  return v;
}

}  // namespace

SqlService::SqlService(std::string config_dir, std::span<const db::Migration> migrations)
    : config_dir_(std::move(config_dir)), migrations_(migrations) {}

SqlService::~SqlService() {
  if (conn_) sqlite3_close_v2(conn_);
}

std::string SqlService::file_path() const { return config_dir_ + "/" + kFileName; }

void SqlService::check_name(const std::string& db) const {
  if (db != kUrl)
    throw CommandError("database " + debug_quoted(db) + " is not available: only " + std::string(kUrl) +
                       " can be opened");
}

void SqlService::require_loaded(const std::string& window, const std::string& db) const {
  check_name(db);
  if (!conn_ || !windows_.count(window)) throw CommandError("database " + db + " is not loaded");
}

std::string SqlService::open_locked() {
  if (conn_) return {};
  if (!paths::ensure_dir(config_dir_)) return "cannot create the directory of the local database";
  std::string path = file_path();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    return "cannot open the local database: " + msg;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_set_authorizer(db, authorize, &guard_);
  sqlite3_extended_result_codes(db, 1);
  auto refuse = [&](const std::string& why) {
    sqlite3_close_v2(db);
    return "the local database was refused and left untouched: " + why;
  };
  // Reading the schema and a quick check tells a foreign or damaged file before anything is written.
  {
    Stmt st;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st.s, nullptr) != SQLITE_OK)
      return refuse("the file is not a readable SQLite database (" + errmsg(db) + ")");
    int step = sqlite3_step(st.s);
    if (step != SQLITE_ROW) return refuse("the file is not a readable SQLite database (" + errmsg(db) + ")");
    std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
    if (verdict != "ok") return refuse("the database is damaged (" + verdict + ")");
  }
  {
    Stmt st;
    if (sqlite3_prepare_v2(db,
                           "SELECT count(*), coalesce(sum(name = '_qv_migrations'), 0) FROM sqlite_master "
                           "WHERE name NOT LIKE 'sqlite_%'",
                           -1, &st.s, nullptr) != SQLITE_OK ||
        sqlite3_step(st.s) != SQLITE_ROW)
      return refuse("the file is not a readable SQLite database (" + errmsg(db) + ")");
    if (sqlite3_column_int(st.s, 1) == 0 && sqlite3_column_int(st.s, 0) > 0)
      return refuse("the file holds another application's database");
  }
  {
    Stmt st;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &st.s, nullptr) != SQLITE_OK || sqlite3_step(st.s) != SQLITE_ROW) {
      std::string msg = errmsg(db);
      sqlite3_close_v2(db);
      return "cannot switch the local database to WAL: " + msg;
    }
  }
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  chmod(path.c_str(), 0600);
  int applied = 0;
  std::string err = db::migrate(db, migrations_, &applied);
  if (!err.empty()) {
    sqlite3_close_v2(db);
    return "the local database was refused: " + err;
  }
  if (applied > 0) std::fprintf(stderr, "[sql] applied %d migration(s) to the local database\n", applied);
  conn_ = db;
  return {};
}

std::string SqlService::load(const std::string& window, const std::string& db) {
  check_name(db);
  std::lock_guard lock(mu_);
  if (std::string err = open_locked(); !err.empty()) throw CommandError(err);
  windows_.insert(window);
  return db;
}

Json SqlService::select(const std::string& window, const std::string& db, const std::string& query, const Json& values) {
  std::lock_guard lock(mu_);
  require_loaded(window, db);
  Json vals = values_of(values);
  const char* rest = nullptr;
  Stmt st;
  st.s = prepare_page(conn_, guard_, query.c_str(), &rest);
  if (!st.s) throw CommandError("the query holds no statement");
  // Every check comes before the statement runs: a refused select has done nothing.
  {
    Stmt more;
    const char* unused = nullptr;
    try {
      more.s = prepare_page(conn_, guard_, rest, &unused);
    } catch (const CommandError&) {
      throw CommandError("select takes one statement; use plugin:sql|execute to run several");
    }
    if (more.s) throw CommandError("select takes one statement; use plugin:sql|execute to run several");
  }
  if (!sqlite3_stmt_readonly(st.s))
    throw CommandError("select takes read-only statements only; use plugin:sql|execute to write");
  check_all_values_used(bind_values(conn_, st.s, vals), vals);
  Json rows = Json::array();
  step_all(conn_, st.s, &rows);
  return rows;
}

Json SqlService::execute(const std::string& window, const std::string& db, const std::string& query, const Json& values) {
  std::lock_guard lock(mu_);
  require_loaded(window, db);
  Json vals = values_of(values);
  // Checks the values of every statement that can be prepared before anything runs.
  const char* at = query.c_str();
  Stmt first;
  first.s = prepare_page(conn_, guard_, at, &at);
  if (!first.s) throw CommandError("the query holds no statement");
  size_t highest = bind_values(conn_, first.s, vals);
  bool single = true, all_checked = true;
  while (at && *at) {
    Stmt st;
    try {
      st.s = prepare_page(conn_, guard_, at, &at);
    } catch (const CommandError&) {
      if (guard_.refused) throw;
      all_checked = false;  // it may need what an earlier statement makes: the run tells
      single = false;
      break;
    }
    if (!st.s) break;
    single = false;
    highest = std::max(highest, bind_values(conn_, st.s, vals));
  }
  if (all_checked) check_all_values_used(highest, vals);

  if (single) {
    // One statement is atomic by itself and needs no wrapping (VACUUM refuses one).
    return write_result(conn_, step_all(conn_, first.s, nullptr));
  }
  sqlite3_finalize(first.s);
  first.s = nullptr;
  // A query of several statements runs all or nothing.
  exec_plain(conn_, "SAVEPOINT qv_execute");
  sqlite3_int64 changed = 0;
  try {
    changed = run_all(conn_, guard_, query, vals);
  } catch (...) {
    sqlite3_exec(conn_, "ROLLBACK TO qv_execute; RELEASE qv_execute", nullptr, nullptr, nullptr);
    throw;
  }
  exec_plain(conn_, "RELEASE qv_execute");
  return write_result(conn_, changed);
}

Json SqlService::batch(const std::string& window, const std::string& db, const Json& statements) {
  std::lock_guard lock(mu_);
  require_loaded(window, db);
  Json results = Json::array();
  if (statements.empty()) return results;
  exec_plain(conn_, "BEGIN IMMEDIATE");
  size_t index = 0;
  try {
    for (; index < statements.size(); ++index) {
      const Json& s = statements[index];
      sqlite3_int64 changed = run_all(conn_, guard_, s.at("query").get<std::string>(), values_of(s.value("values", Json())));
      results.push_back(write_result(conn_, changed));
    }
    exec_plain(conn_, "COMMIT");
  } catch (const CommandError& e) {
    sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw CommandError("statement " + std::to_string(index + 1) + " of the batch failed, nothing was written: " + e.what());
  } catch (...) {
    sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return results;
}

bool SqlService::close(const std::string& window, const std::optional<std::string>& db) {
  if (db) check_name(*db);
  std::lock_guard lock(mu_);
  windows_.erase(window);
  if (windows_.empty() && conn_) {
    sqlite3_close_v2(conn_);
    conn_ = nullptr;
  }
  return true;
}

}  // namespace qv
