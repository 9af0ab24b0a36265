// The realtime area: the WebSocket "/ws", the long poll, the feed's catch-up requests, the
// change publisher other areas reach through Context::publish_change, and its test surface.
#include <atomic>
#include <boost/algorithm/string.hpp>
#include <charconv>

#include "accounts/auth.hpp"
#include "http/body.hpp"
#include "realtime/fields.hpp"
#include "http/response.hpp"
#include "realtime/realtime.hpp"
#include "realtime/ws_session.hpp"

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;

namespace realtime {

// These four wrappers look the hub up on each call and do nothing when the context has none, so
// other areas can call them without checking whether realtime is registered. A frame published at
// such a moment is dropped, not queued.
void publish_to_users(Context& ctx, const std::string& company,
                      const std::vector<std::int64_t>& users, const json::object& frame) {
    if (auto hub = hub_of(ctx)) hub->to_users(company, users, frame);
}
void publish_to_company(Context& ctx, const std::string& company, const json::object& frame) {
    if (auto hub = hub_of(ctx)) hub->to_company(company, frame);
}
void deliver_updates(Context& ctx, const std::string& company, std::int64_t user) {
    if (auto hub = hub_of(ctx)) hub->flush_updates(company, user);
}
void deliver_box(Context& ctx, const std::string& company, const std::string& chat) {
    if (auto hub = hub_of(ctx)) hub->flush_box(company, chat);
}

// Seconds a socket may stay silent before the server pings it and, unanswered, closes it.
std::chrono::seconds g_idle_timeout{60};
// Test surface: refuse every upgrade, as a proxy that blocks sockets would.
std::atomic<bool> g_refuse_sockets{false};

}  // namespace realtime

