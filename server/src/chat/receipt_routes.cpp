// Read and delivery receipts. A member's pointers only move forward: a receipt for a message at
// or before the pointer changes nothing and tells nobody. Moving the read pointer tells the
// reader's devices the new unread count ("read_inbox") and the authors of the messages passed
// that they were read ("read_outbox"); moving the delivery pointer tells those authors
// ("delivered").
#include "accounts/auth.hpp"
#include "chat/chats.hpp"
#include "chat/fanout.hpp"
#include "chat/fields.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "http/router.hpp"

namespace orvex::chat {

namespace json = boost::json;
using namespace orvex::http;

namespace {

constexpr const char* kPlaceSql =
    "SELECT chat_seq FROM chat_messages WHERE company_id = ? AND chat_id = ? AND id = ?";
constexpr const char* kPointersSql =
    "SELECT read_seq, delivered_seq FROM chat_members WHERE company_id = ? AND chat_id = ? AND "
    "user_id = ?";
// The range is open below and closed above: moving from 4 to 7 finds the authors of places 5, 6
// and 7. The reader's own messages are left out, so nobody is told of their own receipt.
constexpr const char* kAuthorsSql =
    "SELECT DISTINCT sender_id FROM chat_messages WHERE company_id = ? AND chat_id = ? AND "
    "chat_seq > ? AND chat_seq <= ? AND sender_id <> ? AND is_deleted = 0";
// Reading carries delivery along but does not pull it back: at place 6, delivered 4 becomes 6 and
// delivered 9 stays.
constexpr const char* kReadSql =
    "UPDATE chat_members SET read_seq = ?, delivered_seq = CASE WHEN delivered_seq < ? THEN ? "
    "ELSE delivered_seq END WHERE company_id = ? AND chat_id = ? AND user_id = ? AND read_seq < ?";
// The last condition repeats the check made in code, so a pointer that another request moved
// further meanwhile is not set back.
constexpr const char* kDeliveredSql =
    "UPDATE chat_members SET delivered_seq = ? WHERE company_id = ? AND chat_id = ? AND "
    "user_id = ? AND delivered_seq < ?";

enum class Kind { read, delivered };

// Both receipts share one path; `kind` chooses the pointer that is compared and moved and the name
// of the update.
Response receipt(Context& ctx, Request& req, Kind kind) {
    auto who = accounts::caller_of(ctx, req);
    auto v = viewer_of(who);
    auto& c = ctx.conn();
    const auto& chat_id = req.param("id");
    const Body b(req.json_object());
    auto message_id = b.required_text(fields::message_id);
    Fanout out(ctx, v.company);
    bool moved = false;
    {
        db::Transaction tx(c);
        auto pointers = c.query_one(kPointersSql, {v.company, chat_id, v.user});
        // A missing membership row answers the same as an unknown chat.
        if (!pointers) throw not_found("chat_not_found", "Чат не найден.");
        auto place_row = c.query_one(kPlaceSql, {v.company, chat_id, message_id});
        if (!place_row) throw not_found("message_not_found", "Сообщение не найдено.");
        const auto place = place_row->integer("chat_seq");
        // The old pointer is kept from before the UPDATE, because the authors' query needs it as
        // its lower bound.
        const auto from = kind == Kind::read ? pointers->integer("read_seq")
                                             : pointers->integer("delivered_seq");
        if (place > from) {
            moved = true;
            if (kind == Kind::read)
                c.execute(kReadSql, {place, place, place, v.company, chat_id, v.user, place});
            else
                c.execute(kDeliveredSql, {place, v.company, chat_id, v.user, place});
            // DISTINCT gives an author one update however many of their messages were passed. It
            // names the message of the receipt, which may be someone else's.
            for (const auto& row : c.query(kAuthorsSql, {v.company, chat_id, from, place, v.user})) {
                realtime::NewUpdate u;
                u.kind = kind == Kind::read ? "read_outbox" : "delivered";
                u.chat_id = chat_id;
                u.message_id = message_id;
                u.payload["userId"] = v.user;
                out.to_user(row.text("sender_id"), std::move(u));
            }
            if (kind == Kind::read) {
                // Fetched after the pointer has moved, so that unreadCount is the new figure.
                auto chat = require_chat(c, v, chat_id);
                realtime::NewUpdate u;
                u.kind = "read_inbox";
                u.chat_id = chat_id;
                u.message_id = message_id;
                u.payload["unreadCount"] = chat.at("unreadCount");
                out.to_user(v.user, std::move(u));
            }
        }
        tx.commit();
    }
    out.deliver();
    // A receipt that moves nothing is still a success, so devices can repeat it; `moved` tells the
    // two cases apart.
    return ok(json::object{{"ok", true}, {"moved", moved}});
}

}  // namespace

void register_receipt_routes(Router& r, Context& ctx) {
    r.add("POST", "/chats/{id}/read", [&ctx](Request& req) { return receipt(ctx, req, Kind::read); });
    r.add("POST", "/chats/{id}/delivered",
          [&ctx](Request& req) { return receipt(ctx, req, Kind::delivered); });
}

}  // namespace orvex::chat
