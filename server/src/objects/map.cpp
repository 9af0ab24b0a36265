/*
 * Turns directory streets, demo houses and a fixed list of green areas into one GeoJSON
 * collection, and writes the MapLibre style that draws it. Small helpers build up from a point to
 * a ring, a polygon and a feature, and the layer builder joins the features. The built collection
 * is kept for the life of the process; a replacement held under a mutex hides it until it is
 * reset. Layer and style are tied by the "kind" and "floors" properties, so renaming either means
 * changing both sides.
 */
#include "objects/map.hpp"

#include <cmath>
#include <mutex>

#include "objects/addresses.hpp"

namespace orvex::objects {

namespace json = boost::json;

namespace {

constexpr double kMetresPerDegreeLat = 111320.0;
constexpr double kPi = 3.14159265358979323846;

double metres_per_degree_lon(double lat) { return kMetresPerDegreeLat * std::cos(lat * kPi / 180); }

// GeoJSON puts longitude first, while rectangle() and building() take latitude first; swapped
// arguments would still compile.
json::array point(double lon, double lat) { return json::array{lon, lat}; }

// A closed ring of the rectangle centred on (lat, lon), `along` metres long in the direction
// (ux, uy) (east, north; unit length) and `across` metres wide.
json::array rectangle(double lat, double lon, double ux, double uy, double along, double across) {
    const double mx = metres_per_degree_lon(lat), my = kMetresPerDegreeLat;
    // The direction turned a quarter counter-clockwise: (1, 0), east, gives (0, 1), north.
    const double vx = -uy, vy = ux;
    json::array ring;
    // Signs of the corners, counter-clockwise, with the first repeated because a GeoJSON ring must
    // close. For 28 by 14 metres facing east the first corner lies 14 m west and 7 m south of the
    // centre.
    for (auto [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}}) {
        const double ex = a * along / 2 * ux + b * across / 2 * vx;
        const double ny = a * along / 2 * uy + b * across / 2 * vy;
        ring.push_back(point(lon + ex / mx, lat + ny / my));
    }
    return ring;
}

json::object feature(json::object properties, json::object geometry) {
    return json::object{
        {"type", "Feature"}, {"properties", std::move(properties)}, {"geometry", std::move(geometry)}};
}

// Polygon coordinates are a list of rings, so the single outer ring needs an array of its own
// around it.
json::object polygon(json::array ring) {
    return json::object{{"type", "Polygon"}, {"coordinates", json::array{std::move(ring)}}};
}

// Floors by house number: a steady mix of five- to seventeen-storey houses.
int floors_of(int number) { return 5 + (number * 7) % 13; }

json::object building(const std::string& address, int floors, double lat, double lon, double ux,
                      double uy) {
    return feature(json::object{{"kind", "building"}, {"address", address}, {"floors", floors}},
                   polygon(rectangle(lat, lon, ux, uy, 28, 14)));
}

struct Green {
    const char* name;
    double west, south, east, north;
};
const Green kGreen[] = {
    {"Лагерный сад", 84.9700, 56.4440, 84.9800, 56.4490},
    {"Городской сад", 84.9300, 56.4900, 84.9370, 56.4950},
    {"Парк Северска", 84.8900, 56.6000, 84.8980, 56.6040},
};

json::object build_layer() {
    json::array features;
    const auto streets = directory_streets();
    for (std::size_t i = 0; i < streets.size(); ++i) {
        const auto& s = streets[i];
        // House numbers start at 1. The street line joins the directory points of its first and
        // last house, so a street with one house has no length.
        const auto first = directory_house(i, 1), last = directory_house(i, s.houses);
        features.push_back(feature(
            json::object{{"kind", "street"}, {"name", s.value}},
            json::object{{"type", "LineString"},
                         {"coordinates", json::array{point(first.lon, first.lat),
                                                     point(last.lon, last.lat)}}}));
        // The street's direction in metres, so that houses stand beside it, not on it.
        const double ex = (last.lon - first.lon) * metres_per_degree_lon(first.lat);
        const double ny = (last.lat - first.lat) * kMetresPerDegreeLat;
        const double len = std::hypot(ex, ny);
        // Without a length there is no direction, and dividing by zero would put NaN into the
        // coordinates; such a street counts as running east.
        const double ux = len > 0 ? ex / len : 1, uy = len > 0 ? ny / len : 0;
        const double side = 22;  // metres from the street's axis
        for (int n = 1; n <= s.houses; ++n) {
            const auto house = directory_house(i, n);
            const double off = n % 2 ? side : -side;  // odd numbers on one side, even on the other
            // The shift follows (-uy, ux): on a street running east, odd houses move 22 m north
            // (about 0.0002 degrees) and even ones 22 m south. A footprint 14 m deep then keeps
            // its near wall 15 m from the axis.
            const double lat = house.lat + (ux * off) / kMetresPerDegreeLat;
            const double lon = house.lon + (-uy * off) / metres_per_degree_lon(house.lat);
            features.push_back(building(house.value, floors_of(n), lat, lon, ux, uy));
        }
    }
    // Demo houses keep their own points, with no shift, and lie east to west. Their running number
    // only picks the floors: the first gets floors_of(4), which is 7.
    int n = 0;
    for (const auto& h : demo_houses())
        features.push_back(building(h.address, floors_of(++n + 3), h.lat, h.lon, 1, 0));
    for (const auto& g : kGreen) {
        json::array ring{point(g.west, g.south), point(g.east, g.south), point(g.east, g.north),
                         point(g.west, g.north), point(g.west, g.south)};
        features.push_back(
            feature(json::object{{"kind", "green"}, {"name", g.name}}, polygon(std::move(ring))));
    }
    return json::object{{"type", "FeatureCollection"}, {"features", std::move(features)}};
}

struct Palette {
    const char *background, *green, *street_casing, *street, *building, *building_tall, *outline;
};
const Palette kLight{"#f2efe9", "#cfe8c4", "#d6d0c4", "#ffffff", "#dcd3c6", "#c9bba8", "#b5a892"};
const Palette kDark{"#1d2026", "#24392c", "#0f1115", "#3a3f48", "#3b3f47", "#4a4f59", "#5a606b"};

json::array kind_is(const char* kind) {
    return json::array{"==", json::array{"get", "kind"}, kind};
}

// Guards the replacement only; the built layer does not change after its construction and needs no
// lock.
std::mutex g_layer_mutex;
std::optional<json::object> g_layer_override;

}  // namespace

