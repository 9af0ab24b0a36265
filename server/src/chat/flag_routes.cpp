// The per-user flags of a chat in the list: marked unread, pinned (at most five per list, in
// order), archived and muted. Each change tells the user's devices with "chat_flags".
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

constexpr const char* kMarkSql =
    "UPDATE chat_members SET marked_unread = ? WHERE company_id = ? AND chat_id = ? AND user_id = ?";
// Pinning writes 1 with a place, unpinning writes 0 with NULL, so an unpinned chat keeps no stale
// order.
constexpr const char* kPinSql =
    "UPDATE chat_members SET pinned = ?, pin_order = ? WHERE company_id = ? AND chat_id = ? AND "
    "user_id = ?";
constexpr const char* kArchivedOfSql =
    "SELECT archived, pinned FROM chat_members WHERE company_id = ? AND chat_id = ? AND user_id = ?";
// The place after the last pin of one list: pins at 1, 2 and 4 give 5, and a list without pins
// gives 1 through COALESCE. Gaps left by unpinning are not refilled; only the order matters.
constexpr const char* kNextPinSql =
    "SELECT COALESCE(MAX(pin_order), 0) + 1 AS n FROM chat_members WHERE company_id = ? AND "
    "user_id = ? AND pinned = 1 AND archived = ?";
// Clears one list only, the main or the archived one, so reordering here leaves the other list's
// pins alone.
constexpr const char* kUnpinListSql =
    "UPDATE chat_members SET pinned = 0, pin_order = NULL WHERE company_id = ? AND user_id = ? "
    "AND archived = ?";
// The pin is dropped whichever way the chat moves, because pin_order ranks it only among the pins
// of the list it is in.
constexpr const char* kArchiveSql =
    "UPDATE chat_members SET archived = ?, pinned = 0, pin_order = NULL WHERE company_id = ? AND "
    "chat_id = ? AND user_id = ?";
constexpr const char* kMuteSql =
    "UPDATE chat_members SET muted = ?, muted_until = ? WHERE company_id = ? AND chat_id = ? AND "
    "user_id = ?";

// Returns the error for the caller to throw. The single pin and the whole-list route both use it,
// and the text takes its number from kPinLimit.
ApiError pin_limit() {
    return ApiError(409, "pin_limit",
                    "Не больше " + std::to_string(kPinLimit) + " закрепленных");
}

json::array ids_json(const std::vector<std::string>& ids) {
    json::array out;
    for (const auto& id : ids) out.emplace_back(id);
    return out;
}

// Runs `change` on the caller's membership of the chat in one transaction, then tells the
// user's devices about the chats it names.
template <typename Change>
json::object change_flags(Context& ctx, Request& req, Change change) {
    // `change` gets the connection, the viewer, the body and the answer to fill, and returns the
    // ids of the chats to announce. A throw from it skips both commit and deliver, so the devices
    // hear nothing of a refused change.
    auto who = accounts::caller_of(ctx, req);
    auto v = viewer_of(who);
    auto& c = ctx.conn();
    const Body b(req.json_object());
    Fanout out(ctx, v.company);
    json::object answer;
    {
        db::Transaction tx(c);
        std::vector<std::string> touched = change(c, v, b, answer);
        // Queued after `change` has written, so that the update tells of the chat with its new
        // flags.
        for (const auto& id : touched) out.chat_update(v.user, "chat_flags", id);
        tx.commit();
    }
    out.deliver();
    return answer;
}

// Called before the flag updates, because an UPDATE for someone outside the chat would match no
// row and still look like success. The pin routes also dereference the membership row after it.
void require_member(db::Connection& c, const Viewer& v, const std::string& id) {
    if (!is_member(c, v, id)) throw not_found("chat_not_found", "Чат не найден.");
}

}  // namespace

