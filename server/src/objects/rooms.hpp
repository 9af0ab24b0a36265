#pragma once
// Machine rooms of a house, the lifts they serve, and the key sets kept for them. HTTP lives
// in room_routes.cpp; everything here works on a connection inside the caller's transaction.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "accounts/caller.hpp"
#include "db/database.hpp"
#include "http/body.hpp"

namespace orvex::objects {

using accounts::Caller;

struct RoomInput {
    std::string label;
    std::string kind = "machine";
    std::optional<std::string> entrance, floor_label, address_override, note;
    boost::json::array photos;
    std::optional<std::vector<std::string>> lift_ids;
};
RoomInput read_room(const http::Body& body);

struct KeySetInput {
    std::string label;
    std::int64_t keys_count = 1;
    boost::json::array opens;
    std::string storage;
    std::string state = "active";
};
KeySetInput read_key_set(const http::Body& body);

// 404 / 403 by the room's (the set's room's) house. A key set's row carries its `object_id`.
db::Row require_room(db::Connection& c, const Caller& p, const std::string& id);
db::Row require_key_set(db::Connection& c, const Caller& p, const std::string& id);

// A room with its address, lifts and count of key sets (and the sets themselves).
boost::json::object room_json(db::Connection& c, const db::Row& room, bool with_key_sets);
boost::json::object key_set_json(db::Connection& c, const db::Row& set);

boost::json::array rooms_of_object(db::Connection& c, const Caller& p,
                                   const std::string& object_id);
// Answers the new room; its `objectId` is the house's.
boost::json::object add_room(db::Connection& c, const Caller& p, const std::string& object_id,
                             const RoomInput& in, std::int64_t now_ms);
boost::json::object update_room(db::Connection& c, const db::Row& room, const RoomInput& in,
                                std::int64_t now_ms);
// The lifts must be the room's house's ("liftIds" 422 otherwise).
void set_room_lifts(db::Connection& c, const db::Row& room, const std::vector<std::string>& ids);

boost::json::object add_key_set(db::Connection& c, const db::Row& room, const KeySetInput& in,
                                std::int64_t now_ms);
// The state is the set's own; an open issue stays open whatever it becomes.
boost::json::object update_key_set(db::Connection& c, const db::Row& set, const KeySetInput& in,
                                   std::int64_t now_ms);

}  // namespace orvex::objects
