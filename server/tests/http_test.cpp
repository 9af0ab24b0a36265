// The listener and router: error shape, limits, keep-alive, CORS, the static site, the test
// surface and migrations.
#include <set>
#include <fstream>
#include <mutex>
#include <thread>

#include "harness.hpp"
#include "http/router.hpp"
#include "http/static_site.hpp"

namespace orvex::testing {
namespace {

// Writes raw bytes and reads until the server closes or `until` shows up.
std::string raw_exchange(std::uint16_t port, const std::string& bytes,
                         const std::string& until = {}) {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket s(ioc);
    s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::system::error_code ec;
    boost::asio::write(s, boost::asio::buffer(bytes), ec);
    std::string out;
    char buf[4096];
    for (;;) {
        auto n = s.read_some(boost::asio::buffer(buf), ec);
        out.append(buf, n);
        if (ec) break;
        if (!until.empty() && out.find(until) != std::string::npos) break;
    }
    return out;
}

TEST(RouterTest, LiteralSegmentsWinAndParamsAreCaptured) {
    http::Router r;
    auto h = [](http::Request&) { return http::no_content(); };
    r.add("GET", "/objects/{id}", h);
    r.add("GET", "/objects/map", h);
    r.add("GET", "/objects/{id}/lifts/{lift}", h);
    r.add("POST", "/objects", h);
    auto m = r.match(http::bhttp::verb::get, "/api/v1/objects/map");
    ASSERT_TRUE(m.route);
    EXPECT_EQ(m.route->pattern, "/objects/map");
    m = r.match(http::bhttp::verb::get, "/api/v1/objects/42/lifts/7");
    ASSERT_TRUE(m.route);
    EXPECT_EQ(m.params["id"], "42");
    EXPECT_EQ(m.params["lift"], "7");
    m = r.match(http::bhttp::verb::get, "/api/v1/objects");
    EXPECT_FALSE(m.route);
    EXPECT_TRUE(m.method_mismatch);
    EXPECT_FALSE(r.match(http::bhttp::verb::get, "/api/v1x/objects/1").route);
    EXPECT_THROW(r.add("GET", "/objects/{other}", h), std::logic_error);
}

TEST(ListenerTest, AsyncHandlersAnswerLaterFromAnyThread) {
    http::Router r;
    std::vector<std::thread> workers;
    std::mutex m;
    r.add_async("GET", "/later", [&](std::shared_ptr<http::Request> req, http::Responder res) {
        std::lock_guard lock(m);
        workers.emplace_back([req, res] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            res.send(http::ok(json::object{{"q", req->query("q").value_or("")}}));
            res.send(http::error_response(500, "second answer is ignored"));
        });
    });
    r.add_async("GET", "/dropped", [](std::shared_ptr<http::Request>, http::Responder) {});
    r.add("GET", "/throws",
          [](http::Request&) -> http::Response { throw std::runtime_error("boom"); });
    http::ListenerOptions o;
    o.port = 0;
    o.threads = 1;  // a held request must not block the only io thread
    http::Listener listener(r, o);
    Client client(listener.start());
    std::thread slow([&] { EXPECT_EQ(client.get("/later?q=a").json().at("q"), "a"); });
    auto quick = client.get("/throws");
    EXPECT_EQ(quick.status, 500u);
    EXPECT_EQ(quick.str("error"), "internal_error");
    EXPECT_EQ(quick.body.find("boom"), std::string::npos);
    EXPECT_EQ(client.get("/dropped").status, 500u);
    slow.join();
    listener.stop();
    for (auto& w : workers) w.join();
}

using HttpTest = ServerTest;

TEST_F(HttpTest, UnknownPathsAndMethodsUseTheErrorShape) {
    auto r = client().get("/no/such/thing");
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.str("error"), "not_found");
    auto m = client().send(bhttp::verb::put, "/auth/login", "{}");
    EXPECT_EQ(m.status, 405u);
    EXPECT_EQ(m.str("error"), "method_not_allowed");
    EXPECT_EQ(client().request(bhttp::verb::get, "/").status, 404u);  // no site in this fixture
}

TEST_F(HttpTest, OversizedBodiesAndHeadersAreRefused) {
    auto big = raw_exchange(
        port(),
        "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: 5000000\r\n\r\n{");
    EXPECT_TRUE(big.starts_with("HTTP/1.1 413")) << big.substr(0, 80);
    EXPECT_NE(big.find("payload_too_large"), std::string::npos);

    // A chunked body with no length given is cut off at the limit as well.
    std::string chunk(300000, 'a');
    std::string chunked =
        "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    for (int i = 0; i < 5; ++i) chunked += size_line + chunk + "\r\n";
    auto cut = raw_exchange(port(), chunked);
    EXPECT_TRUE(cut.starts_with("HTTP/1.1 413")) << cut.substr(0, 80);

    auto headers = raw_exchange(port(), "GET /api/v1/auth/methods HTTP/1.1\r\nHost: x\r\nX-Big: " +
                                            std::string(20000, 'h') + "\r\n\r\n");
    EXPECT_TRUE(headers.starts_with("HTTP/1.1 431")) << headers.substr(0, 80);
}

