/*
 * Accepts TCP connections and serves HTTP/1 requests on a pool of io threads. Listener::start
 * builds the shared state, binds the acceptor and starts the threads; the acceptor then makes one
 * session per connection. A session reads the header, checks the target and body size, reads the
 * body, finds the route and hands the request over with a responder. The answer comes back through
 * the responder to the session's strand, is written, and the session reads the next request or
 * closes. Work of one session stays on its strand, so its members need no lock.
 */
#include "http/listener.hpp"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/url/parse_query.hpp>
#include <sys/resource.h>

#include <atomic>
#include <iostream>
#include <limits>

#include "http/response.hpp"

namespace orvex::http {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

// Held by shared_ptr from the acceptor and the sessions. The router and options are only
// references, so the Listener and its router must outlive the io threads.
struct Listener::Shared {
    Router& router;
    const ListenerOptions& options;
    Cors cors;
    std::optional<StaticSite> site;
    std::size_t max_body_limit = 0;
    std::size_t max_connections = 0;
    // Sessions begin and end on different threads, so the count is atomic.
    std::atomic<std::size_t> connections{0};
};

namespace {

// False when the query has a malformed percent-escape: reading it would silently drop every
// parameter, so the request is refused instead.
bool split_target(std::string_view target, std::string& path,
                  std::vector<std::pair<std::string, std::string>>& query) {
    // The target is split before it is decoded, so an escaped "?" (%3F) stays in the path. For
    // "/a?x=1+2&y" the path is "/a" and the query holds x = "1 2" and y = "".
    auto q = target.find('?');
    auto raw_path = target.substr(0, q);
    if (auto h = raw_path.find('#'); h != std::string_view::npos) raw_path = raw_path.substr(0, h);
    path = percent_decode(raw_path);
    if (q == std::string_view::npos) return true;
    auto qs = target.substr(q + 1);
    if (auto h = qs.find('#'); h != std::string_view::npos) qs = qs.substr(0, h);
    // Boost.URL 1.81 decodes the last value up to the next NUL, past the end of a view into
    // the request buffer; an owned copy ends where the query ends.
    const std::string owned(qs);
    auto params = boost::urls::parse_query(owned);
    if (!params) return false;
    boost::urls::encoding_opts opts;
    opts.space_as_plus = true;
    // Repeated names are all kept, in their order of arrival.
    for (auto p : *params)
        query.emplace_back(p.key.decode(opts), p.has_value ? p.value.decode(opts) : std::string());
    return true;
}

// A request the parser refused (no version, bare LF, two lengths, a bad chunk, NUL bytes...),
// as opposed to a peer that went away or a timeout.
bool malformed(const beast::error_code& ec) {
    // Any HTTP parser error serves to get the category; socket errors and timeouts belong to other
    // categories.
    static const auto& category = bhttp::make_error_code(bhttp::error::bad_version).category();
    if (ec.category() != category) return false;
    // These are not bad syntax: the peer stopped early, or a size limit was hit, which has its own
    // answer.
    return ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message &&
           ec != bhttp::error::need_more && ec != bhttp::error::need_buffer &&
           ec != bhttp::error::header_limit && ec != bhttp::error::body_limit;
}

constexpr const char* kBadQueryMessage = "Неверная кодировка параметров запроса.";

// One connection. Each pending operation and the responder hold a shared_ptr to the session, so it
// lives as long as something can still call back and is destroyed when the last one lets go.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket&& socket, std::shared_ptr<Listener::Shared> shared)
        : stream_(std::move(socket)), shared_(std::move(shared)) {
        ++shared_->connections;
    }
    ~Session() {
        // Covers a session that ends before its answer was fully written: the callback for that
        // answer still runs.
        written();
        --shared_->connections;
    }

    void run() {
        // Called from the acceptor's strand, so the first read is moved onto the session's own.
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->do_read(); });
    }