namespace {

// An absent or empty parameter gives nullopt, so callers can apply a default or demand a value.
// Anything else must be a whole number to its last character: "-5" is accepted, while "12x", "+5"
// and a value beyond 64 bits raise a field error.
std::optional<std::int64_t> query_int(const Request& req, std::string_view name) {
    auto v = req.query(name);
    if (!v || v->empty()) return std::nullopt;
    std::int64_t out = 0;
    auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
    if (ec != std::errc{} || p != v->data() + v->size())
        throw invalid_field(std::string(name), "Укажите целое число.");
    return out;
}

// "bearer, <token>" in Sec-WebSocket-Protocol; empty when the "bearer" marker is missing.
std::string token_of_subprotocols(std::string_view header) {
    // "bearer, abc" splits into "bearer" and " abc", and trimming gives the token "abc". The order
    // does not matter, and entries after the first token are ignored. The subprotocol header is
    // used because browsers cannot set an Authorization header on a WebSocket.
    std::vector<std::string> parts;
    boost::split(parts, header, boost::is_any_of(","));
    bool bearer = false;
    std::string token;
    for (auto& p : parts) {
        boost::trim(p);
        if (p == "bearer")
            bearer = true;
        else if (!p.empty() && token.empty())
            token = p;
    }
    // A token without the marker counts as no token, which the "/ws" handler answers with 401.
    return bearer ? token : std::string{};
}

// Builds one feed update from a test request item. Only the kind is required; the pts count
// defaults to 1 and the chat to an empty string.
realtime::NewUpdate update_of(const http::Body& o) {
    realtime::NewUpdate u;
    u.kind = o.required_text(realtime::fields::kind);
    u.chat_id = o.text(realtime::fields::chat_id).value_or("");
    u.message_id = o.text(realtime::fields::message_id);
    u.pts_count = o.integer(realtime::fields::pts_count).value_or(1);
    // A payload that is not an object is skipped without an error, and the update keeps its
    // default one.
    if (auto p = o.json().find("payload"); p != o.json().end() && p->value().is_object())
        u.payload = p->value().as_object();
    // These three are taken as any JSON value, so an explicit null is assigned, while an absent
    // key leaves the field untouched.
    if (auto m = o.json().find("message"); m != o.json().end()) u.message = m->value();
    if (auto c = o.json().find("chat"); c != o.json().end()) u.chat = c->value();
    if (auto d = o.json().find("draft"); d != o.json().end()) u.draft = d->value();
    return u;
}

// Test surface: a user named by "userId" or "login", and the company named or their first one.
std::pair<std::string, std::int64_t> test_user(Context& ctx, const http::Body& b) {
    // A user id wins over a login and is used without a lookup in users, while a login has to
    // exist.
    auto& c = ctx.conn();
    std::int64_t user = 0;
    if (auto id = b.integer(realtime::fields::user_id))
        user = *id;
    else if (auto login = b.text(realtime::fields::login)) {
        auto row = c.query_one("SELECT id FROM users WHERE login = ?", {*login});
        if (!row) throw invalid_field("login", "no such user");
        user = row->integer("id");
    } else {
        throw invalid_field("userId", "required");
    }
    auto company = b.text(realtime::fields::company);
    if (!company) {
        // Ordering makes the choice repeatable: a member of several companies gets the one with
        // the lowest id.
        auto row = c.query_one(
            "SELECT company_id FROM memberships WHERE user_id = ? ORDER BY company_id LIMIT 1",
            {user});
        if (!row) throw invalid_field("company", "the user has no company");
        company = row->text("company_id");
    }
    return {*company, user};
}

// Adds the test endpoints, and only when the router has test control switched on; otherwise none
// of them is registered. Their handlers call the same feed and hub functions as the rest of the
// server, so a test exercises real storage and delivery.
void register_test_surface(Router& r, Context& ctx, const std::shared_ptr<realtime::Hub>& hub) {
    if (!r.test_control()) return;
    // {"login"|"userId", "company"?, "updates": [{kind, chatId, messageId?, ptsCount?, payload?,
    // message?, chat?}]}
    r.add_test_control("POST", "/realtime/updates", [&ctx, hub](Request& req) {
        const http::Body b(req.json_object());
        auto [company, user] = test_user(ctx, b);
        auto list = b.json().find("updates");
        if (list == b.json().end() || !list->value().is_array())
            throw invalid_field("updates", "required");
        // Ends up as the number returned by the last append; an empty list leaves it at 0.
        std::int64_t pts = 0;
        {
            // All items share one transaction, and a bad item throws before the commit and before
            // anything is flushed. The inner block ends the transaction object before delivery
            // starts.
            db::Transaction tx(ctx.conn());
            for (const auto& v : list->value().as_array()) {
                if (!v.is_object()) throw invalid_field("updates", "objects expected");
                pts = realtime::append_update(ctx.conn(), company, user, update_of(http::Body(v.as_object())),
                                              ctx.clock.now_ms());
            }
            tx.commit();
        }
        // Has to come after the commit, because the flush sends updates that are already stored.
        hub->flush_updates(company, user);
        return ok(json::object{{"pts", pts}});
    });
    // {"company", "chatId", "members": [user ids]}
    r.add_test_control("POST", "/realtime/box", [&ctx](Request& req) {
        const http::Body b(req.json_object());
        auto company = b.required_text(realtime::fields::company);
        auto chat = b.required_text(realtime::fields::chat_id);
        std::vector<std::int64_t> members;
        if (auto m = b.json().find("members"); m != b.json().end() && m->value().is_array())
            for (const auto& v : m->value().as_array())
                if (v.is_int64()) members.push_back(v.as_int64());
        // Entries of "members" that are not integers were skipped above, and a missing list means
        // an empty one. The answer carries the box's current pts, which a test can use as its
        // starting point.
        realtime::ensure_box(ctx.conn(), company, chat, members);
        return ok(json::object{{"pts", realtime::box_pts(ctx.conn(), company, chat)}});
    });
    r.add_test_control("POST", "/realtime/box_updates", [&ctx, hub](Request& req) {
        const http::Body b(req.json_object());
        auto company = b.required_text(realtime::fields::company);
        auto chat = b.required_text(realtime::fields::chat_id);
        auto list = b.json().find("updates");
        if (list == b.json().end() || !list->value().is_array())
            throw invalid_field("updates", "required");
        std::int64_t pts = 0;
        {
            db::Transaction tx(ctx.conn());
            for (const auto& v : list->value().as_array()) {
                if (!v.is_object()) throw invalid_field("updates", "objects expected");
                auto u = update_of(http::Body(v.as_object()));
                // The box named in the request wins over any chatId inside the item, so one
                // request cannot write to two chats.
                u.chat_id = chat;
                pts = realtime::append_box_update(ctx.conn(), company, chat, u, ctx.clock.now_ms());
            }
            tx.commit();
        }
        // Sends the stored box updates to the chat's members, again only once they are committed.
        hub->flush_box(company, chat);
        return ok(json::object{{"pts", pts}});
    });
    // {"company", "frame"} or {"company", "resource"}; "userIds" narrows it to some users.
    r.add_test_control("POST", "/realtime/publish", [&ctx, hub](Request& req) {
        const http::Body b(req.json_object());
        auto company = b.required_text(realtime::fields::company);
        // A resource takes precedence over a frame and goes through Context::publish_change, so it
        // takes the path that other areas use for change notices.
        if (auto resource = b.text(realtime::fields::resource)) {
            ctx.publish_change(company, *resource);
            return ok(json::object{{"ok", true}});
        }
        auto f = b.json().find("frame");
        if (f == b.json().end() || !f->value().is_object()) throw invalid_field("frame", "required");
        // An empty "userIds" array still selects to_users, with nobody listed. Only a missing or
        // non-array value sends the frame to the whole company.
        if (auto u = b.json().find("userIds"); u != b.json().end() && u->value().is_array()) {
            std::vector<std::int64_t> users;
            for (const auto& v : u->value().as_array())
                if (v.is_int64()) users.push_back(v.as_int64());
            hub->to_users(company, users, f->value().as_object());
        } else {
            hub->to_company(company, f->value().as_object());
        }
        return ok(json::object{{"ok", true}});
    });
    r.add_test_control("GET", "/realtime/connections", [hub](Request& req) {
        auto company = req.query("company").value_or("");
        // Without a userId the filter is 0, the default that the hub's counting methods use for
        // the whole company.
        auto user = query_int(req, "userId").value_or(0);
        json::array ids;
        for (auto id : hub->socket_serials(company, user))
            ids.push_back(static_cast<std::int64_t>(id));
        return ok(
            json::object{{"sockets", hub->socket_count(company, user)}, {"ids", std::move(ids)}});
    });
    // {"seconds": n}: how long a silent socket lives before the server pings it and gives up.
    r.add_test_control("POST", "/realtime/idle_timeout", [](Request& req) {
        const http::Body b(req.json_object());
        auto s = b.integer(realtime::fields::seconds).value_or(60);
        // Kept between one second and one hour: 0 becomes 1 and 5000 becomes 3600. The "/ws"
        // handler reads the value when it starts a session, so sockets already open keep the
        // timeout they were given.
        realtime::g_idle_timeout = std::chrono::seconds(std::clamp<std::int64_t>(s, 1, 3600));
        return ok(json::object{{"seconds", s}});
    });
    // {"refuse": true|false}: answer upgrades with 503 so clients fall back to the long poll.
    r.add_test_control("POST", "/realtime/sockets", [](Request& req) {
        const http::Body b(req.json_object());
        // A body without "refuse" turns refusal off. The flag is read only when an upgrade
        // arrives, so open sockets stay connected.
        realtime::g_refuse_sockets = b.boolean(realtime::fields::refuse).value_or(false);
        return ok(json::object{{"refuse", realtime::g_refuse_sockets.load()}});
    });
}

}  // namespace