TEST_F(HttpTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    std::string two =
        "GET /api/v1/auth/methods HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /api/v1/auth/methods HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    auto out = raw_exchange(port(), two);
    std::size_t count = 0;
    for (auto p = out.find("HTTP/1.1 200"); p != std::string::npos;
         p = out.find("HTTP/1.1 200", p + 1))
        ++count;
    EXPECT_EQ(count, 2u) << out;
}

TEST_F(HttpTest, CorsAllowsTheAppAndLoopbackDevOriginsOnly) {
    struct Case {
        const char* origin;
        bool allowed;
    };
    const Case cases[] = {
        {"orvex://app", true},
        {"http://127.0.0.1:5173", true},
        {"http://localhost:3000", true},
        {"http://localhost", true},
        {"https://evil.example", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://localhost:3000@evil.example", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        auto pre =
            client().request(bhttp::verb::options, "/api/v1/users/me", {},
                             {{"Origin", c.origin},
                              {"Access-Control-Request-Method", "GET"},
                              {"Access-Control-Request-Headers", "authorization, content-type"}});
        EXPECT_EQ(pre.status, c.allowed ? 204u : 403u) << c.origin;
        EXPECT_EQ(pre.header("access-control-allow-origin"), c.allowed ? c.origin : "") << c.origin;
        if (c.allowed) {
            EXPECT_NE(pre.header("access-control-allow-methods").find("PATCH"), std::string::npos);
            EXPECT_NE(pre.header("access-control-allow-headers").find("authorization"),
                      std::string::npos);
        }
        auto simple = client().get("/auth/methods", "", {{"Origin", c.origin}});
        EXPECT_EQ(simple.header("access-control-allow-origin"), c.allowed ? c.origin : "")
            << c.origin;
    }
}

TEST_F(HttpTest, TestSurfaceInjectsFaultsAndReadsRows) {
    auto inject = client().request(
        bhttp::verb::post, "/__test/inject",
        R"({"path":"/auth/methods","status":503,"body":{"error":"down"},"times":1})");
    ASSERT_EQ(inject.status, 200u) << inject.body;
    auto hit = client().get("/auth/methods");
    EXPECT_EQ(hit.status, 503u);
    EXPECT_EQ(hit.str("error"), "down");
    EXPECT_EQ(client().get("/auth/methods").status, 200u);

    client().request(bhttp::verb::post, "/__test/inject",
                     R"({"path":"/auth/methods","delay_ms":300})");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(client().get("/auth/methods").status, 200u);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(290));
    client().request(bhttp::verb::delete_, "/__test/inject");

    send_mail(ctx(), "ann@example.test", "Код входа", "123456");
    auto mail_reply = client().request(bhttp::verb::get, "/__test/mail?to=ann%40example.test");
    auto mail = mail_reply.json();
    ASSERT_EQ(mail.at("mail").as_array().size(), 1u);
    EXPECT_EQ(mail.at("mail").as_array()[0].at("subject"), "Код входа");

    auto rows_reply = client().request(bhttp::verb::get, "/__test/rows/users?login=ann");
    auto rows = rows_reply.json();
    ASSERT_EQ(rows.at("rows").as_array().size(), 1u) << rows_reply.body;
    EXPECT_EQ(rows.at("rows").as_array()[0].at("id").as_int64(), ann_);
    // Names that are not the schema's never reach SQL.
    EXPECT_EQ(client()
                  .request(bhttp::verb::get, "/__test/rows/users%22%3B%20DROP%20TABLE%20users")
                  .status,
              404u);
    EXPECT_EQ(client().request(bhttp::verb::get, "/__test/rows/users?login%22%3D1=x").status, 422u);

    auto clock = client().request(bhttp::verb::post, "/__test/clock",
                                  R"({"now":"2030-01-02T03:04:05.000Z"})");
    EXPECT_TRUE(clock.str("now").starts_with("2030-01-02T03:04:05")) << clock.body;
}