private:
    void do_read() {
        // A parser serves one message, so each request gets a new one. buffer_ stays, as it may
        // already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(shared_->options.header_limit));
        // The route decides the body limit once the header is in.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // Also the idle time of a kept-alive connection: one that sends nothing is closed soon,
        // so silent connections cannot use up the server's descriptors.
        stream_.expires_after(shared_->options.header_timeout);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     self->on_header(ec);
                                 });
    }

    void on_header(beast::error_code ec) {
        if (ec == bhttp::error::header_limit) return reply_and_close(431, "headers_too_large");
        if (ec == bhttp::error::body_limit) return reply_and_close(413, "payload_too_large");
        if (malformed(ec)) return reply_and_close(400, "bad_request");
        // The peer left or the time ran out, so there is nobody to answer.
        if (ec) return close();
        auto& req = parser_->get();
        std::string path;
        std::vector<std::pair<std::string, std::string>> query;
        // Checked before the body is read, so a bad query is refused without waiting for the
        // upload.
        if (!split_target(req.target(), path, query))
            return reply_and_close(400, "invalid_query", kBadQueryMessage);
        std::size_t limit = shared_->router.body_limit(req.method(), path);
        // A declared length over the limit is refused before any body is read. A chunked body
        // declares none and is stopped by the parser's limit set below, which on_read answers with
        // the same 413.
        if (auto len = parser_->content_length(); len && *len > limit)
            return reply_and_close(413, "payload_too_large");
        parser_->body_limit(limit);
        // The client is waiting for permission to send the body. It is given only now, after the
        // size check, so a body that is too large need not be sent.
        if (beast::iequals(req[bhttp::field::expect], "100-continue")) {
            auto cont =
                std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, 11);
            bhttp::async_write(
                stream_, *cont,
                [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
                    if (ec) return self->close();
                    self->read_body();
                });
            return;
        }
        read_body();
    }

    void read_body() {
        // A request without a body is complete once its header is read, so there is nothing to
        // wait for.
        if (parser_->is_done()) return on_read({});
        stream_.expires_after(shared_->options.body_timeout);
        bhttp::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec == bhttp::error::body_limit) return reply_and_close(413, "payload_too_large");
        if (malformed(ec)) return reply_and_close(400, "bad_request");
        if (ec) return close();
        RawRequest raw = parser_->release();
        auto req = std::make_shared<Request>();
        req->raw = std::move(raw);
        // The parts are taken again from the moved request. The result can be ignored because
        // on_header already refused a target that does not parse.
        split_target(req->raw.target(), req->path, req->query_items);
        beast::error_code ep_ec;
        auto ep = stream_.socket().remote_endpoint(ep_ec);
        // If the peer is already gone, the address keeps its default value.
        if (!ep_ec) req->remote = ep.address();

        // An upgrade skips the normal dispatch, so no CORS or route check from there applies. The
        // stream moves to the websocket handler and this session must not touch it again;
        // returning lets the session end. Without a websocket route for the path the request goes
        // on as plain HTTP.
        if (beast::websocket::is_upgrade(req->raw)) {
            if (const auto* ws = shared_->router.websocket(req->path)) {
                stream_.expires_never();
                (*ws)(std::move(stream_), std::move(req->raw));
                return;
            }
        }
        // The request now goes to the handler, so what write() needs from it is copied first.
        keep_alive_ = req->raw.keep_alive();
        head_ = req->method() == bhttp::verb::head;
        version_ = req->raw.version();
        origin_ = std::string(req->header(bhttp::field::origin));
        stream_.expires_never();  // the handler may hold the request (long poll)
        auto self = shared_from_this();
        // A handler may answer later and from another thread, so the response is posted to the
        // session's strand. The captured self keeps the connection open until then.
        Responder responder([self](Response res) {
            net::post(self->stream_.get_executor(),
                      [self, res = std::move(res)]() mutable { self->write(std::move(res)); });
        });
        dispatch(std::move(req), std::move(responder));
    }

    // The order decides the answer: preflight, then a matching route, then 405 for a known path
    // with another method, then 404 for API and test paths, and last the static site.
    void dispatch(std::shared_ptr<Request> req, Responder responder) {
        auto& shared = *shared_;
        // Only an OPTIONS request that names the method it wants to use is a preflight; a plain
        // OPTIONS goes on to the routes.
        if (req->method() == bhttp::verb::options &&
            !req->header(bhttp::field::access_control_request_method).empty())
            return responder.send(shared.cors.preflight(*req));

        auto m = shared.router.match(req->method(), req->path);
        if (m.route) {
            // A caller from elsewhere gets the same 404 as for an unknown path, so the answer does
            // not show that the route exists.
            if (m.route->loopback_only && !req->loopback())
                return responder.send(error_response(404, "not_found"));
            req->params = std::move(m.params);
            // With the prefix "/__test" the path "/__test/files" leaves "/files".
            req->route_path = req->path.substr(m.route->prefix.size());
            const Route* route = m.route;
            Interception hold;
            // The interceptor sees only API routes, and it can delay a request, answer it in place
            // of the handler, or both.
            if (const auto& icpt = shared.router.interceptor(); icpt && route->prefix == kApiPrefix)
                hold = icpt(*req);
            if (hold.delay.count() > 0) {
                auto timer =
                    std::make_shared<net::steady_timer>(stream_.get_executor(), hold.delay);
                // The callback holds the timer, since a steady_timer that is destroyed cancels its
                // wait. It holds the route as a plain pointer, so the router's routes must stay in
                // place meanwhile.
                timer->async_wait([timer, route, req, responder, answer = std::move(hold.answer),
                                   shared = shared_](beast::error_code) mutable {
                    if (answer) return responder.send(std::move(*answer));
                    invoke(*route, req, responder);
                    if (const auto& after = shared->router.after_handler()) after(*req);
                });
                return;
            }
            // An answer from the interceptor skips both the handler and the after_handler hook, as
            // it does in the delayed case.
            if (hold.answer) return responder.send(std::move(*hold.answer));
            invoke(*route, req, std::move(responder));
            // Runs when invoke returns, which can be before the answer is sent if the handler
            // answers later.
            if (const auto& after = shared.router.after_handler()) after(*req);
            return;
        }
        // The prefix must end the path or be followed by "/", so a longer first segment that only
        // begins the same way is not an API path.
        bool api = req->path.starts_with(kApiPrefix) &&
                   (req->path.size() == kApiPrefix.size() || req->path[kApiPrefix.size()] == '/');
        if (m.method_mismatch) return responder.send(error_response(405, "method_not_allowed"));
        // Unknown API and test paths stop here, so they get a JSON-style error and never a page of
        // the static site.
        if (api || req->path.starts_with(kTestPrefix))
            return responder.send(error_response(404, "not_found"));
        if (shared.site &&
            (req->method() == bhttp::verb::get || req->method() == bhttp::verb::head)) {
            if (auto res = shared.site->serve(*req)) return responder.send(std::move(*res));
        }
        responder.send(error_response(404, "not_found"));
    }

    // "chunk=N;delay=MS;cut=N" of the pace header; absent parts keep their defaults.
    struct Pace {
        std::size_t chunk = 65536;
        std::chrono::milliseconds delay{0};
        std::optional<std::size_t> cut;
    };
    // Reads the parts in any order and skips those without "=" or with an unknown name.
    // "chunk=1000;delay=50" gives chunks of 1000 bytes, a pause of 50 ms and no cut.
    static Pace parse_pace(std::string_view v) {
        Pace p;
        while (!v.empty()) {
            auto semi = v.find(';');
            auto part = v.substr(0, semi);
            v = semi == std::string_view::npos ? std::string_view{} : v.substr(semi + 1);
            auto eq = part.find('=');
            if (eq == std::string_view::npos) continue;
            auto name = part.substr(0, eq);
            std::size_t n = 0;
            for (char c : part.substr(eq + 1))
                if (c >= '0' && c <= '9') n = n * 10 + static_cast<std::size_t>(c - '0');
            // A chunk of 0 is ignored because write_paced would then send nothing and never move
            // forward.
            if (name == "chunk" && n > 0) p.chunk = n;
            if (name == "delay") p.delay = std::chrono::milliseconds(n);
            if (name == "cut") p.cut = n;
        }
        return p;
    }

    // Must run on the strand. The headers meant for the session itself are read first; the written
    // and pace ones are erased so that they do not reach the client.
    void write(Response res) {
        if (auto it = res.find(kWrittenHeader); it != res.end()) {
            // Saved before the drop check, so the callback runs even when the connection closes
            // without an answer.
            written_ = std::string(it->value());
            res.erase(kWrittenHeader);
        }
        if (res.find(kDropConnectionHeader) != res.end()) return close();
        std::optional<Pace> pace;
        if (auto it = res.find(kPaceHeader); it != res.end()) {
            // Parsed before the erase, since the value is a view into the header about to go.
            pace = parse_pace(it->value());
            res.erase(kPaceHeader);
        }
        res.version(version_);
        res.keep_alive(keep_alive_);
        res.set(bhttp::field::server, "orvex-api");
        // A value set by the handler is kept.
        if (res.find("X-Content-Type-Options") == res.end())
            res.set("X-Content-Type-Options", "nosniff");
        shared_->cors.apply(origin_, res);
        // A HEAD answer gives the length the body would have but sends no body, so the length is
        // set before the body is cleared. A length set by the handler stays.
        if (head_) {
            if (res.find(bhttp::field::content_length) == res.end())
                res.content_length(res.body().size());
            res.body().clear();
        } else if (res.find(bhttp::field::content_length) == res.end()) {
            res.prepare_payload();
        }
        // The write is asynchronous and reads from the response, so it must live on the heap until
        // the callback is done.
        auto sp = std::make_shared<Response>(std::move(res));
        // A response that is not keep-alive ends the connection after it is written.
        bool close_after = sp->need_eof();
        stream_.expires_after(shared_->options.body_timeout);
        // Both cases need the header sent by itself. The length is already in it, so the body can
        // be moved aside for pacing, or left out for HEAD.
        if (head_ || pace) {
            std::shared_ptr<std::string> body;
            if (pace) body = std::make_shared<std::string>(std::move(sp->body()));
            sp->body().clear();
            auto sr = std::make_shared<bhttp::response_serializer<bhttp::string_body>>(*sp);
            // Makes the serializer stop after the header and not run on into the body.
            sr->split(true);
            bhttp::async_write_header(stream_, *sr,
                                      [self = shared_from_this(), sp, sr, close_after, body, pace](
                                          beast::error_code ec, std::size_t) {
                                          // body is null for HEAD without pacing; the answer is
                                          // then complete.
                                          if (ec || !body)
                                              return self->after_write(ec, close_after);
                                          self->write_paced(body, 0, *pace, close_after);
                                      });
            return;
        }
        bhttp::async_write(
            stream_, *sp,
            [self = shared_from_this(), sp, close_after](beast::error_code ec, std::size_t) {
                self->after_write(ec, close_after);
            });
    }

    // The body from `at`, one chunk per pause; a cut closes the connection mid-body.
    void write_paced(std::shared_ptr<std::string> body, std::size_t at, Pace pace,
                     bool close_after) {
        // A body of 100 bytes with chunk 40 and cut 70 is sent as 40 and 30 bytes, then the
        // connection closes although the header promised 100. A cut at or past the end changes
        // nothing.
        std::size_t end = pace.cut ? std::min(*pace.cut, body->size()) : body->size();
        if (at >= end) {
            if (pace.cut && *pace.cut < body->size()) return close();
            return after_write({}, close_after);
        }
        auto n = std::min(pace.chunk, end - at);
        // Renewed for each chunk, so a slow paced answer as a whole may take longer than the body
        // timeout.
        stream_.expires_after(shared_->options.body_timeout);
        net::async_write(
            stream_, net::buffer(body->data() + at, n),
            [self = shared_from_this(), body, at, n, pace, close_after](beast::error_code ec,
                                                                        std::size_t) {
                if (ec) return self->close();
                // No pause after the last bytes: the answer is complete once they are out.
                if (pace.delay.count() == 0 || at + n >= body->size())
                    return self->write_paced(body, at + n, pace, close_after);
                auto timer =
                    std::make_shared<net::steady_timer>(self->stream_.get_executor(), pace.delay);
                timer->async_wait([self, timer, body, at, n, pace, close_after](beast::error_code) {
                    self->write_paced(body, at + n, pace, close_after);
                });
            });
    }

    // Runs the callback at most once per answer. after_write, close and the destructor all call
    // this, so the id is cleared before it is fired.
    void written() {
        if (written_.empty()) return;
        auto id = std::move(written_);
        written_.clear();
        fire_written(id);
    }

    void after_write(beast::error_code ec, bool close_after) {
        // Comes before the next read, so the callback has run before another request on this
        // connection is handled.
        written();
        if (ec || close_after) return close();
        do_read();
    }

    // For requests refused before they reach a handler. head_ and the other members may still
    // describe the previous request on this connection, so they are set anew here.
    void reply_and_close(unsigned status, const char* code, const char* message = "") {
        keep_alive_ = false;
        version_ = 11;
        head_ = false;
        lingering_ = true;
        // The header may be only partly read; if Origin had not come yet, the answer simply has no
        // allow headers.
        if (parser_) origin_ = std::string(parser_->get()[bhttp::field::origin]);
        auto res = error_response(status, code, message);
        res.keep_alive(false);
        write(std::move(res));
    }

    void close() {
        written();
        beast::error_code ec;
        // Tells the peer that no more data will come, while its remaining bytes can still be
        // received.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        // When lingering, close() runs twice: this pass starts the draining, and the read that
        // ends it calls close() again, which then closes the socket.
        if (lingering_) {
            // Unread request bytes would make the close a reset that can destroy the error
            // answer before the peer reads it: take what is left for a moment, then close.
            lingering_ = false;
            stream_.expires_after(std::chrono::seconds(2));
            drain_ = std::make_shared<std::array<char, 4096>>();
            stream_.async_read_some(net::buffer(*drain_),
                                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                        if (!ec) return self->drain_more();
                                        self->close();
                                    });
            return;
        }
        stream_.socket().close(ec);
    }

    // The two-second limit set in close() is not renewed here, so a peer that keeps sending cannot
    // hold the connection longer.
    void drain_more() {
        stream_.async_read_some(net::buffer(*drain_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (!ec) return self->drain_more();
                                    self->close();
                                });
    }

    beast::tcp_stream stream_;
    // May hold bytes past the current request, such as the beginning of the next one, so it lives
    // as long as the connection.
    beast::flat_buffer buffer_;
    std::shared_ptr<Listener::Shared> shared_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    // The next three members and this one are taken from the request so that write() can shape the
    // answer after the request has gone.
    bool keep_alive_ = true;
    bool head_ = false;
    unsigned version_ = 11;
    std::string origin_;
    bool lingering_ = false;
    std::shared_ptr<std::array<char, 4096>> drain_;
    std::string written_;  // the on_written id of the answer being written
};

