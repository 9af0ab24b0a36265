// What the listener refuses and how: malformed requests, bad query escapes, JSON under another
// type, silent connections, and a null in a ticket change.
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <thread>

#include "harness.hpp"

namespace orvex::testing {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;

// Writes raw bytes on a new connection and reads until the server closes it (or 5 s pass).
struct RawAnswer {
    std::string text;
    bool closed = false;
    unsigned status() const {
        if (text.size() < 12 || !text.starts_with("HTTP/1.1 ")) return 0;
        return static_cast<unsigned>(std::stoi(text.substr(9, 3)));
    }
};

RawAnswer raw_exchange(std::uint16_t port, const std::string& bytes,
                       std::chrono::milliseconds wait = 5s) {
    net::io_context ioc;
    net::ip::tcp::socket s(ioc);
    s.connect({net::ip::make_address("127.0.0.1"), port});
    if (!bytes.empty()) net::write(s, net::buffer(bytes));
    RawAnswer out;
    std::array<char, 4096> buf{};
    std::function<void()> read_more = [&] {
        s.async_read_some(net::buffer(buf), [&](boost::system::error_code ec, std::size_t n) {
            out.text.append(buf.data(), n);
            if (ec) {
                out.closed = true;
                return;
            }
            read_more();
        });
    };
    read_more();
    ioc.run_for(wait);
    return out;
}

class HttpGuardTest : public ServerTest {};

TEST_F(HttpGuardTest, MalformedRequestsGet400AndTheConnectionCloses) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string host = "Host: 127.0.0.1\r\n";
    const Case cases[] = {
        {"no version", "GET /api/v1/auth/methods\r\n" + host + "\r\n"},
        {"a version that is not HTTP", "GET /api/v1/auth/methods FTP/1.1\r\n" + host + "\r\n"},
        {"bare LF line ends",
         "GET /api/v1/auth/methods HTTP/1.1\n"
         "Host: 127.0.0.1\n\n"},
        {"Content-Length with Transfer-Encoding",
         "POST /api/v1/auth/login HTTP/1.1\r\n" + host +
             "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"two Content-Length headers", "POST /api/v1/auth/login HTTP/1.1\r\n" + host +
                                           "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}x"},
        {"a Content-Length that is not a number",
         "POST /api/v1/auth/login HTTP/1.1\r\n" + host + "Content-Length: 1x\r\n\r\n{"},
        {"a bad chunk size", "POST /api/v1/auth/login HTTP/1.1\r\n" + host +
                                 "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n"},
        {"a NUL byte in a header",
         "GET /api/v1/auth/methods HTTP/1.1\r\n" + host + std::string("X-A: a\0b\r\n\r\n", 11)},
        {"a header without a colon",
         "GET /api/v1/auth/methods HTTP/1.1\r\n" + host + "Broken\r\n\r\n"},
        {"a space before the colon",
         "GET /api/v1/auth/methods HTTP/1.1\r\n" + host + "X-A : b\r\n\r\n"},
        {"a bad method token", "G(T /api/v1/auth/methods HTTP/1.1\r\n" + host + "\r\n"},
    };
    for (const auto& c : cases) {
        auto answer = raw_exchange(port(), c.bytes);
        EXPECT_EQ(answer.status(), 400u) << c.what << ": " << answer.text;
        EXPECT_TRUE(answer.closed) << c.what;
    }
    // A well-formed request on the same listener is still answered.
    EXPECT_EQ(client().get("/auth/methods").status, 200u);
}

TEST_F(HttpGuardTest, ABadPercentEscapeInTheQueryIs400) {
    auto t = token("ann");
    struct Case {
        const char* target;
        unsigned status;
    };
    const Case cases[] = {
        {"/api/v1/tickets?status=%zz", 400},
        {"/api/v1/tickets?status=new&object_id=%4", 400},
        {"/api/v1/tickets?status=%6Eew", 200},
    };
    for (const auto& c : cases) {
        auto r =
            client().request(bhttp::verb::get, c.target, {}, {{"Authorization", "Bearer " + t}});
        EXPECT_EQ(r.status, c.status) << c.target << ": " << r.body;
        if (c.status == 400u) EXPECT_EQ(r.str("error"), "invalid_query") << c.target;
    }
}