TEST(ServerGuardTest, AHandlerThatLeavesATransactionOpenDoesNotStallItsThread) {
    Config cfg;
    cfg.data_dir =
        std::filesystem::temp_directory_path() / ("orvex-guard-" + std::to_string(::getpid()));
    cfg.port = 0;
    cfg.threads = 1;  // every request on the same io thread and connection
    cfg.test_control = true;
    testing::use_test_database(cfg);
    Server server(cfg);
    auto& ctx = server.context();
    server.router().add("GET", "/leak", [&ctx](http::Request&) {
        ctx.conn().exec_script("BEGIN");
        ctx.conn().query("SELECT COUNT(*) FROM mail_outbox");
        return http::no_content();
    });
    Client client(server.start());
    EXPECT_EQ(client.get("/leak").status, 204u);
    // Without the guard the io thread would keep reading the snapshot taken inside /leak.
    send_mail(ctx, "late@example.test", "s", "b");
    auto mail = client.request(bhttp::verb::get, "/__test/mail?to=late%40example.test").json();
    EXPECT_EQ(mail.at("mail").as_array().size(), 1u);
    server.stop();
    std::filesystem::remove_all(cfg.data_dir);
}

TEST_F(HttpTest, MigrationsAreRecordedAndNotAppliedTwice) {
    auto& c = ctx().conn();
    auto count = c.query_one("SELECT COUNT(*) AS n FROM schema_migrations")->integer("n");
    std::set<int> versions;
    for (const auto& m : db::embedded_migrations()) versions.insert(m.version);
    EXPECT_EQ(count, static_cast<std::int64_t>(versions.size()));
    EXPECT_TRUE(db::migrate(c, db::embedded_migrations()).empty());
    EXPECT_THROW(db::migrate(c, {{5000, "a", "SELECT 1"}, {5000, "b", "SELECT 1"}}),
                 std::runtime_error);
    // A failing migration leaves nothing behind.
    EXPECT_THROW(db::migrate(c, {{5001, "bad", "CREATE TABLE t5001 (x); NOT SQL"}}),
                 std::runtime_error);
    EXPECT_FALSE(c.has_table("t5001"));
    // A file written for one database replaces the common one of its number there only.
    std::string mine = db::dialect_name(c.dialect());
    std::string other = c.dialect() == db::Dialect::sqlite ? "postgresql" : "sqlite";
    EXPECT_EQ(db::migrate(c, {{5002, "5002-t.sql", "CREATE TABLE t5002_common (a INTEGER)"},
                              {5002, "5002-t." + mine + ".sql",
                               "CREATE TABLE t5002_mine (a INTEGER)", mine},
                              {5002, "5002-t." + other + ".sql", "NOT SQL", other}}),
              std::vector<int>{5002});
    EXPECT_TRUE(c.has_table("t5002_mine"));
    EXPECT_FALSE(c.has_table("t5002_common"));
}

class SiteTest : public ServerTest {
protected:
    std::optional<std::filesystem::path> site_dir() override {
        site_ =
            std::filesystem::temp_directory_path() / ("orvex-site-" + std::to_string(::getpid()));
        std::filesystem::create_directories(site_ / "cabinet/tickets");
        std::filesystem::create_directories(site_ / "assets");
        auto write = [&](const char* p, const std::string& s) {
            std::ofstream(site_ / p, std::ios::binary) << s;
        };
        write("index.html", "root");
        write("cabinet/index.html", "cabinet");
        write("cabinet/tickets/index.html", "tickets");
        write("about.html", "about");
        write("assets/app.js", "js");
        write("assets/logo.svg", "<svg/>");
        write("assets/pic.png", std::string("\x89PNG\r\n\x1a\n....", 12));
        std::filesystem::create_directories(site_.parent_path() / "secret-outside");
        return site_;
    }
    void TearDown() override {
        ServerTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(site_, ec);
    }
    std::filesystem::path site_;
};

TEST_F(SiteTest, PathsResolveLikeTheShell) {
    struct Case {
        const char* path;
        const char* body;
        const char* type;
    };
    const Case cases[] = {
        {"/", "root", "text/html"},
        {"/cabinet/", "cabinet", "text/html"},
        {"/cabinet/tickets", "tickets", "text/html"},
        {"/cabinet/tickets/view/?id=7", "root", "text/html"},
        {"/about", "about", "text/html"},
        {"/no/such/page/", "root", "text/html"},
        {"/assets/app.js", "js", "text/javascript"},
        {"/assets/logo.svg", "<svg/>", "image/svg+xml"},
        {"/assets/pic.png", nullptr, "image/png"},
        {"/%63abinet/", "cabinet", "text/html"},
        {"/../../etc/passwd", "root", "text/html"},
        {"/..%2F..%2Fetc%2Fpasswd", "root", "text/html"},
    };
    for (const auto& c : cases) {
        auto r = client().request(bhttp::verb::get, c.path);
        EXPECT_EQ(r.status, 200u) << c.path;
        if (c.body) EXPECT_EQ(r.body, c.body) << c.path;
        EXPECT_EQ(r.header("content-type"), c.type) << c.path;
    }
    // The API keeps its own 404 under /api/v1.
    EXPECT_EQ(client().get("/nothing").header("content-type"), "application/json; charset=utf-8");
    auto head = client().request(bhttp::verb::head, "/cabinet/");
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("content-length"), "7");
}

}  // namespace
}  // namespace orvex::testing
