// HTTP face of the trips area: the yard entry of an object. Everything here needs the company's
// "trips" module; reading takes "objects.list", changing "objects.update", and the object must
// be the company's and inside the caller's scope.
#include "accounts/auth.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "objects/register.hpp"
#include "trips/access.hpp"

namespace orvex {

namespace json = boost::json;
using http::Request;

namespace {

constexpr std::string_view kCoordinates = "Укажите широту от −90 до 90 и долготу от −180 до 180.";
const http::NumberField kLat{"lat", -90, 90, kCoordinates};
const http::NumberField kLng{"lng", -180, 180, kCoordinates};

// The caller with the module and then the permission checked, so that a company without trips
// hears "module_disabled" whatever the member's rights.
accounts::Caller trips_caller(Context& ctx, const Request& req, std::string_view need) {
    auto who = accounts::caller_of(ctx, req);
    who.require_module("trips");
    who.require(need);
    return who;
}

}  // namespace

void register_trips_routes(http::Router& r, Context& ctx) {
    r.add("GET", "/trips/objects/{id}/access", [&ctx](Request& req) {
        auto who = trips_caller(ctx, req, "objects.list");
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        objects::require_object(c, who, req.param("id"));
        return http::ok(trips::access_point(c, req.param("id")));
    });

    r.add("PUT", "/trips/objects/{id}/access", [&ctx](Request& req) {
        auto who = trips_caller(ctx, req, "objects.update");
        const http::Body body(req.json_object());
        auto lat = body.number(kLat), lng = body.number(kLng);
        if (!lat) throw http::invalid_field("lat", std::string(kCoordinates));
        if (!lng) throw http::invalid_field("lng", std::string(kCoordinates));
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto object = objects::require_object(c, who, req.param("id"));
        auto answer = trips::set_access_point(c, who, object, *lat, *lng, ctx.clock.now_ms());
        tx.commit();
        ctx.publish_change(who.company_id, "objects", {{"id", req.param("id")}});
        return http::ok(answer);
    });

    r.add("DELETE", "/trips/objects/{id}/access", [&ctx](Request& req) {
        auto who = trips_caller(ctx, req, "objects.update");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        objects::require_object(c, who, req.param("id"));
        auto answer = trips::reset_access_point(c, req.param("id"), ctx.clock.now_ms());
        tx.commit();
        ctx.publish_change(who.company_id, "objects", {{"id", req.param("id")}});
        return http::ok(answer);
    });
}

}  // namespace orvex
