#include "db/database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace orvex::db {

namespace {
std::atomic<std::uint64_t> g_next_db_id{1};

struct ThreadConnections {
    std::map<std::uint64_t, std::unique_ptr<Connection>> by_db;
};
thread_local ThreadConnections t_connections;
const Value kNull = nullptr;
}  // namespace

const Value& Row::at(std::string_view column) const {
    for (std::size_t i = 0; i < names_->size(); ++i)
        if ((*names_)[i] == column) return values_[i];
    throw std::out_of_range("no column " + std::string(column));
}
bool Row::is_null(std::string_view c) const {
    return std::holds_alternative<std::nullptr_t>(at(c));
}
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
    if (std::holds_alternative<Blob>(v)) return boost::json::string("<blob>");
    return nullptr;
}

boost::json::object Row::to_json() const {
    boost::json::object o;
    for (std::size_t i = 0; i < names_->size(); ++i) o[(*names_)[i]] = db::to_json(values_[i]);
    return o;
}

static void check(sqlite3* db, int rc, std::string_view what) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    throw Error(sqlite3_extended_errcode(db), std::string(what) + ": " + sqlite3_errmsg(db));
}

Connection::Connection(const std::filesystem::path& file) {
    int rc =
        sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "cannot open";
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(rc, "open " + file.string() + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 10000);
    sqlite3_extended_result_codes(db_, 1);
    exec_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

Connection::~Connection() {
    for (auto& [_, st] : cache_) sqlite3_finalize(st);
    if (db_) sqlite3_close(db_);
}

void Connection::exec_script(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw Error(sqlite3_extended_errcode(db_), msg);
    }
}

sqlite3_stmt* Connection::prepare(std::string_view sql) {
    std::string key(sql);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()),
                                SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    check(db_, rc, "prepare");
    if (!st) throw Error(SQLITE_MISUSE, "empty statement");
    cache_.emplace(std::move(key), st);
    return st;
}

namespace {
struct Reset {
    sqlite3_stmt* st;
    ~Reset() {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

// The current result row's column into `v`, reusing the string it may already hold.
void read_column(sqlite3_stmt* st, int c, Value& v) {
    switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
            v = static_cast<std::int64_t>(sqlite3_column_int64(st, c));
            break;
        case SQLITE_FLOAT:
            v = sqlite3_column_double(st, c);
            break;
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, c));
            if (auto* s = std::get_if<std::string>(&v))
                s->assign(p, n);
            else
                v = std::string(p, n);
            break;
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(st, c));
            v = Blob{std::string(p ? p : "", sqlite3_column_bytes(st, c))};
            break;
        }
        default:
            v = nullptr;
    }
}
}  // namespace

template <class It>
void Connection::bind(sqlite3_stmt* st, std::string_view sql, It begin, It end) {
    int n = static_cast<int>(std::distance(begin, end));
    if (n != sqlite3_bind_parameter_count(st))
        throw Error(SQLITE_RANGE, "wrong number of parameters for: " + std::string(sql));
    int i = 1;
    for (auto it = begin; it != end; ++it, ++i) {
        const Value& v = *it;
        int rc = SQLITE_OK;
        if (auto* x = std::get_if<std::int64_t>(&v))
            rc = sqlite3_bind_int64(st, i, *x);
        else if (auto* d = std::get_if<double>(&v))
            rc = sqlite3_bind_double(st, i, *d);
        else if (auto* s = std::get_if<std::string>(&v))
            rc = sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        else if (auto* b = std::get_if<Blob>(&v))
            rc = sqlite3_bind_blob(st, i, b->bytes.data(), static_cast<int>(b->bytes.size()),
                                   SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(st, i);
        check(db_, rc, "bind");
    }
}

template <class It>
std::vector<Row> Connection::run(std::string_view sql, It begin, It end, std::int64_t* changes) {
    sqlite3_stmt* st = prepare(sql);
    Reset reset{st};
    bind(st, sql, begin, end);
    std::vector<Row> rows;
    std::shared_ptr<std::vector<std::string>> names;
    for (;;) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) check(db_, rc, sql);
        int cols = sqlite3_column_count(st);
        if (!names) {
            names = std::make_shared<std::vector<std::string>>();
            for (int c = 0; c < cols; ++c) names->emplace_back(sqlite3_column_name(st, c));
        }
        std::vector<Value> values;
        values.reserve(cols);
        for (int c = 0; c < cols; ++c) {
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(st, c)));
                    break;
                case SQLITE_FLOAT:
                    values.emplace_back(sqlite3_column_double(st, c));
                    break;
                case SQLITE_TEXT:
                    values.emplace_back(
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                    sqlite3_column_bytes(st, c)));
                    break;
                case SQLITE_BLOB: {
                    const auto* p = static_cast<const char*>(sqlite3_column_blob(st, c));
                    values.emplace_back(Blob{std::string(p ? p : "", sqlite3_column_bytes(st, c))});
                    break;
                }
                default:
                    values.emplace_back(nullptr);
            }
        }
        rows.emplace_back(names, std::move(values));
    }
    if (changes) *changes = sqlite3_changes64(db_);
    return rows;
}

