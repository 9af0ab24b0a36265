#pragma once
// A server on a free loopback port with a temporary data folder, and a small HTTP client.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "accounts/auth.hpp"
#include "app/server.hpp"
#include "test_database.hpp"

namespace orvex::testing {

namespace json = boost::json;
namespace bhttp = boost::beast::http;

struct Reply {
    unsigned status = 0;
    bool dropped = false;  // the connection closed without an answer
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    // Text that is not JSON gives null instead of throwing, so a test can report the status or
    // body of an unexpected reply.
    json::value json() const {
        boost::system::error_code ec;
        auto v = json::parse(body, ec);
        return ec ? json::value(nullptr) : v;
    }
    // Returns an empty string for a non-object body, a missing field or a value that is not a
    // string. A test that needs the field must therefore check that the result is not empty.
    std::string str(std::string_view key) const {
        auto v = json();
        if (!v.is_object()) return {};
        auto* f = v.as_object().if_contains(key);
        return f && f->is_string() ? std::string(f->as_string()) : std::string();
    }
    // The lookup is exact and names are stored in lower case, so ask for "content-type", not
    // "Content-Type".
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class Client {
public:
    explicit Client(std::uint16_t port) : port_(port) {}
    // One request on a new connection.
    Reply request(bhttp::verb method, const std::string& target, const std::string& body = {},
                  std::map<std::string, std::string> headers = {}) {
        boost::asio::io_context ioc;
        boost::beast::tcp_stream stream(ioc);
        stream.connect(
            boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_));
        bhttp::request<bhttp::string_body> req{method, target, 11};
        req.set(bhttp::field::host, "127.0.0.1");
        if (!body.empty() && !headers.count("Content-Type"))
            req.set(bhttp::field::content_type, "application/json");
        for (const auto& [k, v] : headers) req.set(k, v);
        req.body() = body;
        req.prepare_payload();
        bhttp::write(stream, req);
        boost::beast::flat_buffer buf;
        bhttp::response_parser<bhttp::string_body> parser;
        parser.body_limit(256u << 20);
        if (method == bhttp::verb::head) parser.skip(true);
        boost::system::error_code read_error;
        bhttp::read(stream, buf, parser, read_error);
        Reply r;
        if (read_error) {
            r.dropped = true;
            return r;
        }
        auto res = parser.release();
        r.status = res.result_int();
        for (const auto& f : res) {
            std::string name(f.name_string());
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            r.headers[name] = std::string(f.value());
        }
        r.body = std::move(res.body());
        boost::system::error_code ec;
        stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        return r;
    }
    Reply get(const std::string& path, const std::string& token = {},
              std::map<std::string, std::string> h = {}) {
        if (!token.empty()) h["Authorization"] = "Bearer " + token;
        return request(bhttp::verb::get, "/api/v1" + path, {}, std::move(h));
    }
    Reply post(const std::string& path, const json::value& body, const std::string& token = {},
               std::map<std::string, std::string> h = {}) {
        if (!token.empty()) h["Authorization"] = "Bearer " + token;
        return request(bhttp::verb::post, "/api/v1" + path, json::serialize(body), std::move(h));
    }
    // Any method; `path` is below /api/v1 unless it starts with /__test; a null body sends none.
    Reply call(bhttp::verb m, const std::string& path, const std::string& token = {},
               const json::value& body = nullptr, std::map<std::string, std::string> h = {}) {
        if (!token.empty()) h["Authorization"] = "Bearer " + token;
        std::string target = path.starts_with("/__test") ? path : "/api/v1" + path;
        return request(m, target, body.is_null() ? std::string() : json::serialize(body),
                       std::move(h));
    }
    Reply send(bhttp::verb m, const std::string& path, const std::string& body,
               const std::string& token = {}, std::map<std::string, std::string> h = {}) {
        if (!token.empty()) h["Authorization"] = "Bearer " + token;
        return request(m, "/api/v1" + path, body, std::move(h));
    }

private:
    std::uint16_t port_;
};

// Two companies: "alpha" (admin ann, mechanic max, uk rep ulla) and "beta" (admin bob);
// pat is a member of both. Every password is "secret-1". A fixture that needs another server
// (the demo data, say) overrides configure() and with_test_companies().
class ServerTest : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "secret-1";

    void SetUp() override {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("orvex-test-" + std::to_string(rd()) + std::to_string(rd()));
        Config cfg;
        cfg.data_dir = dir_;
        cfg.port = 0;
        cfg.threads = 4;
        cfg.test_control = true;
        cfg.site_dir = site_dir();
        configure(cfg);
        use_test_database(cfg);
        config_ = cfg;
        server_ = std::make_unique<Server>(cfg);
        port_ = server_->start();
        client_ = std::make_unique<Client>(port_);
        if (!with_test_companies()) return;
        auto& ctx = server_->context();
        accounts::create_company(ctx, "alpha", "Альфа", {"maintenance", "documents"});
        accounts::create_company(ctx, "beta", "Бета", {"maintenance"});
        ann_ = add("Анна Админ", "ann", "alpha", {"admin"});
        max_ = add("Максим Механик", "max", "alpha", {"mechanic"});
        ulla_ = add("Ульяна УК", "ulla", "alpha", {"uk_representative"});
        bob_ = add("Борис Бета", "bob", "beta", {"admin"});
        pat_ = add("Павел Два", "pat", "alpha", {"dispatcher"});
        accounts::add_member(ctx, "beta", pat_, {"viewer"});
    }
    void TearDown() override {
        server_->stop();
        server_.reset();
        drop_test_database(config_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    virtual std::optional<std::filesystem::path> site_dir() { return std::nullopt; }
    virtual void configure(Config&) {}
    virtual bool with_test_companies() const { return true; }

    // The email is derived from the login, and the password is the shared one that login() sends.
    std::int64_t add(const std::string& name, const std::string& login, const std::string& company,
                     std::vector<std::string> roles) {
        auto& ctx = server_->context();
        auto id = accounts::create_user(ctx, name, login, login + "@example.test", kPassword);
        accounts::add_member(ctx, company, id, roles);
        return id;
    }

    json::object login(const std::string& login, const std::string& company = {}) {
        json::object body{{"login", login}, {"password", kPassword}};
        if (!company.empty()) body["company"] = company;
        auto r = client().post("/auth/login", body);
        EXPECT_EQ(r.status, 200u) << r.body;
        auto v = r.json();
        return v.is_object() ? v.as_object() : json::object{};
    }
    // Logs in anew on each call. If no token comes back the result is empty, and Client then sends
    // the request without an Authorization header.
    std::string token(const std::string& who, const std::string& company = {}) {
        auto o = login(who, company);
        auto* t = o.if_contains("access_token");
        return t && t->is_string() ? std::string(t->as_string()) : std::string();
    }

    Client& client() { return *client_; }
    // Refers into server_, so do not keep it past TearDown. Tests use it to reach server state
    // directly, such as the clock.
    Context& ctx() { return server_->context(); }
    std::uint16_t port() const { return port_; }

    std::filesystem::path dir_;
    Config config_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<Client> client_;
    std::uint16_t port_ = 0;
    std::int64_t ann_ = 0, max_ = 0, ulla_ = 0, bob_ = 0, pat_ = 0;
};

}  // namespace orvex::testing
