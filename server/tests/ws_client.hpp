#pragma once
// A WebSocket client for server tests: connects to "/ws" with the given subprotocols and reads
// frames with a deadline.
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>

#include "harness.hpp"

namespace orvex::testing {

class WsClient {
    using ms = std::chrono::milliseconds;

public:
    WsClient(std::uint16_t port, const std::string& protocols) : ws_(ioc_) {
        boost::beast::get_lowest_layer(ws_).connect(
            boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        ws_.set_option(boost::beast::websocket::stream_base::decorator(
            [protocols](boost::beast::websocket::request_type& req) {
                if (!protocols.empty()) req.set(bhttp::field::sec_websocket_protocol, protocols);
            }));
        boost::beast::error_code ec;
        ws_.handshake(response_, "127.0.0.1", "/ws", ec);
        open_ = !ec;
    }

    bool open() const { return open_; }
    unsigned status() const { return response_.result_int(); }
    std::string protocol() const {
        return std::string(response_[bhttp::field::sec_websocket_protocol]);
    }
    std::string body() const { return response_.body(); }
    // The code of the server's close frame, once a read saw the socket closed.
    std::uint16_t close_code() const { return ws_.reason().code; }

    void send(const json::object& frame) { ws_.write(boost::asio::buffer(json::serialize(frame))); }

    // The next frame other than presence notices; nullopt when the deadline passes or it closed.
    std::optional<json::object> next(ms deadline = std::chrono::seconds(5)) {
        for (;;) {
            auto f = read(deadline);
            if (!f) return f;
            if (f->at("event") != "presence_update") return f;
        }
    }
    std::optional<json::object> read(std::chrono::milliseconds deadline) {
        if (!open_) return std::nullopt;
        boost::beast::error_code ec;
        bool done = false;
        buffer_.clear();
        ws_.async_read(buffer_, [&](boost::beast::error_code e, std::size_t) {
            ec = e;
            done = true;
        });
        ioc_.restart();
        ioc_.run_for(deadline);
        if (!done) {
            boost::beast::get_lowest_layer(ws_).close();
            ioc_.restart();
            ioc_.run();
            open_ = false;
            return std::nullopt;
        }
        if (ec) {
            open_ = false;
            return std::nullopt;
        }
        auto v = json::parse(boost::beast::buffers_to_string(buffer_.data()));
        return v.as_object();
    }
    // Reads until a frame with this event arrives.
    std::optional<json::object> until(const std::string& event,
                                      ms deadline = std::chrono::seconds(5)) {
        for (;;) {
            auto f = read(deadline);
            if (!f || f->at("event").as_string() == event) return f;
        }
    }

private:
    boost::asio::io_context ioc_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::websocket::response_type response_;
    boost::beast::flat_buffer buffer_;
    bool open_ = false;
};

}  // namespace orvex::testing
