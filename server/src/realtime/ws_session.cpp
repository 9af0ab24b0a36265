/*
 * Runs one WebSocket connection as a chain of asynchronous steps: accept, then a read loop that
 * hands JSON objects to the hub and a write loop that drains a queue one frame at a time. Calls
 * that may come from other threads are posted to the stream's executor, so the flags and the queue
 * are changed there and need no lock. Pending handlers hold a shared_ptr to the session and so
 * keep it alive, while the hub is held weakly. A refused upgrade is answered over plain HTTP by a
 * small object of its own.
 */
#include "realtime/ws_session.hpp"

#include <atomic>
#include <boost/asio/post.hpp>

#include "http/response.hpp"

namespace orvex::realtime {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace json = boost::json;

// A client that lets this many frames pile up is not reading; it reconnects and catches up.
constexpr std::size_t kMaxQueuedFrames = 10'000;
constexpr std::size_t kMaxClientFrame = 64 * 1024;

namespace {
std::atomic<std::uint64_t> g_serials{0};
}

// The increment comes before the read, so serials start at 1; the counter is atomic because
// sessions may be built on different threads.
WsSession::WsSession(beast::tcp_stream stream, std::shared_ptr<Hub> hub, Peer peer)
    : ws_(std::move(stream)), hub_(hub), peer_(std::move(peer)), serial_(++g_serials) {}

void WsSession::run(http::RawRequest req, std::chrono::seconds idle_timeout) {
    // The websocket timeouts set below take over from the TCP stream's own timer; left running,
    // that timer could cut a healthy connection.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout opt{};
    opt.handshake_timeout = std::chrono::seconds(30);
    opt.idle_timeout = idle_timeout;
    opt.keep_alive_pings = true;
    ws_.set_option(opt);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
        res.set(beast::http::field::server, "orvex-api");
        res.set(beast::http::field::sec_websocket_protocol, "bearer");
    }));
    ws_.read_message_max(kMaxClientFrame);
    // async_accept reads the request after run() has returned, so the handler shares ownership of
    // it.
    auto request = std::make_shared<http::RawRequest>(std::move(req));
    ws_.async_accept(*request, [self = shared_from_this(), request](beast::error_code ec) {
        self->on_accept(ec);
    });
}

void WsSession::on_accept(beast::error_code ec) {
    if (ec) return fail(ec, "accept");
    open_ = true;
    ws_.text(true);
    if (auto hub = hub_.lock()) hub->attach(shared_from_this());
    // Frames sent before the handshake finished are waiting here, because send() starts a write
    // only once open_ is set.
    if (!queue_.empty()) do_write();
    do_read();
}

void WsSession::close_with(std::uint16_t code, std::string reason) {
    net::post(ws_.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)] {
        if (self->gone_ || self->closing_) return;
        if (auto hub = self->hub_.lock()) hub->detach(self.get());
        websocket::close_reason why(code);
        why.reason = reason;
        self->closing_ = why;
        self->queue_.clear();
        // Before the handshake there is no websocket to carry a close frame, so the connection is
        // simply dropped.
        if (!self->open_) return self->fail({}, "close");
        // If a frame is in flight, on_write sees closing_ and starts the close instead.
        if (!self->writing_) self->start_close();
    });
}

void WsSession::start_close() {
    ws_.async_close(*closing_,
                    [self = shared_from_this()](beast::error_code ec) { self->fail(ec, "close"); });
}

void WsSession::send(std::shared_ptr<const std::string> text) {
    net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
        if (self->gone_ || self->closing_) return;
        // The frame being written counts too, as it leaves the queue in on_write. With 10,000
        // held, the next one ends the session rather than leaving a silent gap.
        if (self->queue_.size() >= kMaxQueuedFrames) {
            self->fail(beast::error_code(net::error::no_buffer_space), "queue");
            return;
        }
        self->queue_.push_back(std::move(text));
        // A size of one means the queue was empty, so no write is running. Otherwise on_write
        // continues the chain; Beast allows one write at a time.
        if (self->open_ && self->queue_.size() == 1) self->do_write();
    });
}

void WsSession::do_read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->on_read(ec, n);
    });
}

void WsSession::on_read(beast::error_code ec, std::size_t) {
    if (ec) return fail(ec, "read");
    std::string text = beast::buffers_to_string(buffer_.data());
    // Without this the next read would append to the old text and the two messages would be parsed
    // as one.
    buffer_.consume(buffer_.size());
    boost::system::error_code pec;
    auto value = json::parse(text, pec);
    // Unreadable frames are dropped; the connection stays.
    if (!pec && value.is_object()) {
        if (auto hub = hub_.lock()) {
            for (auto& reply : hub->on_client_frame(peer_, value.as_object(), this))
                send(std::make_shared<const std::string>(json::serialize(reply)));
        }
    }
    do_read();
}

void WsSession::do_write() {
    writing_ = true;
    ws_.async_write(net::buffer(*queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                        self->on_write(ec, n);
                    });
}

void WsSession::on_write(beast::error_code ec, std::size_t) {
    writing_ = false;
    if (ec) return fail(ec, "write");
    // close_with has already emptied the queue, so this must return before pop_front.
    if (closing_) return start_close();
    queue_.pop_front();
    if (!queue_.empty()) do_write();
}

// Common end of a session, for errors and for a finished close. Closing the socket makes pending
// operations complete with an error and land here again, where gone_ turns them away.
void WsSession::fail(beast::error_code, const char*) {
    // Closed, timed out or reset: the client reconnects and catches up, nothing to report.
    if (gone_) return;
    gone_ = true;
    open_ = false;
    queue_.clear();
    if (auto hub = hub_.lock()) hub->detach(this);
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
}

namespace {
// Owns the stream and the response during the write; the handler's shared_ptr is the last owner,
// so both go when it ends.
struct Refusal : std::enable_shared_from_this<Refusal> {
    beast::tcp_stream stream;
    http::Response res;
    explicit Refusal(beast::tcp_stream s) : stream(std::move(s)) {}
    void run() {
        stream.expires_after(std::chrono::seconds(10));
        beast::http::async_write(
            stream, res, [self = shared_from_this()](beast::error_code, std::size_t) {
                beast::error_code ignored;
                self->stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
            });
    }
};
}  // namespace

void refuse_upgrade(beast::tcp_stream stream, const http::RawRequest& req, unsigned status,
                    const std::string& code) {
    auto r = std::make_shared<Refusal>(std::move(stream));
    r->res = http::error_response(status, code);
    r->res.version(req.version());
    r->res.keep_alive(false);
    // Sets the length header from the body, so it has to follow the assignment of the response.
    r->res.prepare_payload();
    r->run();
}

}  // namespace orvex::realtime
