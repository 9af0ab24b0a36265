/*
 * Delivers realtime frames to the connected web sockets and long polls of this process, and
 * announces them on a bus when several processes share the work. A frame goes straight to matching
 * sockets as text, while for polls it waits in a queue per page until the held request is answered
 * or the next one comes. Stored updates take another path: a flush reads them from the feed above
 * the last delivered number, and polls read the feed from the number they bring. One mutex guards
 * sockets, peers, queues and delivered numbers, and methods ending in "_locked" expect it to be
 * held. A single background thread runs the timers and the posted poll answers.
 */
#include "realtime/hub.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <iostream>
#include <stdexcept>

#include "http/response.hpp"
#include "realtime/feed.hpp"
#include "realtime/ws_session.hpp"

namespace orvex::realtime {

namespace json = boost::json;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {
// A page that stopped polling this long ago has gone; its queue is dropped.
constexpr auto kPollQueueTtl = std::chrono::seconds(90);
// How far back a page's first poll catches up on frames published before its queue existed.
constexpr auto kRecentWindow = std::chrono::seconds(10);
constexpr std::size_t kMaxRecent = 2'000;
// A full poll queue drops its oldest event: the 1001st frame pushes out the first.
constexpr std::size_t kMaxQueuedEvents = 1'000;
constexpr std::int64_t kFrameUpdates = 1'000;

std::mutex g_hubs_mutex;
// Holds weak references, so registration does not keep a hub alive; hub_of gives null once its
// last owner lets go, even if the entry is still here.
std::map<const Context*, std::weak_ptr<Hub>> g_hubs;

// Serialized once and shared as immutable text, so one frame sent to many sockets costs one
// serialization.
std::shared_ptr<const std::string> text_of(const json::object& frame) {
    return std::make_shared<const std::string>(json::serialize(frame));
}
}  // namespace

std::shared_ptr<Hub> hub_of(const Context& ctx) {
    std::lock_guard lock(g_hubs_mutex);
    auto it = g_hubs.find(&ctx);
    return it == g_hubs.end() ? nullptr : it->second.lock();
}

// A null hub removes the registration.
void set_hub(const Context& ctx, std::shared_ptr<Hub> hub) {
    std::lock_guard lock(g_hubs_mutex);
    if (hub)
        g_hubs[&ctx] = hub;
    else
        g_hubs.erase(&ctx);
}

Hub::Hub(Context& ctx) : ctx_(ctx), node_(random_token(12)) {
    // Without the work guard, io_.run() would return as soon as no handler was pending, and later
    // posted answers would not run.
    work_.emplace(net::make_work_guard(io_));
    ticker_ = std::make_unique<net::steady_timer>(io_);
    ticker_->expires_after(std::chrono::seconds(1));
    ticker_->async_wait([this](boost::system::error_code ec) {
        if (!ec) tick();
    });
    // Started last, because handlers on this thread use the members set up above.
    thread_ = std::thread([this] { io_.run(); });
}

// Runs once a second on the hub's thread. Expired sockets are gathered under the lock as shared
// pointers, which keep them alive until they are closed after the lock is released.
void Hub::tick() {
    const auto now = ctx_.clock.now_ms();
    std::vector<std::shared_ptr<WsSession>> expired;
    {
        std::lock_guard lock(mutex_);
        // A socket without an expires_at is left open.
        for (const auto& [company, weak] : sockets_)
            if (auto s = weak.lock(); s && s->peer().expires_at && s->peer().expires_at <= now)
                expired.push_back(std::move(s));
    }
    // The socket was opened with a token that is no longer accepted: the client renews it and
    // comes back at once.
    for (auto& s : expired) s->close_with(kCloseTokenExpired, "token_expired");
    // The timer is one-shot, so each tick arms the next one; the second counts from the end of
    // this tick's work.
    ticker_->expires_after(std::chrono::seconds(1));
    ticker_->async_wait([this](boost::system::error_code ec) {
        if (!ec) tick();
    });
}

// Cuts off every socket and poll queue opened under the given sessions. Erasing a queue also
// discards its waiting events, and a poll held at that moment is answered with 401 instead of
// being left to time out. Closing and answering happen once the lock is released.
void Hub::end_sessions(const std::vector<std::int64_t>& sessions) {
    auto ended = [&](std::int64_t s) {
        return std::find(sessions.begin(), sessions.end(), s) != sessions.end();
    };
    std::vector<std::shared_ptr<WsSession>> closing;
    std::vector<http::Responder> refused;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [company, weak] : sockets_)
            if (auto s = weak.lock(); s && ended(s->peer().session))
                closing.push_back(std::move(s));
        for (auto it = polls_.begin(); it != polls_.end();) {
            if (!ended(it->second.peer.session)) {
                ++it;
                continue;
            }
            if (auto& w = it->second.waiter) {
                // If the timer has already fired and its handler is queued, cancelling comes too
                // late, but answer_waiter then finds no queue under the key and does nothing.
                w->timer->cancel();
                refused.push_back(w->res);
            }
            it = polls_.erase(it);
        }
    }
    for (auto& s : closing) s->close_with(kCloseSessionEnded, "session_ended");
    for (auto& res : refused) res.send(http::error_response(401, "unauthorized", "session ended"));
}

