/*
 * Links the hubs of several processes through database notices and keeps a shared count of each
 * user's connections. start_bus registers the process, subscribes to the channel and starts a
 * timer chain that renews the registration and clears out silent processes. Outgoing messages pass
 * through bus_send, which stamps them with the node id; on_bus uses that stamp to drop the
 * process's own messages and hands the rest to local delivery. While bus_ is null, sending does
 * nothing and presence is decided without the database.
 */
#include "realtime/hub_bus.hpp"

#include <boost/asio/post.hpp>
#include <iostream>
#include <stdexcept>

#include "db/database.hpp"

namespace orvex::realtime {

namespace json = boost::json;
namespace net = boost::asio;

namespace {
constexpr const char* kBusChannel = "orvex_realtime";
// A process beats every kHeartbeat; one silent for kNodeTimeout no longer counts for presence.
constexpr auto kHeartbeat = std::chrono::seconds(15);
// Four times kHeartbeat, so a process that is late by a beat or two still counts.
constexpr std::int64_t kNodeTimeoutMs = 60'000;

// System clock, not steady clock: the values are stored and compared by other processes.
std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void Hub::start_bus() {
    if (bus_ || ctx_.db.dialect() != db::Dialect::postgresql) return;
    // The first timed beat comes only after kHeartbeat, so the row is written here; presence
    // totals join on it and would leave this node out until then.
    ctx_.conn().execute(
        "INSERT INTO realtime_nodes (node, seen_at) VALUES (?, ?) ON CONFLICT (node) DO UPDATE "
        "SET seen_at = excluded.seen_at",
        {node_, wall_ms()});
    bus_ = db::subscribe(ctx_.db.location(), kBusChannel, [this](const std::string& payload) {
        on_bus(payload);
    });
    heartbeat_ = std::make_unique<net::steady_timer>(io_);
    // Posted so that the timer is armed from io_'s own handlers; the weak pointer keeps a pending
    // handler from prolonging the hub's life.
    net::post(io_, [self = weak_from_this()] {
        if (auto h = self.lock()) h->schedule_heartbeat();
    });
}

void Hub::schedule_heartbeat() {
    heartbeat_->expires_after(kHeartbeat);
    heartbeat_->async_wait([self = weak_from_this()](boost::system::error_code ec) {
        if (ec) return;
        if (auto h = self.lock()) {
            // heartbeat() catches standard exceptions itself, so a failed beat does not stop the
            // next one from being scheduled.
            h->heartbeat();
            h->schedule_heartbeat();
        }
    });
}

void Hub::heartbeat() {
    try {
        auto& c = ctx_.conn();
        auto now = wall_ms();
        db::Transaction tx(c);
        c.execute("UPDATE realtime_nodes SET seen_at = ? WHERE node = ?", {now, node_});
        // Processes that died without a word: their connections count no more.
        c.execute(
            "DELETE FROM realtime_presence WHERE node IN (SELECT node FROM realtime_nodes WHERE "
            "seen_at < ?)",
            {now - kNodeTimeoutMs});
        // Must follow the presence cleanup, which finds the silent nodes through these rows.
        c.execute("DELETE FROM realtime_nodes WHERE seen_at < ?", {now - kNodeTimeoutMs});
        tx.commit();
    } catch (const std::exception& e) {
        std::cerr << "orvex-api: realtime heartbeat failed: " << e.what() << "\n";
    }
}

// Applies the change to this node's row, then sums the user's rows over the live nodes. Example: a
// user with one connection on another node connects here, the total is 2 and the answer is false;
// this one closes, the total is 1 and the answer is false again; the other closes, the total is 0
// and that node gets true.
bool Hub::presence_changes_everywhere(const Peer& peer, bool online) {
    if (!bus_) return true;
    try {
        auto& c = ctx_.conn();
        db::Transaction tx(c);
        c.execute(
            "INSERT INTO realtime_presence (company_id, user_id, node, connections) VALUES (?, ?, "
            "?, 0) ON CONFLICT DO NOTHING",
            {peer.company, peer.user, node_});
        c.execute(
            "UPDATE realtime_presence SET connections = connections + ? WHERE company_id = ? AND "
            "user_id = ? AND node = ?",
            {std::int64_t{online ? 1 : -1}, peer.company, peer.user, node_});
        c.execute(
            "DELETE FROM realtime_presence WHERE company_id = ? AND user_id = ? AND node = ? AND "
            "connections <= 0",
            {peer.company, peer.user, node_});
        // An aggregate without GROUP BY yields one row even when nothing matches, and COALESCE
        // turns its null sum into 0, so the result can be dereferenced.
        auto total = c.query_one(
                          "SELECT COALESCE(SUM(p.connections), 0) AS n FROM realtime_presence p "
                          "JOIN realtime_nodes n ON n.node = p.node WHERE p.company_id = ? AND "
                          "p.user_id = ? AND n.seen_at >= ?",
                          {peer.company, peer.user, wall_ms() - kNodeTimeoutMs})
                         ->integer("n");
        tx.commit();
        return online ? total == 1 : total == 0;
    } catch (const std::exception& e) {
        std::cerr << "orvex-api: presence not counted: " << e.what() << "\n";
        return true;
    }
}

void Hub::bus_send(json::object msg) {
    if (!bus_) return;
    msg["n"] = node_;
    auto text = json::serialize(msg);
    // Measured after the node id is added, because the whole text has to fit into one notice.
    if (text.size() > db::kMaxNotice) {
        std::cerr << "orvex-api: realtime frame of " << text.size()
                  << " bytes reaches this process's connections only\n";
        return;
    }
    try {
        db::notify(ctx_.conn(), kBusChannel, text);
    } catch (const std::exception& e) {
        std::cerr << "orvex-api: realtime notice not sent: " << e.what() << "\n";
    }
}

void Hub::on_bus(const std::string& payload) {
    boost::system::error_code ec;
    auto v = json::parse(payload, ec);
    if (ec || !v.is_object()) return;
    const auto& m = v.as_object();
    auto str = [&](const char* k) {
        auto* f = m.if_contains(k);
        return f && f->is_string() ? std::string(f->as_string()) : std::string();
    };
    auto num = [&](const char* k) {
        auto* f = m.if_contains(k);
        return f && f->is_int64() ? f->as_int64() : std::int64_t{0};
    };
    if (str("n") == node_) return;  // our own, already delivered here
    auto op = str("op");
    auto company = str("company");
    if (company.empty()) return;
    if (op == "flush") {
        local_flush_updates(company, num("user"));
    } else if (op == "box") {
        local_flush_box(company, str("chat"));
    } else if (op == "frame") {
        auto* frame = m.if_contains("frame");
        if (!frame || !frame->is_object()) return;
        std::lock_guard lock(mutex_);
        // An array, even an empty one, limits the frame to the listed users. Without an array,
        // "not_user" is tried next, and failing that the frame goes to the whole company.
        if (auto* users = m.if_contains("users"); users && users->is_array()) {
            std::vector<std::int64_t> list;
            for (const auto& u : users->as_array())
                if (u.is_int64()) list.push_back(u.as_int64());
            enqueue_locked(frame->as_object(), company, &list, nullptr);
        } else if (m.contains("not_user")) {
            enqueue_all_but_locked(frame->as_object(), company, num("not_user"), nullptr);
        } else {
            enqueue_locked(frame->as_object(), company, nullptr, nullptr);
        }
    }
}

}  // namespace orvex::realtime
