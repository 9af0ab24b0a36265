// Copies one database into another of the same schema (SQLite into PostgreSQL, for moving a
// data folder onto a database server), then checks the row counts per table.
#include <set>

#include "db/database.hpp"

namespace orvex::db {

namespace {
std::string ident(const std::string& name) {
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + '"';
}
std::int64_t count_rows(Connection& c, const std::string& table) {
    return c.query_one("SELECT COUNT(*) AS n FROM " + ident(table))->integer("n");
}
}  // namespace

CopyReport copy_database(Connection& from, Connection& to,
                         const std::function<void(const std::string&)>& say) {
    auto note = [&](const std::string& s) {
        if (say) say(s);
    };
    // Tables the migrations themselves fill (fixtures) are replaced by the source's rows.
    std::set<std::string> fixtures;
    for (const auto& t : to.tables()) {
        if (t == "schema_migrations") continue;
        if (count_rows(to, t) == 0) continue;
        bool seeded_by_migration = false;
        for (const auto& m : embedded_migrations())
            if (m.sql.find("INSERT INTO " + t) != std::string::npos) seeded_by_migration = true;
        if (!seeded_by_migration)
            throw std::runtime_error("the target database already has data in " + t);
        fixtures.insert(t);
    }
    std::set<std::string> target_tables;
    for (const auto& t : to.tables()) target_tables.insert(t);

    CopyReport report;
    Transaction tx(to);
    auto tables = from.tables();
    std::vector<std::string> copied;
    for (const auto& t : tables) {
        if (t == "schema_migrations") continue;
        if (!target_tables.count(t))
            throw std::runtime_error("table " + t + " is missing in the target database");
        copied.push_back(t);
    }
    // Triggers (capability versions) must not recount what is copied as it stood.
    if (to.dialect() == Dialect::postgresql)
        for (const auto& t : copied) to.exec_script("ALTER TABLE " + ident(t) + " DISABLE TRIGGER USER");
    for (auto it = copied.rbegin(); it != copied.rend(); ++it)
        if (fixtures.count(*it)) to.execute("DELETE FROM " + ident(*it));
    for (const auto& t : copied) {
        std::set<std::string> target_columns;
        for (const auto& c : to.columns(t)) target_columns.insert(c);
        std::vector<std::string> cols;
        for (const auto& c : from.columns(t))
            if (target_columns.count(c)) cols.push_back(c);
        std::string list, marks;
        for (const auto& c : cols) {
            list += (list.empty() ? "" : ", ") + ident(c);
            marks += marks.empty() ? "?" : ", ?";
        }
        std::string insert = "INSERT INTO " + ident(t) + " (" + list + ") VALUES (" + marks + ")";
        std::int64_t n = 0;
        for (const auto& row : from.query("SELECT " + list + " FROM " + ident(t))) {
            std::vector<Value> values;
            values.reserve(row.size());
            for (std::size_t i = 0; i < row.size(); ++i) values.push_back(row.at(i));
            to.execute(insert, values);
            ++n;
        }
        report.tables.emplace_back(t, n);
        note(t + ": " + std::to_string(n));
    }
    if (to.dialect() == Dialect::postgresql) {
        for (const auto& t : copied) to.exec_script("ALTER TABLE " + ident(t) + " ENABLE TRIGGER USER");
        // Identity columns continue after the copied ids.
        for (const auto& r : to.query("SELECT table_name, column_name FROM "
                                      "information_schema.columns WHERE table_schema = "
                                      "current_schema() AND is_identity = 'YES'")) {
            auto table = r.text("table_name"), column = r.text("column_name");
            to.query("SELECT setval(pg_get_serial_sequence(?, ?), COALESCE((SELECT MAX(" +
                         ident(column) + ") FROM " + ident(table) + "), 0) + 1, false)",
                     {ident(table), column});
        }
    }
    for (const auto& [t, n] : report.tables) {
        auto source = count_rows(from, t), target = count_rows(to, t);
        if (source != target || target != n)
            throw std::runtime_error("row counts differ in " + t + ": source " +
                                     std::to_string(source) + ", target " +
                                     std::to_string(target));
    }
    tx.commit();
    // A table filled at once has no planner statistics until autovacuum's first pass; without
    // them PostgreSQL misjudges ranges (a sync page read by a sort of every later change
    // instead of walking the stamp index), so gather them now.
    if (to.dialect() == Dialect::postgresql) to.exec_script("ANALYZE");
    return report;
}

}  // namespace orvex::db
