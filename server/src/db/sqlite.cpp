// The SQLite connection: WAL, prepared statements cached per connection.
#include <sqlite3.h>

#include "db/database.hpp"

namespace orvex::db {

namespace {

// Row and done are normal answers from a step, so they pass too. The message belongs to the latest
// call on `db`, so check right after the call in question.
void check(sqlite3* db, int rc, std::string_view what) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    throw Error(sqlite3_extended_errcode(db), std::string(what) + ": " + sqlite3_errmsg(db));
}

// Reads a column into `v`, reusing its text buffer when it already holds one.
void read_column(sqlite3_stmt* st, int c, Value& v) {
    switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
            v = static_cast<std::int64_t>(sqlite3_column_int64(st, c));
            break;
        case SQLITE_FLOAT:
            v = sqlite3_column_double(st, c);
            break;
        case SQLITE_TEXT: {
            // The text is fetched before its length, since fetching may convert the value to UTF-8
            // and change the byte count.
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
            // SQLite gives a null pointer for an empty blob, and a std::string must not be built
            // from null.
            v = Blob{std::string(p ? p : "", sqlite3_column_bytes(st, c))};
            break;
        }
        default:
            v = nullptr;
    }
}

// One SQLite handle with the statements prepared on it. It is opened without SQLite's own mutex,
// so two threads must not use it at the same time.
class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const std::string& file) {
        int rc = sqlite3_open_v2(file.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still gives a handle, which holds the message and has to be
            // closed. It is null only when SQLite could not allocate one.
            std::string msg = db_ ? sqlite3_errmsg(db_) : "cannot open";
            sqlite3_close(db_);
            db_ = nullptr;
            throw Error(rc, "open " + file + ": " + msg);
        }
        sqlite3_busy_timeout(db_, 10000);
        sqlite3_extended_result_codes(db_, 1);
        // WAL mode is stored in the database file, but the other two settings belong to the
        // connection and must be made on every open.
        exec_script(
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    }
    ~SqliteConnection() override {
        // Statements go first, because sqlite3_close refuses to close a handle that still has any.
        for (auto& [_, st] : cache_) sqlite3_finalize(st);
        if (db_) sqlite3_close(db_);
    }

    Dialect dialect() const override { return Dialect::sqlite; }

    // Runs the statements in turn and stops at the first error. Those before it keep their effect
    // unless the script opened a transaction.
    void exec_script(const std::string& sql) override {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            // SQLite allocated this message, so it is copied and freed before the throw.
            std::string msg = err ? err : "error";
            sqlite3_free(err);
            throw Error(sqlite3_extended_errcode(db_), msg);
        }
    }
    std::int64_t last_insert_id() override { return sqlite3_last_insert_rowid(db_); }
    // Autocommit is off exactly while a transaction is open.
    bool in_transaction() const override { return sqlite3_get_autocommit(db_) == 0; }
    // Takes the write lock at once, so any waiting happens here. A deferred transaction would ask
    // for it at its first write, and could then fail after its reads were done.
    void begin_write() override { exec_script("BEGIN IMMEDIATE"); }
    void begin_snapshot() override {
        // A deferred transaction takes its snapshot at the first read; read one row now so
        // that every later read of the block sees the same state.
        exec_script("BEGIN DEFERRED; SELECT 1 FROM sqlite_master LIMIT 1");
    }
    bool has_table(const std::string& table) override {
        return query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table})
            .has_value();
    }
    bool has_column(const std::string& table, const std::string& column) override {
        return query_one("SELECT 1 FROM pragma_table_info(?) WHERE name = ?", {table, column})
            .has_value();
    }
    std::vector<std::string> tables() override {
        std::vector<std::string> out;
        for (const auto& r : query("SELECT name FROM sqlite_master WHERE type = 'table' AND name "
                                   "NOT LIKE 'sqlite_%' ORDER BY rowid"))
            out.push_back(r.text("name"));
        return out;
    }
    std::vector<std::string> columns(const std::string& table) override {
        std::vector<std::string> out;
        for (const auto& r : query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table}))
            out.push_back(r.text("name"));
        return out;
    }

    // Rows are stepped one at a time, so returning false from `fn` also saves the work of finding
    // the rest. `fn` must not run the same SQL on this connection: the cache would hand it the
    // statement being stepped here. The Row is filled again for each call, so values to be kept
    // must be copied.
    void each(std::string_view sql, const std::vector<Value>& params,
              const std::function<bool(const Row&)>& fn) override {
        sqlite3_stmt* st = prepare(sql);
        // Stands before bind(), so a failed bind also leaves the cached statement clean for its
        // next use.
        Reset reset{st};
        bind(st, sql, params.data(), params.size());
        const int cols = sqlite3_column_count(st);
        auto names = std::make_shared<std::vector<std::string>>();
        for (int c = 0; c < cols; ++c) names->emplace_back(sqlite3_column_name(st, c));
        Row row(std::move(names), std::vector<Value>(static_cast<std::size_t>(cols)));
        for (;;) {
            int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) check(db_, rc, sql);
            for (int c = 0; c < cols; ++c) read_column(st, c, row.slot(static_cast<std::size_t>(c)));
            if (!fn(row)) break;
        }
    }

