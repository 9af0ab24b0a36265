#pragma once
// Method + path-pattern routing. Patterns are literal segments and "{name}" segments
// ("/objects/{id}/lifts"); a literal segment wins over a "{name}" one at the same place.
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/request.hpp"
#include "http/response.hpp"

namespace orvex::http {

// Answers a request once, from any thread, at any later time. Copies share one slot;
// the first send wins. A responder dropped without answering sends a 500.
class Responder {
public:
    using Sink = std::function<void(Response)>;
    explicit Responder(Sink sink);
    void send(Response res) const;
    void send_error(const ApiError& e) const;
    bool sent() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

using Handler = std::function<Response(Request&)>;
// For work that answers later (long poll): keep `req` and `res` as long as needed;
// never block the calling thread.
using AsyncHandler = std::function<void(std::shared_ptr<Request> req, Responder res)>;
// Takes over the connection of a WebSocket upgrade request (the request is not answered).
using WebSocketHandler = std::function<void(boost::beast::tcp_stream stream, RawRequest req)>;

struct RouteOptions {
    std::size_t body_limit = 1 << 20;  // bytes; larger bodies get 413
};

constexpr std::string_view kApiPrefix = "/api/v1";
constexpr std::string_view kTestPrefix = "/__test";
// A handler's answer carrying this header is not written: the connection is closed instead
// (the test surface's "lost answer" after a committed change).
constexpr std::string_view kDropConnectionHeader = "X-Orvex-Drop-Connection";
// An answer carrying this header ("chunk=N;delay=MS;cut=N", test surface) is written in chunks
// of N bytes with a pause between them, and with "cut" the connection closes after that many
// body bytes although the header promised all of them.
constexpr std::string_view kPaceHeader = "X-Orvex-Pace";
// An answer carrying this header (an id from `on_written`) calls that function once when it has
// been written, or when the connection dropped it.
constexpr std::string_view kWrittenHeader = "X-Orvex-Written";
std::string on_written(std::function<void()> f);
void fire_written(std::string_view id);

struct Route {
    bhttp::verb method;
    std::string prefix;   // kApiPrefix or kTestPrefix
    std::string pattern;  // below the prefix
    std::vector<std::string> segments;
    AsyncHandler handler;
    RouteOptions options;
    bool loopback_only = false;
};

// What a test-control fault injection decides for one request.
struct Interception {
    std::optional<Response> answer;
    std::chrono::milliseconds delay{0};
};
using Interceptor = std::function<Interception(const Request&)>;

class Router {
public:
    explicit Router(bool test_control = false) : test_control_(test_control) {}

    // Routes of the API, under "/api/v1".
    void add(std::string_view method, std::string pattern, Handler h, RouteOptions o = {});
    void add_async(std::string_view method, std::string pattern, AsyncHandler h,
                   RouteOptions o = {});
    // Routes of the test surface under "/__test"; registered only with --test-control and
    // answered only to loopback callers.
    void add_test_control(std::string_view method, std::string pattern, Handler h,
                          RouteOptions o = {});
    bool test_control() const { return test_control_; }

    // The WebSocket endpoint at the site root (e.g. "/ws").
    void set_websocket(std::string path, WebSocketHandler h);
    const WebSocketHandler* websocket(std::string_view path) const;

    void set_interceptor(Interceptor i) { interceptor_ = std::move(i); }
    const Interceptor& interceptor() const { return interceptor_; }
    // Runs on the io thread right after each handler returns (the server checks that no
    // database transaction was left open there).
    void set_after_handler(std::function<void(const Request&)> f) { after_handler_ = std::move(f); }
    const std::function<void(const Request&)>& after_handler() const { return after_handler_; }

    struct Match {
        const Route* route = nullptr;
        std::unordered_map<std::string, std::string> params;
        bool method_mismatch = false;  // the path exists with other methods
    };
    // `path` is the full decoded path.
    Match match(bhttp::verb method, std::string_view path) const;
    std::size_t body_limit(bhttp::verb method, std::string_view path) const;

    // "GET /api/v1/users/me" lines, sorted.
    std::vector<std::string> list() const;

private:
    void insert(bhttp::verb method, std::string prefix, std::string pattern, AsyncHandler h,
                RouteOptions o, bool loopback_only);
    bool test_control_;
    std::vector<Route> routes_;
    std::vector<std::pair<std::string, WebSocketHandler>> websockets_;
    Interceptor interceptor_;
    std::function<void(const Request&)> after_handler_;
};

// Turns failures of lower layers (a full disk, a read-only database) into an answer the client
// understands; anything it leaves is a 500 "internal_error". Set once at start.
using FailureMapper = std::function<std::optional<ApiError>(const std::exception&)>;
void set_failure_mapper(FailureMapper f);
// The answer for an exception a handler let through.
Response failure_response(const std::exception& e);

// Wraps a synchronous handler: exceptions become the error shape.
AsyncHandler make_async(Handler h);
// Runs a route's handler with the same error mapping for async handlers that throw at once.
void invoke(const Route& route, std::shared_ptr<Request> req, Responder res);

std::vector<std::string> split_path(std::string_view path);

}  // namespace orvex::http
