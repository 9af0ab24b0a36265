#pragma once
// The HTTP/1.1 listener: keep-alive sessions on strands, bounded headers and bodies,
// timeouts, CORS, the API router, the WebSocket hand-off and the static site.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/cors.hpp"
#include "http/router.hpp"
#include "http/static_site.hpp"

namespace orvex::http {

struct ListenerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8787;  // 0 picks a free port
    unsigned threads = 0;       // 0: one per core, at most 8
    std::size_t header_limit = 16 * 1024;
    // Time to send a whole request header; also the idle time of a kept-alive connection.
    // Upgraded sockets and held long polls are not bound by it.
    std::chrono::seconds header_timeout{10};
    std::size_t max_connections = 0;  // open HTTP connections; 0: from the descriptor limit
    std::chrono::seconds body_timeout{120};
    std::optional<std::filesystem::path> site_dir;
    std::vector<std::string> extra_origins;
};

class Listener {
public:
    Listener(Router& router, ListenerOptions options);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds and starts the io threads; returns the bound port.
    std::uint16_t start();
    void stop();
    void wait();  // blocks until stop()
    boost::asio::io_context& io() { return ioc_; }

    struct Shared;

private:
    Router& router_;
    ListenerOptions options_;
    boost::asio::io_context ioc_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
    std::function<void()> stop_acceptor_;
};

}  // namespace orvex::http