void Connection::each(std::string_view sql, const std::vector<Value>& params,
                      const std::function<bool(const Row&)>& fn) {
    sqlite3_stmt* st = prepare(sql);
    Reset reset{st};
    bind(st, sql, params.begin(), params.end());
    const int cols = sqlite3_column_count(st);
    auto names = std::make_shared<std::vector<std::string>>();
    for (int c = 0; c < cols; ++c) names->emplace_back(sqlite3_column_name(st, c));
    Row row(std::move(names), std::vector<Value>(static_cast<std::size_t>(cols)));
    for (;;) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) check(db_, rc, sql);
        for (int c = 0; c < cols; ++c) read_column(st, c, row.values_[static_cast<std::size_t>(c)]);
        if (!fn(row)) break;
    }
}

std::vector<Row> Connection::query(std::string_view sql, Params params) {
    return run(sql, params.begin(), params.end(), nullptr);
}
std::vector<Row> Connection::query(std::string_view sql, const std::vector<Value>& params) {
    return run(sql, params.begin(), params.end(), nullptr);
}
std::optional<Row> Connection::query_one(std::string_view sql, Params params) {
    auto rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}
std::int64_t Connection::execute(std::string_view sql, Params params) {
    std::int64_t changes = 0;
    run(sql, params.begin(), params.end(), &changes);
    return changes;
}
std::int64_t Connection::execute(std::string_view sql, const std::vector<Value>& params) {
    std::int64_t changes = 0;
    run(sql, params.begin(), params.end(), &changes);
    return changes;
}
std::int64_t Connection::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

Database::Database(std::filesystem::path file) : file_(std::move(file)), id_(g_next_db_id++) {}
Database::~Database() { t_connections.by_db.erase(id_); }

Connection& Database::connection() {
    auto& slot = t_connections.by_db[id_];
    if (!slot) slot = std::make_unique<Connection>(file_);
    return *slot;
}

Transaction::Transaction(Connection& c) : c_(c) {
    static std::atomic<std::uint64_t> counter{0};
    if (c_.in_transaction()) {
        savepoint_ = "sp" + std::to_string(++counter);
        c_.exec_script("SAVEPOINT " + savepoint_);
    } else {
        c_.exec_script("BEGIN IMMEDIATE");
    }
}

Transaction::~Transaction() {
    if (done_) return;
    try {
        if (savepoint_.empty())
            c_.exec_script("ROLLBACK");
        else
            c_.exec_script("ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_);
    } catch (...) {
    }
}

void Transaction::commit() {
    if (savepoint_.empty())
        c_.exec_script("COMMIT");
    else
        c_.exec_script("RELEASE " + savepoint_);
    done_ = true;
}

std::vector<int> migrate(Connection& c, std::vector<Migration> migrations) {
    c.exec_script(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT "
        "NULL, "
        "applied_at INTEGER NOT NULL)");
    std::sort(migrations.begin(), migrations.end(),
              [](const Migration& a, const Migration& b) { return a.version < b.version; });
    for (std::size_t i = 1; i < migrations.size(); ++i)
        if (migrations[i].version == migrations[i - 1].version)
            throw std::runtime_error("two migrations numbered " +
                                     std::to_string(migrations[i].version) + ": " +
                                     migrations[i - 1].name + ", " + migrations[i].name);
    std::vector<int> applied;
    for (const auto& m : migrations) {
        Transaction tx(c);
        if (c.query_one("SELECT 1 FROM schema_migrations WHERE version = ?",
                        {std::int64_t{m.version}}))
            continue;
        try {
            c.exec_script(m.sql);
        } catch (const Error& e) {
            throw Error(e.code(), "migration " + m.name + " failed: " + e.what());
        }
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
        c.execute("INSERT INTO schema_migrations (version, name, applied_at) VALUES (?, ?, ?)",
                  {std::int64_t{m.version}, m.name, static_cast<std::int64_t>(now)});
        tx.commit();
        applied.push_back(m.version);
    }
    return applied;
}

ReadSnapshot::ReadSnapshot(Connection& c) : c_(c), own_(!c.in_transaction()) {
    if (own_) c_.execute("BEGIN DEFERRED");
}

ReadSnapshot::~ReadSnapshot() {
    if (own_) {
        try {
            c_.execute("COMMIT");
        } catch (...) {
        }
    }
}

bool table_exists(Connection& c, std::string_view table) {
    return c.query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                       {std::string(table)})
        .has_value();
}

std::vector<std::string> column_names(Connection& c, std::string_view table) {
    std::vector<std::string> out;
    for (const auto& row : c.query("SELECT name FROM pragma_table_info(?)", {std::string(table)}))
        out.push_back(row.text("name"));
    return out;
}

}  // namespace orvex::db
