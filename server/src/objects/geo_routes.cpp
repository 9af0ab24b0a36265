// HTTP face of the address directory, the map data and what the register knows of a house
// (lookup.hpp and objects.hpp do the work). No map data service is reachable from here: areas
// and backdrops come back empty, and a plan cannot be drawn from buildings.
#include "accounts/auth.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "objects/area.hpp"
#include "objects/lookup.hpp"
#include "objects/objects.hpp"
#include "objects/register.hpp"

namespace orvex::objects {

namespace json = boost::json;
using http::Request;
using http::Response;

namespace {

// Gives a well-formed collection with an empty list, so a client can read it like any other
// feature collection.
json::object no_features() {
    return json::object{{"type", "FeatureCollection"}, {"features", json::array{}}};
}

}  // namespace

void register_geo_routes(http::Router& router, Context& ctx) {
    router.add("GET", "/objects/geo/suggest", [&ctx](Request& req) {
        // The returned caller is not needed, since the suggestions do not depend on the company;
        // the call is there for the permission check.
        accounts::caller_of(ctx, req, "objects.list");
        // A missing or unusable count does not fail the request: suggestion_count falls back to 5.
        auto count = suggestion_count(req.query("count"));
        return http::ok(
            json::object{{"suggestions", suggestions(req.query("q").value_or(""), count)}});
    });

    router.add("GET", "/objects/geo/geocode", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        // Declared before the reads and alive until the handler returns, so the queries made by
        // geocode run while it is held.
        db::ReadSnapshot snap(c);
        return http::ok(
            json::object{{"results", geocode(c, p.company_id, req.query("q").value_or(""))}});
    });

    router.add("POST", "/objects/geo/clean", [&ctx](Request& req) {
        accounts::caller_of(ctx, req, "objects.list");
        return http::ok(json::object{{"results", clean_addresses(http::Body(req.json_object()))}});
    });

    router.add("GET", "/objects/{id}/house-facts", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        return http::ok(house_facts(c, p, req.param("id")));
    });

    router.add("GET", "/objects/geo/osm-city", [&ctx](Request& req) {
        accounts::caller_of(ctx, req, "objects.list");
        // The area does not change the answer, but it is still checked, and a missing parameter
        // becomes an empty string, which check_bbox refuses.
        check_bbox(req.query("bbox").value_or(""));
        return http::ok(no_features());
    });

    router.add("GET", "/objects/{id}/geo/backdrop", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        // Called for its check of the object and the caller; the row itself is not used.
        require_object(c, p, req.param("id"));
        return http::ok(no_features());
    });

    // The return type is written out because the body has no return statement: each path ends in
    // an exception, and the lambda would otherwise be deduced as void.
    router.add("GET", "/objects/{id}/geo/auto-blueprint", [&ctx](Request& req) -> Response {
        auto p = accounts::caller_of(ctx, req, "objects.blueprint.manage");
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        auto row = require_object(c, p, req.param("id"));
        // Either kind of location is enough to pass. An object with a house code but no
        // coordinates goes on to the second answer, and latitude alone is tested for the pair.
        if (row.is_null("house_guid") && row.is_null("lat"))
            throw http::ApiError(422, "no_location", "У объекта нет кода дома и координат.");
        throw http::ApiError(422, "no buildings", "Рядом с объектом нет зданий на карте.");
    });
}

}  // namespace orvex::objects