protected:
    std::vector<Row> run(std::string_view sql, const Value* params, std::size_t n,
                         std::int64_t* changes) override {
        sqlite3_stmt* st = prepare(sql);
        Reset reset{st};
        bind(st, sql, params, n);
        std::vector<Row> rows;
        std::shared_ptr<std::vector<std::string>> names;
        for (;;) {
            int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) check(db_, rc, sql);
            int cols = sqlite3_column_count(st);
            // Names are read once, with the first row, and shared by all rows; an empty result
            // never builds them.
            if (!names) {
                names = std::make_shared<std::vector<std::string>>();
                for (int c = 0; c < cols; ++c) names->emplace_back(sqlite3_column_name(st, c));
            }
            std::vector<Value> values(static_cast<std::size_t>(cols));
            for (int c = 0; c < cols; ++c) read_column(st, c, values[static_cast<std::size_t>(c)]);
            rows.emplace_back(names, std::move(values));
        }
        // SQLite counts the latest INSERT, UPDATE or DELETE and other statements leave the number
        // as it was, so it means something only after one of those.
        if (changes) *changes = sqlite3_changes64(db_);
        return rows;
    }

private:
    // Readies a cached statement for its next use however the caller leaves. Without the reset a
    // half-read SELECT would keep its read transaction open, and the old bindings would hold on to
    // their copies of text and blobs.
    struct Reset {
        sqlite3_stmt* st;
        ~Reset() {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    };
    void bind(sqlite3_stmt* st, std::string_view sql, const Value* params, std::size_t n) {
        // SQLite treats unbound parameters as NULL, so too few values would go unnoticed without
        // this check.
        if (static_cast<int>(n) != sqlite3_bind_parameter_count(st))
            throw Error(SQLITE_RANGE, "wrong number of parameters for: " + std::string(sql));
        for (std::size_t k = 0; k < n; ++k) {
            const Value& v = params[k];
            // SQLite numbers parameters from 1, so params[0] goes to parameter 1.
            int i = static_cast<int>(k) + 1;
            int rc = SQLITE_OK;
            if (auto* x = std::get_if<std::int64_t>(&v))
                rc = sqlite3_bind_int64(st, i, *x);
            else if (auto* d = std::get_if<double>(&v))
                rc = sqlite3_bind_double(st, i, *d);
            else if (auto* s = std::get_if<std::string>(&v))
                rc = sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()),
                                       SQLITE_TRANSIENT);
            else if (auto* b = std::get_if<Blob>(&v))
                rc = sqlite3_bind_blob(st, i, b->bytes.data(), static_cast<int>(b->bytes.size()),
                                       SQLITE_TRANSIENT);
            else
                rc = sqlite3_bind_null(st, i);
            check(db_, rc, "bind");
        }
    }

    // Finds a statement by its exact text, so a difference in spacing makes another entry. The
    // cache keeps ownership, and callers reset the statement but must not finalize it.
    sqlite3_stmt* prepare(std::string_view sql) {
        std::string key(sql);
        if (auto it = cache_.find(key); it != cache_.end()) return it->second;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()),
                                    SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        check(db_, rc, "prepare");
        // Blank or comment-only SQL compiles without an error but gives no statement.
        if (!st) throw Error(SQLITE_MISUSE, "empty statement");
        cache_.emplace(std::move(key), st);
        return st;
    }

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace

std::unique_ptr<Connection> open_sqlite(const std::string& file) {
    return std::make_unique<SqliteConnection>(file);
}

}  // namespace orvex::db
