#pragma once
// SQLite in WAL mode: one connection per thread (readers never wait for each other),
// prepared statements cached per connection, every value a bound parameter.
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

struct sqlite3;
struct sqlite3_stmt;

namespace orvex::db {

struct Blob {
    std::string bytes;
};
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

class Error : public std::runtime_error {
public:
    Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const noexcept { return code_; }
    bool constraint() const noexcept { return (code_ & 0xff) == 19; }  // SQLITE_CONSTRAINT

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

private:
    friend class Connection;
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<Value> values_;
};

boost::json::value to_json(const Value& v);

using Params = std::initializer_list<Value>;

class Connection {
public:
    explicit Connection(const std::filesystem::path& file);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A script of statements without parameters (migrations).
    void exec_script(const std::string& sql);
    std::vector<Row> query(std::string_view sql, Params params = {});
    std::vector<Row> query(std::string_view sql, const std::vector<Value>& params);
    std::optional<Row> query_one(std::string_view sql, Params params = {});
    // Calls `row` for each result row in turn, reusing one Row (valid only during the call)
    // so that long results are not held in memory; `row` returns false to stop early.
    void each(std::string_view sql, const std::vector<Value>& params,
              const std::function<bool(const Row&)>& row);
    // INSERT/UPDATE/DELETE; returns the number of changed rows.
    std::int64_t execute(std::string_view sql, Params params = {});
    std::int64_t execute(std::string_view sql, const std::vector<Value>& params);
    std::int64_t last_insert_id() const;
    bool in_transaction() const;
    sqlite3* handle() { return db_; }

private:
    sqlite3_stmt* prepare(std::string_view sql);
    template <class It>
    std::vector<Row> run(std::string_view sql, It begin, It end, std::int64_t* changes);
    template <class It>
    void bind(sqlite3_stmt* st, std::string_view sql, It begin, It end);
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

class Database {
public:
    explicit Database(std::filesystem::path file);
    ~Database();
    // This thread's connection, opened on first use.
    Connection& connection();
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::uint64_t id_;
};

// BEGIN IMMEDIATE ... COMMIT, or a savepoint when a transaction is already open on the
// connection, so helpers can open their own without caring who called them.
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

// A read that sees one consistent state of the database without taking the write lock
// (BEGIN DEFERRED ... COMMIT); inside an open transaction it adds nothing.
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
bool table_exists(Connection& c, std::string_view table);
std::vector<std::string> column_names(Connection& c, std::string_view table);

struct Migration {
    int version;
    std::string name;
    std::string sql;
};
// Applies, in version order, every migration not yet recorded in schema_migrations.
// Returns the versions applied now.
std::vector<int> migrate(Connection& c, std::vector<Migration> migrations);
// The migrations compiled into the binary from server/migrations/*.sql.
const std::vector<Migration>& embedded_migrations();

}  // namespace orvex::db
