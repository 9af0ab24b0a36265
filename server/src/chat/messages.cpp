/*
 * Stores chat messages and turns stored rows into the JSON sent to clients. A post goes through
 * insert_message, which locks the chat's row, looks for a repeat and hands out the place, time and
 * global number; it relies on the caller's transaction to hold that lock until commit. Reading
 * goes through message_by_id or messages_page, which load the members' pointers and the people's
 * names for message_json. Receipts are not kept per message: `readBy` and `deliveredBy` come from
 * comparing a message's chat_seq with the members' pointers.
 */
#include "chat/messages.hpp"

#include <algorithm>
#include <array>

#include "app/context.hpp"
#include "http/errors.hpp"

namespace orvex::chat {

namespace json = boost::json;

namespace {

constexpr const char* kPointersSql =
    "SELECT user_id, read_seq, delivered_seq FROM chat_members WHERE company_id = ? AND "
    "chat_id = ?";
// Repeats are matched per sender and chat, so two senders may use the same temp_id.
constexpr const char* kTempSql =
    "SELECT id FROM chat_messages WHERE company_id = ? AND chat_id = ? AND sender_id = ? AND "
    "temp_id = ?";
// The counter's key names no company or chat, so seq rises across chats while chat_seq rises
// within one.
constexpr const char* kNextSeqSql = "UPDATE chat_counters SET value = value + 1 WHERE name = 'seq'";
constexpr const char* kSeqSql = "SELECT value FROM chat_counters WHERE name = 'seq'";
// Taking the chat's next place locks its row, so posts to one chat line up one after another;
// the time rises by at least 1 ms over the last message's.
constexpr const char* kNextPlaceSql =
    "UPDATE chats SET chat_seq = chat_seq + 1, last_created_at = CASE WHEN ? > last_created_at "
    "THEN ? ELSE last_created_at + 1 END WHERE company_id = ? AND id = ?";
// Changes no value; the UPDATE is there for the row lock it takes.
constexpr const char* kLockChatSql =
    "UPDATE chats SET chat_seq = chat_seq WHERE company_id = ? AND id = ?";
constexpr const char* kPlaceSql =
    "SELECT chat_seq, last_created_at FROM chats WHERE company_id = ? AND id = ?";
constexpr const char* kInsertSql =
    "INSERT INTO chat_messages (company_id, id, chat_id, sender_id, type, content, "
    "attachment_urls, metadata, reply_to_id, temp_id, created_at, updated_at, seq, chat_seq) "
    "VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?)";
// The last condition keeps a read pointer that is already further on from being pulled back.
constexpr const char* kSenderReadSql =
    "UPDATE chat_members SET read_seq = ?, delivered_seq = ? WHERE company_id = ? AND "
    "chat_id = ? AND user_id = ? AND read_seq < ?";

constexpr std::array kTypes{"text",  "image", "video",  "audio", "document", "file",
                            "mixed", "poll",  "ticket", "object", "lift",    "chart",
                            "map",   "report", "system", "forward"};

// A NULL, empty or unparsable column gives the fallback, so one bad value does not fail a whole
// page of messages.
json::value parse_json(const std::optional<std::string>& s, json::value fallback) {
    if (!s || s->empty()) return fallback;
    boost::system::error_code ec;
    auto v = json::parse(*s, ec);
    return ec ? fallback : v;
}

}  // namespace

bool known_type(const std::string& type) {
    return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

std::string preview_of(const std::string& type, const std::string& content,
                       const json::object& metadata) {
    // The sender's own text wins over the type, so an image with a caption shows the caption.
    // Types without a key of their own share "previewAttachment".
    if (!content.empty()) return content;
    if (type == "image") return "previewPhoto";
    if (type == "video") {
        // `round` counts only as a JSON true; a string or number there gives the ordinary video
        // key.
        auto* round = metadata.if_contains("round");
        return round && round->is_bool() && round->as_bool() ? "previewVideoMessage" : "previewVideo";
    }
    if (type == "audio") return "previewVoiceMessage";
    if (type == "ticket") return "previewTicket";
    if (type == "object") return "previewObject";
    return "previewAttachment";
}

std::vector<Pointers> pointers_of(db::Connection& c, const std::string& company,
                                  const std::string& chat_id) {
    std::vector<Pointers> out;
    for (const auto& row : c.query(kPointersSql, {company, chat_id}))
        out.push_back({row.text("user_id"), row.integer("read_seq"), row.integer("delivered_seq")});
    return out;
}

json::object message_json(const db::Row& row, const std::vector<Pointers>& members,
                          const std::map<std::string, Person>& people) {
    const auto sender = row.text("sender_id");
    const auto place = row.integer("chat_seq");
    json::array read_by, delivered_by;
    for (const auto& m : members) {
        // Posting moves the sender's own pointers, so counting them would list the author as a
        // reader.
        if (m.user == sender) continue;
        if (m.read >= place) read_by.push_back(json::value(m.user));
        // Reading implies delivery. For a message at place 5, pointers read 3 and delivered 6 put
        // the member in `deliveredBy` only; read 5 puts them in both lists whatever the delivery
        // pointer.
        if (m.delivered >= place || m.read >= place) delivered_by.push_back(json::value(m.user));
    }
    auto person = people.find(sender);
    return json::object{
        {"id", row.text("id")},
        {"chatId", row.text("chat_id")},
        {"senderId", sender},
        {"senderName", person == people.end() ? std::string() : person->second.name},
        {"type", row.text("type")},
        {"content", row.text("content")},
        {"attachmentUrls", parse_json(row.opt_text("attachment_urls"), json::array{})},
        {"reactions", json::object{}},
        {"readBy", std::move(read_by)},
        {"deliveredBy", std::move(delivered_by)},
        {"createdAt", iso8601(row.integer("created_at"))},
        {"updatedAt", iso8601(row.integer("updated_at"))},
        {"seq", row.integer("seq")},
        {"chatSeq", place},
        {"replyToId", db::to_json(row.at("reply_to_id"))},
        {"isDeleted", row.integer("is_deleted") != 0},
        {"metadata", parse_json(row.opt_text("metadata"), json::object{})}};
}

Posted insert_message(db::Connection& c, const std::string& company, const std::string& chat_id,
                      const std::string& sender, const NewMessage& m, std::int64_t now_ms) {
    // The chat's row is locked first, so two posts of one repeat id cannot both go in.
    c.execute(kLockChatSql, {company, chat_id});
    // Checked under the lock: a second post with the same temp_id waits, then finds the first
    // one's row. Returning here uses up no place or number.
    if (m.temp_id)
        if (auto row = c.query_one(kTempSql, {company, chat_id, sender, *m.temp_id}))
            return Posted{row->text("id"), false};
    // With the last time at 1000, a clock at 1500 gives 1500, while a clock at 1000 or 900 gives
    // 1001. Times in a chat keep rising even when the clock steps back, which paging by created_at
    // depends on.
    c.execute(kNextPlaceSql, {now_ms, now_ms, company, chat_id});
    auto place = c.query_one(kPlaceSql, {company, chat_id});
    // For a chat that does not exist the updates above match no row, and this is where it shows.
    if (!place) throw http::not_found("chat_not_found", "Чат не найден.");
    c.execute(kNextSeqSql);
    const auto seq = c.query_one(kSeqSql)->integer("value");
    const auto chat_seq = place->integer("chat_seq");
    const auto at = place->integer("last_created_at");
    Posted out{new_id(), true};
    db::Value temp = nullptr, reply = nullptr, meta = nullptr;
    if (m.temp_id) temp = *m.temp_id;
    if (m.reply_to_id) reply = *m.reply_to_id;
    if (!m.metadata.empty()) meta = json::serialize(m.metadata);
    c.execute(kInsertSql, {company, out.id, chat_id, sender, m.type, m.content, meta, reply, temp,
                           at, at, seq, chat_seq});
    // Posting also marks what came before as read: at place 7 a read pointer of 4 jumps to 7,
    // passing 5 and 6.
    c.execute(kSenderReadSql, {chat_seq, chat_seq, company, chat_id, sender, chat_seq});
    return out;
}

std::optional<json::object> message_by_id(db::Connection& c, const std::string& company,
                                          const std::string& chat_id, const std::string& id) {
    auto row = c.query_one(std::string("SELECT ") + kMessageColumns +
                               " FROM chat_messages m WHERE m.company_id = ? AND m.chat_id = ? "
                               "AND m.id = ?",
                           {company, chat_id, id});
    if (!row) return std::nullopt;
    return message_json(*row, pointers_of(c, company, chat_id), directory(c, company));
}

json::array messages_page(db::Connection& c, const Viewer& v, const std::string& chat_id,
                          std::optional<std::int64_t> before, std::int64_t limit) {
    // Without `before` the largest integer stands in, so no message is cut off by time. The
    // comparison is strict, so passing the oldest createdAt of one page as `before` starts the
    // next page without repeating that message.
    auto rows = c.query(
        std::string("SELECT ") + kMessageColumns +
            " FROM chat_messages m WHERE m.company_id = ? AND m.chat_id = ? AND m.created_at < ? "
            "AND NOT EXISTS (SELECT 1 FROM chat_message_hides h WHERE h.company_id = "
            "m.company_id AND h.message_id = m.id AND h.user_id = ?) ORDER BY m.created_at DESC "
            "LIMIT ?",
        {v.company, chat_id, before.value_or(INT64_MAX), v.user, limit});
    auto members = pointers_of(c, v.company, chat_id);
    auto people = directory(c, v.company);
    json::array out;
    for (const auto& row : rows) out.push_back(message_json(row, members, people));
    return out;
}

}  // namespace orvex::chat
