// The register's routes: objects, lifts, machine rooms, key sets, districts and cities.
// Every handler authenticates (the company comes from the token), checks the permission it
// needs and the caller's object scope, and runs in one transaction; changes are announced to
// the company's clients after commit.
#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "accounts/auth.hpp"
#include "app/context.hpp"
#include "db/database.hpp"
#include "http/errors.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "objects/addresses.hpp"
#include "objects/area.hpp"
#include "objects/fields.hpp"
#include "objects/geo.hpp"
#include "objects/register.hpp"
#include "objects/rules.hpp"

namespace orvex::objects {

namespace json = boost::json;
using accounts::Caller;
using db::Row;
using http::ApiError;
using http::Request;
using http::Response;

namespace {


// Builds the field error and returns it instead of throwing, so that a caller writes `throw
// invalid(...)` and both the reader and the compiler see that the path ends there.
ApiError invalid(const std::string& field, const std::string& message) {
    return http::invalid_field(field, message);
}

// Video entries keep only the fields the client gives a meaning.
json::array video_array(const http::Body& body) {
    // The optional fields are left out of the entry when the client did not send them, not written
    // as null. The result goes into the objects row as JSON text and comes back through
    // parse_stored.
    json::array out;
    for (const auto& e : body.objects(fields::videos)) {
        json::object entry{{"key", e.required_text(fields::video_key)}};
        if (auto poster = e.text(fields::video_poster)) entry["poster"] = *poster;
        if (auto duration = e.integer(fields::video_duration)) entry["durationMs"] = *duration;
        // The flag is read from the raw JSON because a value of another type is dropped, not
        // refused: `"hasAudio": "yes"` leaves the entry without the field, while true and false
        // are both kept. An absent flag therefore stays distinct from false.
        if (auto audio = e.json().find("hasAudio");
            audio != e.json().end() && audio->value().is_bool())
            entry["hasAudio"] = audio->value().as_bool();
        out.push_back(std::move(entry));
    }
    return out;
}

json::array text_array(const std::vector<std::string>& items) {
    json::array out;
    for (const auto& item : items) out.emplace_back(item);
    return out;
}

// Reads JSON kept as text in a column. Text that is empty or does not parse gives the fallback, so
// one bad column cannot fail a whole list. The default suits the list columns; the scene plan
// passes null, because an empty array would look like a plan.
json::value parse_stored(const std::string& text, json::value fallback = json::array()) {
    if (text.empty()) return fallback;
    boost::system::error_code ec;
    auto v = json::parse(text, ec);
    return ec ? fallback : v;
}

// A NULL column becomes JSON null, so the key stays in the answer and clients see the same set of
// keys for each row.
json::value opt(const Row& row, std::string_view column) {
    if (row.is_null(column)) return nullptr;
    return db::to_json(row.at(column));
}

// Times are stored as milliseconds and leave as ISO 8601 text. NULL stays null, which for a lift's
// `decommissioned_at` means that it is still in service.
json::value iso_or_null(const Row& row, std::string_view column) {
    auto ms = row.opt_integer(column);
    if (!ms) return nullptr;
    return json::value(iso8601(*ms));
}

// Ids are random text made before the INSERT, not numbers handed out by the database, so a handler
// can use the id in the statements that follow without asking for it.
std::string new_id() { return random_token(9); }

using db::ReadSnapshot;
using db::table_exists;

// ---- scope ---------------------------------------------------------------------------------

std::string id_text(const json::value& v) {
    // The ids in a caller's scope may be JSON strings or numbers, while rows hold text, so both
    // forms are brought to plain text: 42 and "42" both give 42. Strings must be taken first,
    // since serialize would wrap them in quotes and they would match no row.
    if (v.is_string()) return std::string(v.as_string());
    if (v.is_int64()) return std::to_string(v.as_int64());
    if (v.is_uint64()) return std::to_string(v.as_uint64());
    return json::serialize(v);
}

// No set at all means an unrestricted caller; an empty set means a restricted caller with no
// houses, who sees nothing. The two must not be mixed up, or a member without houses would see the
// whole register.
bool may_see(const std::optional<std::set<std::string>>& visible, const std::string& object_id) {
    return !visible || visible->count(object_id) > 0;
}

ApiError object_not_found() { return http::not_found("not_found", "Объект не найден."); }
ApiError lift_not_found() { return http::not_found("not_found", "Лифт не найден."); }
ApiError room_not_found() { return http::not_found("not_found", "Помещение не найдено."); }
ApiError key_set_not_found() { return http::not_found("not_found", "Комплект не найден."); }
// Used once the record is known to belong to the caller's company but its house lies outside the
// caller's scope. A record of another company is answered with 404, exactly like an id that does
// not exist.
ApiError out_of_scope() { return http::forbidden("forbidden", "Нет доступа к этому объекту."); }

// ---- computed fields -----------------------------------------------------------------------

struct LiftCounts {
    // `total` leaves out decommissioned lifts, and `stopped` counts a part of the same lifts, so
    // `total - stopped` is the number that work.
    std::int64_t total = 0;
    std::int64_t stopped = 0;
};

// Lifts in service per object, and how many of them stand: an open ticket ("completed",
// "archived" and "proposed" are not open) of type "stuck" or "stopped" names the lift.
std::map<std::string, LiftCounts> lift_counts(db::Connection& c, const std::string& company,
                                              const std::optional<std::string>& object_id) {
    // Two grouped queries are merged by object id. A house with no lifts in service gets no entry,
    // so readers must treat an absent key as zero, as object_json does.
    std::map<std::string, LiftCounts> counts;
    std::string filter = object_id ? " AND object_id = ?" : "";
    // Both queries share this list, so in each of them the company mark must come before the
    // optional object mark. Moving a condition in one query without the other would bind the
    // values to the wrong marks.
    std::vector<db::Value> params{company};
    if (object_id) params.emplace_back(*object_id);
    for (const auto& row :
         c.query("SELECT object_id, COUNT(*) AS n FROM lifts WHERE company_id = ? AND "
                 "decommissioned_at IS NULL" +
                     filter + " GROUP BY object_id",
                 params))
        counts[row.text("object_id")].total = row.integer("n");
    // The tickets belong to another area and their table may not exist in this database; then
    // every `stopped` stays 0 and all lifts count as working.
    if (table_exists(c, "tickets")) {
        std::string lfilter = object_id ? " AND l.object_id = ?" : "";
        // DISTINCT matters because the join gives one row per ticket. A lift with an open "stuck"
        // and an open "stopped" ticket gives two rows but is one standing lift: of 3 lifts, 2
        // still work, not 1.
        for (const auto& row : c.query("SELECT l.object_id, COUNT(DISTINCT l.id) AS n FROM lifts l "
                                       "JOIN tickets t ON t.company_id = "
                                       "l.company_id AND t.lift_id = l.id WHERE l.company_id = ? "
                                       "AND l.decommissioned_at IS NULL AND "
                                       "t.status NOT IN ('completed', 'archived', 'proposed') AND "
                                       "lower(trim(t.ticket_type)) IN "
                                       "('stuck', 'stopped')" +
                                           lfilter + " GROUP BY l.object_id",
                                       params))
            counts[row.text("object_id")].stopped = row.integer("n");
    }
    return counts;
}

// The counts are passed in, not queried here, so that the list of objects can fetch them once for
// the whole company and look each house up in the map.
json::object object_json(const Row& row, const std::map<std::string, LiftCounts>& counts,
                         bool with_blueprint) {
    json::object o;
    o["id"] = row.text("id");
    o["title"] = row.text("title");
    o["address"] = opt(row, "address");
    o["lat"] = opt(row, "lat");
    o["lon"] = opt(row, "lon");
    o["houseGuid"] = opt(row, "house_guid");
    o["geoPrecision"] = opt(row, "geo_precision");
    o["buildingsCount"] = row.integer("buildings_count");
    o["entrancesCount"] = row.integer("entrances_count");
    o["cityId"] = opt(row, "city_id");
    o["districtId"] = opt(row, "district_id");
    o["images"] = parse_stored(row.text("images"));
    o["videos"] = parse_stored(row.text("videos"));
    // Starts at zero, which is the right answer for a house that lift_counts has no entry for.
    LiftCounts n;
    if (auto it = counts.find(row.text("id")); it != counts.end()) n = it->second;
    o["liftsCount"] = n.total;
    // With 5 lifts of which 2 stand this gives 3. The floor keeps the answer at zero should a
    // caller ever pass counts that do not belong together.
    o["workingLiftsCount"] = std::max<std::int64_t>(0, n.total - n.stopped);
    // The plan can be large, so the key appears only when it was asked for. A plan that is absent
    // from the row is reported as null, which differs from the key not being there at all.
    if (with_blueprint) o["sceneBlueprint"] = parse_stored(row.text("scene_blueprint"), nullptr);
    return o;
}

// Reads the row back on the caller's own connection, inside its open transaction. The answer thus
// shows the write just made, along with whatever the table filled in itself, before anything is
// committed.
json::object object_answer(db::Connection& c, const std::string& company, const std::string& id) {
    auto row = c.query_one("SELECT * FROM objects WHERE company_id = ? AND id = ?", {company, id});
    if (!row) throw object_not_found();
    return object_json(*row, lift_counts(c, company, id), false);
}

// Takes a row of either `objects` or `lifts`, as both tables carry the two portal columns under
// the same names.
json::object portal_json(const Row& row) {
    return json::object{{"enabled", row.integer("portal_enabled") != 0},
                        {"token", row.text("portal_token")}};
}

std::string portal_token() { return random_token(24); }

// ---- references from other areas -----------------------------------------------------------

// Rows of other areas' tables that name the record in `column` ("object_id", "lift_id").
// Tickets, reports and journals keep such columns; the register's own tables and the
// members' object scope do not count.
std::int64_t outside_references(db::Connection& c, const std::string& column,
                                const std::string& id) {
    // A new register table with an `object_id` or `lift_id` column has to be added here. Otherwise
    // its rows would count as outside use: without `machine_rooms` in the set, for instance, a
    // house with one machine room could no longer be deleted.
    static const std::set<std::string> own = {
        "objects",  "lifts",     "machine_rooms", "machine_room_lifts",
        "key_sets", "districts", "cities",        "membership_objects"};
    std::int64_t total = 0;
    for (const auto& table : db::table_names(c)) {
        if (own.count(table)) continue;
        bool found = false;
        // Table names come from the schema, never from a request; quoted as identifiers.
        std::string quoted = "\"";
        // A quote inside the name is doubled, as SQL asks: a table called a"b is written "a""b".
        for (char ch : table) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        quoted += "\"";
        // The table's columns are looked up first because a SELECT that names a column the table
        // does not have would fail, and with it the whole delete. `column` itself goes into the
        // SQL as it is, so callers must pass a fixed name.
        for (const auto& name : db::column_names(c, table))
            if (name == column) found = true;
        if (!found) continue;
        // Rows are counted by id alone, whatever their state: a finished ticket blocks a delete
        // just as an open one does.
        auto n =
            c.query_one("SELECT COUNT(*) AS n FROM " + quoted + " WHERE " + column + " = ?", {id});
        total += n ? n->integer("n") : 0;
    }
    return total;
}

// ---- lifts ---------------------------------------------------------------------------------

struct LiftFields {
    // What one lift of a create request holds after its checks. An optional without a value is
    // stored as NULL; the two counts have no "unknown" state and fall back to 0.
    std::optional<std::string> location, entrance, model_name, factory_number, registration_number,
        kind;
    std::int64_t stops_count = 0, capacity = 0;
};

// Serves the create route, where an unsent field simply has no value. The PATCH route cannot use
// it, since it must tell a field that was not sent from one sent to be cleared, and so reads its
// fields one by one.
LiftFields read_lift(const http::Body& o) {
    LiftFields f;
    f.location = o.text(fields::lift_location);
    f.entrance = o.text(fields::lift_entrance);
    f.model_name = o.text(fields::lift_model);
    f.factory_number = o.text(fields::factory_number);
    f.registration_number = o.text(fields::registration_number);
    f.kind = o.choice(fields::lift_kind);
    f.stops_count = o.integer(fields::stops_count).value_or(0);
    f.capacity = o.integer(fields::capacity).value_or(0);
    return f;
}

// Turns an absent text into SQL NULL, so that optional columns do not mix NULL with empty text for
// "not given".
db::Value opt_value(const std::optional<std::string>& s) {
    if (!s) return nullptr;
    return *s;
}

// Gives the value for the `_norm` columns that the duplicate search compares. A number that is
// absent, or of which nothing is left after normalising, becomes NULL, and NULL is equal to
// nothing in SQL. Two lifts without a number are therefore not taken for duplicates.
db::Value norm_value(const std::optional<std::string>& s) {
    if (!s) return nullptr;
    auto n = normalize_number(*s);
    if (n.empty()) return nullptr;
    return n;
}

// An active lift of the company with this normalised number in the given column.
std::optional<Row> lift_with_number(db::Connection& c, const std::string& company,
                                    const char* column, const std::string& norm) {
    // `column` is joined into the SQL, so it must be one of the fixed column names. `norm` must
    // have passed through normalize_number, because the stored side has. If several lifts match,
    // the first in the register's display order is reported.
    return c.query_one(
        std::string("SELECT l.id, o.id AS object_id, o.title FROM lifts l JOIN objects o ON "
                    "o.id = l.object_id WHERE l.company_id = ? AND l.decommissioned_at IS "
                    "NULL AND l.") +
            column + " = ? ORDER BY o.position, l.position LIMIT 1",
        {company, norm});
}

json::array lift_duplicates(db::Connection& c, const std::string& company,
                            const std::vector<LiftFields>& lifts) {
    // Keyed by the lift's index in the request, which gives at most one entry per lift and returns
    // the entries in request order, whichever pass found them.
    std::map<std::size_t, json::object> found;
    for (std::size_t i = 0; i < lifts.size(); ++i) {
        const auto check = [&](const std::optional<std::string>& number, const char* column) {
            // Stops at the first hit for a lift. The factory number is checked before the
            // registration number, so when both are taken the factory number is the one reported.
            if (!number || found.count(i)) return;
            auto norm = normalize_number(*number);
            if (norm.empty()) return;
            if (auto hit = lift_with_number(c, company, column, norm))
                found[i] = json::object{{"index", i},
                                        {"number", *number},
                                        {"existingObjectTitle", hit->text("title")},
                                        {"existingObjectId", hit->text("object_id")},
                                        {"existingLiftId", hit->text("id")}};
        };
        check(lifts[i].factory_number, "factory_number_norm");
        check(lifts[i].registration_number, "registration_number_norm");
    }
    // The second pass looks for numbers repeated inside the request itself, which the database
    // cannot know yet. It must cover all lifts, in the same order, so that the indexes it returns
    // fit the request.
    std::vector<NumberedLift> numbered;
    for (const auto& l : lifts) numbered.push_back({l.factory_number, l.registration_number});
    // A lift already matched in the register keeps that fuller entry. Entries from this pass carry
    // only the index and the number; with no `existing...` fields, the client can tell that the
    // twin is in its own request.
    for (const auto& r : repeats_in_request(numbered))
        if (!found.count(r.index))
            found[r.index] = json::object{{"index", r.index}, {"number", r.number}};
    json::array out;
    for (auto& [_, entry] : found) out.push_back(std::move(entry));
    return out;
}

// Decommissioned lifts are included, unlike in the counts. There is no company condition, so the
// id must come from a house that require_object has already let through. The order routes rely on
// this same order as the starting point.
std::vector<Row> object_lifts(db::Connection& c, const std::string& object_id) {
    return c.query("SELECT * FROM lifts WHERE object_id = ? ORDER BY position, created_at",
                   {object_id});
}

// ---- object fields -------------------------------------------------------------------------

// Column → value of every editable field present in the body, checked. Column names are the
// fixed ones below; only values travel as parameters.
std::vector<std::pair<std::string, db::Value>> object_changes(db::Connection& c,
                                                              const std::string& company,
                                                              const http::Body& body,
                                                              const std::optional<Row>& current) {
    // Serves both create and PATCH. A key that was not sent adds nothing, so PATCH leaves that
    // column alone. `current` is the stored row on PATCH and has no value on create; only the
    // coordinates need it.
    std::vector<std::pair<std::string, db::Value>> set;
    if (body.has("title")) set.emplace_back("title", body.required_text(fields::title));
    if (body.has("address")) set.emplace_back("address", opt_value(body.text(fields::address)));
    // The two coordinates form one value. If either is sent, both are written, and the one not
    // sent is taken from the stored row. With 55.7 / 37.6 stored, a body with only `lat` 55.8
    // writes 55.8 / 37.6.
    if (body.has("lat") || body.has("lon")) {
        // What was sent wins over what is stored. `field.name` is used as the JSON key and as the
        // column name, which works because `lat` and `lon` are spelled the same in both.
        const auto coordinate = [&](const http::NumberField& field) -> db::Value {
            std::optional<double> v;
            if (body.has(field.name))
                v = body.number(field);
            else if (current && !current->is_null(std::string(field.name)))
                v = current->real(std::string(field.name));
            return v ? db::Value(*v) : db::Value(nullptr);
        };
        auto lat = coordinate(fields::lat);
        auto lon = coordinate(fields::lon);
        // Refuses half a point. A new house sent with only `lat` ends up with a value and a null,
        // and the error is put on `lat`, the field the client did send.
        if (std::holds_alternative<std::nullptr_t>(lat) != std::holds_alternative<std::nullptr_t>(lon))
            body.fail(body.has("lat") ? "lat" : "lon", fields::kCoordinatesInvalid);
        set.emplace_back("lat", lat);
        set.emplace_back("lon", lon);
    }
    // A count sent without a value is stored as 0, not NULL, since object_json reads both count
    // columns as plain integers.
    if (body.has("buildingsCount"))
        set.emplace_back("buildings_count", body.integer(fields::buildings_count).value_or(0));
    if (body.has("entrancesCount"))
        set.emplace_back("entrances_count", body.integer(fields::entrances_count).value_or(0));
    // Checks a reference inside the caller's company, so the id of another company's city is
    // answered as not found. `table` and `column` go into the SQL text and must stay literals.
    const auto reference = [&](const http::TextField& field, const char* column,
                               const char* table, const char* missing) {
        if (!body.has(field.name)) return;
        auto id = body.text(field);
        // With no id there is nothing to look up: the check is skipped and NULL is stored, which
        // takes the house out of its city or district.
        if (id &&
            !c.query_one(std::string("SELECT 1 FROM ") + table + " WHERE company_id = ? AND id = ?",
                         {company, *id}))
            body.fail(field.name, missing);
        set.emplace_back(column, opt_value(id));
    };
    reference(fields::city_id, "city_id", "cities", "Город не найден.");
    reference(fields::district_id, "district_id", "districts", "Район не найден.");
    if (body.has("houseGuid"))
        set.emplace_back("house_guid", opt_value(body.text(fields::house_guid)));
    if (body.has("geoPrecision")) {
        auto precision = body.integer(fields::geo_precision);
        set.emplace_back("geo_precision", precision ? db::Value(*precision) : db::Value(nullptr));
    }
    // The list is replaced as a whole. To add one picture, the client sends the old ones along
    // with it.
    if (body.has("images"))
        set.emplace_back("images", json::serialize(text_array(body.texts(fields::images))));
    if (body.has("videos")) set.emplace_back("videos", json::serialize(video_array(body)));
    return set;
}

// ---- machine rooms -------------------------------------------------------------------------

struct RoomFields {
    // The checked body of a machine room, used by create and PATCH alike. The defaults here are
    // therefore also what an unsent field becomes on PATCH.
    std::string label;
    std::string kind = "machine";
    std::optional<std::string> entrance, floor_label, address_override, note;
    json::array photos;
    // No value leaves the room's links as they are. A value, even an empty list, replaces them.
    std::optional<std::vector<std::string>> lift_ids;
};

// Reads the complete room and not a set of changes: the label is required each time, and a text
// that was not sent has no value and ends up as NULL.
RoomFields read_room(const http::Body& body) {
    RoomFields f;
    f.label = body.required_text(fields::room_label);
    if (auto kind = body.choice(fields::room_kind)) f.kind = *kind;
    f.entrance = body.text(fields::room_entrance);
    f.floor_label = body.text(fields::floor_label);
    f.address_override = body.text(fields::address_override);
    f.note = body.text(fields::room_note);
    f.photos = text_array(body.texts(fields::room_photos));
    f.lift_ids = body.ids(fields::room_lift_ids);
    return f;
}

// Replaces the whole set of links of one room. Needs the caller's open transaction, because
// between the DELETE and the last INSERT the room has only part of its lifts.
void set_room_lifts(db::Connection& c, const std::string& room_id, const std::string& object_id,
                    const std::vector<std::string>& lift_ids) {
    // Every id is checked before anything is deleted. Matching on `object_id` keeps a room from
    // being linked to a lift of another house, even one of the same company.
    for (const auto& id : lift_ids)
        if (!c.query_one("SELECT 1 FROM lifts WHERE id = ? AND object_id = ?", {id, object_id}))
            throw invalid("liftIds", "Лифт не найден в этом объекте.");
    c.execute("DELETE FROM machine_room_lifts WHERE room_id = ?", {room_id});
    // OR IGNORE lets SQLite skip a row that would break a uniqueness rule of the table, so an id
    // listed twice does not fail the request.
    for (const auto& id : lift_ids)
        c.execute("INSERT OR IGNORE INTO machine_room_lifts (room_id, lift_id) VALUES (?, ?)",
                  {room_id, id});
}

// Guards the function object that issue_lookup returns. Both the setter and key_set_json must hold
// it while they touch that object.
std::mutex g_issue_mutex;
KeyIssueLookup& issue_lookup() {
    // A static inside the function is built on first use, so the lookup can be registered during
    // start-up without depending on the order in which globals are initialised.
    static KeyIssueLookup lookup;
    return lookup;
}

json::object key_set_json(db::Connection& c, const Row& row) {
    json::object o;
    o["id"] = row.text("id");
    o["label"] = row.text("label");
    o["keysCount"] = row.integer("keys_count");
    o["opens"] = parse_stored(row.text("opens"));
    o["storage"] = row.text("storage");
    o["state"] = row.text("state");
    // The lookup is copied under the lock and called after the lock is released. It runs database
    // queries, and holding the mutex through them would make requests on other threads wait for
    // one another.
    KeyIssueLookup lookup;
    {
        std::lock_guard lock(g_issue_mutex);
        lookup = issue_lookup();
    }
    // Until a lookup has been registered the issue is reported as null and the rest of the set is
    // still answered.
    o["issue"] = lookup ? lookup(c, row.text("company_id"), row.text("id")) : json::value(nullptr);
    return o;
}

// Builds the full room with its own queries for the house, the lifts and the key sets. It
// therefore has to run inside the caller's snapshot or transaction, so that the parts agree with
// one another.
json::object room_json(db::Connection& c, const Row& room, bool with_key_sets) {
    json::object o;
    o["id"] = room.text("id");
    o["objectId"] = room.text("object_id");
    o["label"] = room.text("label");
    o["kind"] = room.text("kind");
    o["entrance"] = opt(room, "entrance");
    o["floorLabel"] = opt(room, "floor_label");
    o["addressOverride"] = opt(room, "address_override");
    o["note"] = opt(room, "note");
    o["photos"] = parse_stored(room.text("photos"));
    auto object =
        c.query_one("SELECT address, title FROM objects WHERE id = ?", {room.text("object_id")});
    // The house's title stands in when it has no address, and the room's override is added behind
    // it. With no address, the title "House 5" and the override "yard door", the result is "House
    // 5, yard door". Without a house row the override stands alone, with no leading comma.
    std::string address =
        object ? (object->is_null("address") ? object->text("title") : object->text("address"))
               : "";
    if (!room.is_null("address_override"))
        address = address.empty() ? room.text("address_override")
                                  : address + ", " + room.text("address_override");
    o["address"] = address;
    // Lifts come through the link table and follow their order within the house, not the order in
    // which they were linked.
    json::array lifts;
    for (const auto& l :
         c.query("SELECT l.* FROM machine_room_lifts m JOIN lifts l ON l.id = m.lift_id WHERE "
                 "m.room_id = ? ORDER BY l.position",
                 {room.text("id")}))
        lifts.push_back(lift_json(l));
    o["lifts"] = std::move(lifts);
    // The sets are fetched in both cases because their count is part of the answer. Their contents
    // are added on request only, since key_set_json may run a further query for each set.
    auto sets = c.query("SELECT * FROM key_sets WHERE room_id = ? ORDER BY created_at, id",
                        {room.text("id")});
    o["keySetsCount"] = sets.size();
    if (with_key_sets) {
        json::array list;
        for (const auto& s : sets) list.push_back(key_set_json(c, s));
        o["keySets"] = std::move(list);
    }
    return o;
}

struct KeySetFields {
    // The checked body of a key set, shared by create and PATCH: an unsent count becomes 1 and an
    // unsent state "active", on an existing set too.
    std::string label;
    std::int64_t keys_count = 1;
    json::array opens;
    std::string storage;
    std::string state = "active";
};

KeySetFields read_key_set(const http::Body& body) {
    KeySetFields f;
    f.label = body.required_text(fields::key_set_label);
    if (auto n = body.integer(fields::keys_count)) f.keys_count = *n;
    // Entries are trimmed and blank ones dropped, so [" attic ", "  ", "roof"] is stored as
    // ["attic", "roof"].
    for (const auto& v : body.texts(fields::opens)) {
        auto t = trim(v);
        if (!t.empty()) f.opens.push_back(json::value(t));
    }
    // Storage is kept as text without a NULL state: when it is not sent, empty text is stored, and
    // key_set_json returns it as a string.
    f.storage = body.text(fields::storage).value_or("");
    if (auto state = body.choice(fields::key_set_state)) f.state = *state;
    return f;
}

// The company is part of the query and the house scope is checked on the row found. A stranger's
// room thus gives 404 and a colleague's hidden room 403. The returned row also gives callers the
// `object_id` they announce.
Row require_room(db::Connection& c, const Caller& p, const std::string& id) {
    auto room = c.query_one("SELECT * FROM machine_rooms WHERE company_id = ? AND id = ?",
                            {p.company_id, id});
    if (!room) throw room_not_found();
    if (!may_see(visible_objects(p), room->text("object_id"))) throw out_of_scope();
    return *room;
}

// A key set names its room but not its house, so the join brings in the room's `object_id`. It is
// needed here for the scope check and later by the PATCH handler for its announcement; a plain
// SELECT from `key_sets` would not have it.
Row require_key_set(db::Connection& c, const Caller& p, const std::string& id) {
    auto set = c.query_one(
        "SELECT k.*, r.object_id FROM key_sets k JOIN machine_rooms r ON r.id = k.room_id "
        "WHERE k.company_id = ? AND k.id = ?",
        {p.company_id, id});
    if (!set) throw key_set_not_found();
    if (!may_see(visible_objects(p), set->text("object_id"))) throw out_of_scope();
    return *set;
}

// ---- districts and cities ------------------------------------------------------------------

struct NamedList {
    // Serves as the table name in the SQL and as the path of the routes. It is joined into
    // statements unquoted, so it must be a fixed identifier from the constants below.
    const char* table;
    // The key that holds the list in the GET answer, and also the topic under which changes are
    // announced.
    const char* collection;
    // Asked for by create, rename and delete. Reading the list needs no more than a signed-in
    // caller.
    const char* permission;
    const char* name_required;
    const char* exists;
    const char* missing;
};

const NamedList kDistricts{"districts",
                           "districts",
                           "districts.manage",
                           "Укажите название района.",
                           "Такой район уже есть.",
                           "Район не найден."};
const NamedList kCities{"cities",
                        "cities",
                        "cities.manage",
                        "Укажите название города.",
                        "Такой город уже есть.",
                        "Город не найден."};

// Names go through the same normaliser as lift numbers. The stored and the new name must both pass
// through it, or the comparison in check_name_free would miss matches.
std::string lower_name(const std::string& name) { return normalize_number(name); }

// Names are unique per company regardless of case and spaces.
void check_name_free(db::Connection& c, const NamedList& list, const std::string& company,
                     const std::string& name, const std::string& except_id) {
    // The table keeps names as they were typed, so each of the company's names is normalised and
    // compared here. `except_id` is the record being renamed: without it, changing only the case
    // of a name would collide with the record itself.
    auto wanted = lower_name(name);
    for (const auto& row :
         c.query(std::string("SELECT id, name FROM ") + list.table + " WHERE company_id = ?",
                 {company}))
        if (row.text("id") != except_id && lower_name(row.text("name")) == wanted)
            throw ApiError(409, "name_taken", list.exists);
}

// Registers the same four routes for whichever list is passed. The handlers run long after this
// call returns, so they hold their own copy of `list`; `ctx` is held by reference and must outlive
// the router.
void register_named_list(http::Router& router, Context& ctx, const NamedList& list) {
    const std::string base = std::string("/") + list.table;
    router.add("GET", base, [&ctx, list](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        auto& c = ctx.conn();
        ReadSnapshot snap(c);
        json::array items;
        for (const auto& row : c.query(std::string("SELECT id, name FROM ") + list.table +
                                           " WHERE company_id = ? ORDER BY name COLLATE NOCASE, id",
                                       {p.company_id}))
            items.push_back(json::object{{"id", row.text("id")}, {"name", row.text("name")}});
        return http::ok(json::object{{list.collection, std::move(items)}});
    });
    router.add("POST", base, [&ctx, list](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        p.require(list.permission);
        http::Body body(req.json_object());
        auto name = body.required_text({"name", fields::kText, list.name_required});
        auto& c = ctx.conn();
        // The name check and the INSERT belong in the same transaction, so that no other request
        // can take the name between them.
        db::Transaction tx(c);
        check_name_free(c, list, p.company_id, name, "");
        auto id = new_id();
        c.execute(std::string("INSERT INTO ") + list.table +
                      " (id, company_id, name, created_at) VALUES (?, ?, ?, ?)",
                  {id, p.company_id, name, ctx.clock.now_ms()});
        tx.commit();
        // Announced after the commit, because a client that reloads at once would otherwise still
        // read the old list.
        ctx.publish_change(p.company_id, list.collection, {{"id", id}});
        return http::created(json::object{{"id", id}, {"name", name}});
    });
    router.add("PATCH", base + "/{id}", [&ctx, list](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        p.require(list.permission);
        http::Body body(req.json_object());
        auto name = body.required_text({"name", fields::kText, list.name_required});
        auto& c = ctx.conn();
        db::Transaction tx(c);
        const auto& id = req.param("id");
        // An UPDATE that matches no row succeeds silently, so the record is looked up first. This
        // also makes an unknown id answer 404 rather than a name conflict.
        if (!c.query_one(
                std::string("SELECT 1 FROM ") + list.table + " WHERE company_id = ? AND id = ?",
                {p.company_id, id}))
            throw http::not_found("not_found", list.missing);
        check_name_free(c, list, p.company_id, name, id);
        c.execute(
            std::string("UPDATE ") + list.table + " SET name = ? WHERE company_id = ? AND id = ?",
            {name, p.company_id, id});
        tx.commit();
        ctx.publish_change(p.company_id, list.collection, {{"id", id}});
        return http::ok(json::object{{"id", id}, {"name", name}});
    });
    router.add("DELETE", base + "/{id}", [&ctx, list](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        p.require(list.permission);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        const auto& id = req.param("id");
        // Objects that named it lose the reference (ON DELETE SET NULL).
        if (c.execute(std::string("DELETE FROM ") + list.table + " WHERE company_id = ? AND id = ?",
                      {p.company_id, id}) == 0)
            throw http::not_found("not_found", list.missing);
        tx.commit();
        ctx.publish_change(p.company_id, list.collection, {{"id", id}});
        // Houses that pointed at the record now answer with a null `cityId` or `districtId`, so
        // clients have to reload them as well.
        ctx.publish_change(p.company_id, "objects");
        return http::no_content();
    });
}

// ---- ordering ------------------------------------------------------------------------------

ApiError order_invalid() {
    // Shared by both order routes. The objects route also uses it for a house outside the caller's
    // scope, so the answer does not show that such a house exists.
    return http::bad_request("invalid_order",
                             "Список для сортировки содержит неизвестные или повторные записи.");
}

}  // namespace

// ---- public helpers ------------------------------------------------------------------------

std::optional<std::set<std::string>> visible_objects(const Caller& p) {
    // An unrestricted caller gets no set, and may_see then lets everything through. A restricted
    // caller with an empty list gets an empty set, which lets nothing through.
    if (!p.objects_restricted) return std::nullopt;
    std::set<std::string> ids;
    for (const auto& v : p.object_ids) ids.insert(id_text(v));
    return ids;
}

// The gate for handlers that work on one house: it returns the row only when the house is in the
// caller's company and scope. Later statements can then use the id alone, without repeating the
// company.
Row require_object(db::Connection& c, const Caller& p, const std::string& object_id) {
    auto row = c.query_one("SELECT * FROM objects WHERE company_id = ? AND id = ?",
                           {p.company_id, object_id});
    if (!row) throw object_not_found();
    if (!may_see(visible_objects(p), object_id)) throw out_of_scope();
    return *row;
}

// A lift has no scope of its own; access follows the house it stands in. The order is the same as
// for houses: 404 for a lift outside the company, then 403 for one outside the scope.
Row require_lift(db::Connection& c, const Caller& p, const std::string& lift_id) {
    auto row =
        c.query_one("SELECT * FROM lifts WHERE company_id = ? AND id = ?", {p.company_id, lift_id});
    if (!row) throw lift_not_found();
    if (!may_see(visible_objects(p), row->text("object_id"))) throw out_of_scope();
    return *row;
}

// The portal token and the normalised numbers are not part of this answer; the token is given out
// by the public-portal route. Rooms list their lifts in this form too, so a new field here shows
// up in both places.
json::object lift_json(const Row& row) {
    json::object o;
    o["id"] = row.text("id");
    o["objectId"] = row.text("object_id");
    o["location"] = opt(row, "location");
    o["entrance"] = opt(row, "entrance");
    o["modelName"] = opt(row, "model_name");
    o["factoryNumber"] = opt(row, "factory_number");
    o["registrationNumber"] = opt(row, "registration_number");
    o["kind"] = opt(row, "kind");
    o["stopsCount"] = row.integer("stops_count");
    o["capacity"] = row.integer("capacity");
    o["nextServiceDate"] = opt(row, "next_service_date");
    o["decommissionedAt"] = iso_or_null(row, "decommissioned_at");
    return o;
}

// No date clears the column. An id the company does not have changes nothing and raises no error.
// The function neither commits nor announces, so both are left to the caller.
void set_next_service_date(db::Connection& c, const std::string& company_id,
                           const std::string& lift_id, const std::optional<std::string>& date) {
    c.execute("UPDATE lifts SET next_service_date = ? WHERE company_id = ? AND id = ?",
              {date ? db::Value(*date) : db::Value(nullptr), company_id, lift_id});
}

std::optional<db::Row> object_by_portal_token(db::Connection& c, const std::string& token) {
    // Stops an empty token before the query. The portal route fills in a token where a row has
    // none, so such rows can exist, and a visitor without a token must not be matched to one.
    if (token.empty()) return std::nullopt;
    // The token alone picks the house, with no company, since a resident's page has no signed-in
    // caller. A page that is switched off is not found even though its token is kept.
    return c.query_one("SELECT * FROM objects WHERE portal_token = ? AND portal_enabled = 1",
                       {token});
}

std::optional<db::Row> lift_by_portal_token(db::Connection& c, const std::string& token) {
    if (token.empty()) return std::nullopt;
    return c.query_one("SELECT * FROM lifts WHERE portal_token = ? AND portal_enabled = 1",
                       {token});
}

// Replaces the lookup for later calls. A request that has already taken its copy finishes with the
// old one, so whatever that one refers to must stay alive.
void set_key_issue_lookup(KeyIssueLookup lookup) {
    std::lock_guard lock(g_issue_mutex);
    issue_lookup() = std::move(lookup);
}

// The usual order in a writing handler is: identify the caller and check the permission, read the
// body, open the transaction, fetch the record through a require function, write, read the answer
// back, commit, announce. `ctx` is captured by reference throughout.
void register_routes(http::Router& router, Context& ctx) {
    // ---- objects ----
    router.add("GET", "/objects", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        bool with_blueprint = req.query("include").value_or("") == "sceneBlueprint";
        auto& c = ctx.conn();
        ReadSnapshot snap(c);
        // The scope is worked out once before the loop. Houses outside it are skipped without an
        // error, so a restricted member just gets a shorter list.
        auto visible = visible_objects(p);
        // One call covers all houses of the company, which saves running the count queries again
        // for each row.
        auto counts = lift_counts(c, p.company_id, std::nullopt);
        json::array out;
        for (const auto& row :
             c.query("SELECT * FROM objects WHERE company_id = ? ORDER BY position, created_at",
                     {p.company_id}))
            if (may_see(visible, row.text("id")))
                out.push_back(object_json(row, counts, with_blueprint));
        return http::ok(out);
    });

