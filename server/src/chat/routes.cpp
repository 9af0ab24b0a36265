// The chat records: the viewer's list, one chat, creation (direct chats are found again), the
// saved-messages chat and leaving a chat. Messages, receipts and list flags have files of their
// own; the area's registration is at the end.
#include "accounts/auth.hpp"
#include "chat/chats.hpp"
#include "chat/demo.hpp"
#include "chat/fanout.hpp"
#include "chat/fields.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "realtime/realtime.hpp"

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;

namespace chat {
// These are called at the end of register_chat_routes. A signature changed at the definition has
// to be changed here as well, or the link fails.
void register_message_routes(Router& r, Context& ctx);
void register_receipt_routes(Router& r, Context& ctx);
void register_flag_routes(Router& r, Context& ctx);
void register_user_routes(Router& r, Context& ctx);
void register_chat_test_routes(Router& r, Context& ctx);
}  // namespace chat

namespace {

// A person of the caller's company; anyone else (the reserved accounts included, whose chats only
// the server starts) is unknown here.
void require_colleague(db::Connection& c, const std::string& company, const std::string& user,
                       const char* field) {
    // An id without a feed user is refused before the query runs. A deactivated membership gives
    // the same error as an unknown id.
    auto id = chat::feed_user(user);
    if (!id || !c.query_one("SELECT 1 FROM memberships WHERE company_id = ? AND user_id = ? AND "
                            "status <> 'deactivated'",
                            {company, *id}))
        throw invalid_field(field, "Сотрудник не найден.");
}

// Every member's feed hears of the new chat; a chat with a box names its number.
void announce_new(Context& ctx, chat::Fanout& out, const std::string& company,
                  const std::string& chat_id) {
    // Runs inside the caller's transaction, and after the box is set up when there is one: with no
    // box members found, the update carries no boxPts.
    auto& c = ctx.conn();
    auto members = chat::members_of(c, company, chat_id);
    std::optional<std::int64_t> box;
    if (!realtime::box_members(c, company, chat_id).empty())
        box = realtime::box_pts(c, company, chat_id);
    for (const auto& m : members) {
        realtime::NewUpdate u;
        u.kind = "chat_new";
        u.chat_id = chat_id;
        if (box) u.payload["boxPts"] = *box;
        // The last argument adds the chat as that member sees it, so the record is built for each
        // recipient rather than shared.
        out.to_user(m, std::move(u), true);
    }
}

}  // namespace

void register_chat_routes(Router& r, Context& ctx);

