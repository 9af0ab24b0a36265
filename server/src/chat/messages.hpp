#pragma once
// Messages of a chat: the stored record on the wire, posting (place and time in the chat, the
// sender's repeat id), pages of older messages, and the read and delivery pointers of members.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/chats.hpp"
#include "db/database.hpp"

namespace orvex::chat {

// Message columns in the order message_json reads them.
inline constexpr const char* kMessageColumns =
    "m.id, m.chat_id, m.sender_id, m.type, m.content, m.attachment_urls, m.metadata, "
    "m.reply_to_id, m.created_at, m.updated_at, m.seq, m.chat_seq, m.is_deleted";

// Member pointers of a chat, to fill `readBy` and `deliveredBy`.
struct Pointers {
    std::string user;
    std::int64_t read = 0;
    std::int64_t delivered = 0;
};
std::vector<Pointers> pointers_of(db::Connection& c, const std::string& company,
                                  const std::string& chat_id);

boost::json::object message_json(const db::Row& row, const std::vector<Pointers>& members,
                                 const std::map<std::string, Person>& people);

// The list's text of a message: the text, or a preview key by type.
std::string preview_of(const std::string& type, const std::string& content,
                       const boost::json::object& metadata);

// Types a message can have on this server; only "text" is posted through the plain route yet.
bool known_type(const std::string& type);

struct NewMessage {
    std::string type = "text";
    std::string content;
    std::optional<std::string> temp_id;
    std::optional<std::string> reply_to_id;
    boost::json::object metadata;
};
struct Posted {
    std::string id;
    bool created = false;  // false: a repeat of the same temp_id
};
// Stores the message with the next place in the chat and a time after the last one (+1 ms on a
// tie). The sender counts as having read and received it.
Posted insert_message(db::Connection& c, const std::string& company, const std::string& chat_id,
                      const std::string& sender, const NewMessage& m, std::int64_t now_ms);

std::optional<boost::json::object> message_by_id(db::Connection& c, const std::string& company,
                                                 const std::string& chat_id,
                                                 const std::string& id);

// Newest first, strictly older than `before` (ms) when given, not hidden from the viewer.
boost::json::array messages_page(db::Connection& c, const Viewer& viewer,
                                 const std::string& chat_id, std::optional<std::int64_t> before,
                                 std::int64_t limit);

}  // namespace orvex::chat
