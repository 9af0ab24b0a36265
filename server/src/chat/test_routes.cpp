// Test surface of the chat area (only with --test-control): seeding a chat with its messages,
// and giving an existing chat a box of its own.
#include "chat/chats.hpp"
#include "chat/fanout.hpp"
#include "chat/fields.hpp"
#include "chat/messages.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "realtime/realtime.hpp"

namespace orvex::chat {

namespace json = boost::json;
using namespace orvex::http;

namespace {

const TextField kCompany{"company", 200, "Укажите компанию."};
const TextField kCreator{"creator", 200, "Укажите создателя."};
const TextField kSender{"sender", 200, "Укажите отправителя."};
const TextField kChatId{"chatId", 200, "Укажите чат."};
const TextField kText{"content", 10000, "Введите текст сообщения."};
const IdsField kMembers{"members"};
const ObjectField kMessages{"messages"};

// A login, a decimal user id or a reserved account, as the chat tables name users.
std::string user_named(db::Connection& c, const std::string& who) {
    // These forms are returned unchanged, without asking the users table; only what feed_user and
    // kSystemUser do not cover is looked up as a login.
    if (who == kSystemUser || feed_user(who)) return who;
    auto row = c.query_one("SELECT id FROM users WHERE login = ?", {who});
    if (!row) throw invalid_field("login", "no such user");
    return std::to_string(row->integer("id"));
}

}  // namespace

void register_chat_test_routes(Router& r, Context& ctx) {
    // Without the test control flag neither route is registered, so requests to them find no
    // handler here.
    if (!r.test_control()) return;
    // {"company", "creator", "type", "title"?, "members": [login|id], "broadcast"?,
    //  "messages": [{"sender", "content", "type"?}]} → {"chatId", "messageIds"}
    r.add_test_control("POST", "/chats", [&ctx](Request& req) {
        const Body b(req.json_object());
        auto& c = ctx.conn();
        const auto company = b.required_text(kCompany);
        // Declared outside the transaction block because it must outlive it: updates are collected
        // while the rows are written and sent by deliver() only after the commit.
        Fanout out(ctx, company);
        json::object answer;
        {
            db::Transaction tx(c);
            const auto now = ctx.clock.now_ms();
            const auto creator = user_named(c, b.required_text(kCreator));
            std::vector<std::string> members;
            // A missing list counts as empty: a group is still created, while a direct chat is
            // refused below.
            for (const auto& m : b.ids(kMembers).value_or(std::vector<std::string>{}))
                members.push_back(user_named(c, m));
            Made made;
            // Only "direct" selects a direct chat; an absent type means a group. The same field
            // descriptor reads the type of each message further down, where the default is "text".
            if (b.text(fields::message_type).value_or("group") == "direct") {
                if (members.empty()) b.fail("members", "direct chats need a member");
                // Only the first member becomes the other side. Further entries were still
                // resolved above, so an unknown login among them fails the request.
                made = direct_chat(c, company, creator, members.front(), now);
            } else {
                made = group_chat(c, company, creator, b.text(fields::title).value_or("Группа"),
                                  members, b.flag("broadcast"), std::nullopt, now);
            }
            json::array ids;
            // Recipients come from the stored chat, not from the request. One read serves all
            // messages, since the loop does not change the membership.
            const auto all = members_of(c, company, made.id);
            for (const auto& m : b.objects(kMessages)) {
                NewMessage nm;
                nm.type = m.text(fields::message_type).value_or("text");
                nm.content = m.text(kText).value_or("");
                // Inserted in request order, so messageIds[0] belongs to messages[0]. An unknown
                // sender throws here and rolls back the chat and the messages before it.
                auto posted = insert_message(c, company, made.id, user_named(c, m.required_text(kSender)),
                                             nm, ctx.clock.now_ms());
                ids.emplace_back(posted.id);
                // The message is read back inside the open transaction, which sees its own insert,
                // so the update is built from the stored row.
                out.message_new(made.id, all, *message_by_id(c, company, made.id, posted.id));
            }
            // A chat that made reports as not created gets its messages but is not announced
            // again.
            if (made.created)
                for (const auto& m : all) out.chat_update(m, "chat_new", made.id);
            answer = json::object{{"chatId", made.id}, {"messageIds", std::move(ids)}};
            tx.commit();
        }
        // Reached only after a successful commit, so nobody is told of rows that were rolled back.
        out.deliver();
        return ok(answer);
    });

    // {"company", "chatId"}: the chat's updates go to a box of its own from now on.
    r.add_test_control("POST", "/chats/box", [&ctx](Request& req) {
        const Body b(req.json_object());
        auto& c = ctx.conn();
        const auto company = b.required_text(kCompany);
        const auto chat_id = b.required_text(kChatId);
        Fanout out(ctx, company);
        std::int64_t pts = 0;
        {
            db::Transaction tx(c);
            auto members = members_of(c, company, chat_id);
            // No members in this company is treated as no such chat.
            if (members.empty()) throw not_found("chat_not_found", "Чат не найден.");
            // The box must exist before its position is read; that one pts value goes both to the
            // members and into the answer.
            realtime::ensure_box(c, company, chat_id, feed_users(members));
            pts = realtime::box_pts(c, company, chat_id);
            for (const auto& m : members) {
                // Built anew for each member because to_user takes it by move.
                realtime::NewUpdate u;
                u.kind = "chat_box_moved";
                u.chat_id = chat_id;
                u.payload["pts"] = pts;
                out.to_user(m, std::move(u));
            }
            tx.commit();
        }
        out.deliver();
        return ok(json::object{{"pts", pts}});
    });
}

}  // namespace orvex::chat
