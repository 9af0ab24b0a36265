/*
 * Keeps the yard entry of an object in one row of object_access_points, which holds a hand-set
 * pair and a learned pair side by side, and answers the one that applies. Setting and resetting
 * write the hand-set columns and then read the row back through access_point, so all three calls
 * answer in the same form. Rights and transactions are left to the callers; the HTTP routes settle
 * both first.
 */
#include "trips/access.hpp"

#include <cmath>

#include "http/errors.hpp"

namespace orvex::trips {

namespace json = boost::json;

namespace {

constexpr const char* kSelectPoint =
    "SELECT manual_lat, manual_lng, learned_lat, learned_lng, arrivals FROM "
    "object_access_points WHERE object_id = ?";
// On conflict the learned columns, arrivals and company_id stay as they were.
constexpr const char* kUpsertManual =
    "INSERT INTO object_access_points (object_id, company_id, manual_lat, manual_lng, manual_by, "
    "manual_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (object_id) DO UPDATE SET "
    "manual_lat = excluded.manual_lat, manual_lng = excluded.manual_lng, manual_by = "
    "excluded.manual_by, manual_at = excluded.manual_at, updated_at = excluded.updated_at";
// An update rather than a delete, so a learned point survives; an object without a row is simply
// not matched.
constexpr const char* kDropManual =
    "UPDATE object_access_points SET manual_lat = NULL, manual_lng = NULL, manual_by = NULL, "
    "manual_at = NULL, updated_at = ? WHERE object_id = ?";

constexpr double kEarthRadiusM = 6371008.8;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

// Haversine formula on a sphere: one degree of latitude gives about 111195 m.
double haversine_m(double lat1, double lon1, double lat2, double lon2) {
    const auto rad = [](double d) { return d * kPi / 180.0; };
    const double dlat = rad(lat2 - lat1), dlon = rad(lon2 - lon1);
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(rad(lat1)) * std::cos(rad(lat2)) * std::sin(dlon / 2) *
                         std::sin(dlon / 2);
    // Rounding can lift the root just above 1 for opposite points, where asin would give NaN.
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

json::object access_point(db::Connection& c, const std::string& object_id) {
    auto row = c.query_one(kSelectPoint, {object_id});
    // The hand-set point wins over a learned one.
    if (row && !row->is_null("manual_lat"))
        return json::object{{"lat", row->real("manual_lat")},
                            {"lng", row->real("manual_lng")},
                            {"source", "manual"}};
    if (row && !row->is_null("learned_lat"))
        return json::object{{"lat", row->real("learned_lat")},
                            {"lng", row->real("learned_lng")},
                            {"source", "learned"},
                            {"arrivals", row->integer("arrivals")}};
    return json::object{{"source", "none"}};
}

json::object set_access_point(db::Connection& c, const accounts::Caller& who,
                              const db::Row& object, double lat, double lng, std::int64_t now_ms) {
    if (object.is_null("lat") || object.is_null("lon"))
        throw http::ApiError(400, "no_house_point",
                             "Для размещения въезда укажите координаты дома.");
    // Exactly 500 m is still accepted.
    if (haversine_m(object.real("lat"), object.real("lon"), lat, lng) > kMaxAccessDistanceM)
        throw http::ApiError(400, "too_far", "Въезд должен быть не дальше 500 м от дома.");
    const auto id = object.text("id");
    c.execute(kUpsertManual, {id, who.company_id, lat, lng, who.user_id, now_ms, now_ms});
    return access_point(c, id);
}

json::object reset_access_point(db::Connection& c, const std::string& object_id,
                                std::int64_t now_ms) {
    c.execute(kDropManual, {now_ms, object_id});
    return access_point(c, object_id);
}

}  // namespace orvex::trips
