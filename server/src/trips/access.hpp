#pragma once
// The yard entry of an object ("Въезд во двор"): where routes to the house end. Set by hand
// on the map (no farther than kMaxAccessDistanceM from the house), else learned from arrivals.
#include <boost/json.hpp>
#include <string>

#include "accounts/caller.hpp"
#include "db/database.hpp"

namespace orvex::trips {

inline constexpr double kMaxAccessDistanceM = 500;

// Great-circle distance in metres between two WGS 84 points (degrees).
double haversine_m(double lat1, double lon1, double lat2, double lon2);

// {lat, lng, source: "manual"} / {lat, lng, source: "learned", arrivals} / {source: "none"}.
boost::json::object access_point(db::Connection& c, const std::string& object_id);

// Stores the hand-set point. 400 "no_house_point" when the house has no coordinates,
// 400 "too_far" beyond kMaxAccessDistanceM. `object` is the object's row.
boost::json::object set_access_point(db::Connection& c, const accounts::Caller& who,
                                     const db::Row& object, double lat, double lng,
                                     std::int64_t now_ms);

// Drops the hand-set point; answers what remains.
boost::json::object reset_access_point(db::Connection& c, const std::string& object_id,
                                       std::int64_t now_ms);

}  // namespace orvex::trips
