/*
 * Keeps numbered logs of changes and answers what a client missed since a given number. There are
 * two kinds: a feed for each user of a company, and a box for each chat, shared by its members. An
 * append raises the log's counter, pts, and stores the update under the new value in one
 * transaction. The difference functions answer a client's request from its last known number,
 * while the frame functions build messages from the next rows; both turn rows into JSON through
 * update_json. Records named by updates travel beside them in maps keyed by id.
 */
#include "realtime/feed.hpp"

#include <algorithm>

#include "app/context.hpp"
#include "http/errors.hpp"

namespace orvex::realtime {

namespace json = boost::json;

namespace {

// JSON null is stored as SQL NULL and not as the text "null"; parse_or_null reads it back as null.
db::Value text_or_null(const json::value& v) {
    if (v.is_null()) return nullptr;
    return json::serialize(v);
}

// NULL, empty text and text that does not parse all become JSON null, so one damaged column drops
// its own record and not the whole answer.
json::value parse_or_null(const std::optional<std::string>& s) {
    if (!s || s->empty()) return nullptr;
    boost::system::error_code ec;
    auto v = json::parse(*s, ec);
    return ec ? json::value(nullptr) : v;
}

// Collects the records the rows name into the answer's maps.
struct Maps {
    json::object messages, chats, drafts;
};

// Returns the update itself and puts the full message, chat and draft into maps. Rows come in
// rising pts, so when several carry the same record the newest version overwrites the older ones.
json::object update_json(const db::Row& r, const std::string& chat_id, Maps& maps) {
    json::object u;
    u["kind"] = r.text("kind");
    u["chatId"] = chat_id;
    if (auto m = r.opt_text("message_id")) u["messageId"] = *m;
    u["pts"] = r.integer("pts");
    u["ptsCount"] = r.integer("pts_count");
    auto payload = parse_or_null(r.opt_text("payload"));
    // An absent payload and an empty object look the same to the client: the key is left out.
    if (payload.is_object() && !payload.as_object().empty()) u["payload"] = payload;
    auto message = parse_or_null(r.opt_text("message"));
    if (!message.is_null()) {
        // The map key is the row's message_id, or else the id inside the message, so a numeric id
        // 42 gives the key "42". A message with neither is left out of the map.
        std::string id;
        if (auto m = r.opt_text("message_id"))
            id = *m;
        else if (message.is_object() && message.as_object().contains("id"))
            id = json::serialize(message.as_object().at("id"));
        if (!id.empty()) maps.messages[id] = message;
    }
    auto chat = parse_or_null(r.opt_text("chat"));
    if (!chat.is_null()) maps.chats[chat_id] = chat;
    // Box rows are selected without a draft column, so the column list is checked before the draft
    // is read.
    if (r.columns().size() > 0 &&
        std::find(r.columns().begin(), r.columns().end(), "draft") != r.columns().end()) {
        auto draft = parse_or_null(r.opt_text("draft"));
        if (!draft.is_null()) maps.drafts[chat_id] = draft;
    }
    return u;
}

// `after` is exclusive: a client that passes the last number it has does not get that update
// twice. The sort by pts matters to callers, which take the last row's number as the point
// reached.
std::vector<db::Row> rows_after(db::Connection& c, const std::string& company, std::int64_t user,
                                std::int64_t after, std::int64_t limit) {
    return c.query(
        "SELECT pts, pts_count, kind, chat_id, message_id, payload, message, chat, draft FROM "
        "realtime_updates "
        "WHERE company_id = ? AND user_id = ? AND pts > ? ORDER BY pts LIMIT ?",
        {company, user, after, limit});
}

json::object state_of(std::int64_t pts, std::int64_t now_ms) {
    return json::object{{"pts", pts}, {"date", iso8601(now_ms)}};
}

}  // namespace

// A user without a state row has had no updates yet and stands at 0, the value the first append
// counts from.
std::int64_t current_pts(db::Connection& c, const std::string& company, std::int64_t user) {
    auto row =
        c.query_one("SELECT pts FROM realtime_feed_state WHERE company_id = ? AND user_id = ?",
                    {company, user});
    return row ? row->integer("pts") : 0;
}

// Adds one update to a user's feed and returns the feed's new number, creating the feed on first
// use. The stored pts is the end of the range the update covers: at 7, an update with pts_count 2
// moves the feed to 9 and stands for 8 and 9.
std::int64_t append_update(db::Connection& c, const std::string& company, std::int64_t user,
                           const NewUpdate& u, std::int64_t now_ms) {
    // A count below 1 would leave the counter standing or move it back, and readers asking for pts
    // above their number would miss the row.
    if (u.pts_count < 1) throw http::invalid_field("ptsCount", "Не меньше 1.");
    if (u.kind.empty()) throw http::invalid_field("kind", "Укажите вид изменения.");
    db::Transaction tx(c);
    // The insert serves the first update, with pts equal to its count; on a conflict the count is
    // added to the stored number instead.
    c.execute(
        "INSERT INTO realtime_feed_state (company_id, user_id, pts) VALUES (?, ?, ?) "
        "ON CONFLICT (company_id, user_id) DO UPDATE SET pts = realtime_feed_state.pts + excluded.pts",
        {company, user, u.pts_count});
    // Read inside the transaction and after the raise, so it is the number that belongs to this
    // update.
    auto pts = current_pts(c, company, user);
    c.execute(
        "INSERT INTO realtime_updates (company_id, user_id, pts, pts_count, kind, chat_id, "
        "message_id, payload, "
        "message, chat, draft, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {company, user, pts, u.pts_count, u.kind, u.chat_id,
         u.message_id ? db::Value(*u.message_id) : db::Value(nullptr),
         u.payload.empty() ? db::Value(nullptr) : db::Value(json::serialize(u.payload)),
         text_or_null(u.message), text_or_null(u.chat), text_or_null(u.draft), now_ms});
    // Counter and row become visible together, so a reader does not see a number whose update is
    // not there yet.
    tx.commit();
    return pts;
}