void register_flag_routes(Router& r, Context& ctx) {
    r.add("PUT", "/chats/{id}/unread-mark", [&ctx](Request& req) {
        const auto id = req.param("id");
        return ok(change_flags(ctx, req, [&](db::Connection& c, const Viewer& v, const Body& b,
                                             json::object& answer) {
            require_member(c, v, id);
            const bool unread = b.required_boolean(fields::unread);
            c.execute(kMarkSql, {std::int64_t{unread ? 1 : 0}, v.company, id, v.user});
            answer["markedUnread"] = unread;
            return std::vector<std::string>{id};
        }));
    });

    r.add("PUT", "/chats/{id}/pin", [&ctx](Request& req) {
        const auto id = req.param("id");
        return ok(change_flags(ctx, req, [&](db::Connection& c, const Viewer& v, const Body& b,
                                             json::object& answer) {
            require_member(c, v, id);
            const bool pinned = b.required_boolean(fields::pinned);
            auto row = c.query_one(kArchivedOfSql, {v.company, id, v.user});
            const bool archived = row->integer("archived") != 0;
            const bool was = row->integer("pinned") != 0;
            // A chat that is already pinned keeps its place and is not measured against the limit,
            // so repeating the request succeeds even when the list is full. The limit counts the
            // pins of the list the chat is in, main or archived.
            if (pinned && !was) {
                if (pinned_ids(c, v, archived).size() >= static_cast<std::size_t>(kPinLimit))
                    throw pin_limit();
                auto next = c.query_one(kNextPinSql, {v.company, v.user, std::int64_t{archived ? 1 : 0}});
                c.execute(kPinSql, {std::int64_t{1}, next->integer("n"), v.company, id, v.user});
            } else if (!pinned) {
                c.execute(kPinSql, {std::int64_t{0}, nullptr, v.company, id, v.user});
            }
            answer["pinnedChatIds"] = ids_json(pinned_ids(c, v, archived));
            return std::vector<std::string>{id};
        }));
    });

    // The whole ordered list of one list's pins; chats left out of it are unpinned.
    r.add("PUT", "/chats/pins", [&ctx](Request& req) {
        return ok(change_flags(ctx, req, [&](db::Connection& c, const Viewer& v, const Body& b,
                                             json::object& answer) {
            auto ids = b.required_ids(fields::chat_ids);
            // Without `archived` the request means the main list.
            const bool archived = b.boolean(fields::archived).value_or(false);
            if (ids.size() > static_cast<std::size_t>(kPinLimit)) throw pin_limit();
            // Taken before the list is cleared; afterwards the chats that this request drops could
            // not be found and told.
            auto before = pinned_ids(c, v, archived);
            c.execute(kUnpinListSql, {v.company, v.user, std::int64_t{archived ? 1 : 0}});
            std::int64_t order = 1;
            for (const auto& id : ids) {
                require_member(c, v, id);
                auto row = c.query_one(kArchivedOfSql, {v.company, id, v.user});
                // A chat from the other list is refused rather than moved, and the transaction
                // then stays uncommitted, the clearing above included.
                if ((row->integer("archived") != 0) != archived)
                    b.fail("chatIds", "Чат из другого списка.");
                c.execute(kPinSql, {std::int64_t{1}, order++, v.company, id, v.user});
            }
            answer["pinnedChatIds"] = ids_json(pinned_ids(c, v, archived));
            // Old and new pins are merged, so dropped chats are announced too: before {a, b} and
            // sent {b, c} give {a, b, c}. std::unique removes only neighbouring repeats, hence the
            // sort first.
            for (const auto& id : ids) before.push_back(id);
            std::sort(before.begin(), before.end());
            before.erase(std::unique(before.begin(), before.end()), before.end());
            return before;
        }));
    });

    r.add("PUT", "/chats/{id}/archive", [&ctx](Request& req) {
        const auto id = req.param("id");
        return ok(change_flags(ctx, req, [&](db::Connection& c, const Viewer& v, const Body& b,
                                             json::object& answer) {
            require_member(c, v, id);
            const bool archived = b.required_boolean(fields::archived);
            c.execute(kArchiveSql, {std::int64_t{archived ? 1 : 0}, v.company, id, v.user});
            answer["archived"] = archived;
            return std::vector<std::string>{id};
        }));
    });

    r.add("PUT", "/chats/{id}/notification-settings", [&ctx](Request& req) {
        const auto id = req.param("id");
        return ok(change_flags(ctx, req, [&](db::Connection& c, const Viewer& v, const Body& b,
                                             json::object& answer) {
            require_member(c, v, id);
            const bool muted = b.required_boolean(fields::muted);
            // A time is looked at only when muting; unmuting stores NULL whatever the body says.
            // Muting without a time stores NULL as well, so muted = 1 with no time is a mute
            // without a set end.
            auto until = muted ? b.time(fields::muted_until) : std::nullopt;
            db::Value until_value = nullptr;
            if (until) until_value = *until;
            c.execute(kMuteSql, {std::int64_t{muted ? 1 : 0}, until_value, v.company, id, v.user});
            answer["muted"] = muted;
            answer["mutedUntil"] = until ? json::value(iso8601(*until)) : json::value(nullptr);
            return std::vector<std::string>{id};
        }));
    });
}

}  // namespace orvex::chat
