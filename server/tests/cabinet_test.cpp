// The cabinet's join-request count: who may read it and whose requests it holds.
#include "harness.hpp"

#include <set>
#include <string>

namespace {

namespace json = boost::json;
namespace bhttp = boost::beast::http;

// An answer without content leaves `body` as JSON null. Calling `as_object()` on it throws, so
// tests check the status first.
struct Answer {
    unsigned status = 0;
    json::value body;
};

class CabinetServer : public orvex::testing::ServerTest {
protected:
    // The password must equal the one `sign_in` sends, or no demo account can sign in.
    void configure(orvex::Config& cfg) override {
        cfg.demo = true;
        cfg.demo_password = "cabinet-test-pass";
    }
    // Leaves out the usual test companies, so the logins and the expected counts in these tests
    // rest on the demo data.
    bool with_test_companies() const override { return false; }

    Answer call(bhttp::verb method, const std::string& path, const std::string& token = {},
                const json::value& body = nullptr) {
        auto r = client().call(method, path, token, body);
        Answer a;
        a.status = r.status;
        if (!r.body.empty()) a.body = json::parse(r.body);
        return a;
    }

    // An account of several companies names the one it wants. The status check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value; after a failed sign-in,
    // the missing token then throws and ends the test.
    std::string sign_in(const std::string& login, const std::string& company = {}) {
        json::object body{{"login", login}, {"password", "cabinet-test-pass"}};
        if (!company.empty()) body["company"] = company;
        auto a = call(bhttp::verb::post, "/auth/login", {}, body);
        EXPECT_EQ(a.status, 200u) << json::serialize(a.body);
        return std::string(a.body.as_object().at("access_token").as_string());
    }

};

TEST_F(CabinetServer, ManagerSeesTheCompanysPendingJoinRequests) {
    auto a = call(bhttp::verb::get, "/company/join-requests", sign_in("admin"));
    ASSERT_EQ(a.status, 200u);
    const auto& requests = a.body.as_object().at("requests").as_array();
    // An ASSERT, because the next line takes the first element and must not run on an empty list.
    ASSERT_EQ(requests.size(), 2u);
    const auto& first = requests[0].as_object();
    EXPECT_EQ(first.at("full_name").as_string(), "Григорьев Степан Андреевич");
    EXPECT_TRUE(first.at("id").is_int64());
    EXPECT_TRUE(first.at("email").is_string());
    EXPECT_TRUE(first.at("created_at").as_string().ends_with("Z"));
}

TEST_F(CabinetServer, JoinRequestsNeedUsersManageAndASession) {
    struct Case {
        std::string login;
        unsigned status;
    };
    // The dispatcher and the engineer do not manage users; the director does.
    for (const auto& c : {Case{"dispatcher", 403}, Case{"engineer", 403}, Case{"manager", 200}}) {
        auto a = call(bhttp::verb::get, "/company/join-requests", sign_in(c.login));
        EXPECT_EQ(a.status, c.status) << c.login;
    }
    // Without a valid session the answer is 401, whether the token is absent or unknown; 403 is
    // kept for a signed-in user who lacks the right.
    EXPECT_EQ(call(bhttp::verb::get, "/company/join-requests").status, 401u);
    EXPECT_EQ(call(bhttp::verb::get, "/company/join-requests", "not-a-token").status, 401u);
}

TEST_F(CabinetServer, ACompanyNeverSeesAnotherCompanysRequests) {
    auto a = call(bhttp::verb::get, "/company/join-requests", sign_in("multi", "demo-north"));
    // The 200 matters as much as the empty list: this user may read requests here, so the list is
    // empty because of the company and not because of a missing right. The admin's company has two
    // requests in the same demo data.
    ASSERT_EQ(a.status, 200u);
    EXPECT_TRUE(a.body.as_object().at("requests").as_array().empty());
}

TEST_F(CabinetServer, DemoRolesDifferInTheRightsTheSidebarTests) {
    auto perms_of = [&](const std::string& login) {
        auto a = call(bhttp::verb::get, "/users/me/capabilities", sign_in(login));
        EXPECT_EQ(a.status, 200u);
        std::set<std::string> out;
        // The names are copied into strings of the set's own, since `a` is gone once the lambda
        // returns.
        for (const auto& p : a.body.as_object().at("perms").as_array()) out.emplace(p.as_string());
        return out;
    };
    auto dispatcher = perms_of("dispatcher");
    auto engineer = perms_of("engineer");
    // "Отчеты", "Аналитика" and "Записи звонков" show for the dispatcher only.
    for (const char* p : {"reports.create", "metrics.summary.view", "calls.list"}) {
        // Both roles are checked for each right: a right given to both, or to neither, would fail
        // one of the two lines.
        EXPECT_TRUE(dispatcher.count(p)) << p;
        EXPECT_FALSE(engineer.count(p)) << p;
    }
}

}  // namespace
