// The SQL service on a temporary directory: migrations and their bookkeeping, refused files and
// names, bound values, atomic batches.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/migrations.h"
#include "db/sql_service.h"
#include "registry/args.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDb = "sqlite:quorvale-local.db";

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the process id and the test's name, so tests running in parallel
    // processes do not share files. A leftover from an earlier run is removed, but nothing is
    // created: dir() is a level below and is left for the service to make, which
    // OnlyTheOneDatabaseNameIsAccepted relies on.
    dir_ = fs::temp_directory_path() / ("qv-sql-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir() const { return (dir_ / "config").string(); }
  std::string file() const { return dir() + "/quorvale-local.db"; }

  // Turns a refusal into its text for easy comparison. Only CommandError is caught; any other
  // exception escapes and fails the test. `<no error>` marks a call that went through.
  static std::string error_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const CommandError& e) {
      return e.what();
    }
    return "<no error>";
  }
  // Reads as window main, so main must have loaded the database first.
  static Json rows(SqlService& s, const std::string& q, Json values = Json::array()) {
    return s.select("main", kDb, q, values);
  }
  fs::path dir_;
};

// Binary mode keeps the bytes as they are, since callers compare whole files before and after a
// refusal.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Applied migrations are remembered with a checksum of their text, so altering even a newline in
// one would make existing databases refuse to load. The sizes and the leading newline pin the
// texts down without repeating them in full.
TEST(Migrations, TextsAreTheFourteenFromTheSharedFile) {
  auto ms = db::local_migrations();
  ASSERT_EQ(ms.size(), 14u);
  // Versions run from 1 without gaps, so migration n sits at index n - 1; a later test depends on
  // this when it takes [4] for version 5.
  for (size_t i = 0; i < ms.size(); ++i) EXPECT_EQ(ms[i].version, static_cast<long>(i + 1));
  EXPECT_EQ(ms[0].sql.size(), 1310u);
  EXPECT_EQ(ms[7].sql.size(), 401u);
  EXPECT_EQ(ms[0].sql.front(), '\n');
  EXPECT_EQ(ms[1].sql, "ALTER TABLE memo ADD COLUMN base_content TEXT NOT NULL DEFAULT '';");
  EXPECT_EQ(ms[5].sql,
            "ALTER TABLE attachment ADD COLUMN voice_transcript TEXT NOT NULL DEFAULT '';\n"
            "ALTER TABLE attachment ADD COLUMN pending_transcript INTEGER NOT NULL DEFAULT 0;");
  EXPECT_STREQ(ms[2].description, "reset pull cursor so existing rows get re-pulled with memo.source");
  EXPECT_STREQ(db::local_database_url(), kDb);
}