Hub::~Hub() {
    if (bus_) {
        // Presence rows of this node are removed only in the shared setup. A database failure is
        // swallowed, since an exception must not leave a destructor.
        try {
            auto& c = ctx_.conn();
            c.execute("DELETE FROM realtime_presence WHERE node = ?", {node_});
            c.execute("DELETE FROM realtime_nodes WHERE node = ?", {node_});
        } catch (...) {
        }
    }
    bus_.reset();  // no notice arrives once the rest goes
    work_.reset();
    io_.stop();
    // The last reference can be the one a handler on thread_ locked, in which case this destructor
    // runs on that very thread, and a thread cannot join itself.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void Hub::set_chat_members(ChatMembers f) {
    std::lock_guard lock(mutex_);
    chat_members_ = std::move(f);
}

// Gives the number up to which the user's updates count as pushed. On first sight it starts at the
// current pts, so older updates are left to the client to fetch: if the feed stands at 42, the
// first one pushed is 43.
std::int64_t Hub::delivered_locked(const UserKey& key) {
    auto it = delivered_.find(key);
    if (it != delivered_.end()) return it->second;
    auto pts = current_pts(ctx_.conn(), key.company, key.user);
    delivered_.emplace(key, pts);
    return pts;
}

// The connection becomes visible (counted, reached by fan-out) together with its presence
// notice, so whoever sees it connected has the notice queued before anything later.
void Hub::attach(const std::shared_ptr<WsSession>& session) {
    const auto& peer = session->peer();
    // Several processes: the database counts the connection first (outside the hub's lock).
    const bool everywhere = bus_ ? presence_changes_everywhere(peer, true) : true;
    std::optional<json::object> presence;
    {
        std::lock_guard lock(mutex_);
        sockets_.emplace(peer.company, session);
        peers_[session.get()] = peer;
        // Called for its side effect: without an entry in delivered_, local_flush_updates only
        // wakes polls and sends nothing to sockets.
        delivered_locked(UserKey{peer.company, peer.user});
        presence = note_presence_locked(peer, true, bus_ ? std::optional<bool>(everywhere)
                                                         : std::nullopt);
    }
    if (presence)
        bus_send(json::object{{"op", "frame"}, {"company", peer.company}, {"frame", *presence}});
}

