/*
 * Keeps the route table, picks the route for a request and sees that a request gets at most one
 * reply. Registration funnels into insert; match then chooses a route and fills its parameters,
 * and invoke runs the handler with a Responder whose copies share one State. Exceptions thrown by
 * a handler become replies through failure_response. Lookups return pointers into the router's own
 * containers and take no lock, so register everything before requests are served. A separate
 * global table holds one-shot callbacks by id.
 */
#include "http/router.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace orvex::http {

namespace {
// Guards both the callback table and the id counter.
std::mutex g_written_mutex;
std::unordered_map<std::string, std::function<void()>> g_written;
std::uint64_t g_written_next = 0;
}  // namespace

// The counter is raised under the lock, so the first id is "1" and concurrent callers get
// different ids. The callback stays in the table until fire_written is called with that id.
std::string on_written(std::function<void()> f) {
    std::lock_guard lock(g_written_mutex);
    auto id = std::to_string(++g_written_next);
    g_written.emplace(id, std::move(f));
    return id;
}

// Runs a callback at most once: it is taken out of the table under the lock, so a second call with
// the same id finds nothing and returns.
void fire_written(std::string_view id) {
    std::function<void()> f;
    {
        std::lock_guard lock(g_written_mutex);
        auto it = g_written.find(std::string(id));
        if (it == g_written.end()) return;
        f = std::move(it->second);
        g_written.erase(it);
    }
    // Called after the lock is released, because the mutex is not recursive and the callback may
    // itself call on_written or fire_written.
    if (f) f();
}

// Shared by the copies of a Responder. When the last copy goes away unsent, the destructor answers
// 500, so a handler that drops its Responder does not leave the client waiting.
struct Responder::State {
    std::mutex mutex;
    Sink sink;
    bool sent = false;
    ~State() {
        if (!sent && sink) {
            // An exception leaving a destructor would end the process, so a failing sink is
            // swallowed.
            try {
                sink(error_response(500, "internal_error", "request was not answered"));
            } catch (...) {
            }
        }
    }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

// The first call wins and later ones are dropped silently. The flag is set before the sink runs,
// so if the sink throws, a following send_error does nothing.
void Responder::send(Response res) const {
    Sink sink;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->sent) return;
        state_->sent = true;
        sink = std::move(state_->sink);
    }
    // Outside the lock, so the sink can call sent() without deadlock.
    if (sink) sink(std::move(res));
}

void Responder::send_error(const ApiError& e) const { send(error_response(e)); }

bool Responder::sent() const {
    std::lock_guard lock(state_->mutex);
    return state_->sent;
}

// Empty segments vanish: "/a//b/" gives "a", "b", and "/" gives an empty list. Extra slashes
// therefore make no difference to matching.
std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        auto j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        out.emplace_back(path.substr(i, j - i));
        i = j;
    }
    return out;
}

// Beast compares method names case-sensitively, so "get" throws at registration.
static bhttp::verb parse_method(std::string_view m) {
    auto v = bhttp::string_to_verb(m);
    if (v == bhttp::verb::unknown) throw std::invalid_argument("unknown method " + std::string(m));
    return v;
}

void Router::insert(bhttp::verb method, std::string prefix, std::string pattern, AsyncHandler h,
                    RouteOptions o, bool loopback_only) {
    Route r;
    r.method = method;
    r.prefix = std::move(prefix);
    // Must come before the pattern is moved on the next line.
    r.segments = split_path(pattern);
    r.pattern = std::move(pattern);
    r.handler = std::move(h);
    r.options = o;
    r.loopback_only = loopback_only;
    // Parameter names are blanked for the duplicate check: "/objects/{id}" and "/objects/{name}"
    // have the same shape and would match the same paths.
    auto shape = [](const std::vector<std::string>& segs) {
        std::vector<std::string> out;
        for (const auto& s : segs) out.push_back(!s.empty() && s.front() == '{' ? "{}" : s);
        return out;
    };
    for (const auto& existing : routes_)
        if (existing.method == r.method && existing.prefix == r.prefix &&
            shape(existing.segments) == shape(r.segments))
            throw std::logic_error("route registered twice: " + r.pattern);
    routes_.push_back(std::move(r));
}

void Router::add(std::string_view method, std::string pattern, Handler h, RouteOptions o) {
    insert(parse_method(method), std::string(kApiPrefix), std::move(pattern),
           make_async(std::move(h)), o, false);
}

void Router::add_async(std::string_view method, std::string pattern, AsyncHandler h,
                       RouteOptions o) {
    insert(parse_method(method), std::string(kApiPrefix), std::move(pattern), std::move(h), o,
           false);
}

void Router::add_test_control(std::string_view method, std::string pattern, Handler h,
                              RouteOptions o) {
    // Without test control the route is never registered, so its path matches nothing.
    if (!test_control_) return;
    insert(parse_method(method), std::string(kTestPrefix), std::move(pattern),
           make_async(std::move(h)), o, true);
}

void Router::set_websocket(std::string path, WebSocketHandler h) {
    websockets_.emplace_back(std::move(path), std::move(h));
}

