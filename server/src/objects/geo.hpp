#pragma once
// District areas. No outside map service is reachable from this server, so the areas come
// from a small map layer kept here (the demo city's districts) and from what companies store.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"

namespace orvex::objects {

// Adds the map layer's districts the company lacks (matched by name, case and spaces aside)
// and gives known ones without an area the layer's area. Answers {imported, updated, districts}.
boost::json::object import_districts_from_map(db::Connection& c, const std::string& company_id,
                                              std::int64_t now_ms);

// A GeoJSON feature collection of the company's districts that have an area.
boost::json::object district_features(db::Connection& c, const std::string& company_id);

// Test surface: the map's district areas (a feature collection with "name" and "color" in
// each feature's properties) in place of the built-in layer; nullopt restores it. While set,
// the district answer is this collection, whatever the company stores.
void replace_map_districts(std::optional<boost::json::object> collection);

}  // namespace orvex::objects