// May be called more than once for a session. The first call marks it in detaching_ while the
// database is asked outside the lock, so a second call in that gap returns early; later calls find
// no peer. Otherwise the user's connection count would drop twice.
void Hub::detach(const WsSession* session) {
    Peer peer;
    {
        std::lock_guard lock(mutex_);
        auto pit = peers_.find(session);
        if (pit == peers_.end() || !detaching_.insert(session).second) return;
        peer = pit->second;
    }
    const bool everywhere = bus_ ? presence_changes_everywhere(peer, false) : true;
    std::optional<json::object> presence;
    {
        std::lock_guard lock(mutex_);
        detaching_.erase(session);
        peers_.erase(session);
        // Entries are weak, so the session may no longer lock when it detaches. Removing dead
        // entries along with the exact match covers that case.
        auto [b, e] = sockets_.equal_range(peer.company);
        for (auto it = b; it != e;) {
            auto s = it->second.lock();
            if (!s || s.get() == session)
                it = sockets_.erase(it);
            else
                ++it;
        }
        presence = note_presence_locked(peer, false, bus_ ? std::optional<bool>(everywhere)
                                                          : std::nullopt);
    }
    if (presence)
        bus_send(json::object{{"op", "frame"}, {"company", peer.company}, {"frame", *presence}});
}

// Updates the local connection count, queues a presence frame for this process if visibility
// changed, and returns that frame for the caller to put on the bus. With two tabs locally: 0 to 1
// announces online, 1 to 2 and 2 to 1 are silent, 1 to 0 announces offline. A given `everywhere`
// overrides the local result.
std::optional<json::object> Hub::note_presence_locked(const Peer& peer, bool online,
                                                      std::optional<bool> everywhere) {
    auto& count = online_[UserKey{peer.company, peer.user}];
    count += online ? 1 : -1;
    // Only the first connection and the last one change what colleagues see: of this process,
    // or of all processes when the database counts them (`everywhere`).
    const bool first_or_last = online ? count == 1 : count == 0;
    // `count` refers into the map, so it must not be read after this erase; first_or_last is
    // computed before it for that reason.
    if (count == 0) online_.erase(UserKey{peer.company, peer.user});
    if (!everywhere.value_or(first_or_last)) return std::nullopt;
    json::object payload{
        {"user_id", peer.user}, {"online", online}, {"last_seen", iso8601(ctx_.clock.now_ms())}};
    json::object frame{{"event", "presence_update"}, {"payload", payload}};
    enqueue_locked(frame, peer.company, nullptr, nullptr);
    return frame;
}

// Sends a frame to the company's sockets and poll queues. A null `users` means everyone, while an
// empty list means nobody. `except` skips one socket only; the poll queues of the same user still
// get the frame.
void Hub::enqueue_locked(const json::object& frame, const std::string& company,
                         const std::vector<std::int64_t>* users, const WsSession* except) {
    auto wanted = [users](std::int64_t user) {
        return !users || std::find(users->begin(), users->end(), user) != users->end();
    };
    // Recorded even when nobody is there to receive it, so a page whose queue is created a moment
    // later can still get it from seed_locked.
    remember_locked(frame, company, users);
    std::shared_ptr<const std::string> text;
    auto [b, e] = sockets_.equal_range(company);
    for (auto it = b; it != e; ++it) {
        auto s = it->second.lock();
        if (!s || s.get() == except || !wanted(s->peer().user)) continue;
        // The text is built at the first matching socket, so a frame with no socket to reach is
        // not serialized.
        if (!text) text = text_of(frame);
        s->send(text);
    }
    // Keys are ordered by company and then user, so starting at the smallest user number walks
    // exactly this company's queues.
    for (auto it = polls_.lower_bound(PollKey{company, INT64_MIN, {}});
         it != polls_.end() && it->first.company == company; ++it) {
        if (!wanted(it->first.user)) continue;
        auto& q = it->second;
        if (q.events.size() >= kMaxQueuedEvents) q.events.pop_front();
        q.events.push_back(frame);
        if (q.waiter) {
            auto id = q.waiter->id;
            // answer_waiter takes mutex_ itself, which is held here, so the answer is posted to
            // the hub's thread. Several frames may post for the same waiter; the first answer
            // takes all queued events and the later ones no longer match the id. The weak
            // reference lets a handler find the hub gone.
            net::post(io_, [self = weak_from_this(), key = it->first, id] {
                if (auto h = self.lock()) h->answer_waiter(key, id, false);
            });
        }
    }
}

