// Operations on the company's houses (objects.hpp).
#include "objects/objects.hpp"

#include <map>

#include "accounts/auth.hpp"
#include "objects/fields.hpp"
#include "objects/records.hpp"
#include "objects/register.hpp"
#include "objects/rules.hpp"
#include "objects/sql.hpp"

namespace orvex::objects {

namespace json = boost::json;
using db::Row;

namespace {

// Video entries keep only the fields the client gives a meaning.
json::array video_array(const http::Body& body) {
    json::array out;
    for (const auto& e : body.objects(fields::videos)) {
        json::object entry{{"key", e.required_text(fields::video_key)}};
        // Optional fields are written only when given, so the stored entry has no nulls for them.
        if (auto poster = e.text(fields::video_poster)) entry["poster"] = *poster;
        if (auto duration = e.integer(fields::video_duration)) entry["durationMs"] = *duration;
        // A "hasAudio" that is not a boolean is dropped without an error, whereas a missing key
        // goes through required_text and is refused.
        if (auto audio = e.json().find("hasAudio");
            audio != e.json().end() && audio->value().is_bool())
            entry["hasAudio"] = audio->value().as_bool();
        out.push_back(std::move(entry));
    }
    return out;
}

// Both counts cover lifts in service only, so total minus stopped gives the working ones.
struct LiftCounts {
    std::int64_t total = 0;
    std::int64_t stopped = 0;
};

// Lifts in service per object, and how many of them stand (the tickets area says which do).
std::map<std::string, LiftCounts> lift_counts(db::Connection& c, const std::string& company,
                                              const std::optional<std::string>& object_id) {
    auto standing = standing_lifts(c, company);
    std::map<std::string, LiftCounts> counts;
    // The list asks for the whole company at once and so avoids a query per house; a single record
    // asks for its own lifts only. Houses without lifts in service get no entry in the map.
    auto rows = object_id ? c.query(sql::kLiftsInServiceOfObject, {company, *object_id})
                          : c.query(sql::kLiftsInService, {company});
    for (const auto& row : rows) {
        auto& n = counts[row.text("object_id")];
        ++n.total;
        // Only lifts among these rows are counted as stopped. With three in service, and a
        // standing set that holds one of them and one lift out of service, the result is total 3,
        // stopped 1.
        if (standing.count(row.text("id"))) ++n.stopped;
    }
    return counts;
}

// The row must carry the columns of kObjectColumns and "id", and also "scene_blueprint" when the
// plan is wanted.
json::object object_json(const Row& row, const std::map<std::string, LiftCounts>& counts,
                         bool with_blueprint) {
    auto o = to_wire(row, kObjectColumns);
    LiftCounts n;
    // A house missing from the map keeps the zero counts, so both numbers are still sent.
    if (auto it = counts.find(row.text("id")); it != counts.end()) n = it->second;
    o["liftsCount"] = n.total;
    o["workingLiftsCount"] = std::max<std::int64_t>(0, n.total - n.stopped);
    if (with_blueprint) o["sceneBlueprint"] = parse_stored(row.text("scene_blueprint"), nullptr);
    return o;
}

// Reads the house again after a write, so the answer shows what the table holds, including columns
// the input did not name. It runs on the caller's connection before the commit and so sees the
// uncommitted change.
json::object fresh_object(db::Connection& c, const std::string& company, const std::string& id,
                          bool with_blueprint = false) {
    auto row = c.query_one(sql::kObjectOfCompany, {company, id});
    if (!row) throw object_not_found();
    return object_json(*row, lift_counts(c, company, id), with_blueprint);
}

using Changes = std::vector<std::pair<const char*, db::Value>>;

db::Value opt_number(const std::optional<double>& v) {
    return v ? db::Value(*v) : db::Value(nullptr);
}

// Column → value of every field the input names, with the checks that need the stored house
// (the other coordinate) or the company's lists. Column names are the fixed ones below.
Changes object_changes(db::Connection& c, const std::string& company, const ObjectInput& in,
                       const std::optional<Row>& current) {
    // Most inputs that can be cleared are optional twice: an empty outer one means the field was
    // not sent and its column stays out of the statement, an empty inner one means it was sent
    // without a value and becomes NULL.
    Changes set;
    if (in.title) set.emplace_back("title", *in.title);
    if (in.address) set.emplace_back("address", opt_value(*in.address));
    // Coordinates are judged as a pair after the stored half is filled in. With 56.48 and 84.95
    // stored, sending only lat 56.50 gives a full pair; sending only an empty lat leaves lon alone
    // and is refused; sending both empty clears the point.
    if (in.lat || in.lon) {
        const auto coordinate = [&](const std::optional<std::optional<double>>& given,
                                    const char* column) -> std::optional<double> {
            // An empty value that was sent must win over the stored one, or a coordinate could
            // never be cleared.
            if (given) return *given;
            if (current && !current->is_null(column)) return current->real(column);
            return std::nullopt;
        };
        auto lat = coordinate(in.lat, "lat");
        auto lon = coordinate(in.lon, "lon");
        if (lat.has_value() != lon.has_value())
            throw http::invalid_field(in.lat ? "lat" : "lon",
                                      std::string(fields::kCoordinatesInvalid));
        // Both columns are written even when one was sent; the other gets its stored value again.
        set.emplace_back("lat", opt_number(lat));
        set.emplace_back("lon", opt_number(lon));
    }
    if (in.buildings_count) set.emplace_back("buildings_count", *in.buildings_count);
    if (in.entrances_count) set.emplace_back("entrances_count", *in.entrances_count);
    const auto reference = [&](const std::optional<std::optional<std::string>>& id,
                               const http::TextField& field, const char* column,
                               const char* statement, const char* missing) {
        if (!id) return;
        // The lookup includes the company, so an id from another company is refused like an
        // unknown one. An empty id skips the lookup and clears the reference.
        if (*id && !c.query_one(statement, {company, **id}))
            throw http::invalid_field(std::string(field.name), missing);
        set.emplace_back(column, opt_value(*id));
    };
    reference(in.city_id, fields::city_id, "city_id", sql::kCityOfCompany, "Город не найден.");
    reference(in.district_id, fields::district_id, "district_id", sql::kDistrictOfCompany,
              "Район не найден.");
    if (in.house_guid) set.emplace_back("house_guid", opt_value(*in.house_guid));
    if (in.geo_precision)
        set.emplace_back("geo_precision",
                         *in.geo_precision ? db::Value(**in.geo_precision) : db::Value(nullptr));
    // Media arrays are stored as JSON text and replaced as a whole; there is no merging with the
    // stored entries.
    if (in.images) set.emplace_back("images", json::serialize(*in.images));
    if (in.videos) set.emplace_back("videos", json::serialize(*in.videos));
    return set;
}

}  // namespace

// Only reads and checks the body; what needs the database is left to object_changes. Presence is
// tested apart from the value, which keeps "not sent" distinct from "sent empty".
ObjectInput read_object(const http::Body& body, bool creating) {
    ObjectInput in;
    // On creation the title is read even when absent, so that its absence is an error. On a change
    // it may be left out, but not sent empty.
    if (creating || body.has("title")) in.title = body.required_text(fields::title);
    if (body.has("address")) in.address = body.text(fields::address);
    if (body.has("lat")) in.lat = body.number(fields::lat);
    if (body.has("lon")) in.lon = body.number(fields::lon);
    // An empty count becomes 0, not NULL, unlike the text fields and coordinates.
    if (body.has("buildingsCount"))
        in.buildings_count = body.integer(fields::buildings_count).value_or(0);
    if (body.has("entrancesCount"))
        in.entrances_count = body.integer(fields::entrances_count).value_or(0);
    if (body.has("cityId")) in.city_id = body.text(fields::city_id);
    if (body.has("districtId")) in.district_id = body.text(fields::district_id);
    if (body.has("houseGuid")) in.house_guid = body.text(fields::house_guid);
    if (body.has("geoPrecision")) in.geo_precision = body.integer(fields::geo_precision);
    if (body.has("images")) in.images = text_array(body.texts(fields::images));
    if (body.has("videos")) in.videos = video_array(body);
    // Only create_object looks at this; a change of houseGuid is not compared with the other
    // houses.
    in.allow_duplicate = body.flag("allowDuplicate");
    return in;
}

json::array list_objects(db::Connection& c, const Caller& p, bool with_blueprint) {
    auto visible = visible_objects(p);
    // Counted once for the company, before the loop, and shared by all rows; houses the caller may
    // not see are skipped afterwards.
    auto counts = lift_counts(c, p.company_id, std::nullopt);
    json::array out;
    for (const auto& row : c.query(sql::kObjectsOfCompany, {p.company_id}))
        if (may_see(visible, row.text("id")))
            out.push_back(object_json(row, counts, with_blueprint));
    return out;
}

json::object object_record(db::Connection& c, const Caller& p, const std::string& id,
                           bool with_blueprint) {
    auto row = require_object(c, p, id);
    return object_json(row, lift_counts(c, p.company_id, row.text("id")), with_blueprint);
}

json::object create_object(db::Connection& c, const Caller& p, const ObjectInput& in,
                           std::int64_t now_ms) {
    // There is no stored house to fill in the other coordinate, so a single one is refused here.
    auto set = object_changes(c, p.company_id, in, std::nullopt);
    if (in.house_guid && *in.house_guid && !in.allow_duplicate) {
        // Runs only when a house id was given and duplicates were not allowed. The 409 carries the
        // first three entries of kObjectColumns, so reordering that table changes this answer.
        if (auto existing = c.query_one(sql::kObjectWithHouse, {p.company_id, **in.house_guid}))
            throw http::ApiError(
                409, "duplicate_house", "Такой дом уже есть.",
                json::object{{"existing", to_wire(*existing, kObjectColumns.first(3))}});
    }
    auto id = new_id();
    // The new house goes to the end of the saved order. The result is used without a check, so the
    // statement must give a row even for a company that has no houses yet.
    auto last = c.query_one(sql::kLastObjectPosition, {p.company_id});
    // Columns, marks and values must grow together: with a title and an address there are eight of
    // each. The names joined into the text are literals from object_changes; request data goes
    // through the marks only.
    std::string columns = "id, company_id, position, portal_token, created_at, updated_at";
    std::string marks = "?, ?, ?, ?, ?, ?";
    std::vector<db::Value> values{id,     p.company_id, last->integer("m") + 1, portal_token(),
                                  now_ms, now_ms};
    for (const auto& [column, value] : set) {
        columns += std::string(", ") + column;
        marks += ", ?";
        values.push_back(value);
    }
    c.execute("INSERT INTO objects (" + columns + ") VALUES (" + marks + ")", values);
    return fresh_object(c, p.company_id, id);
}

json::object update_object(db::Connection& c, const Caller& p, const std::string& id,
                           const ObjectInput& in, std::int64_t now_ms) {
    auto row = require_object(c, p, id);
    // The stored row is passed along so that a single coordinate can be completed from it.
    auto set = object_changes(c, p.company_id, in, row);
    // One statement, so that the table's rules see the whole change (both coordinates at once).
    std::string assignments = "updated_at = ?";
    // The values follow the order of the marks: the time first, then the changed columns, and the
    // id last for WHERE. A body without known fields still moves updated_at.
    std::vector<db::Value> values{now_ms};
    for (const auto& [column, value] : set) {
        assignments += std::string(", ") + column + " = ?";
        values.push_back(value);
    }
    values.emplace_back(row.text("id"));
    c.execute("UPDATE objects SET " + assignments + " WHERE id = ?", values);
    return fresh_object(c, p.company_id, row.text("id"));
}

std::vector<std::int64_t> delete_object(db::Connection& c, const References& refs, const Caller& p,
                                        const std::string& object_id) {
    auto row = require_object(c, p, object_id);
    const auto id = row.text("id");
    // References to the house and to each of its lifts are added up, so one request about a single
    // lift is enough to keep the house.
    std::int64_t named = refs.count(c, "object", p.company_id, id);
    for (const auto& lift : c.query(sql::kLiftIdsOfObject, {id}))
        named += refs.count(c, "lift", p.company_id, lift.text("id"));
    if (named > 0)
        throw http::ApiError(
            409, "object_in_use",
            "Объект нельзя удалить: на него ссылаются заявки, отчеты или записи журналов.");
    // Members limited to this house lose it from their scope.
    std::vector<std::int64_t> scoped;
    // Must be read before the scopes are cleared below, or there would be nobody left to report.
    // The caller notifies these users after its commit.
    for (const auto& m : c.query(sql::kScopedMembers, {p.company_id, id}))
        scoped.push_back(m.integer("user_id"));
    c.execute(sql::kDropFromScopes, {p.company_id, id});
    c.execute(sql::kDeleteObject, {id});
    return scoped;
}

void reorder_objects(db::Connection& c, const Caller& p, const std::vector<std::string>& ids) {
    auto visible = visible_objects(p);
    std::vector<std::string> current;
    for (const auto& row : c.query(sql::kObjectIdsOfCompany, {p.company_id}))
        current.push_back(row.text("id"));
    // An id hidden from the caller gets the same error as an order that does not fit.
    for (const auto& id : ids)
        if (!may_see(visible, id)) throw order_invalid();
    // The merge works on the whole company's order, including houses this caller cannot see; an
    // empty result means the ids do not fit it.
    auto order = reorder_keeping_slots(current, ids);
    if (!order) throw order_invalid();
    // Positions are numbered afresh from 1: three houses get 1, 2 and 3.
    for (std::size_t i = 0; i < order->size(); ++i)
        c.execute(sql::kSetObjectPosition, {static_cast<std::int64_t>(i + 1), (*order)[i]});
}

json::object set_blueprint(db::Connection& c, const Caller& p, const std::string& id,
                           const json::value& plan, std::int64_t now_ms) {
    auto row = require_object(c, p, id);
    // The plan is stored as given; that it is an object was checked in the route, not here.
    c.execute(sql::kSetBlueprint, {json::serialize(plan), now_ms, row.text("id")});
    return fresh_object(c, p.company_id, row.text("id"), true);
}

void clear_blueprint(db::Connection& c, const Caller& p, const std::string& id,
                     std::int64_t now_ms) {
    // Without this lookup an unknown house would pass unnoticed, as the result of the update is
    // not examined.
    auto row = require_object(c, p, id);
    c.execute(sql::kClearBlueprint, {now_ms, row.text("id")});
}

json::object house_facts(db::Connection& c, const Caller& p, const std::string& id) {
    // Each entry gives the name in the answer, the column and the form of the value. This short
    // table keeps the title, media and lift counts out of the facts.
    static constexpr Column kFacts[] = {
        {"address", "address", Wire::value},
        {"houseGuid", "house_guid", Wire::value},
        {"lat", "lat", Wire::value},
        {"lon", "lon", Wire::value},
        {"buildingsCount", "buildings_count", Wire::integer},
        {"entrancesCount", "entrances_count", Wire::integer},
    };
    auto facts = to_wire(require_object(c, p, id), kFacts);
    facts["source"] = "register";
    return facts;
}

}  // namespace orvex::objects
