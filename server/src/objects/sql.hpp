/*
 * Gives the register its fixed SQL texts for objects, lifts, resident pages, machine rooms and key
 * sets. Parameters are bound by place, so the order of the question marks is a contract with the
 * calling code: moving a column here means moving its bound value there. Lookups that carry
 * company_id yield no row for another company's id, while those that filter by row id or object id
 * alone leave that check to whoever calls them. Lists sort by a stored position, which the kLast…
 * and kSet…Position statements read and write.
 */
#pragma once
// The register's statements, by name (the districts' and cities' own sit with their lists in
// named_lists.cpp). Values are always bound parameters; the only statements put together at
// run time are an object's insert and update, from the fixed column names of objects.cpp.
namespace orvex::objects::sql {

// ---- objects ----
inline constexpr const char* kObjectsOfCompany =
    "SELECT * FROM objects WHERE company_id = ? ORDER BY position, created_at";
// Same filter and order as kObjectsOfCompany, so the ids come in list order, the form
// reorder_keeping_slots takes as its current list. created_at settles the order of equal
// positions.
inline constexpr const char* kObjectIdsOfCompany =
    "SELECT id FROM objects WHERE company_id = ? ORDER BY position, created_at";
// An unknown id and an object of another company both give no row, so a caller cannot tell the two
// apart.
inline constexpr const char* kObjectOfCompany =
    "SELECT * FROM objects WHERE company_id = ? AND id = ?";
inline constexpr const char* kObjectById = "SELECT * FROM objects WHERE id = ?";
// Several objects may share a house; the first by position is returned.
inline constexpr const char* kObjectWithHouse =
    "SELECT id, title, address FROM objects WHERE company_id = ? AND house_guid = ? "
    "ORDER BY position LIMIT 1";
// MAX over no rows is NULL, which COALESCE turns into 0, so a company without objects still gets a
// number. Positions 1, 2 and 5 give 5, and gaps left by deletions are not reported.
inline constexpr const char* kLastObjectPosition =
    "SELECT COALESCE(MAX(position), 0) AS m FROM objects WHERE company_id = ?";
// Moves one object. While a reorder is half done two objects can hold the same position, so its
// updates belong in one transaction.
inline constexpr const char* kSetObjectPosition = "UPDATE objects SET position = ? WHERE id = ?";
inline constexpr const char* kDeleteObject = "DELETE FROM objects WHERE id = ?";
inline constexpr const char* kSetBlueprint =
    "UPDATE objects SET scene_blueprint = ?, updated_at = ? WHERE id = ?";
// Takes one value fewer than kSetBlueprint: the time comes first, then the id.
inline constexpr const char* kClearBlueprint =
    "UPDATE objects SET scene_blueprint = NULL, updated_at = ? WHERE id = ?";
// An existence test: the answer is whether a row comes back, not its value. It keeps an object
// from being tied to another company's city.
inline constexpr const char* kCityOfCompany =
    "SELECT 1 FROM cities WHERE company_id = ? AND id = ?";
inline constexpr const char* kDistrictOfCompany =
    "SELECT 1 FROM districts WHERE company_id = ? AND id = ?";
// lat being set is what counts as placed here; objects without an address are left out as well.
inline constexpr const char* kPlacedAddresses =
    "SELECT address, lat, lon FROM objects WHERE company_id = ? AND lat IS NOT NULL "
    "AND address IS NOT NULL ORDER BY position";
inline constexpr const char* kObjectAddress = "SELECT address, title FROM objects WHERE id = ?";
inline constexpr const char* kScopedMembers =
    "SELECT user_id FROM membership_objects WHERE company_id = ? AND object_id = ?";
inline constexpr const char* kDropFromScopes =
    "DELETE FROM membership_objects WHERE company_id = ? AND object_id = ?";
// The first houses of a company, each with its first lift.
inline constexpr const char* kFirstPlaces =
    "SELECT o.id, o.title, l.id AS lift_id, COALESCE(l.location, l.model_name) AS lift_name "
    "FROM objects o LEFT JOIN lifts l ON l.id = (SELECT id FROM lifts WHERE object_id = o.id "
    "ORDER BY position LIMIT 1) WHERE o.company_id = ? ORDER BY o.position LIMIT ?";

// ---- lifts ----
inline constexpr const char* kLiftsInService =
    "SELECT id, object_id FROM lifts WHERE company_id = ? AND decommissioned_at IS NULL";
// kLiftsInService narrowed to one object; a NULL decommissioned_at marks a lift in service. The
// company is bound before the object.
inline constexpr const char* kLiftsInServiceOfObject =
    "SELECT id, object_id FROM lifts WHERE company_id = ? AND decommissioned_at IS NULL AND "
    "object_id = ?";
// Decommissioned lifts are included, unlike in the two statements above.
inline constexpr const char* kLiftsOfObject =
    "SELECT * FROM lifts WHERE object_id = ? ORDER BY position, created_at";
inline constexpr const char* kLiftIdsOfObject = "SELECT id FROM lifts WHERE object_id = ?";
// The join is there for the sort: lifts follow the order of their objects, then their own.
inline constexpr const char* kLiftsOfCompany =
    "SELECT l.* FROM lifts l JOIN objects o ON o.id = l.object_id WHERE l.company_id = ? "
    "ORDER BY o.position, l.position";
inline constexpr const char* kLiftOfCompany = "SELECT * FROM lifts WHERE company_id = ? AND id = ?";
inline constexpr const char* kLiftById = "SELECT * FROM lifts WHERE id = ?";
inline constexpr const char* kLiftOnObject = "SELECT 1 FROM lifts WHERE id = ? AND object_id = ?";
// Compares the normalized column, so the bound number must have gone through normalize_number: "AB
// 12 3" is found as "ab123". Decommissioned lifts are skipped, which frees their numbers for
// reuse, and a NULL number matches nothing.
inline constexpr const char* kLiftWithFactoryNumber =
    "SELECT l.id, o.id AS object_id, o.title FROM lifts l JOIN objects o ON o.id = l.object_id "
    "WHERE l.company_id = ? AND l.decommissioned_at IS NULL AND l.factory_number_norm = ? "
    "ORDER BY o.position, l.position LIMIT 1";
inline constexpr const char* kLiftWithRegistrationNumber =
    "SELECT l.id, o.id AS object_id, o.title FROM lifts l JOIN objects o ON o.id = l.object_id "
    "WHERE l.company_id = ? AND l.decommissioned_at IS NULL AND l.registration_number_norm = ? "
    "ORDER BY o.position, l.position LIMIT 1";
inline constexpr const char* kLastLiftPosition =
    "SELECT COALESCE(MAX(position), 0) AS m FROM lifts WHERE object_id = ?";
// Both numbers as written come first, then both normalized ones. kUpdateLift pairs each number
// with its normalized form instead, so the two bind lists cannot be shared.
inline constexpr const char* kInsertLift =
    "INSERT INTO lifts (id, company_id, object_id, location, entrance, model_name, "
    "factory_number, registration_number, factory_number_norm, registration_number_norm, kind, "
    "stops_count, capacity, position, portal_token, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Whenever a number changes its normalized form must change with it, or the duplicate search keeps
// finding the old one. Object, position and portal token stay as they are.
inline constexpr const char* kUpdateLift =
    "UPDATE lifts SET location = ?, entrance = ?, model_name = ?, factory_number = ?, "
    "factory_number_norm = ?, registration_number = ?, registration_number_norm = ?, kind = ?, "
    "stops_count = ?, capacity = ?, updated_at = ? WHERE id = ?";
inline constexpr const char* kSetLiftPosition = "UPDATE lifts SET position = ? WHERE id = ?";
inline constexpr const char* kDeleteLift = "DELETE FROM lifts WHERE id = ?";
inline constexpr const char* kSetNextServiceDate =
    "UPDATE lifts SET next_service_date = ? WHERE company_id = ? AND id = ?";

// ---- resident pages ----
inline constexpr const char* kObjectByPortalToken =
    "SELECT * FROM objects WHERE portal_token = ? AND portal_enabled = 1";
// A page that is switched off gives no row, just like an unknown token.
inline constexpr const char* kLiftByPortalToken =
    "SELECT * FROM lifts WHERE portal_token = ? AND portal_enabled = 1";
inline constexpr const char* kSetObjectPortalToken =
    "UPDATE objects SET portal_token = ? WHERE id = ?";
inline constexpr const char* kSetLiftPortalToken = "UPDATE lifts SET portal_token = ? WHERE id = ?";
// Switching a page off leaves its token in place, so the same token works again once it is
// switched on.
inline constexpr const char* kSetObjectPortal =
    "UPDATE objects SET portal_enabled = ? WHERE id = ?";
inline constexpr const char* kSetLiftPortal = "UPDATE lifts SET portal_enabled = ? WHERE id = ?";

// ---- machine rooms ----
inline constexpr const char* kRoomsOfObject =
    "SELECT * FROM machine_rooms WHERE object_id = ? ORDER BY created_at, id";
inline constexpr const char* kRoomOfCompany =
    "SELECT * FROM machine_rooms WHERE company_id = ? AND id = ?";
inline constexpr const char* kRoomById = "SELECT * FROM machine_rooms WHERE id = ?";
inline constexpr const char* kInsertRoom =
    "INSERT INTO machine_rooms (id, company_id, object_id, label, kind, entrance, floor_label, "
    "address_override, note, photos, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Overwrites each listed column, so a partial edit has to bind the present values of the fields it
// does not change.
inline constexpr const char* kUpdateRoom =
    "UPDATE machine_rooms SET label = ?, kind = ?, entrance = ?, floor_label = ?, "
    "address_override = ?, note = ?, photos = ?, updated_at = ? WHERE id = ?";
inline constexpr const char* kLiftsOfRoom =
    "SELECT l.* FROM machine_room_lifts m JOIN lifts l ON l.id = m.lift_id WHERE m.room_id = ? "
    "ORDER BY l.position";
// Replacing a room's lifts means this delete followed by kAddRoomLift for each lift; in one
// transaction, nobody sees the room without its lifts.
inline constexpr const char* kClearRoomLifts = "DELETE FROM machine_room_lifts WHERE room_id = ?";
// A pair that conflicts with a stored one is skipped without an error, so a lift named twice does
// no harm.
inline constexpr const char* kAddRoomLift =
    "INSERT INTO machine_room_lifts (room_id, lift_id) VALUES (?, ?) ON CONFLICT DO NOTHING";

// ---- key sets ----
inline constexpr const char* kKeySetsOfRoom =
    "SELECT * FROM key_sets WHERE room_id = ? ORDER BY created_at, id";
// Adds the room's object_id to the key set's own columns; kKeySetById does not return it.
inline constexpr const char* kKeySetOfCompany =
    "SELECT k.*, r.object_id FROM key_sets k JOIN machine_rooms r ON r.id = k.room_id "
    "WHERE k.company_id = ? AND k.id = ?";
inline constexpr const char* kKeySetById = "SELECT * FROM key_sets WHERE id = ?";
inline constexpr const char* kInsertKeySet =
    "INSERT INTO key_sets (id, company_id, room_id, label, keys_count, opens, storage, state, "
    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// room_id is not among the columns set, so an edit cannot move a key set to another room.
inline constexpr const char* kUpdateKeySet =
    "UPDATE key_sets SET label = ?, keys_count = ?, opens = ?, storage = ?, state = ?, "
    "updated_at = ? WHERE id = ?";

}  // namespace orvex::objects::sql
