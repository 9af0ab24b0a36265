#pragma once
// What a chat change tells: numbered updates appended to the members' feeds (or the chat's box)
// inside the change's transaction, and the frames and deliveries that go out after commit.
#include <boost/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "realtime/feed.hpp"

namespace orvex::chat {

class Fanout {
public:
    Fanout(Context& ctx, std::string company) : ctx_(ctx), company_(std::move(company)) {}

    // An update on one user's common feed; the chat record is built as that user sees it when
    // `with_chat` is set. Reserved accounts have no feed and are skipped.
    void to_user(const std::string& user, realtime::NewUpdate u, bool with_chat = false);
    // "chat_*" kinds to the user with the chat as they see it.
    void chat_update(const std::string& user, const std::string& kind, const std::string& chat_id);
    // A posted message: to the chat's box when it has one, else to every member's feed; the
    // older per-event frame "message_new" to the members too.
    void message_new(const std::string& chat_id, const std::vector<std::string>& members,
                     const boost::json::object& message);
    void frame(const std::vector<std::string>& users, boost::json::object frame);

    // After commit.
    void deliver();

private:
    Context& ctx_;
    std::string company_;
    std::set<std::int64_t> users_;
    std::set<std::string> boxes_;
    std::vector<std::pair<std::vector<std::int64_t>, boost::json::object>> frames_;
};

// Members of a chat as feed users.
std::vector<std::int64_t> feed_users(const std::vector<std::string>& members);

}  // namespace orvex::chat