// Takes connections one at a time and hands each to a new Session. Its own strand orders
// accepting, backing off and stopping.
class Acceptor : public std::enable_shared_from_this<Acceptor> {
public:
    // These calls throw on failure, for example when the port is taken, so start() fails before
    // any thread exists.
    Acceptor(net::io_context& ioc, tcp::endpoint ep, std::shared_ptr<Listener::Shared> shared)
        : ioc_(ioc),
          acceptor_(net::make_strand(ioc)),
          backoff_(acceptor_.get_executor()),
          shared_(std::move(shared)) {
        acceptor_.open(ep.protocol());
        // Has to come before bind; otherwise a restart could be refused while old connections are
        // still in TIME_WAIT.
        acceptor_.set_option(net::socket_base::reuse_address(true));
        acceptor_.bind(ep);
        acceptor_.listen(net::socket_base::max_listen_connections);
    }
    // Asks the socket itself, so with a configured port of 0 it gives the one the system chose.
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    void run() { do_accept(); }
    void stop() {
        // Called from outside the strand, so the close is posted to it. Closing ends the pending
        // accept with operation_aborted.
        net::post(acceptor_.get_executor(), [self = shared_from_this()] {
            beast::error_code ec;
            self->acceptor_.close(ec);
        });
    }

private:
    void do_accept() {
        acceptor_.async_accept(
            net::make_strand(ioc_),
            [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                if (ec == net::error::operation_aborted) return;
                if (!self->acceptor_.is_open()) return;
                if (ec) {
                    // Out of descriptors (or memory): accepting again at once would spin.
                    // Wait, doubling up to a second, while idle connections time out.
                    self->delay_ =
                        std::min(std::chrono::milliseconds(1000),
                                 std::max(std::chrono::milliseconds(10), self->delay_ * 2));
                    self->backoff_.expires_after(self->delay_);
                    self->backoff_.async_wait([self](beast::error_code wec) {
                        if (!wec && self->acceptor_.is_open()) self->do_accept();
                    });
                    return;
                }
                self->delay_ = std::chrono::milliseconds(0);
                // The Session constructor raises the count before the next accept begins, so the
                // cap is not overshot.
                if (self->shared_->connections.load() >= self->shared_->max_connections) {
                    // Over the cap: refuse this one rather than let it starve the others.
                    beast::error_code ignored;
                    socket.close(ignored);
                } else {
                    // Sends small writes at once without waiting to gather more. A failure is
                    // ignored, as the connection works without it.
                    socket.set_option(tcp::no_delay(true), ec);
                    std::make_shared<Session>(std::move(socket), self->shared_)->run();
                }
                self->do_accept();
            });
    }
    net::io_context& ioc_;
    tcp::acceptor acceptor_;
    net::steady_timer backoff_;
    std::chrono::milliseconds delay_{0};
    std::shared_ptr<Listener::Shared> shared_;
};

}  // namespace

