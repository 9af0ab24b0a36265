/*
 * Implements the parts of the database layer that do not depend on the backend: typed reading of
 * rows, connection URLs, per-thread connections, transactions and migrations. A Database opens a
 * connection on a thread's first request and keeps it in thread-local storage, so threads share
 * none. Queries and changes go through the connection's virtual run(). Transaction and
 * ReadSnapshot ask the connection whether a transaction is already open and adapt to it, which is
 * what lets helpers nest.
 */
#include "db/database.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>

namespace orvex::db {

namespace {
// Ids are not reused, so a new Database cannot pick up a connection that some thread still keeps
// under the id of a destroyed one.
std::atomic<std::uint64_t> g_next_db_id{1};

struct ThreadConnections {
    std::map<std::uint64_t, std::unique_ptr<Connection>> by_db;
};
thread_local ThreadConnections t_connections;
}  // namespace

std::unique_ptr<Connection> open_sqlite(const std::string& file);      // sqlite.cpp
std::unique_ptr<Connection> open_postgresql(const std::string& uri);   // postgres.cpp

const char* dialect_name(Dialect d) { return d == Dialect::sqlite ? "sqlite" : "postgresql"; }

// With duplicate column names the first wins. An unknown name throws rather than reading as null.
const Value& Row::at(std::string_view column) const {
    for (std::size_t i = 0; i < names_->size(); ++i)
        if ((*names_)[i] == column) return values_[i];
    throw std::out_of_range("no column " + std::string(column));
}
bool Row::is_null(std::string_view c) const {
    return std::holds_alternative<std::nullptr_t>(at(c));
}
// Converts leniently: 2.9 gives 2, the text "12abc" gives 12, and text that does not parse or does
// not fit gives 0, as do null and blobs.
std::int64_t Row::integer(std::string_view c) const {
    const auto& v = at(c);
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
    if (auto* s = std::get_if<std::string>(&v)) {
        try {
            return std::stoll(*s);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}
// Unlike integer(), this does not parse text: a string reads as 0.
double Row::real(std::string_view c) const {
    const auto& v = at(c);
    if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    return 0;
}
std::string Row::text(std::string_view c) const {
    const auto& v = at(c);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* b = std::get_if<Blob>(&v)) return b->bytes;
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    // std::to_string writes six decimals, so 1.5 becomes "1.500000".
    if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    return {};
}
std::optional<std::string> Row::opt_text(std::string_view c) const {
    if (is_null(c)) return std::nullopt;
    return text(c);
}
std::optional<std::int64_t> Row::opt_integer(std::string_view c) const {
    if (is_null(c)) return std::nullopt;
    return integer(c);
}

boost::json::value to_json(const Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* s = std::get_if<std::string>(&v)) return boost::json::string(*s);
    // A placeholder, since raw bytes need not be valid text for JSON.
    if (std::holds_alternative<Blob>(v)) return boost::json::string("<blob>");
    return nullptr;
}

boost::json::object Row::to_json() const {
    boost::json::object o;
    // A repeated column name overwrites the earlier value, so the last one wins here, while at()
    // returns the first.
    for (std::size_t i = 0; i < names_->size(); ++i) o[(*names_)[i]] = db::to_json(values_[i]);
    return o;
}

std::optional<Row> Connection::query_one(std::string_view sql, Params params) {
    // The whole result is fetched and all but the first row dropped, so a query that may match
    // many rows should limit itself.
    auto rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}
std::optional<Row> Connection::query_one(std::string_view sql, const std::vector<Value>& params) {
    auto rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}
void Connection::each(std::string_view sql, const std::vector<Value>& params,
                      const std::function<bool(const Row&)>& row) {
    // This default loads the full result first; stopping early saves only the remaining callbacks.
    for (const auto& r : query(sql, params))
        if (!row(r)) break;
}

std::int64_t Connection::execute(std::string_view sql, Params params) {
    std::int64_t changes = 0;
    // Passing a counter is what sets execute apart from query, which hands run() a null pointer.
    run(sql, params.begin(), params.size(), &changes);
    return changes;
}
std::int64_t Connection::execute(std::string_view sql, const std::vector<Value>& params) {
    std::int64_t changes = 0;
    run(sql, params.data(), params.size(), &changes);
    return changes;
}

Location Location::parse(const std::string& url) {
    if (url.rfind("sqlite:", 0) == 0) {
        auto path = url.substr(7);
        if (path.rfind("//", 0) == 0) path = path.substr(2);  // sqlite:///abs/path
        if (path.empty()) throw std::invalid_argument("sqlite: needs a file path");
        return {Dialect::sqlite, path};
    }
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
        return {Dialect::postgresql, url};
    throw std::invalid_argument("unknown database URL (sqlite:PATH or postgresql://...): " + url);
}

std::string Location::url() const {
    // A PostgreSQL target is already the full URI; only the SQLite path lost its prefix in
    // parse().
    return dialect == Dialect::sqlite ? "sqlite:" + target : target;
}

std::unique_ptr<Connection> open(const Location& where) {
    if (where.dialect == Dialect::sqlite) return open_sqlite(where.target);
    return open_postgresql(where.target);
}

Database::Database(Location where) : where_(std::move(where)), id_(g_next_db_id++) {}
// Reaches only the map of the destroying thread; entries of other threads last until those threads
// end.
Database::~Database() { t_connections.by_db.erase(id_); }

Connection& Database::connection() {
    // The map belongs to this thread, so no lock is needed. If open() throws, the slot stays null
    // and the next call tries again.
    auto& slot = t_connections.by_db[id_];
    if (!slot) slot = open(where_);
    return *slot;
}

Transaction::Transaction(Connection& c) : c_(c) {
    static std::atomic<std::uint64_t> counter{0};
    if (c_.in_transaction()) {
        // The counter gives nested levels distinct names. A non-empty name also tells commit() and
        // the destructor that this is a savepoint.
        savepoint_ = "sp" + std::to_string(++counter);
        c_.exec_script("SAVEPOINT " + savepoint_);
    } else {
        c_.begin_write();
    }
}

Transaction::~Transaction() {
    if (done_) return;
    try {
        // ROLLBACK TO undoes the work but leaves the savepoint in place, hence the RELEASE after
        // it. Errors are swallowed because a throwing destructor would end the process.
        if (savepoint_.empty())
            c_.exec_script("ROLLBACK");
        else
            c_.exec_script("ROLLBACK TO SAVEPOINT " + savepoint_ + "; RELEASE SAVEPOINT " +
                           savepoint_);
    } catch (...) {
    }
}

void Transaction::commit() {
    // Releasing a savepoint only merges its changes into the outer transaction, which can still
    // roll them back.
    if (savepoint_.empty())
        c_.exec_script("COMMIT");
    else
        c_.exec_script("RELEASE SAVEPOINT " + savepoint_);
    // Set last: if the commit throws, the destructor still attempts a rollback.
    done_ = true;
}

// Remembers whether the snapshot is its own, so that the destructor does not commit a transaction
// opened by the caller.
ReadSnapshot::ReadSnapshot(Connection& c) : c_(c), own_(!c.in_transaction()) {
    if (own_) c_.begin_snapshot();
}
ReadSnapshot::~ReadSnapshot() {
    if (!own_) return;
    try {
        c_.exec_script("COMMIT");
    } catch (...) {
    }
}

bool claim_run(Connection& c, const std::string& job, const std::string& run_key,
               std::int64_t now_ms) {
    // A second claim hits the existing row, changes nothing and returns 0, hence false. Inside a
    // transaction that rolls back, the claim is undone too.
    return c.execute(
               "INSERT INTO job_runs (job, run_key, claimed_at) VALUES (?, ?, ?) ON CONFLICT DO "
               "NOTHING",
               {job, run_key, now_ms}) == 1;
}

std::vector<int> migrate(Connection& c, std::vector<Migration> all) {
    {
        // Under the write lock: processes starting together on one database take turns.
        Transaction tx(c);
        // Committed on its own, so the table is there for the check that each migration makes
        // below.
        c.exec_script(schema_for(c.dialect(),
                                 "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER "
                                 "NOT NULL PRIMARY KEY, name TEXT NOT NULL, applied_at INTEGER "
                                 "NOT NULL)"));
        tx.commit();
    }
    const std::string mine = dialect_name(c.dialect());
    // One migration per version: this database's own file wins over the common one.
    std::map<int, Migration> chosen;
    std::set<std::pair<int, std::string>> seen;
    for (auto& m : all) {
        if (!m.dialect.empty() && m.dialect != mine) continue;
        // A common file and one for this database may share a number; two of the same kind may
        // not.
        if (!seen.insert({m.version, m.dialect}).second)
            throw std::runtime_error("two migrations numbered " + std::to_string(m.version) +
                                     (m.dialect.empty() ? "" : " for " + m.dialect) + ": " +
                                     chosen[m.version].name + ", " + m.name);
        auto it = chosen.find(m.version);
        // The input order does not matter: a specific file replaces a common one already chosen,
        // and a common one arriving later is ignored.
        if (it == chosen.end() || !m.dialect.empty()) chosen[m.version] = std::move(m);
    }
    std::vector<int> applied;
    for (const auto& [version, m] : chosen) {
        // Each migration has its own transaction, so a failure keeps the earlier ones and the next
        // start resumes there. The check runs under the write lock because another process may
        // have applied this version meanwhile.
        Transaction tx(c);
        if (c.query_one("SELECT 1 FROM schema_migrations WHERE version = ?",
                        {std::int64_t{m.version}}))
            continue;
        try {
            c.exec_script(schema_for(c.dialect(), m.sql));
        } catch (const Error& e) {
            // Adds the migration's name but keeps the code, so callers can still test busy() or
            // constraint().
            throw Error(e.code(), "migration " + m.name + " failed: " + e.what());
        }
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
        // Recorded in the same transaction as the script, so a version is never marked without its
        // changes.
        c.execute("INSERT INTO schema_migrations (version, name, applied_at) VALUES (?, ?, ?)",
                  {std::int64_t{m.version}, m.name, static_cast<std::int64_t>(now)});
        tx.commit();
        applied.push_back(m.version);
    }
    return applied;
}

bool table_exists(Connection& c, std::string_view table) {
    return c.has_table(std::string(table));
}

std::vector<std::string> column_names(Connection& c, std::string_view table) {
    return c.columns(std::string(table));
}

}  // namespace orvex::db