TEST_F(SqlTest, FreshDatabaseHasExactlyTheSchemaOfTheMigrations) {
  SqlService sql(dir());
  EXPECT_EQ(sql.load("main", kDb), kDb);
  EXPECT_TRUE(fs::exists(file()));

  // Writes a column as one line: name, type, then NOT NULL, DEFAULT and PK where they apply. The
  // number after PK is the column's place in the key, so reading_relation shows PK1 and PK2 for
  // its two-column key. A text primary key such as memo.name has no NOT NULL, because SQLite does
  // not imply it.
  auto columns = [&](const std::string& table) {
    std::vector<std::string> out;
    for (const auto& r : rows(sql, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info($1)", {table}))
      out.push_back(r["name"].get<std::string>() + " " + r["type"].get<std::string>() + (r["notnull"] == 1 ? " NOT NULL" : "") +
                    (r["dflt_value"].is_null() ? "" : " DEFAULT " + r["dflt_value"].get<std::string>()) +
                    (r["pk"] != 0 ? " PK" + std::to_string(r["pk"].get<int>()) : ""));
    return out;
  };
  EXPECT_EQ(columns("memo"), (std::vector<std::string>{
                                 "name TEXT PK1", "state TEXT NOT NULL DEFAULT 'NORMAL'", "creator TEXT NOT NULL DEFAULT ''",
                                 "create_time INTEGER NOT NULL DEFAULT 0", "update_time INTEGER NOT NULL DEFAULT 0",
                                 "display_time INTEGER NOT NULL DEFAULT 0", "content TEXT NOT NULL DEFAULT ''",
                                 "visibility TEXT NOT NULL DEFAULT 'PRIVATE'", "pinned INTEGER NOT NULL DEFAULT 0",
                                 "tags TEXT NOT NULL DEFAULT '[]'", "parent TEXT", "snippet TEXT NOT NULL DEFAULT ''",
                                 "payload TEXT NOT NULL DEFAULT '{}'", "sync_status TEXT NOT NULL DEFAULT 'synced'",
                                 "base_update_time INTEGER NOT NULL DEFAULT 0", "local_update_time INTEGER NOT NULL DEFAULT 0",
                                 "deleted_at INTEGER NOT NULL DEFAULT 0", "base_content TEXT NOT NULL DEFAULT ''"}));
  EXPECT_EQ(columns("attachment"),
            (std::vector<std::string>{
                "name TEXT PK1", "memo_name TEXT NOT NULL DEFAULT ''", "filename TEXT NOT NULL DEFAULT ''",
                "type TEXT NOT NULL DEFAULT ''", "size INTEGER NOT NULL DEFAULT 0", "local_path TEXT", "remote_name TEXT",
                "sync_status TEXT NOT NULL DEFAULT 'synced'", "thumb_path TEXT", "preview_path TEXT",
                "voice_transcript TEXT NOT NULL DEFAULT ''", "pending_transcript INTEGER NOT NULL DEFAULT 0",
                "prev_local_name TEXT", "voice_marks TEXT NOT NULL DEFAULT ''",
                "voice_marks_pending INTEGER NOT NULL DEFAULT 0", "creator TEXT NOT NULL DEFAULT ''",
                "voice_timeline TEXT NOT NULL DEFAULT ''", "voice_duration_seconds INTEGER NOT NULL DEFAULT 0"}));
  EXPECT_EQ(columns("sync_state"), (std::vector<std::string>{"key TEXT PK1", "value TEXT NOT NULL DEFAULT ''"}));
  EXPECT_EQ(columns("reading_relation"),
            (std::vector<std::string>{"memo TEXT NOT NULL PK1", "related TEXT NOT NULL PK2",
                                      "kind TEXT NOT NULL DEFAULT 'support'", "cross_book INTEGER NOT NULL DEFAULT 0",
                                      "reason TEXT NOT NULL DEFAULT ''", "source TEXT NOT NULL DEFAULT 'ai'",
                                      "status TEXT NOT NULL DEFAULT 'pending'", "line_hash TEXT NOT NULL DEFAULT ''",
                                      "updated_ts INTEGER NOT NULL DEFAULT 0"}));
  // Leaves out the indexes SQLite creates for the primary keys and the service's own bookkeeping
  // table, so what remains is what the migrations made.
  EXPECT_EQ(rows(sql, "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex%' AND name <> '_qv_migrations' "
                      "ORDER BY type, name"),
            Json::parse(R"J([{"type":"index","name":"idx_attachment_memo"},{"type":"index","name":"idx_memo_display_time"},
                           {"type":"index","name":"idx_memo_sync_status"},{"type":"table","name":"attachment"},
                           {"type":"table","name":"memo"},{"type":"table","name":"reading_relation"},
                           {"type":"table","name":"sync_state"}])J"));
  // A failed record, stored as 0, would pull the sum below the count.
  EXPECT_EQ(rows(sql, "SELECT count(*) AS n, sum(success) AS ok FROM _qv_migrations"), Json::parse(R"([{"n":14,"ok":14}])"));
  {
    // Asking for the journal mode may change it, so select refuses it: read it beside the service.
    sqlite3* db = nullptr;
    // WAL mode is stored in the database file, so a second connection sees what the service set.
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
}

TEST_F(SqlTest, VersionTwoDatabaseIsMigratedForwardWithItsDataCases) {
  auto all = db::local_migrations();
  {
    // Stops at the first two migrations, which stands for an older database. The block ends this
    // service before the next one opens the file.
    SqlService v2(dir(), all.subspan(0, 2));
    v2.load("main", kDb);
    // A later migration fills base_content from content for synced rows, and these rows test its
    // limits: memos/synced receives `text`, memos/dirty stays empty because its draft was not
    // synced, and memos/based keeps `old` although its status defaults to synced.
    v2.batch("main", kDb, Json::parse(R"J([
      {"query": "INSERT INTO memo (name, content, sync_status) VALUES ($1, $2, $3)", "values": ["memos/synced", "text", "synced"]},
      {"query": "INSERT INTO memo (name, content, sync_status) VALUES ($1, $2, $3)", "values": ["memos/empty", "", "synced"]},
      {"query": "INSERT INTO memo (name, content, sync_status) VALUES ($1, $2, $3)", "values": ["memos/dirty", "draft", "dirty"]},
      {"query": "INSERT INTO memo (name, content, base_content) VALUES ($1, $2, $3)", "values": ["memos/based", "new", "old"]},
      {"query": "INSERT INTO sync_state (key, value) VALUES ($1, $2), ($3, $4)",
       "values": ["last_pull_cursor:users/1", "c-42", "device_id:users/1", "dev-1"]}
    ])J"));
    EXPECT_EQ(rows(v2, "SELECT max(version) AS v FROM _qv_migrations"), Json::parse(R"([{"v":2}])"));
  }
  SqlService sql(dir());
  sql.load("main", kDb);
  EXPECT_EQ(rows(sql, "SELECT name, base_content FROM memo ORDER BY name"),
            Json::parse(R"J([{"name":"memos/based","base_content":"old"},{"name":"memos/dirty","base_content":""},
                           {"name":"memos/empty","base_content":""},{"name":"memos/synced","base_content":"text"}])J"));
  // The migration removes the pull cursor and must spare other keys, such as the device id.
  EXPECT_EQ(rows(sql, "SELECT key FROM sync_state ORDER BY key"), Json::parse(R"([{"key":"device_id:users/1"}])"));
  EXPECT_EQ(rows(sql, "SELECT count(*) AS n FROM _qv_migrations"), Json::parse(R"([{"n":14}])"));
}

TEST_F(SqlTest, LoadingAgainAppliesNothing) {
  SqlService sql(dir());
  sql.load("main", kDb);
  sql.load("note-window-a", kDb);
  sql.close("main", std::nullopt);
  sql.close("note-window-a", std::nullopt);
  sql.load("main", kDb);
  EXPECT_EQ(rows(sql, "SELECT count(*) AS n FROM _qv_migrations"), Json::parse(R"([{"n":14}])"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
  // Starts at -1 so that the 0 below can only have been written by migrate; the empty string it
  // returns means success.
  int applied = -1;
  EXPECT_EQ(db::migrate(db, db::local_migrations(), &applied), "");
  EXPECT_EQ(applied, 0);
  sqlite3_close(db);
}

TEST_F(SqlTest, ChangedOrFailedRecordsRefuseTheDatabase) {
  {
    SqlService sql(dir());
    sql.load("main", kDb);
  }
  auto tamper = [&](const char* stmt) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, stmt, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  tamper("UPDATE _qv_migrations SET checksum = 'ff' WHERE version = 5");
  {
    SqlService sql(dir());
    EXPECT_EQ(error_of([&] { sql.load("main", kDb); }),
              "the local database was refused: migration 5 was changed after it was applied (checksum mismatch)");
    // A refused load leaves the database unloaded, so later queries fail as well.
    EXPECT_EQ(error_of([&] { sql.select("main", kDb, "SELECT 1", Json::array()); }),
              "database sqlite:quorvale-local.db is not loaded");
  }
  // Puts the right checksum back for version 5 (index 4), so the cleared success flag on version 9
  // is the one thing left to report.
  tamper(("UPDATE _qv_migrations SET checksum = '" + db::checksum(db::local_migrations()[4].sql) +
          "' WHERE version = 5; UPDATE _qv_migrations SET success = 0 WHERE version = 9")
             .c_str());
  SqlService sql(dir());
  EXPECT_EQ(error_of([&] { sql.load("main", kDb); }), "the local database was refused: migration 9 is recorded as failed");
  // Repairs 9 and adds a record one past the last known version, 14. The same service object loads
  // again, which shows that it judges the file anew after a refusal.
  tamper("UPDATE _qv_migrations SET success = 1 WHERE version = 9; INSERT INTO _qv_migrations VALUES (15, 'x', 'y', 1, 0)");
  EXPECT_NE(error_of([&] { sql.load("main", kDb); }).find("migration 15, which this version of the application does not know"),
            std::string::npos);
}

TEST_F(SqlTest, ForeignAndDamagedFilesAreRefusedAndLeftIntact) {
  fs::create_directories(dir());
  // Longer than SQLite's 100-byte header and without its signature, so the file cannot pass for a
  // new, empty database.
  const std::string junk = std::string("this is not a database at all, just text that fills a page.\n") + std::string(4000, 'x');
  std::ofstream(file(), std::ios::binary) << junk;
  {
    SqlService sql(dir());
    std::string err = error_of([&] { sql.load("main", kDb); });
    EXPECT_EQ(err.rfind("the local database was refused and left untouched: the file is not a readable SQLite database", 0), 0u)
        << err;
  }
  EXPECT_EQ(read_all(file()), junk);
  // A refusal must not leave a WAL file beside a file the service does not own.
  EXPECT_FALSE(fs::exists(file() + "-wal"));

  fs::remove(file());
  sqlite3* db = nullptr;
  // This one is a valid SQLite file, so the refusal has to come from its contents: a table, but
  // none of the service's bookkeeping.
  ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE photos (id INTEGER); INSERT INTO photos VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::string before = read_all(file());
  {
    SqlService sql(dir());
    EXPECT_EQ(error_of([&] { sql.load("main", kDb); }),
              "the local database was refused and left untouched: the file holds another application's database");
  }
  EXPECT_EQ(read_all(file()), before);
}

TEST_F(SqlTest, OnlyTheOneDatabaseNameIsAccepted) {
  SqlService sql(dir());
  // The name is matched as a whole: another file, a path, a missing or upper-case prefix and an
  // added option are turned down alike.
  for (const char* name : {"sqlite:other.db", "sqlite:../quorvale-local.db", "sqlite:/tmp/quorvale-local.db",
                           "quorvale-local.db", "SQLITE:quorvale-local.db", "sqlite:quorvale-local.db?mode=memory", ""}) {
    EXPECT_EQ(error_of([&] { sql.load("main", name); }),
              "database " + debug_quoted(name) + " is not available: only sqlite:quorvale-local.db can be opened");
  }
  // The name is checked before the disk is touched, so not even the directory appears.
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(SqlTest, ValuesAreOnlyEverBound) {
  SqlService sql(dir());
  sql.load("main", kDb);
  const std::string hostile = "x'); DROP TABLE memo; --";
  // The text would end the statement if it were pasted into the SQL; bound, it is stored as it is.
  // A boolean is stored as a number, so `pinned` reads back as 1.
  auto r = sql.execute("main", kDb, "INSERT INTO memo (name, content, pinned) VALUES ($1, $2, $3)", {"memos/1", hostile, true});
  EXPECT_EQ(r, Json::parse(R"({"rowsAffected":1,"lastInsertId":1})"));
  // Numbered parameters bind by their number, not by where they appear.
  sql.execute("main", kDb, "UPDATE memo SET snippet = $2 WHERE name = $1", {"memos/1", "snip"});
  // 12.5 survives in an INTEGER column because SQLite keeps a real it cannot convert without loss.
  sql.execute("main", kDb, "INSERT INTO attachment (name, size, local_path) VALUES (?, ?, ?)", {"a/1", 12.5, nullptr});
  EXPECT_EQ(rows(sql, "SELECT content, snippet, pinned FROM memo WHERE name = ?", {"memos/1"}),
            (Json::array({{{"content", hostile}, {"snippet", "snip"}, {"pinned", 1}}})));
  // A blob comes back as an array of byte values, x'00ff' as 0 and 255.
  EXPECT_EQ(rows(sql, "SELECT size, local_path, x'00ff' AS b FROM attachment"),
            Json::parse(R"([{"size":12.5,"local_path":null,"b":[0,255]}])"));

  struct Bad {
    const char* query;
    Json values;
    const char* error;
  };
  // The value count is checked in both directions, too few and too many. The transaction check
  // looks past leading spaces and comments and ignores case, so `commit` after a comment is caught
  // like BEGIN.
  const Bad bad[] = {
      {"SELECT $1, $2", {1}, "the query uses parameter 2 but 1 value(s) were given"},
      {"SELECT $1", {1, 2}, "2 value(s) were given but the query uses 1"},
      {"SELECT :name", {1}, "unsupported query parameter :name: use $1, $2, ... or ?"},
      {"BEGIN", Json::array(), "transaction statements are not accepted here; use plugin:sql|batch to run statements atomically"},
      {"  -- note\n commit", Json::array(), "transaction statements are not accepted here; use plugin:sql|batch to run statements atomically"},
      {"SELECT * FROM nowhere", Json::array(), "no such table: nowhere"},
      {"   ", Json::array(), "the query holds no statement"},
  };
  for (const auto& b : bad) EXPECT_EQ(error_of([&] { sql.select("main", kDb, b.query, b.values); }), b.error) << b.query;
  EXPECT_EQ(rows(sql, "SELECT count(*) AS n FROM memo"), Json::parse(R"([{"n":1}])"));
}

TEST_F(SqlTest, ExecuteAndBatchAreAllOrNothing) {
  SqlService sql(dir());
  sql.load("main", kDb);
  // The first statement is valid on its own; its row must vanish when the second fails. The count
  // of 0 further down checks this together with the batch.
  EXPECT_NE(error_of([&] {
              sql.execute("main", kDb, "INSERT INTO memo (name) VALUES ('memos/a'); INSERT INTO nowhere VALUES (1)",
                          Json::array());
            }).find("no such table"),
            std::string::npos);
  // A single statement needs no wrapping, so statements that refuse transactions still run.
  EXPECT_EQ(sql.execute("main", kDb, "VACUUM", Json::array())["rowsAffected"], 0);
  // Statements are numbered from 1 in the error. The second insert repeats the first key, and the
  // first insert is undone with it.
  std::string err = error_of([&] {
    sql.batch("main", kDb, Json::parse(R"J([
      {"query": "INSERT INTO memo (name) VALUES ($1)", "values": ["memos/b"]},
      {"query": "INSERT INTO memo (name) VALUES ($1)", "values": ["memos/b"]}
    ])J"));
  });
  EXPECT_EQ(err.rfind("statement 2 of the batch failed, nothing was written: UNIQUE constraint failed: memo.name", 0), 0u) << err;
  EXPECT_EQ(rows(sql, "SELECT count(*) AS n FROM memo"), Json::parse(R"([{"n":0}])"));

  // `values` may be left out when a statement has no parameters. Only memos/c exists by now, so
  // the unfiltered update counts 1.
  auto ok = sql.batch("main", kDb, Json::parse(R"J([
    {"query": "INSERT INTO memo (name) VALUES ($1)", "values": ["memos/c"]},
    {"query": "UPDATE memo SET pinned = 1"},
    {"query": "DELETE FROM memo WHERE name = ?", "values": ["memos/none"]}
  ])J"));
  EXPECT_EQ(ok[0]["rowsAffected"], 1);
  EXPECT_EQ(ok[1]["rowsAffected"], 1);
  EXPECT_EQ(ok[2]["rowsAffected"], 0);
  EXPECT_EQ(sql.batch("main", kDb, Json::array()), Json::array());
}

// A write counts the rows the statement itself wrote, as every SQLite driver does: a trigger's writes
// (a change log kept by the page) must not make a one-row conditional update look like three.
TEST_F(SqlTest, RowsAffectedLeavesOutTriggerWrites) {
  SqlService sql(dir());
  sql.load("main", kDb);
  // Temporary objects belong to one connection, so the trigger fires only if the later calls run
  // on that same connection. It writes two rows for each updated memo.
  sql.execute("main", kDb,
              "CREATE TEMP TABLE touched (name TEXT); "
              "CREATE TEMP TRIGGER log_update AFTER UPDATE ON memo BEGIN "
              "INSERT INTO touched VALUES (OLD.name); INSERT INTO touched VALUES (NEW.name); END",
              Json::array());
  sql.execute("main", kDb, "INSERT INTO memo (name) VALUES ('memos/a'), ('memos/b')", Json::array());
  struct Case {
    const char* query;
    int affected;
  };
  const Case cases[] = {
      {"UPDATE memo SET pinned = 1 WHERE name = 'memos/a'", 1},
      {"UPDATE memo SET pinned = 1", 2},
      {"UPDATE memo SET pinned = 1 WHERE name = 'memos/none'", 0},
      // Several statements: their own rows summed; one writing nothing adds nothing, not the last count.
      {"UPDATE memo SET pinned = 0 WHERE name = 'memos/a'; UPDATE memo SET pinned = 0", 3},
      {"UPDATE memo SET pinned = 1; CREATE TEMP TABLE scratch2 (v)", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(sql.execute("main", kDb, c.query, Json::array())["rowsAffected"], c.affected) << c.query;
  auto batch = sql.batch("main", kDb, Json::parse(R"J([
    {"query": "UPDATE memo SET content = 'x' WHERE name = 'memos/b'"},
    {"query": "SELECT 1"}
  ])J"));
  EXPECT_EQ(batch[0]["rowsAffected"], 1);
  // A SELECT leaves SQLite's change counter at its previous value, so the 1 of the update must not
  // be reported again here.
  EXPECT_EQ(batch[1]["rowsAffected"], 0);
  // Proves that the trigger did run: the table's cases update 1 + 2 + 0 + 3 + 2 = 8 rows and the
  // batch one more, and two log rows for each of the 9 make 18.
  EXPECT_EQ(rows(sql, "SELECT count(*) AS n FROM temp.touched"), Json::parse(R"([{"n":18}])"));
}

// A call that answers an error has changed nothing: a caller that retries must not write twice.
TEST_F(SqlTest, RefusedCallsLeaveTheTableAsItWas) {
  SqlService sql(dir());
  sql.load("main", kDb);
  sql.execute("main", kDb, "INSERT INTO memo (name, content) VALUES ('memos/keep', 'kept')", Json::array());
  const Json before = rows(sql, "SELECT name, content FROM memo ORDER BY name");
  struct Case {
    bool select;
    const char* query;
    Json values;
    const char* error;
  };
  // Values are counted against the highest parameter of the whole text, not of one statement: two
  // values for two inserts that use just $1 are refused. Transaction words are caught in later
  // statements too, in mixed case or behind a comment. For select, having two statements is
  // reported ahead of the unknown column, and RETURNING does not make an insert read-only although
  // it yields rows.
  const Case cases[] = {
      {false, "INSERT INTO memo (name) VALUES ($1)", {"memos/x", "extra"}, "2 value(s) were given but the query uses 1"},
      {false, "INSERT INTO memo (name) VALUES ($1); INSERT INTO memo (name) VALUES ('memos/y')", {"memos/x", 7},
       "2 value(s) were given but the query uses 1"},
      {false, "INSERT INTO memo (name) VALUES ('memos/x'); UPDATE memo SET content = $2", {"a"},
       "the query uses parameter 2 but 1 value(s) were given"},
      {false, "DELETE FROM memo; sAvEpOiNt x", Json::array(),
       "transaction statements are not accepted here; use plugin:sql|batch to run statements atomically"},
      {false, "UPDATE memo SET content = 'gone'; /* then */ END", Json::array(),
       "transaction statements are not accepted here; use plugin:sql|batch to run statements atomically"},
      {true, "INSERT INTO memo (name) VALUES ('memos/x'); SELECT nope FROM memo", Json::array(),
       "select takes one statement; use plugin:sql|execute to run several"},
      {true, "SELECT 1; DELETE FROM memo", Json::array(), "select takes one statement; use plugin:sql|execute to run several"},
      {true, "DELETE FROM memo", Json::array(), "select takes read-only statements only; use plugin:sql|execute to write"},
      {true, "INSERT INTO memo (name) VALUES ($1) RETURNING name", {"memos/x"},
       "select takes read-only statements only; use plugin:sql|execute to write"},
  };
  for (const auto& c : cases) {
    std::string err = error_of([&] {
      if (c.select) sql.select("main", kDb, c.query, c.values);
      else sql.execute("main", kDb, c.query, c.values);
    });
    EXPECT_EQ(err, c.error) << c.query;
    EXPECT_EQ(rows(sql, "SELECT name, content FROM memo ORDER BY name"), before) << c.query;
  }
  // A statement that needs a table an earlier one makes still runs; its errors still undo it all.
  EXPECT_NE(error_of([&] {
              sql.execute("main", kDb, "CREATE TABLE scratch (v); INSERT INTO scratch VALUES ($1)", {1, 2});
            }).find("2 value(s) were given"),
            std::string::npos);
  // Creating a table is part of the transaction in SQLite, so scratch is gone as well.
  EXPECT_EQ(rows(sql, "SELECT count(*) AS n FROM sqlite_master WHERE name = 'scratch'"), Json::parse(R"([{"n":0}])"));
  // Works because the failed attempt left no scratch table behind; otherwise CREATE TABLE would
  // fail here.
  EXPECT_EQ(sql.execute("main", kDb, "CREATE TABLE scratch (v); INSERT INTO scratch VALUES ($1)", {5})["rowsAffected"], 1);
  // A trailing comment and a lone semicolon are not a second statement, so select accepts them.
  EXPECT_EQ(rows(sql, "SELECT v FROM scratch -- trailing words\n;"), Json::parse(R"([{"v":5}])"));
}

TEST_F(SqlTest, EachWindowLoadsBeforeUsingTheDatabase) {
  SqlService sql(dir());
  // Loading is recorded per window: main's load does not open the database to note-window-a,
  // though both use the same service.
  sql.load("main", kDb);
  EXPECT_EQ(error_of([&] { sql.select("note-window-a", kDb, "SELECT 1", Json::array()); }),
            "database sqlite:quorvale-local.db is not loaded");
  sql.load("note-window-a", kDb);
  sql.close("main", kDb);
  // One window closing leaves the connection to the others.
  EXPECT_EQ(sql.select("note-window-a", kDb, "SELECT 1 AS one", Json::array()), Json::parse(R"([{"one":1}])"));
}

}  // namespace