// Maps each chat whose box the user belongs to onto that box's current number, so a client can see
// which chats have moved past what it holds.
json::object boxes_of(db::Connection& c, const std::string& company, std::int64_t user) {
    json::object out;
    for (const auto& r : c.query("SELECT b.chat_id, b.pts FROM realtime_boxes b JOIN "
                                 "realtime_box_members m ON m.company_id = b.company_id "
                                 "AND m.chat_id = b.chat_id WHERE b.company_id = ? AND m.user_id = "
                                 "? ORDER BY b.chat_id",
                                 {company, user}))
        out[r.text("chat_id")] = r.integer("pts");
    return out;
}

json::object state_answer(db::Connection& c, const std::string& company, std::int64_t user,
                          std::int64_t now_ms) {
    auto pts = current_pts(c, company, user);
    json::object out = state_of(pts, now_ms);
    out["boxes"] = boxes_of(c, company, user);
    return out;
}

// A gap too wide to bridge: the client drops what it holds and starts over from `state`.
void answer_too_long(json::object& out, std::int64_t current, std::int64_t now_ms) {
    // The maps are sent empty rather than left out, so this answer has the same keys as one from
    // answer_rows.
    out["updates"] = json::array{};
    out["messages"] = json::object{};
    out["chats"] = json::object{};
    out["drafts"] = json::object{};
    out["state"] = state_of(current, now_ms);
    out["slice"] = false;
    out["tooLong"] = true;
}

// The updates after `from`; a full page that stops short of `current` is a slice, and its state
// is the last number sent so the client asks again from there. A feed row names its own chat; a
// chat's box passes the chat.
void answer_rows(json::object& out, const std::vector<db::Row>& rows,
                 const std::optional<std::string>& chat, std::int64_t from, std::int64_t current,
                 std::int64_t page, std::int64_t now_ms) {
    Maps maps;
    json::array updates;
    // Starts at `from` so that it has a meaning when there are no rows.
    std::int64_t last = from;
    for (const auto& r : rows) {
        updates.push_back(update_json(r, chat ? *chat : r.text("chat_id"), maps));
        last = r.integer("pts");
    }
    // With a page of 100, from 50 and current 300, updates of one step each end at 150: the page
    // is full and 150 < 300, so it is a slice with state 150. A page that is not full means
    // nothing more is stored, and the state goes straight to current.
    bool slice = static_cast<std::int64_t>(rows.size()) == page && last < current;
    out["updates"] = std::move(updates);
    out["messages"] = std::move(maps.messages);
    out["chats"] = std::move(maps.chats);
    out["drafts"] = std::move(maps.drafts);
    out["state"] = state_of(slice ? last : current, now_ms);
    out["slice"] = slice;
    out["tooLong"] = false;
}

