#pragma once
// The one database interface of the server, spoken by SQLite (the embedded default: WAL, one
// connection per thread, readers never wait for each other) and by PostgreSQL (libpq, one
// connection per thread). Every value is a bound parameter ("?" in the SQL text on both),
// prepared statements are cached per connection, rows and values are the same types, and
// constraint violations raise the same Error codes.
#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace orvex::db {

struct Blob {
    std::string bytes;
};
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

enum class Dialect { sqlite, postgresql };
const char* dialect_name(Dialect d);

// Error codes are SQLite's extended result codes on both databases (PostgreSQL's SQLSTATE is
// mapped onto them), so callers test constraint(), unique() or busy() and never the dialect.
class Error : public std::runtime_error {
public:
    static constexpr int kConstraint = 19, kCheck = 275, kForeignKey = 787, kNotNull = 1299,
                         kPrimaryKey = 1555, kUnique = 2067, kBusy = 5, kError = 1,
                         kRange = 25, kMisuse = 21, kFull = 13, kReadOnly = 8;
    Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const noexcept { return code_; }
    bool constraint() const noexcept { return (code_ & 0xff) == kConstraint; }
    // A UNIQUE or PRIMARY KEY violation: the row is already there.
    bool unique() const noexcept { return code_ == kUnique || code_ == kPrimaryKey; }
    bool busy() const noexcept { return (code_ & 0xff) == kBusy; }

private:
    int code_;
};

class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
        : names_(std::move(names)), values_(std::move(values)) {}
    const Value& at(std::string_view column) const;
    const Value& at(std::size_t i) const { return values_.at(i); }
    bool is_null(std::string_view column) const;
    std::int64_t integer(std::string_view column) const;  // null reads as 0
    double real(std::string_view column) const;
    std::string text(std::string_view column) const;  // null reads as ""
    std::optional<std::string> opt_text(std::string_view column) const;
    std::optional<std::int64_t> opt_integer(std::string_view column) const;
    const std::vector<std::string>& columns() const { return *names_; }
    std::size_t size() const { return values_.size(); }
    boost::json::object to_json() const;
    // For a connection that fills one row again and again (Connection::each).
    Value& slot(std::size_t i) { return values_[i]; }

private:
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<Value> values_;
};

boost::json::value to_json(const Value& v);

using Params = std::initializer_list<Value>;

class Connection {
public:
    virtual ~Connection() = default;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    virtual Dialect dialect() const = 0;
    // A script of statements without parameters (migrations, transaction control).
    virtual void exec_script(const std::string& sql) = 0;
    std::vector<Row> query(std::string_view sql, Params params = {}) {
        return run(sql, params.begin(), params.size(), nullptr);
    }
    std::vector<Row> query(std::string_view sql, const std::vector<Value>& params) {
        return run(sql, params.data(), params.size(), nullptr);
    }
    std::optional<Row> query_one(std::string_view sql, Params params = {});
    std::optional<Row> query_one(std::string_view sql, const std::vector<Value>& params);
    // Calls `row` for each result row in turn (on SQLite reusing one Row, valid only during the
    // call, so that long results are not held in memory); `row` returns false to stop early.
    virtual void each(std::string_view sql, const std::vector<Value>& params,
                      const std::function<bool(const Row&)>& row);
    // INSERT/UPDATE/DELETE; returns the number of changed rows.
    std::int64_t execute(std::string_view sql, Params params = {});
    std::int64_t execute(std::string_view sql, const std::vector<Value>& params);
    // The generated id of the last INSERT into a table with an INTEGER PRIMARY KEY.
    virtual std::int64_t last_insert_id() = 0;
    virtual bool in_transaction() const = 0;

    // Transaction control, used by Transaction and ReadSnapshot.
    // A write transaction: one writer at a time (SQLite's write lock; on PostgreSQL a
    // transaction-wide advisory lock), so a read-then-write inside it behaves the same on both.
    virtual void begin_write() = 0;
    // A read transaction that sees one snapshot of the whole database.
    virtual void begin_snapshot() = 0;

    // Whether a table / a column exists (portable schema probes).
    virtual bool has_table(const std::string& table) = 0;
    virtual bool has_column(const std::string& table, const std::string& column) = 0;
    // The tables of the schema in the order they were created, the bookkeeping ones included.
    virtual std::vector<std::string> tables() = 0;
    virtual std::vector<std::string> columns(const std::string& table) = 0;

protected:
    virtual std::vector<Row> run(std::string_view sql, const Value* params, std::size_t n,
                                 std::int64_t* changes) = 0;
};