void Hub::remember_locked(const json::object& frame, const std::string& company,
                          const std::vector<std::int64_t>* users) {
    auto now = Clock::now();
    // Frames are stored in time order, so trimming from the front until both the count and the age
    // fit is enough.
    while (!recent_.empty() &&
           (recent_.size() >= kMaxRecent || now - recent_.front().at > kRecentWindow))
        recent_.pop_front();
    Recent r{now, company, std::nullopt, frame};
    // An absent list means the whole company, so the receivers have to be stored for seed_locked
    // to apply the same filter later.
    if (users) r.users = *users;
    recent_.push_back(std::move(r));
}

// Copies recent frames meant for this user into a new queue, oldest first. It reads q.peer, so the
// caller must set that beforehand.
void Hub::seed_locked(PollQueue& q) {
    auto now = Clock::now();
    for (const auto& r : recent_) {
        // Age is checked again because old frames are trimmed only when a new one is recorded.
        if (now - r.at > kRecentWindow || r.company != q.peer.company) continue;
        if (r.users && std::find(r.users->begin(), r.users->end(), q.peer.user) == r.users->end())
            continue;
        q.events.push_back(r.frame);
    }
}

// Turns "all but one user" into a list of the users who have a socket or a poll queue right now.
// Repeated ids do no harm, as the list is only searched. With nobody else present, nothing is sent
// or remembered.
void Hub::enqueue_all_but_locked(const json::object& frame, const std::string& company,
                                 std::int64_t not_user, const WsSession* except) {
    std::vector<std::int64_t> users;
    for (const auto& [s, p] : peers_)
        if (p.company == company && p.user != not_user) users.push_back(p.user);
    for (const auto& [k, q] : polls_)
        if (k.company == company && k.user != not_user) users.push_back(k.user);
    if (!users.empty()) enqueue_locked(frame, company, &users, except);
}

void Hub::to_company(const std::string& company, const json::object& frame,
                     const WsSession* except) {
    {
        std::lock_guard lock(mutex_);
        // Local receivers are served under the lock; the bus is used only after it is released.
        enqueue_locked(frame, company, nullptr, except);
    }
    bus_send(json::object{{"op", "frame"}, {"company", company}, {"frame", frame}});
}

void Hub::to_users(const std::string& company, const std::vector<std::int64_t>& users,
                   const json::object& frame, const WsSession* except) {
    {
        std::lock_guard lock(mutex_);
        enqueue_locked(frame, company, &users, except);
    }
    // The receivers travel with the frame, because a bus message without "users" stands for the
    // whole company, as in to_company.
    json::array list;
    for (auto u : users) list.push_back(u);
    bus_send(json::object{
        {"op", "frame"}, {"company", company}, {"users", std::move(list)}, {"frame", frame}});
}

// Answers the polls this user has out at the moment. Queues without a held request need nothing:
// their next poll compares its own pts with the feed.
void Hub::wake_user_locked(const std::string& company, std::int64_t user) {
    for (auto it = polls_.lower_bound(PollKey{company, user, {}});
         it != polls_.end() && it->first.company == company && it->first.user == user; ++it) {
        if (!it->second.waiter) continue;
        auto id = it->second.waiter->id;
        net::post(io_, [self = weak_from_this(), key = it->first, id] {
            if (auto h = self.lock()) h->answer_waiter(key, id, false);
        });
    }
}

// Call after the transaction that appended the updates has committed. The bus notice names only
// the user and carries no updates.
void Hub::flush_updates(const std::string& company, std::int64_t user) {
    local_flush_updates(company, user);
    bus_send(json::object{{"op", "flush"}, {"company", company}, {"user", user}});
}

void Hub::flush_box(const std::string& company, const std::string& chat) {
    local_flush_box(company, chat);
    bus_send(json::object{{"op", "box"}, {"company", company}, {"chat", chat}});
}