Listener::Listener(Router& router, ListenerOptions options)
    : router_(router), options_(std::move(options)) {}

Listener::~Listener() { stop(); }

// Returns once the port is bound and the threads are started; it does not block while serving.
std::uint16_t Listener::start() {
    shared_ = std::make_shared<Shared>(router_, options_, Cors(options_.extra_origins));
    if (options_.site_dir) shared_->site.emplace(*options_.site_dir);
    shared_->max_body_limit = RouteOptions{}.body_limit;
    shared_->max_connections = options_.max_connections;
    if (shared_->max_connections == 0) {
        // Leave room under the descriptor limit for the database, stored files and sockets.
        rlimit rl{};
        // Used when the limit cannot be read or there is none.
        std::size_t fds = 1024;
        if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
            fds = static_cast<std::size_t>(rl.rlim_cur);
        // A limit of 1024 gives 896 connections, 256 gives 128, and 20 gives the minimum of 16.
        shared_->max_connections = std::max<std::size_t>(16, fds > 256 ? fds - 128 : fds / 2);
    }
    auto acceptor = std::make_shared<Acceptor>(
        ioc_, tcp::endpoint(net::ip::make_address(options_.address), options_.port), shared_);
    auto port = acceptor->port();
    acceptor->run();
    unsigned n = options_.threads;
    // hardware_concurrency() may return 0 when the count is unknown; the clamp then gives 2
    // threads.
    if (n == 0) n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    // Keeps run() from returning while there is nothing to do.
    auto work = std::make_shared<net::executor_work_guard<net::io_context::executor_type>>(
        ioc_.get_executor());
    for (unsigned i = 0; i < n; ++i)
        threads_.emplace_back([this, work] {
            // An exception thrown by a handler leaves run(). It is logged and run() is entered
            // again, so the pool does not lose a thread.
            for (;;) {
                try {
                    ioc_.run();
                    return;
                } catch (const std::exception& e) {
                    std::cerr << "orvex-api: io thread: " << e.what() << "\n";
                }
            }
        });
    stop_acceptor_ = [acceptor, work]() mutable {
        acceptor->stop();
        // Resets the guard itself, not just this pointer, because each thread holds a copy of the
        // pointer too.
        work->reset();
    };
    return port;
}

// Can be called again, as the destructor does: by then the callback is null and the thread list
// empty. It must not be called from an io thread, which would have to join itself.
void Listener::stop() {
    if (stop_acceptor_) {
        stop_acceptor_();
        stop_acceptor_ = nullptr;
    }
    // Makes run() return in each thread without waiting for requests still in progress.
    ioc_.stop();
    wait();
}

// Blocks until the io threads end, so calling it alone after start() keeps the caller waiting
// until the io context stops.
void Listener::wait() {
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

}  // namespace orvex::http
