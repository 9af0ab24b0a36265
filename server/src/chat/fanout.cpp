/*
 * Collects what has to reach people after a chat change and sends it in one go. The update methods
 * append to the realtime feed at once and remember the users or boxes touched, while frame just
 * queues. deliver then pushes it all, and belongs after the commit so that nobody is told of a
 * change that was rolled back.
 */
#include "chat/fanout.hpp"

#include "chat/chats.hpp"
#include "realtime/realtime.hpp"

namespace orvex::chat {

namespace json = boost::json;

// Members without a feed, such as the system account, are dropped, so the result can be shorter
// than the input.
std::vector<std::int64_t> feed_users(const std::vector<std::string>& members) {
    std::vector<std::int64_t> out;
    for (const auto& m : members)
        if (auto id = feed_user(m)) out.push_back(*id);
    return out;
}

void Fanout::to_user(const std::string& user, realtime::NewUpdate u, bool with_chat) {
    auto id = feed_user(user);
    if (!id) return;
    auto& c = ctx_.conn();
    // The record is built for this recipient, since title, flags and unread count differ per
    // member. It reflects the database at this moment, so change the chat first.
    if (with_chat)
        if (auto chat = chat_for(c, Viewer{company_, user}, u.chat_id)) u.chat = std::move(*chat);
    realtime::append_update(c, company_, *id, u, ctx_.clock.now_ms());
    users_.insert(*id);
}

void Fanout::chat_update(const std::string& user, const std::string& kind,
                         const std::string& chat_id) {
    realtime::NewUpdate u;
    u.kind = kind;
    u.chat_id = chat_id;
    // A deleted chat is announced by its id, without a record.
    to_user(user, std::move(u), kind != "chat_deleted");
}

void Fanout::message_new(const std::string& chat_id, const std::vector<std::string>& members,
                         const json::object& message) {
    auto& c = ctx_.conn();
    realtime::NewUpdate u;
    u.kind = "message_new";
    u.chat_id = chat_id;
    u.message_id = std::string(message.at("id").as_string());
    u.message = message;
    // With a box, one shared update serves all its members; otherwise each member gets their own.
    // to_user takes the update by value, so a chat record set for one member does not leak into
    // the next.
    if (!realtime::box_members(c, company_, chat_id).empty()) {
        realtime::append_box_update(c, company_, chat_id, u, ctx_.clock.now_ms());
        boxes_.insert(chat_id);
    } else {
        for (const auto& m : members) to_user(m, u);
    }
    frame(members, json::object{{"event", "message_new"},
                                {"chat_id", chat_id},
                                {"chatId", chat_id},
                                {"payload", message}});
}

void Fanout::frame(const std::vector<std::string>& users, json::object f) {
    frames_.emplace_back(feed_users(users), std::move(f));
}

void Fanout::deliver() {
    for (auto user : users_) realtime::deliver_updates(ctx_, company_, user);
    for (const auto& box : boxes_) realtime::deliver_box(ctx_, company_, box);
    for (const auto& [users, f] : frames_) realtime::publish_to_users(ctx_, company_, users, f);
    // Clearing lets the object be reused without sending the same things twice.
    users_.clear();
    boxes_.clear();
    frames_.clear();
}

}  // namespace orvex::chat