void Hub::local_flush_updates(const std::string& company, std::int64_t user) {
    auto& c = ctx_.conn();
    // Rows of an open transaction may still roll back; they go out only once committed.
    if (c.in_transaction()) throw std::logic_error("flush_updates inside a transaction");
    // Held through the whole loop, so two flushes at once cannot read the same delivered number
    // and send the same updates twice.
    std::lock_guard lock(mutex_);
    UserKey key{company, user};
    auto it = delivered_.find(key);
    if (it == delivered_.end()) {
        // Nobody of this user connected since start: the next connection catches up by itself.
        wake_user_locked(company, user);
        return;
    }
    const std::vector<std::int64_t> only{user};
    // Drains the feed in frames of at most kFrameUpdates updates. From a delivered number of 40
    // with updates up to 42, the first pass sends 41 and 42 and stores 42; the second finds
    // nothing and ends the loop. The number advances even if no socket is open.
    for (;;) {
        std::int64_t last = it->second;
        auto frame =
            updates_frame(c, company, user, it->second, kFrameUpdates, ctx_.clock.now_ms(), last);
        if (!frame) break;
        it->second = last;
        std::shared_ptr<const std::string> text;
        auto [b, e] = sockets_.equal_range(company);
        for (auto s_it = b; s_it != e; ++s_it) {
            auto s = s_it->second.lock();
            if (!s || s->peer().user != user) continue;
            if (!text) text = text_of(*frame);
            s->send(text);
        }
    }
    // Long polls read the feed from their own number.
    wake_user_locked(company, user);
}

// Sends new box updates to the box's members. Unlike user updates, these pass through
// enqueue_locked and so also reach long polls, as events. The members are read once, before the
// lock, and serve for every frame of this flush.
void Hub::local_flush_box(const std::string& company, const std::string& chat) {
    auto& c = ctx_.conn();
    if (c.in_transaction()) throw std::logic_error("flush_box inside a transaction");
    auto members = box_members(c, company, chat);
    std::lock_guard lock(mutex_);
    auto key = std::make_pair(company, chat);
    auto it = delivered_boxes_.find(key);
    if (it == delivered_boxes_.end()) {
        // First change since start: send the newest update only; clients fetch older ones.
        auto pts = box_pts(c, company, chat);
        auto row = c.query_one(
            "SELECT pts_count FROM realtime_box_updates WHERE company_id = ? AND chat_id = ? AND "
            "pts = ?",
            {company, chat, pts});
        // Starts just below the newest update: with pts 57 and pts_count 2 the start is 55, so
        // only that update is read. If no such row exists, the start is pts itself and nothing is
        // sent.
        it = delivered_boxes_.emplace(key, pts - (row ? row->integer("pts_count") : 0)).first;
    }
    for (;;) {
        std::int64_t last = it->second;
        auto frame = box_frame(c, company, chat, it->second, kFrameUpdates, last);
        if (!frame) break;
        it->second = last;
        enqueue_locked(*frame, company, &members, nullptr);
    }
}

