// Messages of a chat: pages of older messages and posting a text message. A repeat of the
// sender's `temp_id` answers the stored message; the new message reaches every member's feed
// (the sender's other devices too) after commit.
#include "accounts/auth.hpp"
#include "chat/chats.hpp"
#include "chat/fanout.hpp"
#include "chat/fields.hpp"
#include "chat/messages.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "http/router.hpp"

#include <charconv>

namespace orvex::chat {

namespace json = boost::json;
using namespace orvex::http;

namespace {

constexpr std::int64_t kDefaultPage = 50;
// The error text in limit_of names this bound too, so the two have to change together.
constexpr std::int64_t kMaxPage = 100;

// The number must take up the whole value: "20" gives 20, while "20x" stops early and is refused,
// as are "0", "101" and a number too large for 64 bits. A missing or empty limit means 50.
std::int64_t limit_of(const Request& req) {
    auto v = req.query("limit");
    if (!v || v->empty()) return kDefaultPage;
    std::int64_t n = 0;
    auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    if (ec != std::errc{} || p != v->data() + v->size() || n < 1 || n > kMaxPage)
        throw invalid_field("limit", "Укажите число от 1 до 100.");
    return n;
}

NewMessage read_message(const Body& b) {
    NewMessage m;
    m.type = b.text(fields::message_type).value_or("text");
    // Two checks give two answers: "foo" is an unknown type, while "image" is known but cannot be
    // sent through this route.
    if (!known_type(m.type)) b.fail("type", "Неизвестный тип сообщения.");
    if (m.type != "text") b.fail("type", "Этот тип сообщения здесь не отправить.");
    m.content = b.required_text(fields::content);
    m.temp_id = b.text(fields::temp_id);
    m.reply_to_id = b.text(fields::reply_to_id);
    // A null `metadata` counts as absent and leaves the object empty, which insert_message stores
    // as NULL.
    if (auto* meta = b.json().if_contains("metadata"); meta && !meta->is_null()) {
        if (!meta->is_object()) b.fail("metadata", "Неверное значение.");
        m.metadata = meta->as_object();
    }
    return m;
}

// The first placeholder sits in the SELECT list, so the system account's id is bound before the
// company, chat and viewer. Joining on the viewer's own membership gives no row to an outsider.
constexpr const char* kPosterSql =
    "SELECT c.broadcast, mm.role, (SELECT COUNT(*) FROM chat_members s WHERE s.company_id = "
    "c.company_id AND s.chat_id = c.id AND s.user_id = ?) AS with_system FROM chats c JOIN "
    "chat_members mm ON mm.company_id = c.company_id AND mm.chat_id = c.id WHERE "
    "c.company_id = ? AND c.id = ? AND mm.user_id = ?";

// 404 for a chat the viewer is not in; false where they may only read (a broadcast group they
// do not administer, the system account's chat).
bool may_post(db::Connection& c, const Viewer& v, const std::string& id) {
    auto row = c.query_one(kPosterSql, {std::string(kSystemUser), v.company, id, v.user});
    if (!row) throw not_found("chat_not_found", "Чат не найден.");
    // The system account's presence decides first, even for an admin. Otherwise a member with
    // another role may write when broadcast is 0 and not when it is 1.
    if (row->integer("with_system") > 0) return false;
    return row->integer("broadcast") == 0 || row->text("role") == "admin";
}

}  // namespace

void register_message_routes(Router& r, Context& ctx) {
    r.add("GET", "/chats/{id}/messages", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req);
        auto v = viewer_of(who);
        auto& c = ctx.conn();
        // Membership, messages and pointers are read under one snapshot, so `readBy` agrees with
        // the messages on the page.
        db::ReadSnapshot snap(c);
        const auto& id = req.param("id");
        if (!is_member(c, v, id)) throw not_found("chat_not_found", "Чат не найден.");
        std::optional<std::int64_t> before;
        if (auto b = req.query("before"); b && !b->empty()) {
            before = parse_iso8601(*b);
            if (!before) throw invalid_field("before", "Укажите время в формате ISO 8601.");
        }
        return ok(messages_page(c, v, id, before, limit_of(req)));
    });

    r.add(
        "POST", "/chats/{id}/messages",
        [&ctx](Request& req) {
            auto who = accounts::caller_of(ctx, req);
            auto v = viewer_of(who);
            auto& c = ctx.conn();
            const auto& id = req.param("id");
            const Body b(req.json_object());
            auto m = read_message(b);
            Fanout out(ctx, v.company);
            json::object message;
            bool created_now = false;
            {
                db::Transaction tx(c);
                if (!may_post(c, v, id)) throw forbidden("forbidden", "В этом чате нельзя писать.");
                // The message replied to must be in this same chat; an id from another chat is not
                // found.
                if (m.reply_to_id && !message_by_id(c, v.company, id, *m.reply_to_id))
                    b.fail("reply_to_id", "Сообщение не найдено.");
                auto posted = insert_message(c, v.company, id, v.user, m, ctx.clock.now_ms());
                // Read back inside the transaction, where the row was just stored or, for a
                // repeat, found; the dereference relies on that.
                message = *message_by_id(c, v.company, id, posted.id);
                created_now = posted.created;
                // A repeat queues nothing, so members hear of the message once, and the sender is
                // answered with ok instead of created.
                if (posted.created) out.message_new(id, members_of(c, v.company, id), message);
                tx.commit();
            }
            out.deliver();
            return created_now ? created(message) : ok(message);
        },
        RouteOptions{256 * 1024});
}

}  // namespace orvex::chat