    router.add("GET", "/objects/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        ReadSnapshot snap(c);
        auto row = require_object(c, p, req.param("id"));
        bool with_blueprint = req.query("include").value_or("") == "sceneBlueprint";
        return http::ok(
            object_json(row, lift_counts(c, p.company_id, row.text("id")), with_blueprint));
    });

    router.add("POST", "/objects", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.create");
        http::Body body(req.json_object());
        // Called for its check alone: object_changes looks at the title only when it was sent, so
        // without this line a house could be created with no title. The value itself arrives
        // through `set`.
        body.required_text(fields::title);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto set = object_changes(c, p.company_id, body, std::nullopt);
        auto guid = body.text(fields::house_guid);
        // Without a house code there is nothing to compare. If the code is taken, the 409 names
        // the existing house so that the client can offer it, and a repeat of the request with
        // `allowDuplicate` goes through.
        if (guid && !body.flag("allowDuplicate")) {
            if (auto existing =
                    c.query_one("SELECT id, title, address FROM objects WHERE company_id = ? AND "
                                "house_guid = ? ORDER BY position LIMIT 1",
                                {p.company_id, *guid}))
                throw ApiError(
                    409, "duplicate_house", "Такой дом уже есть.",
                    json::object{
                        {"existing", json::object{{"id", existing->text("id")},
                                                  {"title", existing->text("title")},
                                                  {"address", opt(*existing, "address")}}}});
        }
        auto id = new_id();
        auto now = ctx.clock.now_ms();
        // New houses go to the end: the highest position plus 1, and COALESCE makes that 1 for the
        // first house of a company.
        auto max =
            c.query_one("SELECT COALESCE(MAX(position), 0) AS m FROM objects WHERE company_id = ?",
                        {p.company_id});
        std::string columns = "id, company_id, position, portal_token, created_at, updated_at";
        std::string marks = "?, ?, ?, ?, ?, ?";
        std::vector<db::Value> values{id,  p.company_id, max->integer("m") + 1, portal_token(),
                                      now, now};
        // The column list, the marks and the values must grow together. A title and a pair of
        // coordinates add three to the six fixed columns, giving nine marks and nine values in the
        // same order.
        for (const auto& [column, value] : set) {
            columns += ", " + column;
            marks += ", ?";
            values.push_back(value);
        }
        c.execute("INSERT INTO objects (" + columns + ") VALUES (" + marks + ")", values);
        auto answer = object_answer(c, p.company_id, id);
        tx.commit();
        ctx.publish_change(p.company_id, "objects", {{"id", id}});
        return http::created(answer);
    });

    router.add("PATCH", "/objects/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        http::Body body(req.json_object());
        // Media and the plan are parts of the object's card that the media actions change.
        p.require("objects.update");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto row = require_object(c, p, req.param("id"));
        auto set = object_changes(c, p.company_id, body, row);
        // One statement, so that the table's rules see the whole change (both coordinates at once).
        std::string assignments = "updated_at = ?";
        std::vector<db::Value> values{ctx.clock.now_ms()};
        // Each value is added in the order of its mark, after `updated_at`; the id comes last
        // because the WHERE mark does. An empty body still gives a valid statement that sets just
        // `updated_at`.
        for (const auto& [column, value] : set) {
            assignments += ", " + column + " = ?";
            values.push_back(value);
        }
        values.emplace_back(row.text("id"));
        c.execute("UPDATE objects SET " + assignments + " WHERE id = ?", values);
        auto answer = object_answer(c, p.company_id, row.text("id"));
        tx.commit();
        ctx.publish_change(p.company_id, "objects", {{"id", row.text("id")}});
        return http::ok(answer);
    });

    router.add("DELETE", "/objects/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.delete");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto row = require_object(c, p, req.param("id"));
        const auto id = row.text("id");
        // The house's lifts are checked too, because a ticket or journal row may name a lift
        // without naming its house. One such row among all the lifts is enough to refuse the
        // delete.
        std::int64_t refs = outside_references(c, "object_id", id);
        for (const auto& lift : c.query("SELECT id FROM lifts WHERE object_id = ?", {id}))
            refs += outside_references(c, "lift_id", lift.text("id"));
        if (refs > 0)
            throw ApiError(
                409, "object_in_use",
                "Объект нельзя удалить: на него ссылаются заявки, отчеты или записи журналов.");
        // Members limited to this house lose it from their scope, and their clients hear so.
        std::vector<std::int64_t> scoped;
        // The members have to be collected before their rows are deleted on the next step, as
        // afterwards nothing would tell whose scope has changed.
        for (const auto& m : c.query(
                 "SELECT user_id FROM membership_objects WHERE company_id = ? AND object_id = ?",
                 {p.company_id, id}))
            scoped.push_back(m.integer("user_id"));
        c.execute("DELETE FROM membership_objects WHERE company_id = ? AND object_id = ?",
                  {p.company_id, id});
        c.execute("DELETE FROM objects WHERE id = ?", {id});
        tx.commit();
        // Done after the commit, so that a client which reloads its rights finds the house already
        // gone from its scope.
        for (auto user : scoped) accounts::bump_capabilities(ctx, p.company_id, user);
        ctx.publish_change(p.company_id, "objects", {{"id", id}});
        return http::no_content();
    });

    router.add("PUT", "/objects/order", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.reorder");
        auto ids = http::Body(req.json_object()).required_ids(fields::order_ids);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto visible = visible_objects(p);
        // The order of the whole company, including houses that this caller cannot see, because
        // positions are numbered across all of them.
        std::vector<std::string> current;
        for (const auto& row :
             c.query("SELECT id FROM objects WHERE company_id = ? ORDER BY position, created_at",
                     {p.company_id}))
            current.push_back(row.text("id"));
        // A restricted member may move just the houses in their scope; one foreign id refuses the
        // whole list before anything is written.
        for (const auto& id : ids)
            if (!may_see(visible, id)) throw order_invalid();
        auto order = reorder_keeping_slots(current, ids);
        if (!order) throw order_invalid();
        // Positions are written anew from 1 without gaps: houses at 2, 5 and 9 end up at 1, 2 and
        // 3.
        for (std::size_t i = 0; i < order->size(); ++i)
            c.execute("UPDATE objects SET position = ? WHERE id = ?",
                      {static_cast<std::int64_t>(i + 1), (*order)[i]});
        tx.commit();
        ctx.publish_change(p.company_id, "objects");
        return http::no_content();
    });

    // ---- lifts of an object ----
    router.add("GET", "/objects/{id}/lifts", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        ReadSnapshot snap(c);
        auto object = require_object(c, p, req.param("id"));
        json::array out;
        for (const auto& row : object_lifts(c, object.text("id"))) out.push_back(lift_json(row));
        return http::ok(out);
    });

    router.add("POST", "/objects/{id}/lifts", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.lift.create");
        http::Body body(req.json_object());
        // The raw value is checked first, so a list that is absent, not an array or empty gets one
        // clear message, and an oversized one is refused before its entries are read.
        auto it = body.json().find("lifts");
        if (it == body.json().end() || !it->value().is_array() || it->value().as_array().empty())
            throw invalid("lifts", "Добавьте хотя бы один лифт.");
        if (it->value().as_array().size() > fields::lifts.max_count)
            throw invalid("lifts", "Слишком много лифтов в одном запросе.");
        std::vector<LiftFields> lifts;
        for (const auto& lift : body.objects(fields::lifts)) lifts.push_back(read_lift(lift));
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto object = require_object(c, p, req.param("id"));
        // Checked in the same transaction as the inserts, so no lift with one of these numbers can
        // be added in between. One duplicate refuses the whole batch, and the answer names each
        // lift concerned.
        if (!body.flag("allowDuplicate")) {
            auto duplicates = lift_duplicates(c, p.company_id, lifts);
            if (!duplicates.empty())
                throw ApiError(409, "duplicate_lift", "Лифты с такими номерами уже есть.",
                               json::object{{"duplicates", std::move(duplicates)}});
        }
        // Decommissioned lifts count towards the highest position as well. If the last lift stands
        // at 4, two new ones get 5 and 6, in the order in which they were sent.
        auto max =
            c.query_one("SELECT COALESCE(MAX(position), 0) AS m FROM lifts WHERE object_id = ?",
                        {object.text("id")});
        std::int64_t position = max->integer("m");
        auto now = ctx.clock.now_ms();
        json::array out;
        for (const auto& l : lifts) {
            auto id = new_id();
            c.execute(
                "INSERT INTO lifts (id, company_id, object_id, location, entrance, model_name, "
                "factory_number, "
                "registration_number, factory_number_norm, registration_number_norm, kind, "
                "stops_count, capacity, "
                "position, portal_token, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, "
                "?, ?, ?)",
                {id, p.company_id, object.text("id"), opt_value(l.location), opt_value(l.entrance),
                 opt_value(l.model_name), opt_value(l.factory_number),
                 opt_value(l.registration_number), norm_value(l.factory_number),
                 norm_value(l.registration_number), opt_value(l.kind), l.stops_count, l.capacity,
                 ++position, portal_token(), now, now});
            // Each lift is read back straight after its INSERT, so the answer keeps the order of
            // the request and a client can pair the new ids with what it sent.
            out.push_back(lift_json(*c.query_one("SELECT * FROM lifts WHERE id = ?", {id})));
        }
        tx.commit();
        ctx.publish_change(p.company_id, "objects", {{"id", object.text("id")}});
        return http::created(out);
    });

    router.add("PUT", "/objects/{id}/lifts/order", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        // Either of the two rights is enough. `require` is reached when the caller has neither,
        // and is there to raise the usual refusal.
        if (!p.can("objects.lift.update") && !p.can("objects.reorder"))
            p.require("objects.lift.update");
        auto ids = http::Body(req.json_object()).required_ids(fields::order_ids);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto object = require_object(c, p, req.param("id"));
        // Holds the decommissioned lifts as well, since object_lifts does not filter them out;
        // they keep a place in the numbering.
        std::vector<std::string> current;
        for (const auto& row : object_lifts(c, object.text("id")))
            current.push_back(row.text("id"));
        auto order = reorder_keeping_slots(current, ids);
        if (!order) throw order_invalid();
        for (std::size_t i = 0; i < order->size(); ++i)
            c.execute("UPDATE lifts SET position = ? WHERE id = ?",
                      {static_cast<std::int64_t>(i + 1), (*order)[i]});
        tx.commit();
        ctx.publish_change(p.company_id, "objects", {{"id", object.text("id")}});
        return http::no_content();
    });

    // ---- resident pages ----
    // Houses and lifts have the same resident page switch; only the table and the owner differ.
    for (const bool house : {true, false}) {
        // One pass registers the routes for houses, the next for lifts. `house` is captured by
        // value because the loop variable is gone by the time a request arrives.
        const std::string path =
            house ? "/objects/{id}/public-portal" : "/lifts/{id}/public-portal";
        // Gives both handlers the same access check for either kind of owner. It is copied into
        // each of them, so it does not depend on this pass of the loop.
        auto require_owner = [house](db::Connection& c, const Caller& p, const std::string& id) {
            return house ? require_object(c, p, id) : require_lift(c, p, id);
        };
        router.add("GET", path, [&ctx, require_owner](Request& req) {
            auto p = accounts::caller_of(ctx, req, "objects.list");
            auto& c = ctx.conn();
            ReadSnapshot snap(c);
            return http::ok(portal_json(require_owner(c, p, req.param("id"))));
        });
        router.add("PUT", path, [&ctx, house, require_owner](Request& req) {
            auto p = accounts::caller_of(ctx, req, "objects.create");
            auto enabled =
                http::Body(req.json_object()).required_boolean(fields::portal_enabled);
            auto& c = ctx.conn();
            db::Transaction tx(c);
            auto row = require_owner(c, p, req.param("id"));
            // The token stays across switching off and on, so printed stickers keep working.
            if (row.text("portal_token").empty())
                c.execute(house ? "UPDATE objects SET portal_token = ? WHERE id = ?"
                                : "UPDATE lifts SET portal_token = ? WHERE id = ?",
                          {portal_token(), row.text("id")});
            c.execute(house ? "UPDATE objects SET portal_enabled = ? WHERE id = ?"
                            : "UPDATE lifts SET portal_enabled = ? WHERE id = ?",
                      {std::int64_t(enabled ? 1 : 0), row.text("id")});
            // The row is read again because `row` was fetched before the updates: it may still
            // lack the token that was just made, and it holds the old switch.
            auto answer = portal_json(*c.query_one(
                house ? "SELECT * FROM objects WHERE id = ?" : "SELECT * FROM lifts WHERE id = ?",
                {row.text("id")}));
            tx.commit();
            // A lift's page is announced under its house's id, as clients reload houses, not
            // single lifts.
            ctx.publish_change(p.company_id, "objects",
                               {{"id", house ? row.text("id") : row.text("object_id")}});
            return http::ok(answer);
        });
    }

    // ---- lifts ----
    router.add("GET", "/lifts", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        ReadSnapshot snap(c);
        auto visible = visible_objects(p);
        auto object_id = req.query("objectId");
        std::vector<Row> rows;
        // With a house given, an unknown one answers 404 and a hidden one 403. An empty `objectId`
        // counts as not sent; then lifts of hidden houses are just left out by the filter below.
        if (object_id && !object_id->empty()) {
            require_object(c, p, *object_id);
            rows = object_lifts(c, *object_id);
        } else {
            // Lifts follow the order of their houses first and their own order second, so lifts of
            // one house stay together when house positions differ.
            rows = c.query(
                "SELECT l.* FROM lifts l JOIN objects o ON o.id = l.object_id WHERE l.company_id = "
                "? "
                "ORDER BY o.position, l.position",
                {p.company_id});
        }
        json::array out;
        for (const auto& row : rows)
            if (may_see(visible, row.text("object_id"))) out.push_back(lift_json(row));
        return http::ok(out);
    });

    router.add("PATCH", "/lifts/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.lift.update");
        http::Body body(req.json_object());
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto row = require_lift(c, p, req.param("id"));
        const auto id = row.text("id");
        // Runs one UPDATE per field that was sent and leaves the others alone. The transaction
        // makes the separate statements appear as one change. `column` is joined into the SQL and
        // must be a literal.
        const auto text = [&](const http::TextField& field, const char* column) {
            if (body.has(field.name))
                c.execute(std::string("UPDATE lifts SET ") + column + " = ? WHERE id = ?",
                          {opt_value(body.text(field)), id});
        };
        text(fields::lift_location, "location");
        text(fields::lift_entrance, "entrance");
        text(fields::lift_model, "model_name");
        // The number and its normalised form must change in the same statement. Otherwise the
        // duplicate search would go on finding the lift under its old number and miss the new one.
        if (body.has("factoryNumber")) {
            auto n = body.text(fields::factory_number);
            c.execute("UPDATE lifts SET factory_number = ?, factory_number_norm = ? WHERE id = ?",
                      {opt_value(n), norm_value(n), id});
        }
        if (body.has("registrationNumber")) {
            auto n = body.text(fields::registration_number);
            c.execute(
                "UPDATE lifts SET registration_number = ?, registration_number_norm = ? WHERE id = "
                "?",
                {opt_value(n), norm_value(n), id});
        }
        // A kind sent without a value is stored as NULL, whereas the two counts below turn into 0.
        if (body.has("kind"))
            c.execute("UPDATE lifts SET kind = ? WHERE id = ?",
                      {opt_value(body.choice(fields::lift_kind)), id});
        if (body.has("stopsCount"))
            c.execute("UPDATE lifts SET stops_count = ? WHERE id = ?",
                      {body.integer(fields::stops_count).value_or(0), id});
        if (body.has("capacity"))
            c.execute("UPDATE lifts SET capacity = ? WHERE id = ?",
                      {body.integer(fields::capacity).value_or(0), id});
        c.execute("UPDATE lifts SET updated_at = ? WHERE id = ?", {ctx.clock.now_ms(), id});
        auto answer = lift_json(*c.query_one("SELECT * FROM lifts WHERE id = ?", {id}));
        tx.commit();
        ctx.publish_change(p.company_id, "objects", {{"id", row.text("object_id")}});
        return http::ok(answer);
    });

    router.add("DELETE", "/lifts/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.lift.delete");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto row = require_lift(c, p, req.param("id"));
        // Links to machine rooms do not stand in the way, since the link table belongs to the
        // register. Tickets, reports and journal rows do.
        if (outside_references(c, "lift_id", row.text("id")) > 0)
            throw ApiError(
                409, "lift_in_use",
                "Лифт нельзя удалить: на него ссылаются заявки, отчеты или записи журналов.");
        c.execute("DELETE FROM lifts WHERE id = ?", {row.text("id")});
        tx.commit();
        // `row` was read before the DELETE and still holds the house's id, which the announcement
        // needs.
        ctx.publish_change(p.company_id, "objects", {{"id", row.text("object_id")}});
        return http::no_content();
    });

    // ---- machine rooms and key sets ----
    router.add("GET", "/objects/{id}/machine-rooms", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        ReadSnapshot snap(c);
        auto object = require_object(c, p, req.param("id"));
        json::array records;
        // Rooms are listed without their key sets, which come with the single room; the count in
        // each record shows whether there are any.
        for (const auto& room :
             c.query("SELECT * FROM machine_rooms WHERE object_id = ? ORDER BY created_at, id",
                     {object.text("id")}))
            records.push_back(room_json(c, room, false));
        return http::ok(json::object{{"records", std::move(records)}});
    });

    router.add("POST", "/objects/{id}/machine-rooms", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.room.manage");
        auto f = read_room(http::Body(req.json_object()));
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto object = require_object(c, p, req.param("id"));
        auto id = new_id();
        auto now = ctx.clock.now_ms();
        c.execute(
            "INSERT INTO machine_rooms (id, company_id, object_id, label, kind, entrance, "
            "floor_label, "
            "address_override, note, photos, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?)",
            {id, p.company_id, object.text("id"), f.label, f.kind, opt_value(f.entrance),
             opt_value(f.floor_label), opt_value(f.address_override), opt_value(f.note),
             json::serialize(f.photos), now, now});
        // The links name the room's id, so the room has to be inserted first. They must also be in
        // place before the answer is built, or it would show the room without its lifts.
        if (f.lift_ids) set_room_lifts(c, id, object.text("id"), *f.lift_ids);
        auto answer =
            room_json(c, *c.query_one("SELECT * FROM machine_rooms WHERE id = ?", {id}), true);
        tx.commit();
        ctx.publish_change(p.company_id, "machine_rooms",
                           {{"id", id}, {"objectId", object.text("id")}});
        return http::created(answer);
    });

    router.add("GET", "/machine-rooms/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        ReadSnapshot snap(c);
        return http::ok(room_json(c, require_room(c, p, req.param("id")), true));
    });

    router.add("PATCH", "/machine-rooms/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.room.manage");
        auto f = read_room(http::Body(req.json_object()));
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto room = require_room(c, p, req.param("id"));
        const auto id = room.text("id");
        // Every editable column is written, so a client must send the whole room: a note left out
        // of the body is stored as NULL and an unsent kind goes back to "machine".
        c.execute(
            "UPDATE machine_rooms SET label = ?, kind = ?, entrance = ?, floor_label = ?, "
            "address_override = ?, "
            "note = ?, photos = ?, updated_at = ? WHERE id = ?",
            {f.label, f.kind, opt_value(f.entrance), opt_value(f.floor_label),
             opt_value(f.address_override), opt_value(f.note), json::serialize(f.photos),
             ctx.clock.now_ms(), id});
        // The lifts are the exception to the full replacement: without `liftIds` in the body the
        // links stay as they were.
        if (f.lift_ids) set_room_lifts(c, id, room.text("object_id"), *f.lift_ids);
        auto answer =
            room_json(c, *c.query_one("SELECT * FROM machine_rooms WHERE id = ?", {id}), true);
        tx.commit();
        ctx.publish_change(p.company_id, "machine_rooms",
                           {{"id", id}, {"objectId", room.text("object_id")}});
        return http::ok(answer);
    });

    router.add("PUT", "/machine-rooms/{id}/lifts", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.room.manage");
        auto ids = http::Body(req.json_object()).required_ids(fields::room_lift_ids);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto room = require_room(c, p, req.param("id"));
        // `room` comes from require_room, so its `object_id` is a house the caller may work with,
        // and the lifts are checked against that house.
        set_room_lifts(c, room.text("id"), room.text("object_id"), ids);
        tx.commit();
        ctx.publish_change(p.company_id, "machine_rooms",
                           {{"id", room.text("id")}, {"objectId", room.text("object_id")}});
        return http::no_content();
    });

    router.add("POST", "/machine-rooms/{id}/key-sets", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.room.manage");
        auto f = read_key_set(http::Body(req.json_object()));
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto room = require_room(c, p, req.param("id"));
        auto id = new_id();
        auto now = ctx.clock.now_ms();
        c.execute(
            "INSERT INTO key_sets (id, company_id, room_id, label, keys_count, opens, storage, "
            "state, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {id, p.company_id, room.text("id"), f.label, f.keys_count, json::serialize(f.opens),
             f.storage, f.state, now, now});
        auto answer = key_set_json(c, *c.query_one("SELECT * FROM key_sets WHERE id = ?", {id}));
        tx.commit();
        // Key sets have no topic of their own. The announcement names the room, not the new set,
        // so that clients reload the room that shows it.
        ctx.publish_change(p.company_id, "machine_rooms",
                           {{"id", room.text("id")}, {"objectId", room.text("object_id")}});
        return http::created(answer);
    });

    router.add("GET", "/key-sets/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        ReadSnapshot snap(c);
        return http::ok(key_set_json(c, require_key_set(c, p, req.param("id"))));
    });

    router.add("PATCH", "/key-sets/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.room.manage");
        auto f = read_key_set(http::Body(req.json_object()));
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto set = require_key_set(c, p, req.param("id"));
        // The state is the set's own; an open issue stays open whatever it becomes.
        c.execute(
            "UPDATE key_sets SET label = ?, keys_count = ?, opens = ?, storage = ?, state = ?, "
            "updated_at = ? "
            "WHERE id = ?",
            {f.label, f.keys_count, json::serialize(f.opens), f.storage, f.state,
             ctx.clock.now_ms(), set.text("id")});
        auto answer =
            key_set_json(c, *c.query_one("SELECT * FROM key_sets WHERE id = ?", {set.text("id")}));
        tx.commit();
        // Uses the row from require_key_set, because the row read back for the answer comes from
        // `key_sets` alone and has no `object_id`.
        ctx.publish_change(p.company_id, "machine_rooms",
                           {{"id", set.text("room_id")}, {"objectId", set.text("object_id")}});
        return http::ok(answer);
    });

    // ---- districts, cities and the district map ----
    register_named_list(router, ctx, kDistricts);
    register_named_list(router, ctx, kCities);

    router.add("POST", "/districts/import-from-map", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "districts.manage");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto result = import_districts_from_map(c, p.company_id, ctx.clock.now_ms());
        tx.commit();
        // Announced without an id, as the change concerns the list of districts and not one known
        // record.
        ctx.publish_change(p.company_id, "districts");
        return http::ok(result);
    });

    router.add("GET", "/objects/geo/districts", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        auto& c = ctx.conn();
        ReadSnapshot snap(c);
        return http::ok(district_features(c, p.company_id));
    });
    // ---- address directory, map data and the scene plan ----
    router.add("GET", "/objects/geo/suggest", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto text = req.query("q").value_or("");
        // The default of 5 stays unless `count` is one or two digits. "0" is raised to 1 and "50"
        // lowered to 20, while "100" and "abc" leave 5. The limit on length also keeps stoul from
        // overflowing.
        std::size_t count = 5;
        if (auto n = req.query("count");
            n && !n->empty() && n->size() < 3 && std::all_of(n->begin(), n->end(), ::isdigit))
            count = std::clamp<std::size_t>(std::stoul(*n), 1, 20);
        json::array out;
        // A shorter text answers with an empty list and does not reach the directory.
        if (trim(text).size() >= 3)
            for (const auto& hit : suggest_addresses(text, count)) {
                json::object s{{"value", hit.value},
                               {"lat", hit.lat},
                               {"lon", hit.lon},
                               {"qcGeo", hit.qc_geo}};
                // The key is left out when the directory has no house code for the hit, unlike in
                // the geo/clean answer, which writes null.
                if (hit.house_guid) s["houseGuid"] = *hit.house_guid;
                out.push_back(std::move(s));
            }
        return http::ok(json::object{{"suggestions", std::move(out)}});
    });

    router.add("GET", "/objects/geo/geocode", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto text = req.query("q").value_or("");
        json::array out;
        // Remembers the labels already given, so a house of the company written exactly like the
        // directory's hit does not appear twice. The directory's hit goes in first and therefore
        // wins.
        std::set<std::string> labels;
        if (auto hit = clean_address(text)) {
            labels.insert(hit->value);
            out.push_back(
                json::object{{"label", hit->value}, {"lat", hit->lat}, {"lon", hit->lon}});
        }
        // The company's own houses with a point, written the same way.
        auto wanted = address_words(text);
        // A text without a single word would equal any address that also breaks into no words, so
        // the company's houses are not searched for it.
        if (!wanted.empty()) {
            auto& c = ctx.conn();
            ReadSnapshot snap(c);
            // Addresses are compared by their words and not as text, which SQL cannot do here, so
            // the houses with a point are read and compared one by one. `insert` comes after the
            // comparison so that only labels really given are remembered; its `second` is false
            // for a repeat.
            for (const auto& row : c.query("SELECT address, lat, lon FROM objects WHERE company_id "
                                           "= ? AND lat IS NOT NULL "
                                           "AND address IS NOT NULL ORDER BY position",
                                           {p.company_id}))
                if (address_words(row.text("address")) == wanted &&
                    labels.insert(row.text("address")).second)
                    out.push_back(json::object{{"label", row.text("address")},
                                               {"lat", row.real("lat")},
                                               {"lon", row.real("lon")}});
        }
        return http::ok(json::object{{"results", std::move(out)}});
    });

    router.add("POST", "/objects/geo/clean", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        http::Body body(req.json_object());
        auto it = body.json().find("addresses");
        if (it == body.json().end() || !it->value().is_array())
            throw invalid("addresses", "Передайте список адресов.");
        const auto& list = it->value().as_array();
        if (list.size() > 100) throw invalid("addresses", "Не больше 100 адресов за один запрос.");
        json::array out;
        // Gives one result per entry, in the same order, so that the client can match them by
        // index. An entry that is not a string is treated as empty text and not skipped, as
        // skipping would shift the rest.
        for (const auto& v : list) {
            std::string text = v.is_string() ? std::string(v.as_string()) : std::string();
            // 0: the house is known; 1: only the street is; 2: the directory does not know it.
            if (auto hit = clean_address(text)) {
                out.push_back(
                    json::object{{"houseGuid", hit->house_guid ? json::value(*hit->house_guid)
                                                               : json::value(nullptr)},
                                 {"value", hit->value},
                                 {"qc", hit->house_guid ? 0 : 1}});
            } else {
                out.push_back(
                    json::object{{"houseGuid", nullptr}, {"value", trim(text)}, {"qc", 2}});
            }
        }
        return http::ok(json::object{{"results", std::move(out)}});
    });

    router.add("GET", "/objects/{id}/house-facts", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        ReadSnapshot snap(c);
        auto row = require_object(c, p, req.param("id"));
        json::object facts{{"address", opt(row, "address")},
                           {"houseGuid", opt(row, "house_guid")},
                           {"lat", opt(row, "lat")},
                           {"lon", opt(row, "lon")},
                           {"buildingsCount", row.integer("buildings_count")},
                           {"entrancesCount", row.integer("entrances_count")},
                           {"source", "register"}};
        return http::ok(facts);
    });

    // No map data service is reachable from here: areas and backdrops come back empty.
    router.add("GET", "/objects/geo/osm-city", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto bbox = req.query("bbox").value_or("");
        // Walks the text piece by piece and counts the numbers. "30.1,59.8,30.5,60.0" gives four;
        // "1,2,3," ends in an empty piece and is refused, and so is an empty or absent `bbox`.
        int parts = 0;
        std::size_t start = 0;
        while (true) {
            auto end = bbox.find(',', start);
            auto piece =
                bbox.substr(start, end == std::string::npos ? std::string::npos : end - start);
            char* stop = nullptr;
            // strtod reports where it stopped reading. If that is not the end of the piece there
            // is something other than a number in it: "12abc" stops at the a.
            std::strtod(piece.c_str(), &stop);
            if (piece.empty() || stop != piece.c_str() + piece.size())
                throw invalid("bbox", "Укажите область четырьмя числами.");
            ++parts;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (parts != 4) throw invalid("bbox", "Укажите область четырьмя числами.");
        return http::ok(json::object{{"type", "FeatureCollection"}, {"features", json::array{}}});
    });

    router.add("GET", "/objects/{id}/geo/backdrop", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        ReadSnapshot snap(c);
        // The row is not used; the call is there so that an unknown or hidden house answers 404 or
        // 403 instead of an empty map.
        require_object(c, p, req.param("id"));
        return http::ok(json::object{{"type", "FeatureCollection"}, {"features", json::array{}}});
    });

    // The return type is spelled out because the body has no return statement, and the compiler
    // would otherwise deduce void.
    router.add("GET", "/objects/{id}/geo/auto-blueprint", [&ctx](Request& req) -> Response {
        auto p = accounts::caller_of(ctx, req, "objects.blueprint.manage");
        auto& c = ctx.conn();
        ReadSnapshot snap(c);
        auto row = require_object(c, p, req.param("id"));
        // Testing `lat` is enough, since object_changes writes both coordinates or neither.
        if (row.is_null("house_guid") && row.is_null("lat"))
            throw ApiError(422, "no_location", "У объекта нет кода дома и координат.");
        throw ApiError(422, "no buildings", "Рядом с объектом нет зданий на карте.");
    });

    http::RouteOptions plan_limit;
    // 8 shifted left by 20 bits is 8,388,608 bytes, or 8 MiB. The limit is passed with this route
    // alone.
    plan_limit.body_limit = 8u << 20;
    router.add(
        "PUT", "/objects/{id}/blueprint",
        [&ctx](Request& req) {
            auto p = accounts::caller_of(ctx, req, "objects.blueprint.manage");
            // The plan is stored as it was sent; beyond being a JSON object, its contents are not
            // looked at here.
            auto plan = req.json();
            if (!plan.is_object()) throw invalid("blueprint", "План должен быть объектом.");
            auto& c = ctx.conn();
            db::Transaction tx(c);
            auto row = require_object(c, p, req.param("id"));
            c.execute("UPDATE objects SET scene_blueprint = ?, updated_at = ? WHERE id = ?",
                      {json::serialize(plan), ctx.clock.now_ms(), row.text("id")});
            // The house is read again so that the answer shows the plan as it was stored and would
            // come back to a later reader.
            auto fresh = c.query_one("SELECT * FROM objects WHERE id = ?", {row.text("id")});
            auto answer = object_json(*fresh, lift_counts(c, p.company_id, row.text("id")), true);
            tx.commit();
            ctx.publish_change(p.company_id, "objects", {{"id", row.text("id")}});
            return http::ok(answer);
        },
        plan_limit);

    router.add("DELETE", "/objects/{id}/blueprint", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.blueprint.manage");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto row = require_object(c, p, req.param("id"));
        c.execute("UPDATE objects SET scene_blueprint = NULL, updated_at = ? WHERE id = ?",
                  {ctx.clock.now_ms(), row.text("id")});
        tx.commit();
        ctx.publish_change(p.company_id, "objects", {{"id", row.text("id")}});
        return http::no_content();
    });
}

}  // namespace orvex::objects

namespace orvex {

void register_objects_routes(http::Router& router, Context& ctx) {
    objects::register_routes(router, ctx);
    objects::register_demo(ctx);
}

}  // namespace orvex
