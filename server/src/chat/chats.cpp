/*
 * Builds chat records as one member sees them, and creates direct, group and saved chats. Reading
 * goes from list_chats or require_chat into chat_for, which joins the chat with the viewer's
 * membership row, names people from a directory map, counts unread messages and adds the last
 * visible message. Creation goes through make_chat, which writes the chats row, after which the
 * calling function inserts the members. Nothing is cached between calls: state lives in the
 * database, and user ids are handled as text throughout. The functions open no transaction
 * themselves, so the several statements of a creation belong together only if the caller wraps
 * them.
 */
#include "chat/chats.hpp"

#include <algorithm>
#include <charconv>

#include "app/context.hpp"
#include "chat/messages.hpp"
#include "http/errors.hpp"

namespace orvex::chat {

namespace json = boost::json;

namespace {

// There is no filter on membership status, so a person whose membership is no longer active still
// has a name in older chats.
constexpr const char* kPeopleSql =
    "SELECT u.id, u.full_name, u.login, u.avatar_url FROM memberships m JOIN users u ON "
    "u.id = m.user_id WHERE m.company_id = ?";
// The join on chat_members doubles as the access check: for a non-member there is no row, and
// chat_for then returns nullopt.
constexpr const char* kChatOfMemberSql =
    "SELECT c.type, c.title, c.image_url, c.broadcast, c.saved_owner, c.created_at, mm.role, "
    "mm.read_seq, mm.muted, mm.muted_until, mm.pinned, mm.pin_order, mm.archived, "
    "mm.marked_unread FROM chats c JOIN chat_members mm ON mm.company_id = c.company_id AND "
    "mm.chat_id = c.id WHERE c.company_id = ? AND c.id = ? AND mm.user_id = ?";
// The user_id tie-break matters for members added at the same now_ms, as the creation functions
// do; without it their order could change between reads.
constexpr const char* kMembersSql =
    "SELECT user_id, role FROM chat_members WHERE company_id = ? AND chat_id = ? "
    "ORDER BY joined_at, user_id";
constexpr const char* kMembershipSql =
    "SELECT 1 FROM chat_members WHERE company_id = ? AND chat_id = ? AND user_id = ?";
// Others' messages after the member's read pointer; system lines, deleted messages and those
// the member hid do not count.
constexpr const char* kUnreadSql =
    "SELECT COUNT(*) AS n FROM chat_messages m WHERE m.company_id = ? AND m.chat_id = ? AND "
    "m.chat_seq > ? AND m.sender_id <> ? AND m.type <> 'system' AND m.is_deleted = 0 AND "
    "NOT EXISTS (SELECT 1 FROM chat_message_hides h WHERE h.company_id = m.company_id AND "
    "h.message_id = m.id AND h.user_id = ?)";
constexpr const char* kUserChatsSql =
    "SELECT chat_id FROM chat_members WHERE company_id = ? AND user_id = ?";
constexpr const char* kDirectSql = "SELECT id FROM chats WHERE company_id = ? AND direct_key = ?";
constexpr const char* kSavedSql = "SELECT id FROM chats WHERE company_id = ? AND saved_owner = ?";
constexpr const char* kInsertChatSql =
    "INSERT INTO chats (company_id, id, type, title, image_url, broadcast, saved_owner, "
    "direct_key, created_by, created_at, last_created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// An existing membership is left untouched, so adding someone again does not reset their role,
// joined_at or read pointer.
constexpr const char* kInsertMemberSql =
    "INSERT INTO chat_members (company_id, chat_id, user_id, role, joined_at) VALUES "
    "(?, ?, ?, ?, ?) ON CONFLICT DO NOTHING";
constexpr const char* kPinnedSql =
    "SELECT chat_id FROM chat_members WHERE company_id = ? AND user_id = ? AND pinned = 1 AND "
    "archived = ? ORDER BY pin_order, chat_id";

// Finds the newest message that is neither deleted nor hidden by this viewer, so two members can
// get different previews of one chat. Unlike the unread count, it lets system lines through.
json::object last_message_fields(db::Connection& c, const Viewer& v, const std::string& chat_id,
                                 std::int64_t created_at) {
    auto row = c.query_one(
        std::string("SELECT ") + kMessageColumns +
            " FROM chat_messages m WHERE m.company_id = ? AND m.chat_id = ? AND m.is_deleted = 0 "
            "AND NOT EXISTS (SELECT 1 FROM chat_message_hides h WHERE h.company_id = "
            "m.company_id AND h.message_id = m.id AND h.user_id = ?) ORDER BY m.chat_seq DESC "
            "LIMIT 1",
        {v.company, chat_id, v.user});
    // These defaults stand when no message is visible. lastMessageAt then falls back to the
    // creation time, which gives list_chats something to sort an empty chat by.
    json::object out{{"lastMessageText", ""},
                     {"lastMessageAt", iso8601(created_at)},
                     {"lastSenderId", nullptr},
                     {"lastMessageMediaType", nullptr},
                     {"lastMessageAttachmentUrl", nullptr},
                     {"lastMessageMiniThumb", nullptr}};
    if (!row) return out;
    // Metadata that is missing, malformed or not an object leaves this empty, and the preview is
    // still built from the type and content.
    json::object meta;
    if (auto m = row->opt_text("metadata")) {
        boost::system::error_code ec;
        auto parsed = json::parse(*m, ec);
        if (!ec && parsed.is_object()) meta = parsed.as_object();
    }
    const auto type = row->text("type");
    out["lastMessageText"] = preview_of(type, row->text("content"), meta);
    out["lastMessageAt"] = iso8601(row->integer("created_at"));
    out["lastSenderId"] = row->text("sender_id");
    // Other message types keep null media fields. For an album the first attachment and the first
    // mini thumb are taken, so the two describe the same item as long as both lists share one
    // order.
    if (type == "image" || type == "video") {
        out["lastMessageMediaType"] = type;
        if (auto a = row->opt_text("attachment_urls")) {
            boost::system::error_code ec;
            auto list = json::parse(*a, ec);
            if (!ec && list.is_array() && !list.as_array().empty())
                out["lastMessageAttachmentUrl"] = list.as_array()[0];
        }
        if (auto* thumbs = meta.if_contains("attachmentMiniThumbs");
            thumbs && thumbs->is_array() && !thumbs->as_array().empty())
            out["lastMessageMiniThumb"] = thumbs->as_array()[0];
    }
    return out;
}

json::value time_or_null(const db::Row& r, std::string_view column) {
    auto v = r.opt_integer(column);
    return v ? json::value(iso8601(*v)) : json::value(nullptr);
}

// Writes the chats row alone; until the caller inserts members, chat_for finds the chat for
// nobody. An absent image is stored as NULL, and now_ms fills both created_at and last_created_at.
Made make_chat(db::Connection& c, const std::string& company, const std::string& type,
               const std::string& title, const std::optional<std::string>& image, bool broadcast,
               const db::Value& saved_owner, const db::Value& direct_key,
               const std::string& creator, std::int64_t now_ms) {
    Made made{new_id(), true};
    db::Value image_value = nullptr;
    if (image) image_value = *image;
    c.execute(kInsertChatSql, {company, made.id, type, title, image_value,
                               std::int64_t{broadcast ? 1 : 0}, saved_owner, direct_key, creator,
                               now_ms, now_ms});
    return made;
}

}  // namespace

// Keys are the decimal text of the integer id, as in chat_members: user 42 is found under "42".
std::map<std::string, Person> directory(db::Connection& c, const std::string& company) {
    std::map<std::string, Person> out;
    for (const auto& row : c.query(kPeopleSql, {company}))
        out[std::to_string(row.integer("id"))] =
            Person{row.text("full_name"), db::to_json(row.at("login")),
                   db::to_json(row.at("avatar_url"))};
    // The system account's id is not an integer, so it cannot come from the query above and is
    // added by hand. Without it, a direct chat with that account would show the fallback title.
    out[kSystemUser] = Person{kSystemName, nullptr, nullptr};
    return out;
}

// The whole text must be a positive integer: "42" gives 42, while "0", "-5", "42x", an empty
// string and a number too large for 64 bits give nullopt. The system account's id is rejected
// because parsing stops at its first dash.
std::optional<std::int64_t> feed_user(const std::string& user) {
    std::int64_t id = 0;
    auto [p, ec] = std::from_chars(user.data(), user.data() + user.size(), id);
    if (ec != std::errc{} || p != user.data() + user.size() || id <= 0) return std::nullopt;
    return id;
}

std::string new_id() {
    // A random version 4 UUID.
    auto hex = sha256_hex(random_token(24)).substr(0, 32);
    // Position 12 holds the version digit and position 16 the variant, which must be 8, 9, a or b.
    // The character code picks the variant: '0' is 48, 48 % 4 = 0 gives '8'; 'a' is 97, 97 % 4 = 1
    // gives '9'.
    hex[12] = '4';
    hex[16] = "89ab"[hex[16] % 4];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::vector<std::string> members_of(db::Connection& c, const std::string& company,
                                    const std::string& chat_id) {
    std::vector<std::string> out;
    for (const auto& row : c.query(kMembersSql, {company, chat_id})) out.push_back(row.text("user_id"));
    return out;
}

bool is_member(db::Connection& c, const Viewer& viewer, const std::string& chat_id) {
    return c.query_one(kMembershipSql, {viewer.company, chat_id, viewer.user}).has_value();
}

// Runs several queries per chat. A caller building many records should pass people, otherwise the
// company directory is read again for each one.
std::optional<json::object> chat_for(db::Connection& c, const Viewer& v, const std::string& chat_id,
                                     const std::map<std::string, Person>* people) {
    auto row = c.query_one(kChatOfMemberSql, {v.company, chat_id, v.user});
    if (!row) return std::nullopt;
    // Declared outside the if because people may point at it until the function returns.
    std::map<std::string, Person> own;
    if (!people) {
        own = directory(c, v.company);
        people = &own;
    }
    const auto type = row->text("type");
    const bool saved = row->opt_text("saved_owner").has_value();
    const bool broadcast = row->integer("broadcast") != 0;
    const bool admin = row->text("role") == "admin";

    json::array participants, admins;
    // Becomes the first member in joining order who is not the viewer. It stays empty when the
    // viewer is alone, for instance after the other side has left.
    std::string other;
    // A chat that includes the system account is read-only for everybody, admins too; otherwise a
    // broadcast chat accepts messages from admins and any other chat from all members.
    bool with_system = false;
    for (const auto& m : c.query(kMembersSql, {v.company, chat_id})) {
        const auto id = m.text("user_id");
        auto p = people->find(id);
        participants.push_back(json::object{
            {"userId", id},
            {"name", p == people->end() ? std::string() : p->second.name},
            {"login", p == people->end() ? json::value(nullptr) : p->second.login},
            {"avatarUrl", p == people->end() ? json::value(nullptr) : p->second.avatar}});
        if (m.text("role") == "admin") admins.push_back(json::value(id));
        if (id != v.user && other.empty()) other = id;
        if (id == kSystemUser) with_system = true;
    }
    std::string title = row->text("title");
    // Saved must be tested first: saved chats are also stored with type "direct", but have no
    // other person to take a title from.
    if (saved)
        title = kSavedTitle;
    else if (type == "direct") {
        auto p = people->find(other);
        title = p == people->end() ? std::string("Собеседник") : p->second.name;
    }
    // The viewer is bound twice, once to leave out their own messages and once to leave out those
    // they hid.
    auto unread = c.query_one(kUnreadSql, {v.company, chat_id, row->integer("read_seq"), v.user, v.user});

    json::object out{{"id", chat_id},
                     {"type", type},
                     {"title", title},
                     {"imageUrl", db::to_json(row->at("image_url"))},
                     {"participants", std::move(participants)},
                     {"adminIds", std::move(admins)},
                     {"isAdmin", admin},
                     {"isSaved", saved},
                     {"canSendMessages", !with_system && (!broadcast || admin)},
                     {"broadcast", broadcast},
                     {"unreadCount", unread ? unread->integer("n") : 0},
                     {"markedUnread", row->integer("marked_unread") != 0},
                     {"muted", row->integer("muted") != 0},
                     {"mutedUntil", time_or_null(*row, "muted_until")},
                     {"pinned", row->integer("pinned") != 0},
                     {"pinOrder", db::to_json(row->at("pin_order"))},
                     {"archived", row->integer("archived") != 0}};
    // Copies the lastMessage fields to the top level of the record; list_chats reads lastMessageAt
    // from there.
    for (auto& kv : last_message_fields(c, v, chat_id, row->integer("created_at")))
        out[kv.key()] = kv.value();
    return out;
}

// A chat that does not exist and one the viewer is not in give the same 404, so the answer does
// not reveal which it was.
json::object require_chat(db::Connection& c, const Viewer& viewer, const std::string& chat_id) {
    auto chat = chat_for(c, viewer, chat_id);
    if (!chat) throw http::not_found("chat_not_found", "Чат не найден.");
    return *chat;
}

json::array list_chats(db::Connection& c, const Viewer& viewer) {
    // Loaded once and shared by all chat_for calls below.
    auto people = directory(c, viewer.company);
    std::vector<json::object> chats;
    for (const auto& row : c.query(kUserChatsSql, {viewer.company, viewer.user}))
        if (auto chat = chat_for(c, viewer, row.text("chat_id"), &people))
            chats.push_back(std::move(*chat));
    // Times are compared as text, which is right as long as iso8601 gives strings that sort in
    // time order. Chats with equal times keep the order of the query.
    std::stable_sort(chats.begin(), chats.end(), [](const json::object& a, const json::object& b) {
        return a.at("lastMessageAt").as_string() > b.at("lastMessageAt").as_string();
    });
    json::array out;
    for (auto& chat : chats) out.push_back(std::move(chat));
    return out;
}

std::optional<std::string> find_direct(db::Connection& c, const std::string& company,
                                       const std::string& a, const std::string& b) {
    // Ordering the pair makes the key the same whichever side asks. The order is textual, not
    // numeric: users 9 and 10 give "10|9" both ways. direct_chat must build its key identically,
    // or existing chats would not be found.
    const auto key = std::min(a, b) + "|" + std::max(a, b);
    auto row = c.query_one(kDirectSql, {company, key});
    return row ? std::optional<std::string>(row->text("id")) : std::nullopt;
}

Made direct_chat(db::Connection& c, const std::string& company, const std::string& a,
                 const std::string& b, std::int64_t now_ms) {
    if (auto id = find_direct(c, company, a, b)) {
        // Someone who deleted the chat for themself comes back into it.
        for (const auto& u : {a, b}) c.execute(kInsertMemberSql, {company, *id, u, "member", now_ms});
        return Made{*id, false};
    }
    // The stored title stays empty because chat_for works it out per viewer.
    auto made = make_chat(c, company, "direct", "", std::nullopt, false, nullptr,
                          std::min(a, b) + "|" + std::max(a, b), a, now_ms);
    for (const auto& u : {a, b}) c.execute(kInsertMemberSql, {company, made.id, u, "member", now_ms});
    return made;
}

// The creator becomes admin, and is skipped in members so that they are not added a second time as
// a plain member. Callers may therefore pass a list that includes the creator.
Made group_chat(db::Connection& c, const std::string& company, const std::string& creator,
                const std::string& title, const std::vector<std::string>& members, bool broadcast,
                const std::optional<std::string>& image_url, std::int64_t now_ms) {
    auto made = make_chat(c, company, "group", title, image_url, broadcast, nullptr, nullptr,
                          creator, now_ms);
    c.execute(kInsertMemberSql, {company, made.id, creator, "admin", now_ms});
    for (const auto& u : members)
        if (u != creator) c.execute(kInsertMemberSql, {company, made.id, u, "member", now_ms});
    return made;
}

// One per owner, looked up by saved_owner. Its direct_key is NULL, which no equality test matches,
// so find_direct never returns it.
Made saved_chat(db::Connection& c, const std::string& company, const std::string& owner,
                std::int64_t now_ms) {
    if (auto row = c.query_one(kSavedSql, {company, owner})) return Made{row->text("id"), false};
    auto made = make_chat(c, company, "direct", "", std::nullopt, false, owner, nullptr, owner,
                          now_ms);
    c.execute(kInsertMemberSql, {company, made.id, owner, "admin", now_ms});
    return made;
}

// The main and archive lists are read separately; chat_id settles equal pin_order values.
std::vector<std::string> pinned_ids(db::Connection& c, const Viewer& viewer, bool archived) {
    std::vector<std::string> out;
    for (const auto& row : c.query(kPinnedSql, {viewer.company, viewer.user, std::int64_t{archived ? 1 : 0}}))
        out.push_back(row.text("chat_id"));
    return out;
}

}  // namespace orvex::chat
