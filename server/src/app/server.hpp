#pragma once
// The whole server: context, router with every area, listener. Used by main and the tests.
#include <memory>

#include "app/context.hpp"
#include "http/listener.hpp"
#include "http/router.hpp"

namespace orvex {

class Server {
public:
    explicit Server(Config config);
    ~Server();
    // Migrates, seeds the demo on first start when asked, binds; returns the port.
    std::uint16_t start();
    void stop();
    void wait();
    Context& context() { return *ctx_; }
    http::Router& router() { return router_; }
    std::uint16_t port() const { return port_; }
    // The demo accounts' logins, for printing (empty without --demo).
    const std::vector<std::pair<std::string, std::string>>& demo_logins() const {
        return demo_logins_;
    }

private:
    std::unique_ptr<Context> ctx_;
    http::Router router_;
    std::unique_ptr<http::Listener> listener_;
    std::uint16_t port_ = 0;
    std::vector<std::pair<std::string, std::string>> demo_logins_;
};

// Lists every route without opening the data folder.
std::vector<std::string> list_routes();

}  // namespace orvex