// Compares the whole path exactly, with no parameters or slash folding; the first registration of
// a path wins.
const WebSocketHandler* Router::websocket(std::string_view path) const {
    for (const auto& [p, h] : websockets_)
        if (p == path) return &h;
    return nullptr;
}

static bool segment_matches(const std::string& pattern, const std::string& actual) {
    if (pattern.size() >= 2 && pattern.front() == '{' && pattern.back() == '}')
        return !actual.empty();
    return pattern == actual;
}

Router::Match Router::match(bhttp::verb method, std::string_view path) const {
    Match best;
    std::string_view prefix;
    // The prefix must end at a segment border: with "/api/v1", "/api/v1/x" passes but "/api/v10"
    // does not.
    if (path.starts_with(kApiPrefix) &&
        (path.size() == kApiPrefix.size() || path[kApiPrefix.size()] == '/'))
        prefix = kApiPrefix;
    else if (path.starts_with(kTestPrefix) &&
             (path.size() == kTestPrefix.size() || path[kTestPrefix.size()] == '/'))
        prefix = kTestPrefix;
    else
        return best;
    auto segs = split_path(path.substr(prefix.size()));
    // Score: literal positions as a bit mask, earlier literals weigh more.
    std::uint64_t best_score = 0;
    bool have = false;
    for (const auto& r : routes_) {
        if (r.prefix != prefix || r.segments.size() != segs.size()) continue;
        bool okay = true;
        std::uint64_t score = 0;
        for (std::size_t i = 0; i < segs.size() && okay; ++i) {
            okay = segment_matches(r.segments[i], segs[i]);
            // For "/objects/new", the route "/objects/new" scores bits 62 and 61, while
            // "/objects/{id}" scores bit 62 only and loses. The i < 63 test keeps the shift from
            // going negative.
            if (okay && r.segments[i].front() != '{' && i < 63) score |= (1ull << (62 - i));
        }
        if (!okay) continue;
        // HEAD is answered by GET routes.
        bool method_ok =
            r.method == method || (method == bhttp::verb::head && r.method == bhttp::verb::get);
        if (!method_ok) {
            // Noted only while no route fits, and cleared once one does, so a set flag means the
            // path exists under other methods only.
            if (!have) best.method_mismatch = true;
            continue;
        }
        // A tie keeps the earlier registration, which decides a HEAD request when both a HEAD and
        // a GET route have the same shape.
        if (!have || score > best_score) {
            have = true;
            best_score = score;
            best.route = &r;
            best.method_mismatch = false;
        }
    }
    if (best.route) {
        for (std::size_t i = 0; i < segs.size(); ++i) {
            const auto& s = best.route->segments[i];
            // Strips the braces, so "{id}" stores its segment under "id".
            if (s.front() == '{') best.params[s.substr(1, s.size() - 2)] = segs[i];
        }
    }
    return best;
}

// An unknown path or a wrong method gets the default limit.
std::size_t Router::body_limit(bhttp::verb method, std::string_view path) const {
    auto m = match(method, path);
    return m.route ? m.route->options.body_limit : RouteOptions{}.body_limit;
}

std::vector<std::string> Router::list() const {
    std::vector<std::string> out;
    for (const auto& r : routes_)
        out.push_back(std::string(bhttp::to_string(r.method)) + " " + r.prefix + r.pattern);
    // Listed as GET, the method of a WebSocket handshake.
    for (const auto& [p, h] : websockets_) out.push_back("GET " + p);
    std::sort(out.begin(), out.end());
    return out;
}

namespace {
// Process-wide and read without a lock, so set it before requests run on several threads.
FailureMapper g_failure_mapper;
}

void set_failure_mapper(FailureMapper f) { g_failure_mapper = std::move(f); }

// The mapper is asked first; an empty result falls through to the generic 500.
Response failure_response(const std::exception& e) {
    if (g_failure_mapper)
        if (auto mapped = g_failure_mapper(e)) {
            std::cerr << "orvex-api: " << e.what() << "\n";
            return error_response(*mapped);
        }
    // The detail goes to stderr for the developer; the caller sees only the code.
    std::cerr << "orvex-api: handler failed: " << e.what() << "\n";
    return error_response(500, "internal_error");
}

static Response internal_error(const std::exception& e) { return failure_response(e); }

// Adapts a handler that returns its reply, running it on the calling thread.
AsyncHandler make_async(Handler h) {
    return [h = std::move(h)](std::shared_ptr<Request> req, Responder res) {
        try {
            res.send(h(*req));
        } catch (const ApiError& e) {
            res.send_error(e);
        } catch (const std::exception& e) {
            res.send(internal_error(e));
        }
    };
}

void invoke(const Route& route, std::shared_ptr<Request> req, Responder res) {
    try {
        // Passes a copy of res, keeping one for the catch blocks. They cover only what is thrown
        // before the handler returns; work it leaves running must answer through its own copy.
        route.handler(std::move(req), res);
    } catch (const ApiError& e) {
        res.send_error(e);
    } catch (const std::exception& e) {
        res.send(internal_error(e));
    }
}

}  // namespace orvex::http
