#pragma once
// The map data this server offers in place of an outside map style service: one public GeoJSON
// layer of the demo cities (house footprints with their floors, streets, green areas) and a
// light and a dark MapLibre style over it. The styles carry no glyphs or sprites, so they have
// no symbol layers.
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orvex::objects {

struct MapHouse {
    std::string address;
    double lat = 0, lon = 0;
};
// The demo company's houses at their own points (demo.cpp).
std::vector<MapHouse> demo_houses();

// The layer: every directory house and every demo house as a footprint with "floors", each
// street as a line, a few green areas. Built once.
const boost::json::object& map_layer();

// The style for "light" or "dark" whose source reads the layer at `layer_url`.
boost::json::object map_style(const std::string& theme, const std::string& layer_url);

// Test surface: replace the layer (nullopt restores the built one).
void replace_map_layer(std::optional<boost::json::object> layer);
// The layer now served (the built one or its replacement).
boost::json::object current_map_layer();

}  // namespace orvex::objects
