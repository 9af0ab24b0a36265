#pragma once
// The ordered updates feed in SQLite: every chat change a user must hear about takes the next
// numbers of that user's sequence (pts); chats with a box of their own also number their
// updates in the box. Writers run inside the caller's transaction; readers build the answers
// of /updates/state, /updates/difference and /updates/channel_difference.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"

namespace orvex::realtime {

struct NewUpdate {
    std::string kind;
    std::string chat_id;
    std::optional<std::string> message_id;
    boost::json::object payload;
    std::int64_t pts_count = 1;
    // Records the update names; they travel in the answer's "messages", "chats", "drafts" maps.
    boost::json::value message;
    boost::json::value chat;
    boost::json::value draft;
};

// A difference answer larger than this many numbers is "tooLong".
constexpr std::int64_t kMaxTotalLimit = 100'000;
// Updates per slice of a common difference.
constexpr std::int64_t kSliceSize = 1'000;
// A box difference spanning more than this is "tooLong".
constexpr std::int64_t kMaxBoxGap = 10'000;
// Seconds a client waits between polls of a box.
constexpr std::int64_t kBoxPollSeconds = 5;

// Appends one update to the user's feed; returns its pts. Call inside a transaction.
std::int64_t append_update(db::Connection& c, const std::string& company, std::int64_t user,
                           const NewUpdate& u, std::int64_t now_ms);
std::int64_t current_pts(db::Connection& c, const std::string& company, std::int64_t user);

// {"pts", "date", "boxes"}.
boost::json::object state_answer(db::Connection& c, const std::string& company, std::int64_t user,
                                 std::int64_t now_ms);
// {"updates", "messages", "chats", "drafts", "state", "slice", "tooLong", "boxes"} from `from`.
boost::json::object difference(db::Connection& c, const std::string& company, std::int64_t user,
                               std::int64_t from, std::int64_t total_limit, std::int64_t now_ms,
                               std::int64_t slice_size = kSliceSize);
// The "updates" frame of stored updates above `after` (at most `limit`); `last` gets the last pts.
std::optional<boost::json::object> updates_frame(db::Connection& c, const std::string& company,
                                                 std::int64_t user, std::int64_t after,
                                                 std::int64_t limit, std::int64_t now_ms,
                                                 std::int64_t& last);

// Map of chat id to box number for every box the user is a member of.
boost::json::object boxes_of(db::Connection& c, const std::string& company, std::int64_t user);

// Creates a chat's box (if missing) and sets its members.
void ensure_box(db::Connection& c, const std::string& company, const std::string& chat,
                const std::vector<std::int64_t>& members);
std::vector<std::int64_t> box_members(db::Connection& c, const std::string& company,
                                      const std::string& chat);
// Appends to a chat's box; returns its pts. Call inside a transaction.
std::int64_t append_box_update(db::Connection& c, const std::string& company,
                               const std::string& chat, const NewUpdate& u, std::int64_t now_ms);
// 404 for an unknown box, 403 for a user outside it.
boost::json::object channel_difference(db::Connection& c, const std::string& company,
                                       std::int64_t user, const std::string& chat,
                                       std::int64_t from, std::int64_t limit, std::int64_t now_ms);
// The "chat_updates" frame of box updates above `after`.
std::optional<boost::json::object> box_frame(db::Connection& c, const std::string& company,
                                             const std::string& chat, std::int64_t after,
                                             std::int64_t limit, std::int64_t& last);
std::int64_t box_pts(db::Connection& c, const std::string& company, const std::string& chat);

}  // namespace orvex::realtime
