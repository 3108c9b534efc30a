// "plugin:sql|..." commands. They run on one lane so that a page's statements keep their order.
#include "db/sql_service.h"
#include "registry/registry.h"

namespace qv {

namespace {
constexpr const char* kLane = "sql";

// Checks the shape of the whole list before SqlService::batch opens its transaction. Positions in
// messages start at 1, as in the errors of batch itself.
Json statements_arg(const Args& args) {
  Json list = args.array("statements");
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& s = list[i];
    std::string where = "statement " + std::to_string(i + 1);
    if (!s.is_object()) args.fail("statements", where + ": invalid type: " + describe_unexpected(s) + ", expected a map");
    if (!s.contains("query")) args.fail("statements", where + ": missing required key query");
    if (!s["query"].is_string())
      args.fail("statements", where + ": invalid type: " + describe_unexpected(s["query"]) + ", expected a string");
    // Absent and null are both accepted; the service turns either into an empty list.
    if (s.contains("values") && !s["values"].is_array() && !s["values"].is_null())
      args.fail("statements", where + ": invalid type: " + describe_unexpected(s["values"]) + ", expected a sequence");
  }
  return list;
}

// Answers null when the page sent no values. Elements are not checked here; bind_values handles
// each by its JSON type.
Json values_arg(const Args& args) {
  Json v = args.raw().is_object() && args.raw().contains("values") ? args.value("values") : Json();
  if (!v.is_null() && !v.is_array()) args.fail("values", "invalid type: " + describe_unexpected(v) + ", expected a sequence");
  return v;
}
}  // namespace

// The handlers hold `sql` by reference, so the service must outlive their registration. The window
// comes from the call, not from the page's arguments, and the service refuses select, execute and
// batch until that window has loaded the database.
void register_sql_commands(Registry& reg, SqlService& sql) {
  reg.plugin_task("sql", "load", [&sql](Call& c) {
    auto db = c.args.text("db");
    return Json(sql.load(c.window(), db));
  }, kLane);
  reg.plugin_task("sql", "select", [&sql](Call& c) {
    auto db = c.args.text("db");
    auto query = c.args.text("query");
    auto values = values_arg(c.args);
    return sql.select(c.window(), db, query, values);
  }, kLane);
  reg.plugin_task("sql", "execute", [&sql](Call& c) {
    auto db = c.args.text("db");
    auto query = c.args.text("query");
    auto values = values_arg(c.args);
    return sql.execute(c.window(), db, query, values);
  }, kLane);
  reg.plugin_task("sql", "batch", [&sql](Call& c) {
    auto db = c.args.text("db");
    auto statements = statements_arg(c.args);
    return sql.batch(c.window(), db, statements);
  }, kLane);
  reg.plugin_task("sql", "close", [&sql](Call& c) {
    // Without a name the service skips its name check. The connection itself closes only once no
    // window remains.
    auto db = c.args.opt_text("db");
    return Json(sql.close(c.window(), db));
  }, kLane);
}

}  // namespace qv
