/*
 * Brings a SQLite database up to the given list of migrations, using a table inside that database
 * as the memory of what has run. It first makes sure the database is its own, then loads the
 * recorded rows and compares each with the list, and only then runs what is missing. Errors travel
 * as text through every step, with an empty string meaning success.
 */
#include "db/migrations.h"

#include <glib.h>
#include <sqlite3.h>

#include <map>
#include <string>

namespace qv::db {

// Hashes the exact bytes, so even a changed space or comment in an applied migration counts as a
// change.
std::string checksum(std::string_view sql) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(sql.data()), sql.size());
  std::string out(hex);
  g_free(hex);
  return out;
}

namespace {

struct Record {
  std::string checksum;
  bool success;
};

std::string exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    // A failure must never yield empty text, because callers read that as success.
    return msg.empty() ? "unknown error" : msg;
  }
  return {};
}

}  // namespace

std::string migrate(sqlite3* db, std::span<const Migration> migrations, int* applied) {
  if (applied) *applied = 0;
  // A database with tables but without our record is someone else's: refuse it before writing.
  int has_record = 0, objects = 0;
  {
    sqlite3_stmt* q = nullptr;
    // Counts all schema objects and those bearing our table's name; sum over no rows is NULL,
    // hence the coalesce. A new file gives 0 and 0 and passes, while a file with two foreign
    // tables gives 2 and 0 and is refused.
    if (sqlite3_prepare_v2(db,
                           "SELECT count(*), coalesce(sum(name = '_qv_migrations'), 0) FROM sqlite_master "
                           "WHERE name NOT LIKE 'sqlite_%'",
                           -1, &q, nullptr) != SQLITE_OK)
      return std::string("cannot read the database: ") + sqlite3_errmsg(db);
    int rc = sqlite3_step(q);
    if (rc == SQLITE_ROW) {
      objects = sqlite3_column_int(q, 0);
      has_record = sqlite3_column_int(q, 1);
    }
    std::string msg = rc == SQLITE_ROW ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(q);
    if (!msg.empty()) return "cannot read the database: " + msg;
  }
  if (!has_record && objects > 0) return "the file holds another application's database";
  // Does nothing when the table exists, so a database with recorded rows is still unwritten when
  // the comparisons below refuse it.
  std::string err = exec(db,
                         "CREATE TABLE IF NOT EXISTS _qv_migrations ("
                         "version INTEGER PRIMARY KEY, description TEXT NOT NULL, checksum TEXT NOT NULL, "
                         "success INTEGER NOT NULL, installed_on INTEGER NOT NULL)");
  if (!err.empty()) return "cannot create the migration record: " + err;

  std::map<long, Record> recorded;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT version, checksum, success FROM _qv_migrations ORDER BY version", -1, &st,
                         nullptr) != SQLITE_OK)
    return std::string("cannot read the migration record: ") + sqlite3_errmsg(db);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* sum = sqlite3_column_text(st, 1);
    recorded[sqlite3_column_int64(st, 0)] = {sum ? reinterpret_cast<const char*>(sum) : "", sqlite3_column_int(st, 2) != 0};
  }
  sqlite3_finalize(st);
  // The loop also ends on an error; going on with a partial list would run applied migrations
  // again.
  if (rc != SQLITE_DONE) return std::string("cannot read the migration record: ") + sqlite3_errmsg(db);

  std::map<long, const Migration*> known;
  for (const auto& m : migrations) known[m.version] = &m;
  for (const auto& [version, rec] : recorded) {
    auto it = known.find(version);
    if (it == known.end())
      return "the database records migration " + std::to_string(version) +
             ", which this version of the application does not know (it was written by a newer version)";
    // The insert below writes only success = 1, and a failed migration's row is rolled back with
    // it.
    if (!rec.success) return "migration " + std::to_string(version) + " is recorded as failed";
    if (rec.checksum != checksum(it->second->sql))
      return "migration " + std::to_string(version) + " was changed after it was applied (checksum mismatch)";
  }

  for (const auto& m : migrations) {
    // Runs in list order, not sorted by version. With 1 and 3 recorded and 1, 2, 3 listed, only 2
    // runs.
    if (recorded.count(m.version)) continue;
    if (auto e = exec(db, "BEGIN IMMEDIATE"); !e.empty()) return "cannot start migration " + std::to_string(m.version) + ": " + e;
    // sqlite3_exec needs a terminated string, which a string_view does not promise.
    std::string sql(m.sql);
    std::string failure = exec(db, sql.c_str());
    // The row is written in the migration's own transaction, so neither can be committed without
    // the other.
    if (failure.empty()) {
      sqlite3_stmt* ins = nullptr;
      if (sqlite3_prepare_v2(db,
                             "INSERT INTO _qv_migrations (version, description, checksum, success, installed_on) "
                             "VALUES (?, ?, ?, 1, strftime('%s','now'))",
                             -1, &ins, nullptr) == SQLITE_OK) {
        std::string sum = checksum(m.sql);
        sqlite3_bind_int64(ins, 1, m.version);
        sqlite3_bind_text(ins, 2, m.description, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, sum.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(ins) != SQLITE_DONE) failure = sqlite3_errmsg(db);
      } else {
        failure = sqlite3_errmsg(db);
      }
      sqlite3_finalize(ins);
    }
    if (failure.empty()) failure = exec(db, "COMMIT");
    if (!failure.empty()) {
      // COMMIT can fail and leave the transaction open. The result is ignored so that the first
      // failure is the one reported.
      exec(db, "ROLLBACK");
      return "migration " + std::to_string(m.version) + " (" + m.description + ") failed: " + failure;
    }
    // Counts committed migrations only: if the second of three fails, this stays at 1 and the next
    // run resumes at the second.
    if (applied) ++*applied;
  }
  return {};
}

}  // namespace qv::db
