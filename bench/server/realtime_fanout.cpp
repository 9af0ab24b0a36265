// The server's fan-out: one "resource_changed" published to a company reaching 500 open
// sockets (time to the last receipt), against the same 500 sockets each sending a ping and
// reading its pong at once (500 answers of one frame each through the same sessions). Prints
// the medians of both and, last, the ratio fan-out / pings.
#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "accounts/auth.hpp"
#include "app/server.hpp"

namespace {

namespace json = boost::json;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

// Signs in over a short-lived blocking connection. Network failures throw, and so does an answer
// that has no text access_token.
std::string login(std::uint16_t port, const std::string& who, const std::string& password) {
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    bhttp::request<bhttp::string_body> req{bhttp::verb::post, "/api/v1/auth/login", 11};
    req.set(bhttp::field::host, "127.0.0.1");
    req.set(bhttp::field::content_type, "application/json");
    req.body() = json::serialize(json::object{{"login", who}, {"password", password}});
    req.prepare_payload();
    bhttp::write(stream, req);
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    bhttp::read(stream, buffer, res);
    return std::string(json::parse(res.body()).at("access_token").as_string());
}

// Keeps the buffers beside the stream because asynchronous reads and writes go on using them after
// the starting call has returned. The sockets are held by unique_ptr, so their addresses stay put
// when the vector grows.
struct Socket {
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    // The ping being sent. async_write gets just a view of it, so the text must live and stay
    // unchanged until the write ends.
    std::string out;
    explicit Socket(boost::asio::io_context& io) : ws(io) {}
};

// Reads until a frame with `event` arrives on every socket; returns when the last one did.
void read_all(boost::asio::io_context& io, std::vector<std::unique_ptr<Socket>>& sockets,
              const std::string& event) {
    // Sockets still waiting for the event. The handlers run inside run_one on this thread, so a
    // plain integer held by reference is enough, and the loop below outlasts every use of it.
    std::size_t left = sockets.size();
    for (auto& s : sockets) {
        auto* sock = s.get();
        auto step = std::make_shared<std::function<void()>>();
        *step = [sock, step, &left, event] {
            // A read appends to the buffer, so the last frame must be dropped or the next JSON
            // text would start with it.
            sock->buffer.clear();
            sock->ws.async_read(
                sock->buffer, [sock, step, &left, event](beast::error_code ec, std::size_t) {
                    if (ec) {
                        std::fprintf(stderr, "read failed: %s\n", ec.message().c_str());
                        std::exit(1);
                    }
                    auto v = json::parse(beast::buffers_to_string(sock->buffer.data()));
                    // Frames with another event are skipped by reading again. A socket that got
                    // its event starts no further read, so none is pending on return and later
                    // frames wait for the next call.
                    if (v.at("event").as_string() == event) {
                        --left;
                        return;
                    }
                    (*step)();
                });
        };
        (*step)();
    }
    // An io_context that ran out of work counts as stopped and run_one would return at once;
    // restart clears that state left by the previous call.
    io.restart();
    while (left > 0) io.run_one();
}

// Sorts its own copy and needs at least one value. With 21 rounds it returns index 10, with ten
// values on either side.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const int kSockets =
        std::getenv("BENCH_SOCKETS") ? std::atoi(std::getenv("BENCH_SOCKETS")) : 500;
    const int kRounds = 21;
    std::random_device rd;
    auto dir =
        std::filesystem::temp_directory_path() / ("orvex-bench-fanout-" + std::to_string(rd()));
    orvex::Config cfg;
    cfg.data_dir = dir;
    // Port 0 lets the system choose a free port, and start() returns the one to connect to.
    cfg.port = 0;
    orvex::Server server(cfg);
    auto port = server.start();
    auto& ctx = server.context();
    orvex::accounts::create_company(ctx, "bench", "Бенч", {});
    auto user =
        orvex::accounts::create_user(ctx, "Бенч", "bench", "bench@example.test", "bench-pass-1");
    orvex::accounts::add_member(ctx, "bench", user, {"admin"});
    auto token = login(port, "bench", "bench-pass-1");

    boost::asio::io_context io;
    std::vector<std::unique_ptr<Socket>> sockets;
    for (int i = 0; i < kSockets; ++i) {
        auto s = std::make_unique<Socket>(io);
        beast::get_lowest_layer(s->ws).connect(
            tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        // The decorator changes the upgrade request, so it must be set before the handshake. It
        // carries the token in the subprotocol header.
        s->ws.set_option(websocket::stream_base::decorator([&token](websocket::request_type& req) {
            req.set(bhttp::field::sec_websocket_protocol, "bearer, " + token);
        }));
        s->ws.handshake("127.0.0.1", "/ws");
        s->ws.text(true);
        sockets.push_back(std::move(s));
    }
    // Every socket is attached once one notice has reached them all.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // This untimed round also takes the notice off each socket; left unread, it would pass for the
    // first timed one.
    ctx.publish_change("bench", "warmup");
    read_all(io, sockets, "resource_changed");

    std::vector<double> fanout, pings;
    for (int round = 0; round < kRounds; ++round) {
        // Server and sockets share this process, so one clock covers the span from publishing to
        // the last parsed notice.
        auto t0 = clock_type::now();
        ctx.publish_change("bench", "tickets");
        read_all(io, sockets, "resource_changed");
        fanout.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());

        // Pings are started on all sockets before any pong is read, so the server has the whole
        // batch to answer. The write handlers run inside read_all.
        t0 = clock_type::now();
        for (auto& s : sockets) {
            s->out = json::serialize(json::object{{"event", "ping"}, {"payload", {{"id", round}}}});
            s->ws.async_write(boost::asio::buffer(s->out), [](beast::error_code ec, std::size_t) {
                if (ec) std::exit(1);
            });
        }
        read_all(io, sockets, "pong");
        pings.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
    }
    for (auto& s : sockets) {
        beast::error_code ec;
        beast::get_lowest_layer(s->ws).close();
    }
    // The server is stopped before its data directory is removed. The error_code form keeps a
    // failed removal from throwing and losing the figures.
    server.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    auto f = median(fanout), p = median(pings);
    std::printf("resource_changed to %d sockets, last receipt: median %.2f ms\n", kSockets, f);
    std::printf("ping/pong on the same %d sockets, last pong:   median %.2f ms\n", kSockets, p);
    // Below 1 the fan-out is the faster: 6 ms against 12 ms prints 0.50.
    std::printf("ratio fan-out/pings: %.2f\n", f / p);
    return 0;
}