TEST_F(HttpGuardTest, JsonIsReadOnlyUnderItsOwnType) {
    const std::string body =
        json::serialize(json::object{{"login", "ann"}, {"password", "not-the-password"}});
    struct Case {
        const char* type;
        unsigned status;
    };
    // What a page of another site can post without a preflight is refused before any check.
    const Case cases[] = {
        {"text/plain", 415},
        {"application/x-www-form-urlencoded", 415},
        {"multipart/form-data; boundary=x", 415},
        {"application/json", 401},
        {"application/json; charset=utf-8", 401},
        {"Application/JSON", 401},
    };
    for (const auto& c : cases) {
        auto r = client().request(bhttp::verb::post, "/api/v1/auth/login", body,
                                  {{"Content-Type", c.type}});
        EXPECT_EQ(r.status, c.status) << c.type << ": " << r.body;
    }
    // Five refused posts were no password tries: the account is not locked.
    EXPECT_EQ(login("ann").count("access_token"), 1u);
    // Raw-body routes keep their own types: a multipart upload is not refused.
    auto t = token("ann");
    std::string form =
        "--b\r\nContent-Disposition: form-data; name=\"context\"\r\n\r\nchat\r\n--b\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\nhello\r\n--b--\r\n";
    auto up = client().request(
        bhttp::verb::post, "/api/v1/upload", form,
        {{"Content-Type", "multipart/form-data; boundary=b"}, {"Authorization", "Bearer " + t}});
    EXPECT_EQ(up.status, 200u) << up.body;
}

class IdleConnectionsTest : public ServerTest {
protected:
    void configure(Config& cfg) override {
        cfg.request_timeout = 1s;
        cfg.max_connections = 24;
    }
};

TEST_F(IdleConnectionsTest, SilentConnectionsAreClosedAndTheCapHolds) {
    auto t = token("ann");
    // A long poll held longer than the request timeout is not cut.
    std::optional<Reply> held;
    std::thread poller(
        [&] { held = Client(port()).get("/updates/poll?timeout=0&session=idle-a", t); });
    poller.join();
    std::thread long_poller(
        [&] { held = Client(port()).get("/updates/poll?timeout=3&session=idle-a", t); });
    // Held before the silent ones come, so the cap does not turn it away.
    std::this_thread::sleep_for(300ms);

    net::io_context ioc;
    std::vector<std::unique_ptr<net::ip::tcp::socket>> silent;
    for (int i = 0; i < 40; ++i) {
        auto s = std::make_unique<net::ip::tcp::socket>(ioc);
        s->connect({net::ip::make_address("127.0.0.1"), port()});
        silent.push_back(std::move(s));
    }
    // Every silent connection is closed by the server: the ones above the cap at once, the
    // others after the request timeout.
    std::size_t closed = 0;
    std::array<char, 16> buf{};
    for (auto& s : silent) {
        s->async_read_some(net::buffer(buf), [&](boost::system::error_code ec, std::size_t) {
            if (ec) ++closed;
        });
    }
    ioc.run_for(3s);
    EXPECT_EQ(closed, silent.size());
    // And the server still answers.
    EXPECT_EQ(client().get("/auth/methods").status, 200u);
    long_poller.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, 200u) << held->body;
}

class TicketChangeTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        auto& c = ctx().conn();
        auto now = ctx().clock.now_ms();
        c.execute(
            "INSERT INTO objects (id, company_id, title, position, created_at, updated_at) VALUES "
            "('obj-1', 'alpha', 'ул. Мира, 1', 0, ?, ?)",
            {now, now});
    }
};