// Answers what a user missed after `from`. total_limit bounds the distance in numbers that will be
// bridged at all, while slice_size bounds the rows in one answer.
json::object difference(db::Connection& c, const std::string& company, std::int64_t user,
                        std::int64_t from, std::int64_t total_limit, std::int64_t now_ms,
                        std::int64_t slice_size) {
    auto current = current_pts(c, company, user);
    total_limit = std::clamp<std::int64_t>(total_limit, 1, kMaxTotalLimit);
    json::object out;
    // Set before the branch below, so a client told to start over gets its box numbers too.
    out["boxes"] = boxes_of(c, company, user);
    // A number above ours belongs to an earlier life of this feed: the client must start over.
    if (from < 0 || from > current || current - from > total_limit) {
        answer_too_long(out, current, now_ms);
        return out;
    }
    // slice_size goes in both as the query's limit and as the page size; answer_rows can tell a
    // full page from the last one just because the two are equal.
    answer_rows(out, rows_after(c, company, user, from, slice_size), std::nullopt, from, current,
                slice_size, now_ms);
    return out;
}

// Builds the next message of a user's feed, or nothing when no update is newer than `after`;
// `last` is then left untouched. Otherwise it is moved to the last row's number, which can serve
// as `after` for the next call.
std::optional<json::object> updates_frame(db::Connection& c, const std::string& company,
                                          std::int64_t user, std::int64_t after, std::int64_t limit,
                                          std::int64_t now_ms, std::int64_t& last) {
    auto rows = rows_after(c, company, user, after, limit);
    if (rows.empty()) return std::nullopt;
    Maps maps;
    json::array updates;
    for (const auto& r : rows) {
        updates.push_back(update_json(r, r.text("chat_id"), maps));
        last = r.integer("pts");
    }
    json::object frame;
    frame["event"] = "updates";
    frame["updates"] = std::move(updates);
    frame["messages"] = std::move(maps.messages);
    frame["chats"] = std::move(maps.chats);
    frame["drafts"] = std::move(maps.drafts);
    // The state is the last number sent and not the feed's current one, since `limit` may have
    // left later updates out of this frame.
    frame["state"] = state_of(last, now_ms);
    return frame;
}

// Creates the chat's box if needed and makes `members` its whole membership: anyone not listed is
// removed, and an empty list leaves the box without members.
void ensure_box(db::Connection& c, const std::string& company, const std::string& chat,
                const std::vector<std::int64_t>& members) {
    db::Transaction tx(c);
    // A box that exists keeps its number; setting it back to 0 would put clients ahead of it and
    // make them start over.
    c.execute(
        "INSERT INTO realtime_boxes (company_id, chat_id, pts) VALUES (?, ?, 0) ON CONFLICT DO "
        "NOTHING",
        {company, chat});
    // Delete and inserts share the transaction, so a member who stays is not seen as missing in
    // between. A user listed twice is stored once.
    c.execute("DELETE FROM realtime_box_members WHERE company_id = ? AND chat_id = ?",
              {company, chat});
    for (auto user : members)
        c.execute(
            "INSERT INTO realtime_box_members (company_id, chat_id, user_id) VALUES (?, ?, ?) ON "
            "CONFLICT DO NOTHING",
            {company, chat, user});
    tx.commit();
}

// An unknown chat gives an empty list, the same as a box without members; box_pts is the one that
// tells them apart by throwing.
std::vector<std::int64_t> box_members(db::Connection& c, const std::string& company,
                                      const std::string& chat) {
    std::vector<std::int64_t> out;
    for (const auto& r : c.query("SELECT user_id FROM realtime_box_members WHERE company_id = ? "
                                 "AND chat_id = ? ORDER BY user_id",
                                 {company, chat}))
        out.push_back(r.integer("user_id"));
    return out;
}

std::int64_t box_pts(db::Connection& c, const std::string& company, const std::string& chat) {
    auto row = c.query_one("SELECT pts FROM realtime_boxes WHERE company_id = ? AND chat_id = ?",
                           {company, chat});
    if (!row) throw http::ApiError(404, "not_found", "no such chat box");
    return row->integer("pts");
}

