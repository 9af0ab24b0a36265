// The cabinet's join-request count: who may read it and whose requests it holds.
#include "app/server.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace {

namespace json = boost::json;
namespace bhttp = boost::beast::http;
using tcp = boost::asio::ip::tcp;

// The body stays JSON null when the response has no content, so check the status before reading
// the body as an object.
struct Answer {
    unsigned status = 0;
    json::value body;
};

class CabinetServer : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, and start() returns the number that call() connects
    // to. The server must therefore be started before any request is made.
    void SetUp() override {
        std::random_device rd;
        // The random suffix keeps runs apart, so two test processes at once do not share a data
        // folder.
        dir_ = std::filesystem::temp_directory_path() / ("orvex-cabinet-" + std::to_string(rd()));
        orvex::Config cfg;
        cfg.data_dir = dir_;
        cfg.port = 0;
        cfg.demo = true;
        cfg.demo_password = "cabinet-test-pass";
        server_ = std::make_unique<orvex::Server>(cfg);
        port_ = server_->start();
    }
    void TearDown() override {
        // The server is stopped and destroyed before its folder is removed, so nothing is still
        // using the files when they go.
        server_->stop();
        server_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Sends one blocking request on its own connection. The path is given without "/api/v1", which
    // is added here. An empty token sends no Authorization header, and a null body sends neither a
    // content type nor content.
    Answer call(bhttp::verb method, const std::string& path, const std::string& token = {},
                const json::value& body = nullptr) {
        boost::asio::io_context io;
        tcp::resolver resolver(io);
        boost::beast::tcp_stream stream(io);
        stream.connect(resolver.resolve("127.0.0.1", std::to_string(port_)));
        bhttp::request<bhttp::string_body> req{method, "/api/v1" + path, 11};
        req.set(bhttp::field::host, "127.0.0.1");
        if (!token.empty()) req.set(bhttp::field::authorization, "Bearer " + token);
        if (!body.is_null()) {
            req.set(bhttp::field::content_type, "application/json");
            req.body() = json::serialize(body);
        }
        // Must follow the body assignment, because the content length is worked out from the body
        // as it stands now.
        req.prepare_payload();
        bhttp::write(stream, req);
        boost::beast::flat_buffer buffer;
        bhttp::response<bhttp::string_body> res;
        bhttp::read(stream, buffer, res);
        Answer a;
        a.status = res.result_int();
        // An empty text is not valid JSON and parse() would throw on it, so it is skipped.
        if (!res.body().empty()) a.body = json::parse(res.body());
        return a;
    }

    // The password has to equal demo_password in SetUp. The company goes into the login body only
    // when one is named.
    std::string sign_in(const std::string& login, const std::string& company = {}) {
        json::object body{{"login", login}, {"password", "cabinet-test-pass"}};
        if (!company.empty()) body["company"] = company;
        auto a = call(bhttp::verb::post, "/auth/login", {}, body);
        EXPECT_EQ(a.status, 200u) << json::serialize(a.body);
        return std::string(a.body.as_object().at("access_token").as_string());
    }

    std::filesystem::path dir_;
    std::unique_ptr<orvex::Server> server_;
    std::uint16_t port_ = 0;
};

TEST_F(CabinetServer, ManagerSeesTheCompanysPendingJoinRequests) {
    auto a = call(bhttp::verb::get, "/company/join-requests", sign_in("admin"));
    ASSERT_EQ(a.status, 200u);
    const auto& requests = a.body.as_object().at("requests").as_array();
    // Fatal on purpose: requests[0] below relies on the list having entries.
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
    // Without a valid session the answer is 401, whether the token is absent or unreadable. The
    // 403 above is for a valid session that lacks the right.
    EXPECT_EQ(call(bhttp::verb::get, "/company/join-requests").status, 401u);
    EXPECT_EQ(call(bhttp::verb::get, "/company/join-requests", "not-a-token").status, 401u);
}

TEST_F(CabinetServer, ACompanyNeverSeesAnotherCompanysRequests) {
    auto a = call(bhttp::verb::get, "/company/join-requests", sign_in("multi", "demo-north"));
    // The 200 matters here: it shows that the empty list below is a real result and not a refused
    // request.
    ASSERT_EQ(a.status, 200u);
    EXPECT_TRUE(a.body.as_object().at("requests").as_array().empty());
}

TEST_F(CabinetServer, DemoRolesDifferInTheRightsTheSidebarTests) {
    // Signs in afresh and gathers the rights into a set, so count() below gives 1 or 0.
    auto perms_of = [&](const std::string& login) {
        auto a = call(bhttp::verb::get, "/users/me/capabilities", sign_in(login));
        EXPECT_EQ(a.status, 200u);
        std::set<std::string> out;
        for (const auto& p : a.body.as_object().at("perms").as_array()) out.emplace(p.as_string());
        return out;
    };
    auto dispatcher = perms_of("dispatcher");
    auto engineer = perms_of("engineer");
    // "Отчеты", "Аналитика" and "Записи звонков" show for the dispatcher only.
    for (const char* p : {"reports.create", "metrics.summary.view", "calls.list"}) {
        EXPECT_TRUE(dispatcher.count(p)) << p;
        EXPECT_FALSE(engineer.count(p)) << p;
    }
}

}  // namespace