TEST_F(TicketChangeTest, ANullOrUnknownValueOfARequiredFieldIs400AndChangesNothing) {
    auto t = token("ann");
    auto created = client().post("/tickets",
                                 json::object{{"id", "0b6f0d6e-1c3a-4b59-9a8e-1f0f7a7f1a01"},
                                              {"objectId", "obj-1"},
                                              {"objectName", "ул. Мира, 1"},
                                              {"description", "Не едет"},
                                              {"ticketType", "stuck"}},
                                 t, {{"Idempotency-Key", "0b6f0d6e-1c3a-4b59-9a8e-1f0f7a7f1a01"}});
    ASSERT_EQ(created.status, 201u) << created.body;
    const auto before = client().get("/tickets/0b6f0d6e-1c3a-4b59-9a8e-1f0f7a7f1a01", t).body;
    const char* bodies[] = {
        R"({"status": null})",     R"({"status": ""})",       R"({"status": "bogus"})",
        R"({"status": 7})",        R"({"ticketType": null})", R"({"objectId": null})",
        R"({"objectName": null})", R"({"objectName": ""})",
    };
    for (const auto* body : bodies) {
        auto r = client().send(bhttp::verb::patch, "/tickets/0b6f0d6e-1c3a-4b59-9a8e-1f0f7a7f1a01",
                               body, t);
        EXPECT_TRUE(r.status == 400u || r.status == 422u) << body << ": " << r.status << r.body;
        EXPECT_FALSE(r.str("message").empty()) << body;
        EXPECT_EQ(client().get("/tickets/0b6f0d6e-1c3a-4b59-9a8e-1f0f7a7f1a01", t).body, before)
            << body;
    }
    // The ticket can still be finished.
    auto done = client().send(bhttp::verb::patch, "/tickets/0b6f0d6e-1c3a-4b59-9a8e-1f0f7a7f1a01",
                              R"({"status": "completed"})", t);
    EXPECT_EQ(done.status, 200u) << done.body;
    EXPECT_EQ(done.str("status"), "completed");
}

class UploadRightsTest : public ServerTest {
protected:
    void configure(Config& cfg) override { cfg.storage_quota = 300 * 1024; }
    Reply upload(const std::string& token, const std::string& context, std::size_t size) {
        std::string form =
            "--b\r\nContent-Disposition: form-data; name=\"context\"\r\n\r\n" + context +
            "\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" +
            std::string(size, 'q') + "\r\n--b--\r\n";
        return client().request(bhttp::verb::post, "/api/v1/upload", form,
                                {{"Content-Type", "multipart/form-data; boundary=b"},
                                 {"Authorization", "Bearer " + token}});
    }
};

TEST_F(UploadRightsTest, AnUploadNeedsTheRightOfItsContextAndRoomInTheQuota) {
    accounts::add_member(ctx(), "alpha", add("Вера Зритель", "vera", "beta", {"viewer"}),
                         {"viewer"});
    auto viewer = token("vera", "alpha");
    auto admin = token("ann");
    auto mechanic = token("max");
    struct Case {
        const char* what;
        std::string token;
        const char* context;
        std::size_t size;
        unsigned status;
    };
    const Case cases[] = {
        {"a viewer, a ticket file", viewer, "ticket", 10, 403},
        {"a viewer, an object document", viewer, "object_document", 10, 403},
        {"a viewer, a chat file", viewer, "chat", 10, 200},
        {"a mechanic, a ticket file", mechanic, "ticket", 10, 200},
        {"a mechanic, machine-room photos", mechanic, "object", 10, 200},
        {"a viewer, object media", viewer, "object", 10, 403},
        {"an administrator, an object document", admin, "object_document", 10, 200},
        {"an unknown context", admin, "anything", 10, 422},
        {"beyond the company's quota", admin, "chat", 400 * 1024, 507},
    };
    for (const auto& c : cases) {
        auto r = upload(c.token, c.context, c.size);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        if (c.status != 200u) EXPECT_FALSE(r.str("message").empty()) << c.what;
    }
    // Nothing refused was stored.
    EXPECT_EQ(ctx().conn().query_one("SELECT COUNT(*) AS n FROM files")->integer("n"), 4);
    // The resumable path asks the same at its start.
    auto init = client().post(
        "/upload/resumable/init",
        json::object{{"filename", "big.bin"}, {"context", "ticket"}, {"size", 1000}}, viewer);
    EXPECT_EQ(init.status, 403u) << init.body;
    auto too_big = client().post(
        "/upload/resumable/init",
        json::object{{"filename", "big.bin"}, {"context", "chat"}, {"size", 10 << 20}}, admin);
    EXPECT_EQ(too_big.status, 507u) << too_big.body;
}