void register_chat_routes(Router& r, Context& ctx) {
    ctx.add_demo_seeder("chats", chat::seed_demo_chats);
    // Typing in a chat reaches its other members only (a chat id this area does not know keeps
    // the hub's company-wide rule).
    if (auto hub = realtime::hub_of(ctx))
        hub->set_chat_members([](Context& c, const std::string& company, const std::string& chat_id)
                                  -> std::optional<std::vector<std::int64_t>> {
            // No members means an unknown chat, and nullopt hands the decision back to the hub. An
            // empty list would instead say that the chat has nobody to tell.
            auto members = chat::members_of(c.conn(), company, chat_id);
            if (members.empty()) return std::nullopt;
            return chat::feed_users(members);
        });

    r.add("GET", "/chats", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req);
        db::ReadSnapshot snap(ctx.conn());
        return ok(chat::list_chats(ctx.conn(), chat::viewer_of(who)));
    });

    r.add("GET", "/chats/direct", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req);
        auto other = req.query("participant_id").value_or("");
        if (other.empty()) throw invalid_field("participant_id", "Укажите собеседника.");
        auto& c = ctx.conn();
        auto v = chat::viewer_of(who);
        auto id = chat::find_direct(c, v.company, v.user, other);
        // A direct chat can outlast the caller's membership, since leaving deletes only their row
        // while the other person stays. The membership check gives that case the same answer as no
        // chat at all.
        if (!id || !chat::is_member(c, v, *id)) throw not_found("chat_not_found", "Чат не найден.");
        return ok(chat::require_chat(c, v, *id));
    });

    r.add("GET", "/chats/{id}", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req);
        return ok(chat::require_chat(ctx.conn(), chat::viewer_of(who), req.param("id")));
    });

    r.add("POST", "/chats", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req);
        const Body b(req.json_object());
        auto type = b.choice(chat::fields::chat_type);
        // The type is dereferenced below, so this relies on b.fail not returning.
        if (!type) b.fail("type", "Укажите тип чата.");
        auto v = chat::viewer_of(who);
        auto& c = ctx.conn();
        chat::Fanout out(ctx, v.company);
        chat::Made made;
        {
            db::Transaction tx(c);
            const auto now = ctx.clock.now_ms();
            if (*type == "direct") {
                auto other = b.required_text(chat::fields::participant_id);
                // A chat with oneself has its own route, /chats/saved.
                if (other == v.user) b.fail("participant_id", "Выберите другого сотрудника.");
                require_colleague(c, v.company, other, "participant_id");
                // May hand back an existing chat, with `created` false; then nothing is announced
                // and the answer is ok instead of created.
                made = chat::direct_chat(c, v.company, v.user, other, now);
            } else {
                auto title = b.required_text(chat::fields::title);
                auto ids = b.ids(chat::fields::participant_ids).value_or(std::vector<std::string>{});
                // One unknown id refuses the whole group, before anything is stored.
                for (const auto& id : ids) require_colleague(c, v.company, id, "participant_ids");
                made = chat::group_chat(c, v.company, v.user, title, ids,
                                        b.boolean(chat::fields::broadcast).value_or(false),
                                        b.text(chat::fields::image_url), now);
                // Only administrators post in a broadcast group: its updates are numbered in a
                // box of its own, which its members poll.
                if (b.boolean(chat::fields::broadcast).value_or(false))
                    realtime::ensure_box(c, v.company, made.id,
                                         chat::feed_users(chat::members_of(c, v.company, made.id)));
            }
            // Comes after ensure_box, because announce_new looks the box up to put its number in
            // the update.
            if (made.created) announce_new(ctx, out, v.company, made.id);
            tx.commit();
        }
        out.deliver();
        // Built after commit as the caller sees it, for a chat that was found as well as for a new
        // one.
        auto chat = chat::require_chat(c, v, made.id);
        return made.created ? created(chat) : ok(chat);
    });

    r.add("POST", "/chats/saved", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req);
        auto v = chat::viewer_of(who);
        auto& c = ctx.conn();
        chat::Fanout out(ctx, v.company);
        chat::Made made;
        {
            db::Transaction tx(c);
            made = chat::saved_chat(c, v.company, v.user, ctx.clock.now_ms());
            if (made.created) announce_new(ctx, out, v.company, made.id);
            tx.commit();
        }
        out.deliver();
        // Answers ok whether the chat was made now or found, unlike POST /chats.
        return ok(chat::require_chat(c, v, made.id));
    });

    // The caller leaves the chat; it goes when nobody is left.
    r.add("DELETE", "/chats/{id}", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req);
        auto v = chat::viewer_of(who);
        auto& c = ctx.conn();
        const auto& id = req.param("id");
        chat::Fanout out(ctx, v.company);
        {
            db::Transaction tx(c);
            // Checked inside the transaction that removes the membership, before anything is
            // deleted.
            if (!chat::is_member(c, v, id)) throw not_found("chat_not_found", "Чат не найден.");
            c.execute("DELETE FROM chat_members WHERE company_id = ? AND chat_id = ? AND user_id = ?",
                      {v.company, id, v.user});
            // The one leaving is told separately, because the member list read next no longer has
            // them.
            out.chat_update(v.user, "chat_deleted", id);
            auto rest = chat::members_of(c, v.company, id);
            bool people_left = false;
            // Reserved accounts have no feed user, so a chat left with only those counts as empty
            // and is removed.
            for (const auto& m : rest) people_left = people_left || chat::feed_user(m).has_value();
            if (!people_left) {
                // Goes first: the hides are found through the chat's messages, which the next
                // statement deletes.
                c.execute("DELETE FROM chat_message_hides WHERE company_id = ? AND message_id IN "
                          "(SELECT id FROM chat_messages WHERE company_id = ? AND chat_id = ?)",
                          {v.company, v.company, id});
                c.execute("DELETE FROM chat_messages WHERE company_id = ? AND chat_id = ?",
                          {v.company, id});
                // What can remain here are the rows of reserved accounts, which the check above
                // does not count as people.
                c.execute("DELETE FROM chat_members WHERE company_id = ? AND chat_id = ?",
                          {v.company, id});
                c.execute("DELETE FROM chats WHERE company_id = ? AND id = ?", {v.company, id});
            } else {
                // Queued after the leaver's row is gone, so the remaining people get the chat
                // without them.
                for (const auto& m : rest) out.chat_update(m, "chat_participants", id);
            }
            tx.commit();
        }
        out.deliver();
        return no_content();
    });

    // The other route groups go onto the same router, so one call to register_chat_routes sets up
    // the whole area.
    chat::register_message_routes(r, ctx);
    chat::register_receipt_routes(r, ctx);
    chat::register_flag_routes(r, ctx);
    chat::register_user_routes(r, ctx);
    chat::register_chat_test_routes(r, ctx);
}

}  // namespace orvex
