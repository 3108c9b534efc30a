#pragma once
// The local database's migrations (generated from db/migrations.json) and the code that applies
// them with checksum bookkeeping.
#include <span>
#include <string>
#include <string_view>

struct sqlite3;

namespace qv::db {

struct Migration {
  long version;
  const char* description;
  std::string_view sql;
  const char* kind;
};

std::span<const Migration> local_migrations();
const char* local_database_url();

// Hex SHA-256 of a migration's SQL text.
std::string checksum(std::string_view sql);

// Checks what the database has recorded against `migrations`, then applies (each in its own
// transaction, with its record) every one not yet recorded. Returns an empty string on success,
// else the reason the database was refused or a migration failed; a refused database is not
// written to.
std::string migrate(sqlite3* db, std::span<const Migration> migrations, int* applied = nullptr);

// The bookkeeping table's name.
inline constexpr const char* kMigrationsTable = "_qv_migrations";

}  // namespace qv::db