// The box counterpart of append_update, with the same numbering. It does not create the box, so
// ensure_box must have run before, and a draft in the update is not stored.
std::int64_t append_box_update(db::Connection& c, const std::string& company,
                               const std::string& chat, const NewUpdate& u, std::int64_t now_ms) {
    if (u.pts_count < 1) throw http::invalid_field("ptsCount", "Не меньше 1.");
    db::Transaction tx(c);
    // Zero changed rows means there is no box. The throw leaves before the commit, with nothing
    // yet written to the log.
    if (c.execute("UPDATE realtime_boxes SET pts = pts + ? WHERE company_id = ? AND chat_id = ?",
                  {u.pts_count, company, chat}) == 0)
        throw http::ApiError(404, "not_found", "no such chat box");
    auto pts = box_pts(c, company, chat);
    c.execute(
        "INSERT INTO realtime_box_updates (company_id, chat_id, pts, pts_count, kind, message_id, "
        "payload, message, "
        "chat, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {company, chat, pts, u.pts_count, u.kind,
         u.message_id ? db::Value(*u.message_id) : db::Value(nullptr),
         u.payload.empty() ? db::Value(nullptr) : db::Value(json::serialize(u.payload)),
         text_or_null(u.message), text_or_null(u.chat), now_ms});
    tx.commit();
    return pts;
}

namespace {
// The rows name neither their chat nor a draft, so callers pass the chat id on to update_json
// themselves.
std::vector<db::Row> box_rows_after(db::Connection& c, const std::string& company,
                                    const std::string& chat, std::int64_t after,
                                    std::int64_t limit) {
    return c.query(
        "SELECT pts, pts_count, kind, message_id, payload, message, chat FROM realtime_box_updates "
        "WHERE company_id = ? AND chat_id = ? AND pts > ? ORDER BY pts LIMIT ?",
        {company, chat, after, limit});
}
}  // namespace

// Answers what a member missed in one chat's box. An unknown chat ends in box_pts with a 404, and
// a user who is not a member is refused before any update is read.
json::object channel_difference(db::Connection& c, const std::string& company, std::int64_t user,
                                const std::string& chat, std::int64_t from, std::int64_t limit,
                                std::int64_t now_ms) {
    auto current = box_pts(c, company, chat);
    if (!c.query_one("SELECT 1 FROM realtime_box_members WHERE company_id = ? AND chat_id = ? AND "
                     "user_id = ?",
                     {company, chat, user}))
        throw http::forbidden("forbidden", "not a member of this chat");
    // Here the limit is the page size, not the width of the gap as in difference: 5000 becomes
    // 1000 and 0 becomes 1. The gap has its own fixed bound, kMaxBoxGap.
    limit = std::clamp<std::int64_t>(limit, 1, 1000);
    json::object out;
    out["timeout"] = kBoxPollSeconds;
    if (from < 0 || from > current || current - from > kMaxBoxGap) {
        answer_too_long(out, current, now_ms);
        return out;
    }
    answer_rows(out, box_rows_after(c, company, chat, from, limit), chat, from, current, limit,
                now_ms);
    return out;
}

// The box form of updates_frame, with the same rule for `last`. It carries the chat's id and no
// state, so the pts of its last update tells how far the client has come. The drafts map is there
// for the same shape and stays empty, as box rows have no drafts.
std::optional<json::object> box_frame(db::Connection& c, const std::string& company,
                                      const std::string& chat, std::int64_t after,
                                      std::int64_t limit, std::int64_t& last) {
    auto rows = box_rows_after(c, company, chat, after, limit);
    if (rows.empty()) return std::nullopt;
    Maps maps;
    json::array updates;
    for (const auto& r : rows) {
        updates.push_back(update_json(r, chat, maps));
        last = r.integer("pts");
    }
    json::object frame;
    frame["event"] = "chat_updates";
    frame["chatId"] = chat;
    frame["updates"] = std::move(updates);
    frame["messages"] = std::move(maps.messages);
    frame["chats"] = std::move(maps.chats);
    frame["drafts"] = std::move(maps.drafts);
    return frame;
}

}  // namespace orvex::realtime