// Where the data lives: "sqlite:PATH" or "postgresql://…" (any libpq connection URI).
struct Location {
    Dialect dialect = Dialect::sqlite;
    std::string target;  // the SQLite file, or the libpq URI
    // Throws std::invalid_argument for anything else.
    static Location parse(const std::string& url);
    std::string url() const;
};

// Opens a connection of either kind (used by Database, by the copy tool and by the tests).
std::unique_ptr<Connection> open(const Location& where);

class Database {
public:
    explicit Database(Location where);
    explicit Database(const std::filesystem::path& sqlite_file)
        : Database(Location{Dialect::sqlite, sqlite_file.string()}) {}
    ~Database();
    // This thread's connection, opened on first use.
    Connection& connection();
    const Location& location() const { return where_; }
    Dialect dialect() const { return where_.dialect; }
    // Names the database (the SQLite file or the PostgreSQL URI) for per-database caches.
    std::string name() const { return where_.url(); }

private:
    Location where_;
    std::uint64_t id_;
};

// A write transaction (see Connection::begin_write), or a savepoint when a transaction is
// already open on the connection, so helpers can open their own without caring who called them.
// Rolls back when destroyed without commit().
class Transaction {
public:
    explicit Transaction(Connection& c);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& c_;
    std::string savepoint_;
    bool done_ = false;
};

// Reads inside see one consistent state of the database (SQLite: a deferred read transaction;
// PostgreSQL: REPEATABLE READ) without taking the write lock. Inside an open
// transaction it adds nothing.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Connection& c);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Connection& c_;
    bool own_;
};

// The schema as the database reports it, for the test surface's row reader only: areas ask
// each other through their headers and reference checks (app/references.hpp), never the schema.
// (The same as the connection's has_table and columns.)
bool table_exists(Connection& c, std::string_view table);
std::vector<std::string> column_names(Connection& c, std::string_view table);

struct Migration {
    int version;
    std::string name;
    std::string sql;
    // Empty for both databases; "sqlite" or "postgresql" for a file written for one only
    // (NNNN-name.sqlite.sql, NNNN-name.postgresql.sql), which then replaces the common one.
    std::string dialect = {};
};
// Migrations are written once, in SQLite's column types; on PostgreSQL the types are mapped
// (INTEGER -> BIGINT, INTEGER PRIMARY KEY -> an identity column, REAL -> DOUBLE PRECISION,
// BLOB -> BYTEA, WITHOUT ROWID dropped). Quoted text and comments are left alone.
std::string schema_for(Dialect d, const std::string& sql);
// Applies, in version order, every migration not yet recorded in schema_migrations.
// Returns the versions applied now.
std::vector<int> migrate(Connection& c, std::vector<Migration> migrations);
// The migrations compiled into the binary from server/migrations/*.sql.
const std::vector<Migration>& embedded_migrations();

// Messages between the processes that share one database: PostgreSQL's LISTEN/NOTIFY. A
// notice sent inside a transaction goes out at its commit (and never after a rollback). On
// SQLite, which one process serves, there is nobody to tell: notify does nothing and subscribe
// gives null.
class Subscription {
public:
    virtual ~Subscription() = default;
};
// Calls `on_message` with every payload sent to `channel` (by any process, this one included),
// on a thread of its own, from the moment it returns.
std::unique_ptr<Subscription> subscribe(const Location& where, const std::string& channel,
                                        std::function<void(const std::string&)> on_message);
// Payloads are at most kMaxNotice bytes.
constexpr std::size_t kMaxNotice = 7900;
void notify(Connection& c, const std::string& channel, const std::string& payload);

// Claims one run of a job that falls due (`run_key` names the run, e.g. the month): true for
// the one caller, of any process, that gets it; false when it was claimed before.
bool claim_run(Connection& c, const std::string& job, const std::string& run_key,
               std::int64_t now_ms);

// Copies every table of `from` into `to` (which must hold no data yet: migrated here first),
// then compares the row counts per table. Reports progress through `say`. Throws on a
// mismatch or when `to` already has rows.
struct CopyReport {
    std::vector<std::pair<std::string, std::int64_t>> tables;  // name, rows copied
};
CopyReport copy_database(Connection& from, Connection& to,
                         const std::function<void(const std::string&)>& say = {});

}  // namespace orvex::db
