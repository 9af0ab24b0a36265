#pragma once
// One WebSocket connection of a signed-in user: reads client frames, writes server frames from
// a FIFO queue on the connection's strand (a later frame never overtakes an earlier one), and
// lets Beast ping an idle peer and close the connection when nothing answers.
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <string>

#include "realtime/hub.hpp"

namespace orvex::realtime {

class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(boost::beast::tcp_stream stream, std::shared_ptr<Hub> hub, Peer peer);
    // Completes the upgrade, answering the "bearer" subprotocol.
    void run(http::RawRequest req, std::chrono::seconds idle_timeout);
    // Thread-safe; frames go out in the order of the calls.
    void send(std::shared_ptr<const std::string> text);
    // Thread-safe: sends a close frame with the code once the frame being written is out;
    // nothing queued after it is sent.
    void close_with(std::uint16_t code, std::string reason);
    const Peer& peer() const { return peer_; }
    // Tells connections apart on the test surface.
    std::uint64_t serial() const { return serial_; }

private:
    void on_accept(boost::beast::error_code ec);
    void do_read();
    void on_read(boost::beast::error_code ec, std::size_t bytes);
    void do_write();
    void on_write(boost::beast::error_code ec, std::size_t bytes);
    void fail(boost::beast::error_code ec, const char* what);

    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::weak_ptr<Hub> hub_;
    Peer peer_;
    void start_close();
    bool open_ = false;
    bool gone_ = false;
    bool writing_ = false;
    std::optional<boost::beast::websocket::close_reason> closing_;
    std::uint64_t serial_;
};

// Writes a JSON error answer to a refused upgrade and closes the connection.
void refuse_upgrade(boost::beast::tcp_stream stream, const http::RawRequest& req, unsigned status,
                    const std::string& code);

}  // namespace orvex::realtime
