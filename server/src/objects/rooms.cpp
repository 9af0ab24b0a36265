// Operations on machine rooms and key sets (rooms.hpp).
#include "objects/rooms.hpp"

#include "objects/fields.hpp"
#include "objects/records.hpp"
#include "objects/register.hpp"
#include "objects/rules.hpp"
#include "objects/sql.hpp"

namespace orvex::objects {

namespace json = boost::json;
using db::Row;

namespace {

// Replaces the room's whole list of lifts. Each lift must stand on the room's own house.
void link_lifts(db::Connection& c, const std::string& room_id, const std::string& object_id,
                const std::vector<std::string>& lift_ids) {
    // All ids are checked before anything is cleared. For {A, B} with B on another house, the
    // error comes at B while the old links are still in place.
    for (const auto& id : lift_ids)
        if (!c.query_one(sql::kLiftOnObject, {id, object_id}))
            throw http::invalid_field("liftIds", "Лифт не найден в этом объекте.");
    // With an empty list only this step has an effect, and the room ends up with no lifts.
    c.execute(sql::kClearRoomLifts, {room_id});
    for (const auto& id : lift_ids) c.execute(sql::kAddRoomLift, {room_id, id});
}

// The house's address (its title when it has none), then the room's own addition.
std::string room_address(db::Connection& c, const Row& room) {
    // With a house address "Main St 5" and an addition "yard side" the result is "Main St 5, yard
    // side". A NULL address puts the title in its place; an empty but non-NULL address does not,
    // and the addition then stands alone without a comma.
    auto object = c.query_one(sql::kObjectAddress, {room.text("object_id")});
    std::string address =
        object ? (object->is_null("address") ? object->text("title") : object->text("address"))
               : "";
    if (!room.is_null("address_override"))
        address = address.empty() ? room.text("address_override")
                                  : address + ", " + room.text("address_override");
    return address;
}

}  // namespace

// The input describes the whole room, not a difference. An entrance, floor label, address addition
// or note missing from the request is written as NULL by update_room, so a client has to send back
// the values it wants to keep.
RoomInput read_room(const http::Body& body) {
    RoomInput f;
    f.label = body.required_text(fields::room_label);
    // Without a kind in the request the default of RoomInput stands, on an update as well as on
    // creation.
    if (auto kind = body.choice(fields::room_kind)) f.kind = *kind;
    f.entrance = body.text(fields::room_entrance);
    f.floor_label = body.text(fields::floor_label);
    f.address_override = body.text(fields::address_override);
    f.note = body.text(fields::room_note);
    f.photos = text_array(body.texts(fields::room_photos));
    // The optional is kept as it is, because an absent list leaves the links alone while an empty
    // one removes them all.
    f.lift_ids = body.ids(fields::room_lift_ids);
    return f;
}

KeySetInput read_key_set(const http::Body& body) {
    KeySetInput f;
    f.label = body.required_text(fields::key_set_label);
    if (auto n = body.integer(fields::keys_count)) f.keys_count = *n;
    for (const auto& v : body.texts(fields::opens)) {
        // Entries are trimmed and blank ones dropped, so [" A ", " "] is stored as ["A"].
        auto t = trim(v);
        if (!t.empty()) f.opens.push_back(json::value(t));
    }
    // Storage has no NULL form here: left out, it is written as "".
    f.storage = body.text(fields::storage).value_or("");
    if (auto state = body.choice(fields::key_set_state)) f.state = *state;
    return f;
}

// A room has no scope of its own and is judged by its house. The functions below that take a
// room's row rely on this check having been made.
Row require_room(db::Connection& c, const Caller& p, const std::string& id) {
    auto room = c.query_one(sql::kRoomOfCompany, {p.company_id, id});
    if (!room) throw room_not_found();
    if (!may_see(visible_objects(p), room->text("object_id"))) throw out_of_scope();
    return *room;
}

// The set's row must also bring the object_id of its house, since the scope is checked against
// that.
Row require_key_set(db::Connection& c, const Caller& p, const std::string& id) {
    auto set = c.query_one(sql::kKeySetOfCompany, {p.company_id, id});
    if (!set) throw key_set_not_found();
    if (!may_see(visible_objects(p), set->text("object_id"))) throw out_of_scope();
    return *set;
}

json::object key_set_json(db::Connection& c, const Row& row) {
    auto o = to_wire(row, kKeySetColumns);
    o["issue"] = key_issue(c, row.text("company_id"), row.text("id"));
    return o;
}

// Each room costs three queries (address, lifts, key sets), so a house with 10 rooms takes 30
// besides the list itself. Listing the sets adds an issue lookup for each one.
json::object room_json(db::Connection& c, const Row& room, bool with_key_sets) {
    auto o = to_wire(room, kRoomColumns);
    o["address"] = room_address(c, room);
    json::array lifts;
    for (const auto& l : c.query(sql::kLiftsOfRoom, {room.text("id")}))
        lifts.push_back(lift_json(l));
    o["lifts"] = std::move(lifts);
    auto sets = c.query(sql::kKeySetsOfRoom, {room.text("id")});
    // The count is sent in both forms, so a list of rooms can show it without carrying the sets.
    o["keySetsCount"] = sets.size();
    if (with_key_sets) {
        json::array list;
        for (const auto& s : sets) list.push_back(key_set_json(c, s));
        o["keySets"] = std::move(list);
    }
    return o;
}

json::array rooms_of_object(db::Connection& c, const Caller& p, const std::string& object_id) {
    auto object = require_object(c, p, object_id);
    json::array records;
    for (const auto& room : c.query(sql::kRoomsOfObject, {object.text("id")}))
        records.push_back(room_json(c, room, false));
    return records;
}

json::object add_room(db::Connection& c, const Caller& p, const std::string& object_id,
                      const RoomInput& in, std::int64_t now_ms) {
    auto object = require_object(c, p, object_id);
    auto id = new_id();
    // now_ms is bound twice on insert, while an update binds it once; the argument order has to
    // follow the statement in sql.hpp.
    c.execute(sql::kInsertRoom,
              {id, p.company_id, object.text("id"), in.label, in.kind, opt_value(in.entrance),
               opt_value(in.floor_label), opt_value(in.address_override), opt_value(in.note),
               json::serialize(in.photos), now_ms, now_ms});
    // The links name the room's id, so they are added once the room exists.
    if (in.lift_ids) link_lifts(c, id, object.text("id"), *in.lift_ids);
    // Reading the row back sends the stored values through the same path as a GET; a new room
    // answers with keySetsCount 0 and an empty keySets.
    return room_json(c, *c.query_one(sql::kRoomById, {id}), true);
}

// Nothing here checks company or scope, so `room` must come from require_room. The row is also the
// state before the update, which is why the answer is read afresh.
json::object update_room(db::Connection& c, const Row& room, const RoomInput& in,
                         std::int64_t now_ms) {
    const auto id = room.text("id");
    c.execute(sql::kUpdateRoom, {in.label, in.kind, opt_value(in.entrance),
                                 opt_value(in.floor_label), opt_value(in.address_override),
                                 opt_value(in.note), json::serialize(in.photos), now_ms, id});
    if (in.lift_ids) link_lifts(c, id, room.text("object_id"), *in.lift_ids);
    return room_json(c, *c.query_one(sql::kRoomById, {id}), true);
}

void set_room_lifts(db::Connection& c, const Row& room, const std::vector<std::string>& ids) {
    link_lifts(c, room.text("id"), room.text("object_id"), ids);
}

// Company and room are taken from the checked row and not from the request, so a set cannot be
// filed under another company.
json::object add_key_set(db::Connection& c, const Row& room, const KeySetInput& in,
                         std::int64_t now_ms) {
    auto id = new_id();
    c.execute(sql::kInsertKeySet,
              {id, room.text("company_id"), room.text("id"), in.label, in.keys_count,
               json::serialize(in.opens), in.storage, in.state, now_ms, now_ms});
    return key_set_json(c, *c.query_one(sql::kKeySetById, {id}));
}

// The label, count, doors, storage and state are all overwritten, with defaults where the request
// was silent. The set stays in its room, as no room id is bound.
json::object update_key_set(db::Connection& c, const Row& set, const KeySetInput& in,
                            std::int64_t now_ms) {
    c.execute(sql::kUpdateKeySet, {in.label, in.keys_count, json::serialize(in.opens), in.storage,
                                   in.state, now_ms, set.text("id")});
    return key_set_json(c, *c.query_one(sql::kKeySetById, {set.text("id")}));
}

}  // namespace orvex::objects