TEST_F(TicketChangeTest, ANullInAnyFieldOfAnyChangeIsNeverA5xx) {
    auto t = token("ann");
    // One record of each kind that has a PATCH; every field it shows is sent as null in turn.
    std::vector<std::string> records;
    auto object = client().post("/objects", json::object{{"title", "Дом для null"}}, t);
    ASSERT_EQ(object.status, 201u) << object.body;
    records.push_back("/objects/" + object.str("id"));
    auto lifts =
        client().post("/objects/" + object.str("id") + "/lifts",
                      json::object{{"lifts", json::array{json::object{{"number", "1"}}}}}, t);
    if (lifts.status == 201u && lifts.json().is_array() && !lifts.json().as_array().empty())
        records.push_back("/lifts/" + std::string(lifts.json().as_array()[0].at("id").as_string()));
    auto room = client().post("/objects/" + object.str("id") + "/machine-rooms",
                              json::object{{"label", "МП"}}, t);
    ASSERT_EQ(room.status, 201u) << room.body;
    records.push_back("/machine-rooms/" + room.str("id"));
    auto district = client().post("/districts", json::object{{"name", "Центральный"}}, t);
    ASSERT_EQ(district.status, 201u) << district.body;
    records.push_back("/districts/" + district.str("id"));
    const std::string ticket_id = "0b6f0d6e-1c3a-4b59-9a8e-1f0f7a7f1a02";
    ASSERT_EQ(client()
                  .post("/tickets",
                        json::object{{"id", ticket_id},
                                     {"objectId", "obj-1"},
                                     {"objectName", "ул. Мира, 1"},
                                     {"description", "Не едет"},
                                     {"ticketType", "stuck"}},
                        t, {{"Idempotency-Key", ticket_id}})
                  .status,
              201u);
    records.push_back("/tickets/" + ticket_id);
    for (const auto& path : records) {
        auto shown = client().get(path, t);
        std::vector<std::string> keys{"name", "title", "status", "label"};
        const auto doc = shown.json();
        if (doc.is_object())
            for (const auto& [k, v] : doc.as_object()) keys.emplace_back(k);
        for (const auto& key : keys) {
            auto body = json::serialize(json::object{{key, nullptr}});
            auto r = client().send(bhttp::verb::patch, path, body, t);
            EXPECT_LT(r.status, 500u) << path << " " << body << ": " << r.body;
        }
    }
    // The ticket can still be finished after all that.
    auto done =
        client().send(bhttp::verb::patch, "/tickets/" + ticket_id, R"({"status": "completed"})", t);
    EXPECT_EQ(done.status, 200u) << done.body;
}

class SiteHeadersTest : public ServerTest {
protected:
    std::optional<std::filesystem::path> site_dir() override {
        site_ = dir_.parent_path() / (dir_.filename().string() + "-site");
        std::filesystem::create_directories(site_ / "assets");
        std::ofstream(site_ / "index.html") << "<!doctype html>";
        std::ofstream(site_ / "assets" / "app.js") << "0";
        std::ofstream(site_ / "content-security-policy.txt")
            << "default-src 'self'; connect-src 'self' https://api.example; frame-ancestors "
               "'none'\n";
        return site_;
    }
    void TearDown() override {
        ServerTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(site_, ec);
    }
    std::filesystem::path site_;
};

TEST_F(SiteHeadersTest, SitePagesCarryTheBuildsPolicyAndStoredFilesTheirOwn) {
    for (const char* path : {"/", "/cabinet/tickets/", "/assets/app.js"}) {
        auto r = client().request(bhttp::verb::get, path);
        EXPECT_EQ(r.status, 200u) << path;
        EXPECT_EQ(
            r.header("content-security-policy"),
            "default-src 'self'; connect-src 'self' https://api.example; frame-ancestors 'none'")
            << path;
        EXPECT_EQ(r.header("referrer-policy"), "same-origin") << path;
    }
    // A stored file may be framed by the document viewers: no frame-ancestors there.
    auto t = token("ann");
    std::string form =
        "--b\r\nContent-Disposition: form-data; name=\"context\"\r\n\r\nchat\r\n--b\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n"
        "Content-Type: application/pdf\r\n\r\n%PDF-1.4\r\n--b--\r\n";
    auto up = client().request(
        bhttp::verb::post, "/api/v1/upload", form,
        {{"Content-Type", "multipart/form-data; boundary=b"}, {"Authorization", "Bearer " + t}});
    ASSERT_EQ(up.status, 200u) << up.body;
    auto file = client().get("/files/" + up.str("key"), t);
    EXPECT_EQ(file.status, 200u);
    EXPECT_EQ(file.header("content-security-policy").find("frame-ancestors"), std::string::npos);
}

}  // namespace
}  // namespace orvex::testing