// Creates the hub and connects it to the context and the router. The hub is made with make_shared
// because it hands out weak pointers to itself, and it is stored with set_hub so that hub_of can
// find it.
void register_realtime_routes(Router& r, Context& ctx) {
    auto hub = std::make_shared<realtime::Hub>(ctx);
    realtime::set_hub(ctx, hub);
    // Handlers that take this pointer lock it on each call and cope with a hub that is gone, so
    // they do not extend its life.
    std::weak_ptr<realtime::Hub> weak = hub;
    // Deferred to the start hook because start_bus writes to a table that migrations must have
    // created.
    ctx.on_start([weak](Context&) {
        if (auto h = weak.lock()) h->start_bus();
    });

    // The context owns the hub through its publisher, so the hub lives as long as the context.
    ctx.set_change_publisher([hub](const std::string& company, const std::string& collection,
                                   const json::object& extra) {
        auto& h = hub;
        json::object payload = extra;
        // Set after copying the extra fields, so a "resource" key among them cannot replace the
        // real name. For the collection "tasks" and extra {"id": 7} the payload is {"id": 7,
        // "resource": "tasks"}.
        payload["resource"] = collection;
        h->to_company(company, json::object{{"event", "resource_changed"}, {"payload", payload}});
    });

    // Passes ended sign-in sessions on to the hub, which closes their sockets and answers their
    // held polls; without this a connection would outlive its sign-in.
    ctx.set_sessions_ended_listener([weak](const std::vector<std::int64_t>& sessions) {
        if (auto h = weak.lock()) h->end_sessions(sessions);
    });

    r.set_websocket("/ws", [&ctx, weak](boost::beast::tcp_stream stream, RawRequest req) {
        // Comes before the token check, so a client is told 503 here even if its token is bad.
        auto h = weak.lock();
        if (!h || realtime::g_refuse_sockets)
            return realtime::refuse_upgrade(std::move(stream), req, 503, "unavailable");
        // A missing header reads as an empty string, which yields no token and ends in the 401
        // below.
        auto token = token_of_subprotocols(req[bhttp::field::sec_websocket_protocol]);
        std::optional<accounts::Caller> p;
        try {
            // The token is checked before the upgrade: a refused socket never opens.
            if (!token.empty()) p = accounts::authenticate_token(ctx, token);
        } catch (const ApiError& e) {
            // The refusal carries the status and code of the authentication error, so the client
            // can tell one cause from another.
            return realtime::refuse_upgrade(std::move(stream), req, e.status(), e.code());
        }
        if (!p) return realtime::refuse_upgrade(std::move(stream), req, 401, "unauthorized");
        // The peer takes the token's expiry time along with its identity, since the hub closes
        // sockets whose access token has run out and needs the time for that.
        auto session = std::make_shared<realtime::WsSession>(
            std::move(stream), h,
            realtime::Peer{p->company_id, p->user_id, p->session_id, p->token_expires_at});
        session->run(std::move(req), realtime::g_idle_timeout);
    });

    r.add("GET", "/updates/state", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        return ok(realtime::state_answer(ctx.conn(), p.company_id, p.user_id, ctx.clock.now_ms()));
    });

    r.add("GET", "/updates/difference", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        auto pts = query_int(req, "pts");
        // The client's last known number has no sensible default, so it is required, unlike the
        // two limits.
        if (!pts) throw invalid_field("pts", "Укажите номер изменения.");
        auto total = query_int(req, "pts_total_limit").value_or(realtime::kMaxTotalLimit);
        // The slice is forced into 1 to kSliceSize: a limit of 0 becomes 1, and a larger request
        // gets the maximum instead of an error.
        auto slice = std::clamp<std::int64_t>(
            query_int(req, "limit").value_or(realtime::kSliceSize), 1, realtime::kSliceSize);
        return ok(realtime::difference(ctx.conn(), p.company_id, p.user_id, *pts, total,
                                       ctx.clock.now_ms(), slice));
    });

    r.add("GET", "/updates/channel_difference", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        auto chat = req.query("chat_id").value_or("");
        if (chat.empty()) throw invalid_field("chat_id", "Укажите чат.");
        auto pts = query_int(req, "pts");
        if (!pts) throw invalid_field("pts", "Укажите номер изменения.");
        // Defaults to 100 and is handed on as given, unlike the slice of the user feed above.
        auto limit = query_int(req, "limit").value_or(100);
        return ok(realtime::channel_difference(ctx.conn(), p.company_id, p.user_id, chat, *pts,
                                               limit, ctx.clock.now_ms()));
    });

    // Registered as asynchronous because the hub may keep the responder and answer later, when a
    // frame arrives or the timeout runs out.
    r.add_async("GET", "/updates/poll", [&ctx, weak](std::shared_ptr<Request> req, Responder res) {
        auto p = accounts::authenticate(ctx, *req);
        auto h = weak.lock();
        if (!h) throw ApiError(503, "unavailable");
        // Seconds, 25 by default and kept within 0 to 30; 0 asks for an answer without a wait.
        auto timeout = std::clamp<std::int64_t>(query_int(*req, "timeout").value_or(25), 0, 30);
        // Poll queues are keyed by company, user and this string, so two pages of one user need
        // different values to have a queue each. Requests that leave it out share the queue with
        // the empty name.
        auto session = req->query("session").value_or("");
        // Counted in bytes, not characters, so text outside ASCII reaches the limit sooner.
        if (session.size() > 128) throw invalid_field("session", "Слишком длинный текст.");
        h->poll(realtime::Peer{p.company_id, p.user_id, p.session_id, p.token_expires_at}, session,
                query_int(*req, "pts"), std::chrono::seconds(timeout), std::move(res));
    });

    r.add(
        "POST", "/updates/events",
        [&ctx, weak](Request& req) {
            auto p = accounts::caller_of(ctx, req);
            auto h = weak.lock();
            if (!h) throw ApiError(503, "unavailable");
            auto frame = req.json_object();
            json::array events;
            // Lets a client without a socket send frames upstream. The peer has only company and
            // user, its session and expiry staying 0, and the null socket means that no connection
            // is left out as the sender. Frames meant for the sender come back in the response.
            for (auto& e :
                 h->on_client_frame(realtime::Peer{p.company_id, p.user_id}, frame, nullptr))
                events.push_back(std::move(e));
            return ok(json::object{{"events", std::move(events)}});
        },
        RouteOptions{64 * 1024});

    // Comes last and receives the owning pointer, since the test handlers use the hub directly
    // without locking a weak one.
    register_test_surface(r, ctx, hub);
}

}  // namespace orvex
