// HTTP face of districts and cities, and of the district map (named_lists.hpp and geo.hpp do
// the work). Both lists answer the same five routes under their own path and permission.
#include "accounts/auth.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "objects/area.hpp"
#include "objects/fields.hpp"
#include "objects/geo.hpp"
#include "objects/named_lists.hpp"

namespace orvex::objects {

namespace json = boost::json;
using http::Request;

namespace {

// The list supplies its own message for a missing name, so districts and cities share this reader.
std::string read_name(const Request& req, const NamedList& list) {
    return http::Body(req.json_object()).required_text({"name", fields::kText, list.name_required});
}

// The handlers keep a reference to the list and run long after this call returns, so it must live
// as long as the router; kDistricts and kCities are globals. The collection name serves as path,
// JSON key and change notice at once.
void register_named_list(http::Router& router, Context& ctx, const NamedList& list) {
    const std::string base = std::string("/") + list.collection;
    router.add("GET", base, [&ctx, &list](Request& req) {
        // Reading passes no permission, unlike the three writing routes, which pass the list's
        // own.
        auto p = accounts::caller_of(ctx, req);
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        return http::ok(json::object{{list.collection, list_names(c, list, p.company_id)}});
    });
    router.add("POST", base, [&ctx, &list](Request& req) {
        auto p = accounts::caller_of(ctx, req, list.permission);
        auto name = read_name(req, list);
        auto& c = ctx.conn();
        // Caller and name are checked before the transaction opens, so a refused request does not
        // reach it.
        db::Transaction tx(c);
        auto answer = add_name(c, list, p.company_id, name, ctx.clock.now_ms());
        tx.commit();
        // Sent after the commit, so that a client which reloads on the notice finds the new row.
        // If add_name throws, neither commit nor notice happens.
        ctx.publish_change(p.company_id, list.collection, {{"id", answer.at("id")}});
        return http::created(answer);
    });
    router.add("PATCH", base + "/{id}", [&ctx, &list](Request& req) {
        auto p = accounts::caller_of(ctx, req, list.permission);
        auto name = read_name(req, list);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto answer = rename(c, list, p.company_id, req.param("id"), name);
        tx.commit();
        ctx.publish_change(p.company_id, list.collection, {{"id", req.param("id")}});
        return http::ok(answer);
    });
    router.add("DELETE", base + "/{id}", [&ctx, &list](Request& req) {
        auto p = accounts::caller_of(ctx, req, list.permission);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        remove_name(c, list, p.company_id, req.param("id"));
        tx.commit();
        ctx.publish_change(p.company_id, list.collection, {{"id", req.param("id")}});
        // Houses that named the entry have lost their reference, so clients must reload them too.
        // No id is given, since several houses may be affected.
        ctx.publish_change(p.company_id, "objects");
        return http::no_content();
    });
}

}  // namespace

void register_named_list_routes(http::Router& router, Context& ctx) {
    register_named_list(router, ctx, kDistricts);
    register_named_list(router, ctx, kCities);

    router.add("POST", "/districts/import-from-map", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "districts.manage");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto result = import_districts_from_map(c, p.company_id, ctx.clock.now_ms());
        tx.commit();
        // The notice carries no id because an import is not about one district.
        ctx.publish_change(p.company_id, "districts");
        return http::ok(result);
    });

    router.add("GET", "/objects/geo/districts", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        return http::ok(district_features(c, p.company_id));
    });
}

}  // namespace orvex::objects
