// The account's guards: the lockout counter, the refresh chain, who reads an employee's profile,
// the cost of every password path, and the limit of slow jobs per company.
#include <future>
#include <latch>
#include <thread>

#include "accounts/passwords.hpp"
#include "harness.hpp"

namespace orvex::testing {
namespace {

using namespace std::chrono_literals;

class GuardTest : public ServerTest {
protected:
    // Hands back the bare answer without checking it, so that a test can look at refusals as well.
    Reply sign_in(const std::string& login, const std::string& password) {
        return client().post("/auth/login", json::object{{"login", login}, {"password", password}});
    }
    // The time is moved over HTTP, through the server's test surface. The ASSERT ends only this
    // helper, so a test continues even if the clock did not move.
    void advance_clock(std::int64_t ms) {
        auto r = client().request(bhttp::verb::post, "/__test/clock",
                                  json::serialize(json::object{{"advance_ms", ms}}));
        ASSERT_EQ(r.status, 200u) << r.body;
    }
    Reply renew(const std::string& refresh) {
        return client().post("/auth/refresh", json::object{{"refresh_token", refresh}});
    }
};

TEST_F(GuardTest, OneCounterPerAccountWhateverFormNamesIt) {
    // Wrong passwords under the login, the e-mail and the old-password check of change-password
    // all count toward the one lockout of the account.
    auto token = this->token("max");
    // The token was fetched before the first wrong password, because once the account is locked no
    // sign-in would give one.
    EXPECT_EQ(sign_in("max", "wrong-1").status, 401u);
    EXPECT_EQ(sign_in("MAX@example.test", "wrong-2").status, 401u);
    EXPECT_EQ(sign_in("max@example.test", "wrong-3").status, 401u);
    auto change = client().post(
        "/users/me/change-password",
        json::object{{"oldPassword", "wrong-4"}, {"newPassword", "new-pass-1"}}, token);
    // This path answers 400 and not 401, yet it is the fourth failure. With the one below the
    // count reaches five, and the next try is refused even with the right password.
    EXPECT_EQ(change.status, 400u) << change.body;
    EXPECT_EQ(sign_in("max", "wrong-5").status, 401u);
    auto locked = sign_in("max", kPassword);
    EXPECT_EQ(locked.status, 429u) << locked.body;
    EXPECT_EQ(locked.str("error"), "auth/account_locked");
    EXPECT_FALSE(locked.header("retry-after").empty());
    // The e-mail leads to the same account, so changing the form of the name does not get round
    // the lock.
    EXPECT_EQ(sign_in("max@example.test", kPassword).status, 429u);
    // Another account is untouched, and the lock ends with its window.
    EXPECT_EQ(sign_in("ann", kPassword).status, 200u);
    // 16 * 60 * 1000 ms is 16 minutes, just enough to leave the lock's window behind.
    advance_clock(16 * 60 * 1000);
    EXPECT_EQ(sign_in("max", kPassword).status, 200u);
}

TEST_F(GuardTest, ParallelTriesCannotPassTheLimit) {
    constexpr int kTries = 16;
    // Holds every thread until all 16 have arrived, so the sign-ins start together and compete for
    // the counter.
    std::latch go(kTries);
    std::vector<std::future<unsigned>> answers;
    // launch::async is needed: a deferred task would start only at get(), and the first one would
    // wait at the latch forever.
    for (int i = 0; i < kTries; ++i)
        answers.push_back(std::async(std::launch::async, [&, i] {
            go.arrive_and_wait();
            return sign_in("ann", "wrong-" + std::to_string(i)).status;
        }));
    int checked = 0, locked = 0;
    for (auto& a : answers) {
        auto status = a.get();
        if (status == 401u) ++checked;
        if (status == 429u) ++locked;
    }
    // Exactly the allowed number may reach the password check, 5 of 16 with a limit of 5, and the
    // other 11 get 429. A counter read before the check and written after it would let more
    // through. Any other status falls in neither count and fails the sums.
    EXPECT_EQ(checked, ctx().config.login_attempts);
    EXPECT_EQ(locked, kTries - ctx().config.login_attempts);
    EXPECT_EQ(sign_in("ann", kPassword).status, 429u);
}

TEST_F(GuardTest, EveryPasswordPathCostsOneCheck) {
    // Operators live in a table of their own, which makes them a separate path through the
    // sign-in.
    ctx().conn().execute(
        "INSERT INTO signin_operators (identifier, password_hash, role) VALUES (?, ?, "
        "'superadmin')",
        {std::string("root-operator"), accounts::hash_password("operator-pass-1")});
    struct Case {
        const char* what;
        const char* login;
        const char* password;
        unsigned status;
    };
    // An unknown login must cost as much as a known one, or the time of the answer would tell
    // which logins exist. The two wrong tries on ann's account stay below the lockout limit.
    const Case cases[] = {
        {"a member, wrong password", "ann", "wrong", 401},
        {"a member by e-mail, wrong password", "ann@example.test", "wrong", 401},
        {"nobody", "no-such-login", "wrong", 401},
        {"an operator, wrong password", "root-operator", "wrong", 401},
        {"an operator, right password", "root-operator", "operator-pass-1", 200},
        {"a member, right password", "pat", kPassword, 200},
    };
    for (const auto& c : cases) {
        // Only the difference is compared, so checks made earlier in the process do not matter.
        auto before = accounts::password_checks_made();
        auto r = sign_in(c.login, c.password);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(accounts::password_checks_made() - before, 1u) << c.what;
    }
}

TEST_F(GuardTest, ARefreshReplayWithinTheGraceKeepsOneChain) {
    auto first = login("ann");
    const std::string r0(first.at("refresh_token").as_string());
    auto a = renew(r0);
    ASSERT_EQ(a.status, 200u) << a.body;
    // A second tab shows the same spent token: the same pair, not a second chain.
    auto b = renew(r0);
    ASSERT_EQ(b.status, 200u) << b.body;
    EXPECT_EQ(b.str("refresh_token"), a.str("refresh_token"));
    EXPECT_EQ(b.str("access_token"), a.str("access_token"));
    // The chain moves on; a late replay of the first token gets the living end of it.
    auto c = renew(a.str("refresh_token"));
    ASSERT_EQ(c.status, 200u) << c.body;
    auto d = renew(r0);
    ASSERT_EQ(d.status, 200u) << d.body;
    // r0 is two steps behind by now, and its replay still leads to the newest pair, not to the one
    // it was first exchanged for.
    EXPECT_EQ(d.str("refresh_token"), c.str("refresh_token"));
    // Unspent tokens are counted over all of the user's sessions. r0 and its successor are spent,
    // so a second chain would show up here as 2.
    auto living = ctx().conn().query_one(
        "SELECT COUNT(*) AS n FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id WHERE "
        "s.user_id = ? AND r.used_at IS NULL",
        {ann_});
    EXPECT_EQ(living->integer("n"), 1);
    // After the grace a replay ends the whole chain.
    advance_clock(31'000);
    // The order matters: this late replay is what ends the chain. The next line shows a token that
    // was never spent refused along with it, and then the access token too.
    EXPECT_EQ(renew(r0).status, 401u);
    EXPECT_EQ(renew(c.str("refresh_token")).status, 401u);
    EXPECT_EQ(client().get("/users/me", c.str("access_token")).status, 401u);
}

TEST_F(GuardTest, AnEmployeeProfileNeedsTheRightOfTheList) {
    auto ulla = token("ulla");
    auto ann = token("ann");
    struct Case {
        const char* who;
        std::string token;
        std::int64_t target;
        unsigned status;
    };
    // A colleague's profile without the right is a plain 403, but a person of another company is a
    // 404 even for an administrator, as if the id did not exist.
    const Case cases[] = {
        {"a member without the list right, a colleague", ulla, max_, 403},
        {"a member without the list right, oneself", ulla, ulla_, 200},
        {"an administrator, a colleague", ann, max_, 200},
        {"an administrator, someone of another company", ann, bob_, 404},
    };
    for (const auto& c : cases) {
        auto r = client().get("/users/" + std::to_string(c.target), c.token);
        EXPECT_EQ(r.status, c.status) << c.who << ": " << r.body;
        // The test accounts have addresses at example.test, so finding that text would mean the
        // refusal gave away the profile's e-mail.
        if (c.status == 403u) EXPECT_EQ(r.body.find("example.test"), std::string::npos) << c.who;
    }
}

class SlowJobsTest : public GuardTest {
protected:
    void configure(Config& cfg) override {
        // Two workers with one job per company leave a worker free when one company is at its
        // limit; with a single worker, bob's export below would have to wait for the blocked job.
        cfg.heavy_workers = 2;
        cfg.heavy_jobs_per_company = 1;
    }
};

TEST_F(SlowJobsTest, ACompanyAtItsLimitGets429WhileLightRequestsAndOthersGoOn) {
    auto ann = token("ann");
    auto bob = token("bob");
    // One slow job of the company holds its share of the pool.
    std::promise<void> release;
    // Shared because the job captures it by copy, and a plain future cannot be copied.
    auto released = release.get_future().share();
    // Goes straight into the pool under the name of ann's company, so her limit is reached without
    // having to time a real export.
    ASSERT_TRUE(ctx().work.submit("alpha", [released] { released.wait(); }));
    const auto body = json::object{{"kind", "lift"}, {"from", "2026-01-01"}, {"to", "2026-01-31"}};
    auto refused = client().post("/tickets/export", body, ann);
    EXPECT_EQ(refused.status, 429u) << refused.body;
    EXPECT_EQ(refused.str("error"), "too_many_jobs");
    EXPECT_FALSE(refused.str("message").empty());
    EXPECT_FALSE(refused.header("retry-after").empty());
    // Light requests are answered on the io threads meanwhile; another company's job runs.
    EXPECT_EQ(client().get("/users/me", ann).status, 200u);
    auto other = client().post("/tickets/export", body, bob);
    EXPECT_EQ(other.status, 200u) << other.body;
    EXPECT_EQ(other.header("content-type"), "application/pdf");
    release.set_value();
    // The worker gives the place back some time after the release, so the test waits up to a
    // second for it; asking at once could still meet the limit and get 429.
    for (int i = 0; i < 100 && ctx().work.jobs_of("alpha") > 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(client().post("/tickets/export", body, ann).status, 200u);
}

}  // namespace
}  // namespace orvex::testing
