#pragma once
// Chats of a company as each member sees them: the records built per viewer (title, flags,
// unread count, last message), membership checks, creation and the per-user list flags. Every
// function works on a connection inside the caller's transaction; fan-out goes through
// fanout.hpp after commit.
#include <boost/json.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "accounts/caller.hpp"
#include "db/database.hpp"

namespace orvex::chat {

// The reserved system account: its direct chats stay out of chat lists and pickers.
inline constexpr const char* kSystemUser = "00000000-0000-0000-0000-0000000000b7";
inline constexpr const char* kSystemName = "Системные уведомления";
inline constexpr const char* kSavedTitle = "Избранное";
// Pinned chats per list (main or archive).
inline constexpr int kPinLimit = 5;

// Who asks: the company and the user id as the chat tables carry it.
struct Viewer {
    std::string company;
    std::string user;
};
inline Viewer viewer_of(const accounts::Caller& who) { return {who.company_id, who.user_key()}; }

struct Person {
    std::string name;
    boost::json::value login;
    boost::json::value avatar;
};
// The company's people (and the reserved accounts) by user id text.
std::map<std::string, Person> directory(db::Connection& c, const std::string& company);

// The realtime feed numbers people by integer id; reserved accounts have no feed.
std::optional<std::int64_t> feed_user(const std::string& user);

std::string new_id();

// The chat record as `viewer` sees it; nullopt when the viewer is not a member.
std::optional<boost::json::object> chat_for(db::Connection& c, const Viewer& viewer,
                                            const std::string& chat_id,
                                            const std::map<std::string, Person>* people = nullptr);
// 404 "chat_not_found" unless the viewer is a member of that chat of their company.
boost::json::object require_chat(db::Connection& c, const Viewer& viewer,
                                 const std::string& chat_id);
// The viewer's chats, newest activity first.
boost::json::array list_chats(db::Connection& c, const Viewer& viewer);

std::vector<std::string> members_of(db::Connection& c, const std::string& company,
                                    const std::string& chat_id);
bool is_member(db::Connection& c, const Viewer& viewer, const std::string& chat_id);

// Creation. Direct chats are found again by their pair; returns the chat id and whether it was
// made now.
struct Made {
    std::string id;
    bool created = false;
};
std::optional<std::string> find_direct(db::Connection& c, const std::string& company,
                                       const std::string& a, const std::string& b);
Made direct_chat(db::Connection& c, const std::string& company, const std::string& a,
                 const std::string& b, std::int64_t now_ms);
Made group_chat(db::Connection& c, const std::string& company, const std::string& creator,
                const std::string& title, const std::vector<std::string>& members, bool broadcast,
                const std::optional<std::string>& image_url, std::int64_t now_ms);
Made saved_chat(db::Connection& c, const std::string& company, const std::string& owner,
                std::int64_t now_ms);

// Pinned chats of the viewer's main (archived false) or archive list, in pin order.
std::vector<std::string> pinned_ids(db::Connection& c, const Viewer& viewer, bool archived);

}  // namespace orvex::chat
