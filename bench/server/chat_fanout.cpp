// The chat fan-out: one message posted to a group of 50 members, each with one open socket,
// until the feed's "updates" frame reached the last of them (the post's own round trip
// included), against the same 50 sockets each sending a ping and reading its pong. Prints the
// medians of both and, last, the ratio fan-out / pongs.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "accounts/auth.hpp"
#include "app/server.hpp"
#include "bench_client.hpp"

namespace {

namespace json = boost::json;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

// One member's connection. Pending handlers keep a plain pointer to it and writes refer to its out
// string, so it must stay at one address until they finish; the vector therefore holds pointers.
struct Socket {
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::string out;
    explicit Socket(boost::asio::io_context& io) : ws(io) {}
};

// Starts a read on every socket, then runs io on the calling thread until each has received one
// frame with this event. A socket stops reading after its match, so later frames wait for the next
// call.
void read_all(boost::asio::io_context& io, std::vector<std::unique_ptr<Socket>>& sockets,
              const std::string& event) {
    // The handlers hold this local by reference, which works because the function returns only
    // once the count is zero and no read is left pending.
    std::size_t left = sockets.size();
    for (auto& s : sockets) {
        auto* sock = s.get();
        auto step = std::make_shared<std::function<void()>>();
        *step = [sock, step, &left, event] {
            // Reads append to the buffer, so without the clear a second frame would be parsed
            // together with the first.
            sock->buffer.clear();
            sock->ws.async_read(sock->buffer, [sock, step, &left, event](beast::error_code ec, std::size_t) {
                if (ec) {
                    std::fprintf(stderr, "read failed: %s\n", ec.message().c_str());
                    std::exit(1);
                }
                auto v = json::parse(beast::buffers_to_string(sock->buffer.data()));
                // Frames of other events are dropped and the socket reads again, so an unrelated
                // frame neither counts nor ends the wait.
                if (v.at("event").as_string() == event) {
                    --left;
                    return;
                }
                (*step)();
            });
        };
        (*step)();
    }
    // A context that ran out of work in an earlier call is stopped, and run_one would then return
    // at once without running a handler, leaving the loop below spinning.
    io.restart();
    while (left > 0) io.run_one();
}

}  // namespace

// Sets up the members, the group and the sockets first, then times the rounds. One thread does all
// the client work, so each timing includes the cost of handling 50 sockets in turn.
int main() {
    const int kMembers = 50;
    const int kRounds = 31;
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("orvex-bench-chat-" + std::to_string(rd()));
    orvex::Config cfg;
    cfg.data_dir = dir;
    // Port 0 lets the system choose a free port; start returns the one that the clients then use.
    cfg.port = 0;
    orvex::Server server(cfg);
    auto port = server.start();
    auto& ctx = server.context();
    orvex::accounts::create_company(ctx, "bench", "Бенч", {});
    std::vector<std::string> tokens;
    json::array ids;
    // Creates, enrolls and logs in one member per pass, so tokens[i] belongs to member i. Member 0
    // later creates the group and posts.
    for (int i = 0; i < kMembers; ++i) {
        auto login = "bench" + std::to_string(i);
        auto id = orvex::accounts::create_user(ctx, "Сотрудник " + std::to_string(i), login,
                                               login + "@example.test", "bench-pass-1");
        orvex::accounts::add_member(ctx, "bench", id, {"admin"});
        // Member 0 is left out of the participant list because it is the one that creates the
        // chat.
        if (i > 0) ids.emplace_back(std::to_string(id));
        bench::Client c(port);
        auto res = c.send(bhttp::verb::post, "/api/v1/auth/login", "",
                          json::serialize(json::object{{"login", login}, {"password", "bench-pass-1"}}));
        tokens.emplace_back(json::parse(res.body()).at("access_token").as_string());
    }
    bench::Client poster(port);
    auto made = poster.send(bhttp::verb::post, "/api/v1/chats", tokens[0],
                            json::serialize(json::object{{"type", "group"}, {"title", "Все"}, {"participant_ids", ids}}));
    const std::string chat(json::parse(made.body()).at("id").as_string());

    boost::asio::io_context io;
    std::vector<std::unique_ptr<Socket>> sockets;
    for (const auto& token : tokens) {
        auto s = std::make_unique<Socket>(io);
        beast::get_lowest_layer(s->ws).connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        // The decorator edits the upgrade request, so it has to be set before the handshake. The
        // token travels as the second entry of the subprotocol header.
        s->ws.set_option(websocket::stream_base::decorator([token](websocket::request_type& req) {
            req.set(bhttp::field::sec_websocket_protocol, "bearer, " + token);
        }));
        s->ws.handshake("127.0.0.1", "/ws");
        s->ws.text(true);
        sockets.push_back(std::move(s));
    }
    // The handshake returns once the upgrade answer is read, which says nothing about what the
    // server still does for the socket; the pause leaves time for that before the first post.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto post = [&](int n) {
        auto res = poster.send(bhttp::verb::post, "/api/v1/chats/" + chat + "/messages", tokens[0],
                               json::serialize(json::object{{"content", "сообщение " + std::to_string(n)}}));
        // A refused post would bring no frame, and read_all would wait for it without end, so the
        // program exits here.
        if (res.result_int() != 201) {
            std::fprintf(stderr, "post failed: %s\n", res.body().c_str());
            std::exit(1);
        }
    };
    // An untimed first message. Its frames are read off every socket here, so that round 0 can't
    // mistake them for its own.
    post(-1);
    read_all(io, sockets, "updates");

    std::vector<double> fanout, pongs, posts;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = clock_type::now();
        post(round);
        // Shares t0 with the fan-out sample below, so this time is a part of that one and not an
        // addition to it.
        posts.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
        // The post blocks this thread, so frames that arrive meanwhile wait in the sockets'
        // receive buffers until this call reads them.
        read_all(io, sockets, "updates");
        fanout.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());

        t0 = clock_type::now();
        for (auto& s : sockets) {
            // async_write refers to the bytes without copying them, so the text lives in the
            // Socket and not in a local of this loop.
            s->out = json::serialize(json::object{{"event", "ping"}, {"payload", {{"id", round}}}});
            s->ws.async_write(boost::asio::buffer(s->out), [](beast::error_code ec, std::size_t) {
                if (ec) std::exit(1);
            });
        }
        // The handlers of the writes above also run inside this call, as nothing else runs io.
        read_all(io, sockets, "pong");
        pongs.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
    }
    // Drops the TCP connections without a WebSocket closing handshake, before the server is
    // stopped.
    for (auto& s : sockets) beast::get_lowest_layer(s->ws).close();
    server.stop();
    std::error_code ec;
    // The overload with an error code doesn't throw, so a directory that can't be removed still
    // lets the results print.
    std::filesystem::remove_all(dir, ec);

    auto f = bench::percentile(fanout, 0.5), p = bench::percentile(pongs, 0.5);
    std::printf("one message to %d members' sockets, last receipt: median %.2f ms\n", kMembers, f);
    std::printf("of which the post's own answer:                   median %.2f ms\n",
                bench::percentile(posts, 0.5));
    std::printf("ping/pong on the same %d sockets, last pong:       median %.2f ms\n", kMembers, p);
    std::printf("ratio fan-out/pongs: %.2f (goal: at most 3)\n", f / p);
    return 0;
}
