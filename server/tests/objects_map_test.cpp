// The map stand-in: public styles without symbol layers over the demo layer, a footprint with
// floors at every demo house and every directory house, and the test surface's replacements.
#include <cmath>

#include "harness.hpp"
#include "objects/addresses.hpp"
#include "objects/map.hpp"

namespace {

using namespace orvex::testing;
using bhttp::verb;

class MapStandIn : public ServerTest {};

// Whether a closed ring of [lon, lat] contains the point (even-odd rule).
bool ring_contains(const json::array& ring, double lon, double lat) {
    bool inside = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        // as_double throws on a number stored as an integer, so the layer has to give its
        // coordinates as doubles.
        const double xi = ring[i].as_array()[0].as_double(), yi = ring[i].as_array()[1].as_double();
        const double xj = ring[j].as_array()[0].as_double(), yj = ring[j].as_array()[1].as_double();
        // An edge counts when its ends lie on different sides of the latitude and the crossing is
        // to the right of the point. Level edges fail the first half, so yj - yi is never zero in
        // the division. For a unit square and the point 0.5, 0.5, the edge at x = 1 flips `inside`
        // and the edge at x = 0 does not, which leaves true.
        if ((yi > lat) != (yj > lat) && lon < (xj - xi) * (lat - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

TEST_F(MapStandIn, StylesArePublicAndHaveNoSymbolLayers) {
    for (const char* theme : {"light", "dark"}) {
        // No token is passed, so a 200 here is what proves the style public.
        auto r = client().get(std::string("/map/styles/") + theme);
        ASSERT_EQ(r.status, 200u) << theme << " " << r.body;
        auto style = r.json().as_object();
        EXPECT_EQ(style.at("version").as_int64(), 8);
        EXPECT_EQ(style.count("glyphs"), 0u);
        EXPECT_EQ(style.count("sprite"), 0u);
        for (const auto& layer : style.at("layers").as_array())
            EXPECT_NE(layer.at("type"), "symbol") << theme;
        auto data = std::string(style.at("sources").at("orvex").at("data").as_string());
        // The layer at the address the style was fetched from (the test client's Host header).
        EXPECT_EQ(data.rfind("http://127.0.0.1", 0), 0u) << data;
        EXPECT_TRUE(data.ends_with("/api/v1/map/layer")) << data;
    }
    EXPECT_EQ(client().get("/map/styles/sepia").status, 404u);
}

TEST_F(MapStandIn, EveryHouseHasAFootprintWithFloors) {
    auto layer = client().get("/map/layer").json().as_object();
    // The pointers refer into `layer`, which must stay alive and unchanged while `covered` is in
    // use.
    std::vector<const json::object*> buildings;
    for (const auto& f : layer.at("features").as_array())
        if (f.at("properties").at("kind") == "building") buildings.push_back(&f.as_object());
    // Takes latitude first, as the house lists do, but the ring test wants longitude first, hence
    // the swapped arguments below. Only ring 0, the outer one, is looked at.
    const auto covered = [&](double lat, double lon) {
        for (const auto* b : buildings) {
            const auto& ring = b->at("geometry").at("coordinates").as_array()[0].as_array();
            if (ring_contains(ring, lon, lat) && b->at("properties").at("floors").as_int64() > 0)
                return true;
        }
        return false;
    };
    for (const auto& h : orvex::objects::demo_houses())
        EXPECT_TRUE(covered(h.lat, h.lon)) << h.address;
    // Directory houses are checked by number, not by place: one building for each of them and for
    // each demo house, with none missing and none extra.
    std::size_t directory = 0;
    for (const auto& s : orvex::objects::directory_streets()) directory += s.houses;
    EXPECT_EQ(buildings.size(), directory + orvex::objects::demo_houses().size());
}

TEST_F(MapStandIn, TestSurfaceReplacesTheLayerAndTheDistricts) {
    json::object square{
        {"type", "Feature"},
        {"properties", json::object{{"name", " ЦЕНТРАЛЬНЫЙ "}}},
        {"geometry",
         json::object{{"type", "Polygon"},
                      {"coordinates", json::array{json::array{json::array{0, 0}, json::array{1, 0},
                                                              json::array{1, 1}, json::array{0, 0}}}}}}};
    auto put = [&](const std::string& path, const json::value& body) {
        // The path is put under the /__test prefix and sent without a token.
        return client().request(verb::put, "/__test" + path, json::serialize(body));
    };
    ASSERT_EQ(put("/map/districts", json::object{{"features", json::array{square}}}).status, 204u);
    auto ann = token("ann");
    auto districts = client().get("/objects/geo/districts", ann).json().at("features").as_array();
    ASSERT_EQ(districts.size(), 1u);
    // The name comes back with its spaces and capitals, so the replacement is served as given.
    EXPECT_EQ(districts[0].at("properties").at("name"), " ЦЕНТРАЛЬНЫЙ ");
    ASSERT_EQ(put("/map/districts", json::object{{"reset", true}}).status, 204u);
    EXPECT_TRUE(client().get("/objects/geo/districts", ann).json().at("features").as_array().empty());

    ASSERT_EQ(put("/map/layer", json::object{{"features", json::array{square}}}).status, 204u);
    EXPECT_EQ(client().get("/map/layer").json().at("features").as_array().size(), 1u);
    // `features` must be an array; a number is refused before the reset below.
    EXPECT_EQ(put("/map/layer", json::object{{"features", 3}}).status, 422u);
    ASSERT_EQ(put("/map/layer", json::object{{"reset", true}}).status, 204u);
    // After the reset the built-in layer is back, far larger than the one feature put in, whereas
    // districts reset to an empty list.
    EXPECT_GT(client().get("/map/layer").json().at("features").as_array().size(), 100u);
}

}  // namespace
