#pragma once
// The whole server: context, router with every area, listener. Used by main and the tests.
#include <memory>
#include <stdexcept>

#include "app/context.hpp"
#include "http/listener.hpp"
#include "http/router.hpp"

namespace orvex {

// A start that cannot go on: one line for the operator naming the path or port at fault.
class StartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Server {
public:
    explicit Server(Config config);
    ~Server();
    // Migrates, seeds the demo on first start when asked, binds; returns the port. Throws
    // StartError; a database this start created is removed again when it fails.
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
