// The PostgreSQL connection over libpq: "?" placeholders become $1…$n, statements are prepared
// once per connection, results come back as the same Values SQLite gives, SQLSTATEs map onto
// the same Error codes.
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>

#include <cctype>
#include <cstring>

#include "db/database.hpp"

namespace orvex::db {

namespace {

// Calls `plain(begin, end)` for each stretch of SQL outside quotes and comments and appends
// quoted and commented parts unchanged to `out`.
template <class Plain>
void walk_sql(std::string_view sql, std::string& out, Plain plain) {
    std::size_t i = 0, start = 0;
    auto flush = [&](std::size_t to) {
        if (to > start) plain(sql.substr(start, to - start), out);
    };
    while (i < sql.size()) {
        char ch = sql[i];
        std::size_t end = std::string_view::npos;
        if (ch == '\'' || ch == '"') {
            // A doubled quote stands for one literal quote and does not end the string. In 'it''s'
            // the search stops at the second quote, sees another right after it, steps over both
            // and goes on to the last one.
            end = i + 1;
            for (;;) {
                end = sql.find(ch, end);
                if (end == std::string_view::npos) break;
                if (end + 1 < sql.size() && sql[end + 1] == ch) {
                    end += 2;
                    continue;
                }
                ++end;
                break;
            }
        } else if (ch == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // The newline stays out of the comment and begins the next plain stretch, so the line
            // still ends where it did.
            end = sql.find('\n', i);
        } else if (ch == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            end = sql.find("*/", i + 2);
            if (end != std::string_view::npos) end += 2;
        } else {
            ++i;
            continue;
        }
        flush(i);
        // An unclosed quote or comment runs to the end of the text, which leaves the error for the
        // server to report.
        if (end == std::string_view::npos) end = sql.size();
        out.append(sql.substr(i, end - i));
        i = start = end;
    }
    flush(sql.size());
}

// Turns "a = ? AND b = ?" into "a = $1 AND b = $2" and returns it with the count 2. Every question
// mark outside quotes and comments counts as a parameter, so an operator spelt with one cannot be
// used in these statements.
std::pair<std::string, int> placeholders(std::string_view sql) {
    std::string out;
    // The spare 16 bytes leave room for the digits, since each "?" grows to at least two
    // characters.
    out.reserve(sql.size() + 16);
    int n = 0;
    walk_sql(sql, out, [&](std::string_view part, std::string& o) {
        for (char ch : part) {
            if (ch == '?')
                o += "$" + std::to_string(++n);
            else
                o += ch;
        }
    });
    return {out, n};
}

// Compares without regard to ASCII case. The casts matter because toupper is undefined for
// negative char values.
bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Words of a plain stretch with what lies between them.
struct Token {
    std::string_view text;
    bool word;
};
// Splits text into alternating runs of word and non-word characters: "id INTEGER," gives "id", "
// ", "INTEGER" and ",". Nothing is dropped, so joining the tokens gives the input back. The views
// point into `s`, which must outlive them.
std::vector<Token> tokens(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        bool word = std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_';
        while (j < s.size() &&
               (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_') == word)
            ++j;
        out.push_back({s.substr(i, j - i), word});
        i = j;
    }
    return out;
}

int map_sqlstate(const char* state, const char* constraint) {
    if (!state) return Error::kError;
    std::string_view s(state);
    // A primary key violation has the same SQLSTATE as any other unique violation, so the two are
    // told apart by PostgreSQL's default constraint name. "users_pkey" gives kPrimaryKey and
    // "users_email_key" gives kUnique; a primary key constraint named by hand must end in "_pkey"
    // to be recognised.
    if (s == "23505") {
        std::string_view c = constraint ? constraint : "";
        return c.size() > 5 && c.substr(c.size() - 5) == "_pkey" ? Error::kPrimaryKey
                                                                 : Error::kUnique;
    }
    if (s == "23503") return Error::kForeignKey;
    if (s == "23502") return Error::kNotNull;
    if (s == "23514") return Error::kCheck;
    // The remaining class 23 codes are integrity violations too, so this test has to come after
    // the specific ones.
    if (s.substr(0, 2) == "23") return Error::kConstraint;
    // Serialization failure, deadlock and lock not available: another transaction was in the way,
    // which is what busy means on SQLite.
    if (s == "40001" || s == "40P01" || s == "55P03") return Error::kBusy;
    if (s == "53100") return Error::kFull;      // disk full
    if (s == "25006") return Error::kReadOnly;  // read-only transaction (a standby)
    return Error::kError;
}

// Without a result, or when the failure has no SQLSTATE, the code becomes kError. The message and
// code are taken from `res` before the throw, because unwinding runs the caller's Result
// destructor, which frees the memory they point into.
[[noreturn]] void fail(PGconn* conn, const PGresult* res, std::string_view what) {
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const char* constraint = res ? PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME) : nullptr;
    std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    throw Error(map_sqlstate(state, constraint), std::string(what) + ": " + msg);
}

// Owns one PGresult and frees it on every way out, exceptions included. Setting `r` to null gives
// up ownership, since PQclear ignores null.
struct Result {
    PGresult* r;
    explicit Result(PGresult* p) : r(p) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Reads one text-format field by its type OID. Types without a case of their own, such as
// timestamps, come back as the text the server sent.
Value decode(const PGresult* r, int row, int col) {
    if (PQgetisnull(r, row, col)) return nullptr;
    const char* v = PQgetvalue(r, row, col);
    int len = PQgetlength(r, row, col);
    switch (PQftype(r, col)) {
        case 25:    // text
        case 1043:  // varchar
            return std::string(v, static_cast<std::size_t>(len));
        case 16:  // bool
            return std::int64_t{v[0] == 't' ? 1 : 0};
        case 20:
        case 21:
        case 23:
        case 26:  // integers, oid
            return static_cast<std::int64_t>(std::strtoll(v, nullptr, 10));
        case 700:
        case 701:
            return std::strtod(v, nullptr);
        case 1700: {  // numeric: SUM of integers answers with it
            // A numeric without a point, exponent or NaN becomes an integer, so "42" gives 42 as
            // it would on SQLite, while "42.5" goes on to strtod.
            if (std::strpbrk(v, ".eEN") == nullptr)
                return static_cast<std::int64_t>(std::strtoll(v, nullptr, 10));
            return std::strtod(v, nullptr);
        }
        case 17: {  // bytea, hex form "\x…"
            Blob b;
            if (len >= 2 && v[0] == '\\' && v[1] == 'x') {
                b.bytes.reserve((len - 2) / 2);
                // Two hex digits make one byte: "\x4f" skips the two-character prefix and gives 4
                // * 16 + 15 = 79.
                for (int i = 2; i + 1 < len; i += 2)
                    b.bytes.push_back(static_cast<char>(hex(v[i]) * 16 + hex(v[i + 1])));
            } else {
                b.bytes.assign(v, len);
            }
            return b;
        }
        default:
            return std::string(v, len);
    }
}

// decode() into `slot`, reusing its text buffer when it already holds one (rows read again
// and again by Connection::each).
void decode_into(const PGresult* r, int row, int col, Value& slot) {
    const Oid type = PQftype(r, col);
    // Only text takes the short way. A NULL or any other type goes through decode() and replaces
    // what the slot held, so a value from the previous row cannot linger.
    if ((type == 25 || type == 1043) && !PQgetisnull(r, row, col)) {
        if (auto* s = std::get_if<std::string>(&slot)) {
            s->assign(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
            return;
        }
    }
    slot = decode(r, row, col);
}

// Replaces libpq's default processor, which prints server notices to stderr.
void no_notices(void*, const char*) {}

// One libpq connection with its prepared statements and transaction state. Each statement first
// passes revive() and then check_lost(), and updates the transaction flag afterwards. Nothing here
// locks, so two threads must not use one object at the same time.
class PgConnection final : public Connection {
public:
    explicit PgConnection(const std::string& uri) : uri_(uri) { connect(); }
    ~PgConnection() override {
        if (conn_) PQfinish(conn_);
    }

    Dialect dialect() const override { return Dialect::postgresql; }

    // PQexec takes several statements in one string and returns only the last result, or the error
    // that stopped the script. The transaction flag is updated before the status check, because a
    // failed script can still leave a transaction open.
    void exec_script(const std::string& sql) override {
        revive();
        check_lost(sql);
        // Covers the rollback after a lost transaction: check_lost() has just cleared the flag and
        // the new connection has nothing to roll back.
        if (sql.rfind("ROLLBACK", 0) == 0 && !in_transaction()) return;
        Result res(PQexec(conn_, sql.c_str()));
        note_transaction();
        auto st = PQresultStatus(res.r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(conn_, res.r, "exec");
    }
    // lastval() belongs to the session, so inserts made through other connections do not affect
    // it. It reports the latest sequence value of any table, so call it right after the insert it
    // is meant for.
    std::int64_t last_insert_id() override {
        auto row = query_one("SELECT lastval() AS id");
        return row ? row->integer("id") : 0;
    }
    // Asks libpq's local state without a round trip. A transaction that has failed but is not yet
    // rolled back still counts, while a broken or absent connection does not.
    bool in_transaction() const override {
        auto t = PQtransactionStatus(conn_);
        return t != PQTRANS_IDLE && t != PQTRANS_UNKNOWN;
    }
    // The lock belongs to the transaction, so commit or rollback releases it and no unlock call is
    // needed. The number has to be the same in every process, or writers would stop excluding each
    // other.
    void begin_write() override {
        // One writer at a time across every process on this database, as on SQLite, so
        // read-then-write sequences and the counters inside a transaction stay in order.
        exec_script("BEGIN; SELECT pg_advisory_xact_lock(5155230001)");
    }
    // Under REPEATABLE READ the first query after BEGIN fixes the snapshot, and later reads in the
    // transaction keep to it.
    void begin_snapshot() override { exec_script("BEGIN ISOLATION LEVEL REPEATABLE READ"); }
    bool has_table(const std::string& table) override {
        return query_one("SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = "
                         "current_schema() AND tablename = ?",
                         {table})
            .has_value();
    }
    bool has_column(const std::string& table, const std::string& column) override {
        return query_one("SELECT 1 FROM information_schema.columns WHERE table_schema = "
                         "current_schema() AND table_name = ? AND column_name = ?",
                         {table, column})
            .has_value();
    }
    std::vector<std::string> tables() override {
        std::vector<std::string> out;
        // relkind 'r' keeps ordinary tables and leaves out views, indexes and sequences.
        for (const auto& r : query("SELECT c.relname AS name FROM pg_catalog.pg_class c JOIN "
                                   "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE "
                                   "n.nspname = current_schema() AND c.relkind = 'r' ORDER BY "
                                   "c.oid"))
            out.push_back(r.text("name"));
        return out;
    }
    std::vector<std::string> columns(const std::string& table) override {
        std::vector<std::string> out;
        for (const auto& r : query("SELECT column_name FROM information_schema.columns WHERE "
                                   "table_schema = current_schema() AND table_name = ? ORDER BY "
                                   "ordinal_position",
                                   {table}))
            out.push_back(r.text("column_name"));
        return out;
    }

    // One Row filled again for each result row, as on SQLite: no list of rows and no new
    // string per value.
    void each(std::string_view sql, const std::vector<Value>& params,
              const std::function<bool(const Row&)>& fn) override {
        Result res(execute_prepared(sql, params.data(), params.size()));
        const int nrows = PQntuples(res.r), ncols = PQnfields(res.r);
        if (nrows == 0) return;
        auto names = std::make_shared<std::vector<std::string>>();
        for (int c = 0; c < ncols; ++c) names->emplace_back(PQfname(res.r, c));
        Row row(std::move(names), std::vector<Value>(static_cast<std::size_t>(ncols)));
        for (int r = 0; r < nrows; ++r) {
            for (int c = 0; c < ncols; ++c)
                decode_into(res.r, r, c, row.slot(static_cast<std::size_t>(c)));
            if (!fn(row)) break;
        }
    }

protected:
    std::vector<Row> run(std::string_view sql, const Value* params, std::size_t n,
                         std::int64_t* changes) override {
        Result res(execute_prepared(sql, params, n));
        if (changes) {
            // The count arrives as text and is empty for statements that have none, such as CREATE
            // TABLE; those report 0.
            const char* t = PQcmdTuples(res.r);
            *changes = t && *t ? std::strtoll(t, nullptr, 10) : 0;
        }
        std::vector<Row> rows;
        int nrows = PQntuples(res.r), ncols = PQnfields(res.r);
        if (nrows == 0) return rows;
        // All rows share one list of column names instead of carrying a copy each.
        auto names = std::make_shared<std::vector<std::string>>();
        for (int c = 0; c < ncols; ++c) names->emplace_back(PQfname(res.r, c));
        rows.reserve(nrows);
        for (int r = 0; r < nrows; ++r) {
            std::vector<Value> vals;
            vals.reserve(ncols);
            for (int c = 0; c < ncols; ++c) vals.push_back(decode(res.r, r, c));
            rows.emplace_back(names, std::move(vals));
        }
        return rows;
    }

private:
    // Runs the statement (prepared on first use) and gives its result; throws on failure.
    PGresult* execute_prepared(std::string_view sql, const Value* params, std::size_t n) {
        revive();
        check_lost(sql);
        std::string key(sql);
        // Parameter types are fixed when a statement is prepared, so the same SQL with a blob in
        // another position needs its own entry. With a blob as the second of two parameters the
        // key is the SQL followed by the byte 1 and "1".
        for (std::size_t k = 0; k < n; ++k)
            if (std::holds_alternative<Blob>(params[k])) {
                key += '\x01';
                key += std::to_string(k);
            }
        auto it = cache_.find(key);
        // prepare() runs before the entry is inserted, so a statement the server rejects leaves
        // nothing in the cache.
        if (it == cache_.end()) it = cache_.emplace(key, prepare(sql, params, n)).first;
        const Statement& s = it->second;
        if (static_cast<int>(n) != s.params)
            throw Error(Error::kRange, "wrong number of parameters for: " + std::string(sql));

        // libpq gets raw pointers into these strings. The vector has its full size from the start,
        // so the strings do not move before the call is done.
        std::vector<std::string> texts(n);
        std::vector<const char*> values(n, nullptr);
        std::vector<int> lengths(n, 0), formats(n, 0);
        for (std::size_t k = 0; k < n; ++k) {
            const Value& v = params[k];
            if (auto* x = std::get_if<std::int64_t>(&v))
                texts[k] = std::to_string(*x);
            else if (auto* d = std::get_if<double>(&v)) {
                char buf[40];
                // 17 significant digits are enough for a double to be read back as exactly the
                // same value.
                std::snprintf(buf, sizeof buf, "%.17g", *d);
                texts[k] = buf;
            } else if (auto* str = std::get_if<std::string>(&v))
                texts[k] = *str;
            else if (auto* b = std::get_if<Blob>(&v)) {
                texts[k] = b->bytes;
                // Format 1 sends the bytes raw, so zero bytes survive and no escaping is needed.
                // The other values go as text.
                formats[k] = 1;
            } else
                continue;  // NULL
            // A NULL parameter skips this line and keeps its null pointer, which is how libpq
            // recognises it.
            values[k] = texts[k].data();
            lengths[k] = static_cast<int>(texts[k].size());
        }
        // The final 0 asks for results in text format, which decode() relies on.
        Result res(PQexecPrepared(conn_, s.name.c_str(), static_cast<int>(n), values.data(),
                                  lengths.data(), formats.data(), 0));
        note_transaction();
        auto st = PQresultStatus(res.r);
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) fail(conn_, res.r, sql);
        // Ownership passes to the caller, which wraps the pointer in its own Result. Without the
        // null below, the destructor here would free it first.
        PGresult* out = res.r;
        res.r = nullptr;
        return out;
    }

    // A server-side prepared statement. The name means something only on the connection that
    // prepared it.
    struct Statement {
        std::string name;
        int params;
    };

    void connect() {
        conn_ = PQconnectdb(uri_.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            // libpq returns an object even when connecting fails, and it still has to be finished.
            // The message lives inside it, so it is copied first. The null pointer afterwards lets
            // revive() try again on the next statement.
            std::string msg = PQerrorMessage(conn_);
            while (!msg.empty() && msg.back() == '\n') msg.pop_back();
            PQfinish(conn_);
            conn_ = nullptr;
            throw Error(Error::kError, "cannot connect to PostgreSQL: " + msg);
        }
        PQsetNoticeProcessor(conn_, no_notices, nullptr);
        // Session settings end with the connection, so they are made here for the first connection
        // and each reopened one. With the zone fixed, timestamps with time zone come back as UTC
        // text whatever the server's default.
        Result res(PQexec(conn_, "SET client_min_messages = warning; SET TIME ZONE 'UTC'"));
    }
    // Must run after each statement and before any error is thrown. On a broken connection
    // `in_txn_` keeps its last known value, which is how revive() learns that a transaction was
    // open.
    void note_transaction() {
        auto t = PQtransactionStatus(conn_);
        if (t != PQTRANS_UNKNOWN) in_txn_ = t != PQTRANS_IDLE;  // unknown: the connection broke
    }
    // A connection lost between transactions (the database restarted) is opened again. One
    // lost inside a transaction fails the statement: the work before it is gone, and carrying
    // on outside the transaction would report it as done.
    void revive() {
        if (conn_ && PQstatus(conn_) == CONNECTION_OK) return;
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
        // Prepared statements died with the old session, so their names must not be used on the
        // new one.
        cache_.clear();
        // The flag is set before connect(), which may throw, and is never cleared here. A
        // transaction lost in a first drop therefore stays lost through failed attempts and later
        // drops.
        lost_txn_ = lost_txn_ || in_txn_;
        in_txn_ = false;
        connect();
    }
    // Until the caller rolls the lost transaction back, every statement fails.
    void check_lost(std::string_view sql) {
        if (!lost_txn_) return;
        // A plain prefix test: the rollback has to be in capitals with nothing before it.
        if (sql.rfind("ROLLBACK", 0) == 0) {
            lost_txn_ = false;
            return;
        }
        throw Error(Error::kError, "the database connection was lost inside a transaction");
    }

    // Type 0 lets the server infer a parameter from its context, while blobs are declared as bytea
    // (OID 17). The parameter count may still be wrong here, so the loop stops at the shorter of
    // the two; execute_prepared() compares them afterwards.
    Statement prepare(std::string_view sql, const Value* params, std::size_t n) {
        auto [text, count] = placeholders(sql);
        std::vector<Oid> types(static_cast<std::size_t>(count), 0);
        for (std::size_t k = 0; k < n && k < types.size(); ++k)
            if (std::holds_alternative<Blob>(params[k])) types[k] = 17;
        // The counter goes on across reconnects and failed prepares, so this object does not use a
        // name twice.
        Statement s{"s" + std::to_string(++counter_), count};
        Result res(PQprepare(conn_, s.name.c_str(), text.c_str(), count, types.data()));
        if (PQresultStatus(res.r) != PGRES_COMMAND_OK) fail(conn_, res.r, sql);
        return s;
    }

    std::string uri_;
    PGconn* conn_ = nullptr;
    // Keyed by the SQL text plus the positions of its blob parameters.
    std::unordered_map<std::string, Statement> cache_;
    std::uint64_t counter_ = 0;
    // `in_txn_` is the last state known from a working connection; `lost_txn_` stays set from the
    // loss until the caller's ROLLBACK.
    bool in_txn_ = false, lost_txn_ = false;
};

}  // namespace

// Takes a schema written for SQLite and returns it unchanged for SQLite. For PostgreSQL the types
// are rewritten and a collation is created first, so that tables can refer to it. Unquoted names
// fold to lower case there, so COLLATE NOCASE finds nocase, and IF NOT EXISTS lets the script run
// again.
std::string schema_for(Dialect d, const std::string& sql) {
    if (d == Dialect::sqlite) return sql;
    std::string out;
    walk_sql(sql, out, [](std::string_view part, std::string& o) {
        auto t = tokens(part);
        // Gives the index of the next word if only white space lies between, otherwise t.size().
        // In "INTEGER, PRIMARY KEY" the comma stops the search, so the column is not taken for an
        // INTEGER PRIMARY KEY.
        auto next_word = [&](std::size_t i) -> std::size_t {
            for (std::size_t j = i + 1; j < t.size(); ++j) {
                if (t[j].word) return j;
                for (char ch : t[j].text)
                    if (!std::isspace(static_cast<unsigned char>(ch))) return t.size();
            }
            return t.size();
        };
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (!t[i].word) {
                o.append(t[i].text);
                continue;
            }
            auto w = t[i].text;
            std::size_t j = next_word(i), k = j < t.size() ? next_word(j) : t.size();
            if (ieq(w, "INTEGER") && k < t.size() && ieq(t[j].text, "PRIMARY") &&
                ieq(t[k].text, "KEY")) {
                // Stands in for SQLite's automatic row ids. BY DEFAULT still accepts an id given
                // in the INSERT.
                o += "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
                // Skips the words already written. For "id INTEGER PRIMARY KEY" i is 2, j is 4 and
                // k is 6, so the loop goes on after KEY.
                i = k;
            } else if (ieq(w, "INTEGER")) {
                // SQLite integers hold 64 bits, but PostgreSQL's INTEGER holds only 32. REAL is
                // widened below for the same reason, from 4 bytes to 8.
                o += "BIGINT";
            } else if (ieq(w, "REAL")) {
                o += "DOUBLE PRECISION";
            } else if (ieq(w, "BLOB")) {
                o += "BYTEA";
            } else if (ieq(w, "WITHOUT") && j < t.size() && ieq(t[j].text, "ROWID")) {
                // WITHOUT ROWID has no counterpart in PostgreSQL, so both words are left out.
                i = j;
            } else {
                o.append(w);
            }
        }
    });
    // SQLite's NOCASE: equality and order that ignore case, also in UNIQUE columns.
    return "CREATE COLLATION IF NOT EXISTS nocase (provider = icu, locale = 'und-u-ks-level2', "
           "deterministic = false);\n" +
           out;
}

namespace {

// Listens on one channel with a connection and thread of its own, as the thread spends its time
// waiting in poll. `on_message` runs on that thread, so whatever it touches must be ready for
// that.
class PgSubscription final : public Subscription {
public:
    PgSubscription(std::string uri, std::string channel,
                   std::function<void(const std::string&)> on_message)
        : uri_(std::move(uri)), channel_(std::move(channel)), on_message_(std::move(on_message)) {
        if (::pipe(wake_) != 0) throw Error(Error::kError, "pipe failed");
        listen();  // listening before the constructor returns: nothing sent later is missed
        // Started last, when the pipe and the connection it uses are already in place.
        thread_ = std::thread([this] { loop(); });
    }
    ~PgSubscription() override {
        // Set before the byte is written, so the woken thread sees it. The connection and pipe are
        // released only after the join, because the loop uses them until it ends. A running
        // `on_message` is waited for, so the object must not be destroyed from inside it.
        stop_ = true;
        char b = 1;
        (void)!::write(wake_[1], &b, 1);
        if (thread_.joinable()) thread_.join();
        if (conn_) PQfinish(conn_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

private:
    // Runs in the constructor before the thread exists and afterwards only on that thread, so
    // `conn_` needs no lock.
    void listen() {
        if (conn_) PQfinish(conn_);
        conn_ = PQconnectdb(uri_.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            throw Error(Error::kError, "cannot connect to PostgreSQL: " + msg);
        }
        PQsetNoticeProcessor(conn_, no_notices, nullptr);
        // Quoting keeps the channel's exact case. Unquoted, LISTEN would fold "Jobs" to "jobs" and
        // miss what pg_notify sends to "Jobs".
        char* ident = PQescapeIdentifier(conn_, channel_.c_str(), channel_.size());
        std::string sql = std::string("LISTEN ") + ident;
        PQfreemem(ident);
        Result res(PQexec(conn_, sql.c_str()));
        if (PQresultStatus(res.r) != PGRES_COMMAND_OK) fail(conn_, res.r, "listen");
    }
    void loop() {
        while (!stop_) {
            if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
                try {
                    listen();
                    std::cerr << "orvex-api: notice channel " << channel_ << " reconnected\n";
                } catch (const std::exception&) {
                    // Waits a second between attempts, but a stop request ends the wait at once.
                    // PostgreSQL does not replay notices sent while nobody was listening.
                    wait_ms(1000);
                    continue;
                }
            }
            pollfd fds[2] = {{PQsocket(conn_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // A negative result, such as a signal interrupting the call, just starts another
            // round. The timeout makes the loop look at the connection and `stop_` at least once a
            // second while idle.
            if (::poll(fds, 2, 1000) < 0) continue;
            if (stop_) break;
            // Failure here means the connection is gone; clearing `conn_` sends the next round to
            // listen().
            if (!PQconsumeInput(conn_)) {
                PQfinish(conn_);
                conn_ = nullptr;
                continue;
            }
            // One read can bring several notices, so the queue is emptied before the next poll.
            // Left-over ones are already off the socket and would not wake it.
            while (PGnotify* n = PQnotifies(conn_)) {
                std::string payload = n->extra ? n->extra : "";
                PQfreemem(n);
                // An exception leaving a thread ends the process, so a failing handler costs only
                // its own notice.
                try {
                    on_message_(payload);
                } catch (const std::exception& e) {
                    std::cerr << "orvex-api: notice on " << channel_ << " failed: " << e.what()
                              << "\n";
                }
            }
        }
    }
    // Sleeps on the pipe instead of the clock. The wake byte is never read, so once it is written
    // each later wait returns at once.
    void wait_ms(int ms) {
        pollfd fd{wake_[0], POLLIN, 0};
        ::poll(&fd, 1, ms);
    }

    std::string uri_, channel_;
    std::function<void(const std::string&)> on_message_;
    PGconn* conn_ = nullptr;
    // Read end first, write end second.
    int wake_[2] = {-1, -1};
    // Atomic because the destroying thread sets it while the loop reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// Returns null for SQLite, so callers must check. For PostgreSQL it blocks until LISTEN has
// succeeded and throws if it does not.
std::unique_ptr<Subscription> subscribe(const Location& where, const std::string& channel,
                                        std::function<void(const std::string&)> on_message) {
    if (where.dialect != Dialect::postgresql) return nullptr;
    return std::make_unique<PgSubscription>(where.target, channel, std::move(on_message));
}

// Does nothing on SQLite. Inside a transaction PostgreSQL delivers the notice at commit and drops
// it on rollback, so listeners do not hear of work that was undone.
void notify(Connection& c, const std::string& channel, const std::string& payload) {
    if (c.dialect() != Dialect::postgresql) return;
    if (payload.size() > kMaxNotice)
        throw Error(Error::kRange, "notice of " + std::to_string(payload.size()) + " bytes");
    // The function is used because the NOTIFY command takes no parameters.
    c.query("SELECT pg_notify(?, ?)", {channel, payload});
}

std::unique_ptr<Connection> open_postgresql(const std::string& uri) {
    return std::make_unique<PgConnection>(uri);
}

}  // namespace orvex::db