// Built on the first call, which C++ makes thread-safe for a local static; the reference stays
// valid until exit. A replacement does not show here.
const json::object& map_layer() {
    static const json::object layer = build_layer();
    return layer;
}

// Returns a copy taken under the lock, so a caller can go on using it while another request
// replaces the layer.
json::object current_map_layer() {
    std::lock_guard lock(g_layer_mutex);
    return g_layer_override ? *g_layer_override : map_layer();
}

void replace_map_layer(std::optional<json::object> layer) {
    std::lock_guard lock(g_layer_mutex);
    g_layer_override = std::move(layer);
}

json::object map_style(const std::string& theme, const std::string& layer_url) {
    const Palette& p = theme == "dark" ? kDark : kLight;
    // MapLibre paints in this order, so buildings come last. The casing, 14 wide, lies under the
    // street, 10 wide, and shows as an edge of 2 on either side. The "step" gives 9 floors the
    // ordinary colour and 10 or more the tall one.
    json::array layers{
        json::object{{"id", "background"},
                     {"type", "background"},
                     {"paint", json::object{{"background-color", p.background}}}},
        json::object{{"id", "green"},
                     {"type", "fill"},
                     {"source", "orvex"},
                     {"filter", kind_is("green")},
                     {"paint", json::object{{"fill-color", p.green}}}},
        json::object{{"id", "street-casing"},
                     {"type", "line"},
                     {"source", "orvex"},
                     {"filter", kind_is("street")},
                     {"layout", json::object{{"line-cap", "round"}, {"line-join", "round"}}},
                     {"paint", json::object{{"line-color", p.street_casing}, {"line-width", 14}}}},
        json::object{{"id", "street"},
                     {"type", "line"},
                     {"source", "orvex"},
                     {"filter", kind_is("street")},
                     {"layout", json::object{{"line-cap", "round"}, {"line-join", "round"}}},
                     {"paint", json::object{{"line-color", p.street}, {"line-width", 10}}}},
        json::object{
            {"id", "building"},
            {"type", "fill"},
            {"source", "orvex"},
            {"filter", kind_is("building")},
            {"paint",
             json::object{{"fill-color", json::array{"step", json::array{"get", "floors"},
                                                      p.building, 10, p.building_tall}},
                          {"fill-outline-color", p.outline}}}},
    };
    return json::object{
        {"version", 8},
        {"name", theme == "dark" ? "Orvex — темная" : "Orvex — светлая"},
        {"center", json::array{84.9480, 56.4846}},
        {"zoom", 13},
        {"sources",
         json::object{{"orvex", json::object{{"type", "geojson"},
                                             {"data", layer_url},
                                             {"attribution", "Orvex, демонстрационная карта"}}}}},
        {"layers", std::move(layers)},
    };
}

}  // namespace orvex::objects