// Handles a frame from a client and returns what should go back to that same connection. Frames
// without a string "event", and events other than ping and typing, are ignored and give no
// replies.
std::vector<json::object> Hub::on_client_frame(const Peer& peer, const json::object& frame,
                                               const WsSession* from) {
    std::vector<json::object> replies;
    auto ev = frame.find("event");
    if (ev == frame.end() || !ev->value().is_string()) return replies;
    const auto& name = ev->value().as_string();
    if (name == "ping") {
        json::object payload;
        if (auto p = frame.find("payload"); p != frame.end() && p->value().is_object()) {
            // The id is echoed as it came, whatever its type, so the client can match the pong to
            // its ping.
            if (auto id = p->value().as_object().find("id"); id != p->value().as_object().end())
                payload["id"] = id->value();
        }
        replies.push_back(json::object{{"event", "pong"}, {"payload", payload}});
        return replies;
    }
    if (name == "typing") {
        auto p = frame.find("payload");
        if (p == frame.end() || !p->value().is_object()) return replies;
        const auto& in = p->value().as_object();
        auto chat = in.find("chat_id");
        if (chat == in.end() || !(chat->value().is_string() || chat->value().is_int64()))
            return replies;
        // A numeric chat id becomes text, so 15 and "15" name the same chat from here on.
        std::string chat_id = chat->value().is_string() ? std::string(chat->value().as_string())
                                                        : std::to_string(chat->value().as_int64());
        // Missing or mistyped options fall back to defaults: typing counts as true, and an action
        // that is not a string or exceeds 32 bytes becomes "typing".
        bool typing = true;
        if (auto t = in.find("typing"); t != in.end() && t->value().is_bool())
            typing = t->value().as_bool();
        std::string action = "typing";
        if (auto a = in.find("action");
            a != in.end() && a->value().is_string() && a->value().as_string().size() <= 32)
            action = std::string(a->value().as_string());
        // The sender is taken from the connection, never from the frame.
        json::object out_payload{
            {"chat_id", chat_id}, {"user_id", peer.user}, {"typing", typing}, {"action", action}};
        json::object out{{"event", "typing"}, {"chat_id", chat_id}, {"payload", out_payload}};
        ChatMembers members_of;
        {
            std::lock_guard lock(mutex_);
            // The callback is copied so that it can run without the hub's lock.
            members_of = chat_members_;
        }
        std::optional<std::vector<std::int64_t>> members;
        if (members_of) members = members_of(ctx_, peer.company, chat_id);
        std::vector<std::int64_t> users;
        json::object msg{{"op", "frame"}, {"company", peer.company}, {"frame", out}};
        {
            std::lock_guard lock(mutex_);
            // A known member list limits the frame to those members, and an empty one reaches
            // nobody. Without a list it goes to everyone present in the company. Both branches
            // leave out the sender by user id, so the sender's other tabs do not get it either,
            // and the bus message carries the matching filter.
            if (members) {
                json::array list;
                for (auto u : *members)
                    if (u != peer.user) {
                        users.push_back(u);
                        list.push_back(u);
                    }
                enqueue_locked(out, peer.company, &users, from);
                msg["users"] = std::move(list);
            } else {
                enqueue_all_but_locked(out, peer.company, peer.user, from);
                msg["not_user"] = peer.user;
            }
        }
        bus_send(std::move(msg));
    }
    return replies;
}

// Builds the body of a poll answer. With a pts it holds the difference from that number; without
// one, empty collections and the current state, from which the client can start counting. Events
// are moved out and handed over once, whereas updates can be read again from the same pts. With
// `take_events` false the queue stays untouched.
json::object Hub::poll_answer_locked(PollQueue& q, std::optional<std::int64_t> pts,
                                     db::Connection& c, bool take_events) {
    auto now = ctx_.clock.now_ms();
    json::object out;
    if (pts) {
        out = difference(c, q.peer.company, q.peer.user, *pts, kMaxTotalLimit, now);
        // The box map travels only with updates, so an idle answer stays small.
        if (out["updates"].as_array().empty() && !out["tooLong"].as_bool()) out.erase("boxes");
    } else {
        out["updates"] = json::array{};
        out["messages"] = json::object{};
        out["chats"] = json::object{};
        out["drafts"] = json::object{};
        out["state"] = json::object{{"pts", current_pts(c, q.peer.company, q.peer.user)},
                                    {"date", iso8601(now)}};
    }
    json::array events;
    if (take_events) {
        for (auto& e : q.events) events.push_back(std::move(e));
        q.events.clear();
    }
    out["events"] = std::move(events);
    return out;
}

