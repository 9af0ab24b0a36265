// The database layer itself: what both databases must do alike, and PostgreSQL's connection
// lost inside a transaction.
#include <thread>

#include "harness.hpp"

namespace orvex::testing {
namespace {

using namespace std::chrono_literals;

// Values come back as the types SQLite gives, constraint errors carry the same codes.
TEST_F(ServerTest, ValuesAndConstraintErrorsAreAlikeOnBothDatabases) {
    auto& c = ctx().conn();
    // The table is written once, in SQLite's words, and goes through schema_for with the
    // connection's dialect, so both databases run the same checks below.
    c.exec_script(db::schema_for(c.dialect(),
                                 "CREATE TABLE t_values (id INTEGER PRIMARY KEY, n INTEGER, r REAL, "
                                 "s TEXT UNIQUE, b BLOB, name TEXT COLLATE NOCASE UNIQUE)"));
    // The length is given because the first byte is zero: built from the literal alone, the string
    // would end there and be empty.
    std::string bytes("\0\x01\xff\x7f", 4);
    // The values are picked to show loss: 1 << 40 does not fit in 32 bits, 2.5 is exact in binary
    // and so may be compared with EXPECT_EQ, and the text is not ASCII.
    c.execute("INSERT INTO t_values (n, r, s, b, name) VALUES (?, ?, ?, ?, ?)",
              {std::int64_t{1} << 40, 2.5, std::string("Ёлка"), db::Blob{bytes}, std::string("Ann")});
    auto id = c.last_insert_id();
    EXPECT_GT(id, 0);
    // PostgreSQL has types of its own for such expressions, boolean for IS NULL for one. The
    // std::get calls below throw unless the value arrives as the SQLite type, here an integer 0.
    auto row = c.query_one(
        "SELECT id, n, r, s, b, name, n + 1 AS next, COUNT(*) OVER () AS total, SUM(n) OVER () "
        "AS sum, s IS NULL AS missing FROM t_values WHERE name = ?",
        {std::string("ANN")});  // NOCASE
    ASSERT_TRUE(row);
    EXPECT_EQ(std::get<std::int64_t>(row->at("n")), std::int64_t{1} << 40);
    EXPECT_EQ(std::get<double>(row->at("r")), 2.5);
    EXPECT_EQ(std::get<std::string>(row->at("s")), "Ёлка");
    EXPECT_EQ(std::get<db::Blob>(row->at("b")).bytes, bytes);
    EXPECT_EQ(std::get<std::int64_t>(row->at("next")), (std::int64_t{1} << 40) + 1);
    EXPECT_EQ(std::get<std::int64_t>(row->at("total")), 1);
    EXPECT_EQ(std::get<std::int64_t>(row->at("sum")), std::int64_t{1} << 40);
    EXPECT_EQ(std::get<std::int64_t>(row->at("missing")), 0);
    EXPECT_EQ(row->to_json().at("s"), "Ёлка");

    // Gives the code of the constraint error, or 0 when the statement went through, so an insert
    // that wrongly succeeds fails the comparison too.
    auto code_of = [&](const std::string& sql, std::vector<db::Value> params) {
        try {
            c.execute(sql, params);
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.constraint()) << e.what();
            return e.code();
        }
        return 0;
    };
    const std::string insert = "INSERT INTO t_values (id, s, name) VALUES (?, ?, ?)";
    // Each insert breaks one constraint only. Here the id is taken while both texts are new.
    EXPECT_EQ(code_of(insert, {id, std::string("x"), std::string("y")}), db::Error::kPrimaryKey);
    EXPECT_EQ(code_of(insert, {id + 1, std::string("Ёлка"), std::string("z")}), db::Error::kUnique);
    // "aNN" collides with the stored "Ann" only because the column's NOCASE holds for its unique
    // index as well.
    EXPECT_EQ(code_of(insert, {id + 2, std::string("w"), std::string("aNN")}), db::Error::kUnique);
    EXPECT_EQ(code_of("INSERT INTO memberships (company_id, user_id, created_at) VALUES ('nope', "
                      "?, 0)",
                      {ann_}),
              db::Error::kForeignKey);

    // A failed statement inside a nested transaction leaves the outer one usable.
    db::Transaction outer(c);
    // This update is the outer transaction's work that must outlive the failure inside.
    c.execute("UPDATE t_values SET n = 7");
    {
        db::Transaction inner(c);
        // The inner transaction is left without a commit, which undoes its own part only; the 7 is
        // still there to commit.
        EXPECT_THROW(c.execute(insert, {id, std::string("x"), std::string("y")}), db::Error);
    }
    outer.commit();
    EXPECT_EQ(c.query_one("SELECT n FROM t_values")->integer("n"), 7);
}

TEST_F(ServerTest, APostgresqlConnectionLostInsideATransactionNeverCommitsHalfOfIt) {
    if (!on_postgresql()) GTEST_SKIP() << "PostgreSQL's connection";
    // Both connections are the test's own, so the one that gets killed is not the one the fixture
    // uses.
    auto c = db::open(db::Location::parse(config_.database));
    auto killer = db::open(db::Location::parse(config_.database));
    c->exec_script("CREATE TABLE t_lost (x INTEGER)");
    // Asked over c itself, since the number must be that of the server process behind c.
    auto pid = c->query_one("SELECT pg_backend_pid() AS p")->integer("p");
    {
        db::Transaction tx(*c);
        c->execute("INSERT INTO t_lost VALUES (1)");
        killer->query("SELECT pg_terminate_backend(?)", {pid});
        // pg_terminate_backend only sends a signal and may return before the process has ended,
        // hence the pause.
        std::this_thread::sleep_for(100ms);
        EXPECT_THROW(c->execute("INSERT INTO t_lost VALUES (2)"), db::Error);
        // A caller that swallowed the error must not write outside the transaction...
        EXPECT_THROW(c->execute("INSERT INTO t_lost VALUES (3)"), db::Error);
        // ...nor hear that the transaction committed.
        EXPECT_THROW(tx.commit(), db::Error);
    }
    // Rolled back, the connection serves again.
    EXPECT_EQ(c->query_one("SELECT COUNT(*) AS n FROM t_lost")->integer("n"), 0);
}

}  // namespace
}  // namespace orvex::testing
