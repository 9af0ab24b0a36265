// HTTP face of the map stand-in: the light and dark styles and the layer they draw. Public
// like any map style service (the map library fetches them without the bearer token); the
// test surface can replace the layer and the district areas.
#include <cctype>

#include "http/body.hpp"
#include "http/response.hpp"
#include "objects/area.hpp"
#include "objects/geo.hpp"
#include "objects/map.hpp"

namespace orvex::objects {

namespace json = boost::json;
using http::Request;

namespace {

// The layer's address as the caller reached this server; a Host header that is not a plain
// host[:port] falls back to the loopback address.
std::string layer_url(const Request& req, std::uint16_t port) {
    std::string host(req.header("Host"));
    bool plain = !host.empty() && host.size() < 256;
    for (char ch : host)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' ||
              ch == ':' || ch == '[' || ch == ']'))
            plain = false;
    if (!plain) host = "127.0.0.1:" + std::to_string(port);
    return "http://" + host + std::string(http::kApiPrefix) + "/map/layer";
}

std::optional<json::object> collection_or_reset(const Request& req) {
    const http::Body body(req.json_object());
    if (body.boolean({"reset"}).value_or(false)) return std::nullopt;
    auto it = body.json().find("features");
    if (it == body.json().end() || !it->value().is_array())
        throw http::invalid_field("features", "Нужна коллекция объектов GeoJSON.");
    return json::object{{"type", "FeatureCollection"}, {"features", it->value()}};
}

}  // namespace

void register_map_routes(http::Router& router, Context& ctx) {
    router.add("GET", "/map/styles/{theme}", [&ctx](Request& req) {
        const auto theme = req.param("theme");
        if (theme != "light" && theme != "dark")
            throw http::ApiError(404, "not_found", "Нет такого стиля карты.");
        return http::ok(map_style(theme, layer_url(req, ctx.config.port)));
    });

    router.add("GET", "/map/layer", [](Request&) { return http::ok(current_map_layer()); });

    if (!router.test_control()) return;
    replace_map_layer(std::nullopt);
    replace_map_districts(std::nullopt);
    // {"features": [...]} replaces the layer; {"reset": true} brings the built one back.
    router.add_test_control("PUT", "/map/layer", [](Request& req) {
        replace_map_layer(collection_or_reset(req));
        return http::no_content();
    });
    // The district areas the map knows, as GeoJSON features with "name" (and "color"): the
    // district answer and the import from the map take them in place of the built-in ones.
    router.add_test_control("PUT", "/map/districts", [](Request& req) {
        replace_map_districts(collection_or_reset(req));
        return http::no_content();
    });
}

}  // namespace orvex::objects