// Answers at once if there is something to tell, otherwise holds the request until a frame, a
// flush or the timeout releases it through answer_waiter.
void Hub::poll(const Peer& peer, const std::string& session, std::optional<std::int64_t> pts,
               std::chrono::seconds timeout, http::Responder res) {
    auto& c = ctx_.conn();
    std::lock_guard lock(mutex_);
    // Read under the lock: a flush that commits in between then finds the waiter to wake.
    auto current = current_pts(c, peer.company, peer.user);
    // Runs before the lookup, so a page returning after a long silence loses its stale queue and
    // is treated as new, seeded from the recent frames.
    sweep_locked();
    PollKey key{peer.company, peer.user, session};
    auto [it, fresh] = polls_.try_emplace(key);
    auto& q = it->second;
    // Refreshed on each poll, since end_sessions matches queues by the session stored here.
    q.peer = peer;
    q.last_seen = Clock::now();
    // The page's first poll: frames published since it started to poll, before its queue
    // existed here, are waiting for it.
    if (fresh) seed_locked(q);
    if (q.waiter) {
        // A page has one poll out at a time; the newer request replaces the held one. The page
        // gave up on the held one (it may never read its answer), so the frames wait for the
        // new one.
        auto old = std::move(*q.waiter);
        q.waiter.reset();
        old.timer->cancel();
        old.res.send(http::ok(poll_answer_locked(q, old.pts, c, false)));
    }
    // Any difference counts, including a client number above the current one. With the feed at 42,
    // pts 40 is answered at once and pts 42 waits. A zero timeout makes the call a plain read.
    bool ready = (pts && *pts != current) || !q.events.empty() || timeout.count() == 0;
    if (ready) {
        res.send(http::ok(poll_answer_locked(q, pts, c)));
        return;
    }
    auto timer = std::make_shared<net::steady_timer>(io_, timeout);
    // A fresh id ties timers and posted wake-ups to this one request, so those left over from a
    // replaced waiter have no effect.
    auto id = ++waiter_seq_;
    q.waiter = PollQueue::Waiter{id, pts, std::move(res), timer};
    timer->async_wait([self = weak_from_this(), key, id](boost::system::error_code ec) {
        if (ec) return;
        if (auto h = self.lock()) h->answer_waiter(key, id, true);
    });
}

// Ends a held poll, whether the timer or a wake-up came first. The key and id check lets just one
// of them answer. If nothing has changed, the client gets an answer with empty updates and events.
void Hub::answer_waiter(const PollKey& key, std::uint64_t waiter_id, bool) {
    auto& c = ctx_.conn();
    std::lock_guard lock(mutex_);
    auto it = polls_.find(key);
    if (it == polls_.end() || !it->second.waiter || it->second.waiter->id != waiter_id) return;
    auto& q = it->second;
    auto waiter = std::move(*q.waiter);
    q.waiter.reset();
    waiter.timer->cancel();
    // Time spent holding the request does not count as silence; the queue's lifetime restarts at
    // the answer.
    q.last_seen = Clock::now();
    waiter.res.send(http::ok(poll_answer_locked(q, waiter.pts, c)));
}

// Drops queues whose page has stopped polling. A queue with a held request is kept whatever its
// age. This runs on each new poll, not on a timer.
void Hub::sweep_locked() {
    auto now = Clock::now();
    for (auto it = polls_.begin(); it != polls_.end();) {
        if (!it->second.waiter && now - it->second.last_seen > kPollQueueTtl)
            it = polls_.erase(it);
        else
            ++it;
    }
}

// Counts this process's connections only; user 0 stands for all users of the company.
std::size_t Hub::socket_count(const std::string& company, std::int64_t user) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [s, p] : peers_)
        if (p.company == company && (user == 0 || p.user == user)) ++n;
    return n;
}

}  // namespace orvex::realtime

namespace orvex::realtime {

// Lists the serials of live sockets still present in peers_, with the same meaning of user 0 as in
// socket_count.
std::vector<std::uint64_t> Hub::socket_serials(const std::string& company,
                                               std::int64_t user) const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> out;
    auto [b, e] = sockets_.equal_range(company);
    for (auto it = b; it != e; ++it)
        if (auto s = it->second.lock();
            s && peers_.count(s.get()) && (user == 0 || s->peer().user == user))
            out.push_back(s->serial());
    return out;
}

}  // namespace orvex::realtime
