#pragma once
// Who is connected and how frames reach them: every WebSocket session and every long-poll
// queue of a user, grouped by company. Frames for one connection are handed over under one
// lock, so every connection sees them in the order they were published.
// Several processes on one PostgreSQL database meet through its notices: every fan-out made
// here is also told to the other processes, which hand it to the connections they hold (the
// feed itself stays in the database; a notice only says whose feed grew).
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/context.hpp"
#include "http/router.hpp"

namespace orvex::realtime {

class WsSession;

struct Peer {
    std::string company;
    std::int64_t user = 0;
    std::int64_t session = 0;     // the sign-in session of the token
    std::int64_t expires_at = 0;  // ms; when that access token stops being accepted
};

// Close codes of "/ws" beyond the standard ones: the client signs out after the first, and
// renews its token and reconnects at once after the second.
constexpr std::uint16_t kCloseSessionEnded = 4000;
constexpr std::uint16_t kCloseTokenExpired = 4001;

// Decides who may see typing in a chat (the chat area installs it); nullopt means the whole
// company.
using ChatMembers = std::function<std::optional<std::vector<std::int64_t>>(
    Context&, const std::string& company, const std::string& chat)>;

class Hub : public std::enable_shared_from_this<Hub> {
public:
    explicit Hub(Context& ctx);
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    Context& context() { return ctx_; }
    boost::asio::io_context& io() { return io_; }

    void attach(const std::shared_ptr<WsSession>& session);
    void detach(const WsSession* session);
    // The sessions ended: their sockets close with kCloseSessionEnded and their held long
    // polls answer 401.
    void end_sessions(const std::vector<std::int64_t>& sessions);

    // Fan-out. `except` skips one socket (the sender of a typing frame).
    void to_company(const std::string& company, const boost::json::object& frame,
                    const WsSession* except = nullptr);
    void to_users(const std::string& company, const std::vector<std::int64_t>& users,
                  const boost::json::object& frame, const WsSession* except = nullptr);

    // Sends the user's stored feed updates that no connection got yet, in pts order. After commit.
    void flush_updates(const std::string& company, std::int64_t user);
    // The same for a chat's box, to its members.
    void flush_box(const std::string& company, const std::string& chat);

    // A frame sent upstream by a client (socket or POST /updates/events). Returns frames to
    // hand back to the sender.
    std::vector<boost::json::object> on_client_frame(const Peer& peer,
                                                     const boost::json::object& frame,
                                                     const WsSession* from);

    // Long poll: answers at once when something is waiting, else holds up to `timeout`.
    void poll(const Peer& peer, const std::string& session, std::optional<std::int64_t> pts,
              std::chrono::seconds timeout, http::Responder res);

    void set_chat_members(ChatMembers f);

    // Starts hearing the other processes of the database (PostgreSQL only). After migrations.
    void start_bus();

    std::size_t socket_count(const std::string& company, std::int64_t user = 0) const;
    std::vector<std::uint64_t> socket_serials(const std::string& company,
                                              std::int64_t user = 0) const;

private:
    struct PollQueue {
        Peer peer;
        std::deque<boost::json::object> events;
        std::chrono::steady_clock::time_point last_seen;
        // The held request, when one waits.
        struct Waiter {
            std::uint64_t id = 0;
            std::optional<std::int64_t> pts;
            http::Responder res;
            std::shared_ptr<boost::asio::steady_timer> timer;
        };
        std::optional<Waiter> waiter;
    };
    struct UserKey {
        std::string company;
        std::int64_t user;
        auto operator<=>(const UserKey&) const = default;
    };
    struct PollKey {
        std::string company;
        std::int64_t user;
        std::string session;
        auto operator<=>(const PollKey&) const = default;
    };

    void enqueue_locked(const boost::json::object& frame, const std::string& company,
                        const std::vector<std::int64_t>* users, const WsSession* except);
    void enqueue_all_but_locked(const boost::json::object& frame, const std::string& company,
                                std::int64_t not_user, const WsSession* except);
    void local_flush_updates(const std::string& company, std::int64_t user);
    void local_flush_box(const std::string& company, const std::string& chat);
    // Tells the other processes; `msg` gets this process's node id.
    void bus_send(boost::json::object msg);
    void on_bus(const std::string& payload);
    void wake_user_locked(const std::string& company, std::int64_t user);
    void answer_waiter(const PollKey& key, std::uint64_t waiter_id, bool timed_out);
    boost::json::object poll_answer_locked(PollQueue& q, std::optional<std::int64_t> pts,
                                           db::Connection& c, bool take_events = true);
    // Counts the connection in or out and, when it changes what colleagues see, queues the
    // presence notice and returns it (for the other processes).
    std::optional<boost::json::object> note_presence_locked(const Peer& peer, bool online,
                                                            std::optional<bool> everywhere);
    // With several processes: counts a connection of the user in or out in the database and
    // says whether it was the first (last) one of all processes.
    bool presence_changes_everywhere(const Peer& peer, bool online);
    void heartbeat();
    void schedule_heartbeat();
    void sweep_locked();
    std::int64_t delivered_locked(const UserKey& key);
    void tick();  // closes sockets whose access token expired
    void remember_locked(const boost::json::object& frame, const std::string& company,
                         const std::vector<std::int64_t>* users);
    void seed_locked(PollQueue& q);

    Context& ctx_;
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::multimap<std::string, std::weak_ptr<WsSession>> sockets_;  // by company
    std::map<const WsSession*, Peer> peers_;
    std::map<PollKey, PollQueue> polls_;
    std::map<UserKey, std::int64_t> delivered_;
    std::map<std::pair<std::string, std::string>, std::int64_t> delivered_boxes_;
    std::map<UserKey, int> online_;
    std::uint64_t waiter_seq_ = 0;
    ChatMembers chat_members_;
    // Frames of the last seconds: a page's first poll may reach the server after a frame was
    // published for it (its queue does not exist yet); the new queue starts with these.
    struct Recent {
        std::chrono::steady_clock::time_point at;
        std::string company;
        std::optional<std::vector<std::int64_t>> users;
        boost::json::object frame;
    };
    std::deque<Recent> recent_;
    std::unique_ptr<boost::asio::steady_timer> ticker_;
    std::string node_;
    std::unique_ptr<db::Subscription> bus_;
    std::unique_ptr<boost::asio::steady_timer> heartbeat_;
    std::set<const WsSession*> detaching_;
};

// The hub of a context, or null before the realtime area is registered.
std::shared_ptr<Hub> hub_of(const Context& ctx);
void set_hub(const Context& ctx, std::shared_ptr<Hub> hub);

}  // namespace orvex::realtime
