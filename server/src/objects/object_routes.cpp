// HTTP face of the company's houses: the list and one house, creating, changing, deleting,
// the saved order, the scene plan and the house's resident page (objects.hpp does the work).
#include "accounts/auth.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "objects/area.hpp"
#include "objects/fields.hpp"
#include "objects/objects.hpp"
#include "objects/portal.hpp"
#include "objects/register.hpp"

namespace orvex::objects {

namespace json = boost::json;
using http::Request;

namespace {

// The value must match exactly; a missing parameter or a list of several names leaves the plan
// out. Plans can run to megabytes, so answers carry them only on request.
bool with_blueprint(const Request& req) {
    return req.query("include").value_or("") == "sceneBlueprint";
}

}  // namespace

// The writing handlers keep one order: caller, body, transaction, work, commit, notice. An error
// thrown on the way skips the commit and the notice, so clients are not told of a change that was
// not stored.
void register_object_routes(http::Router& router, Context& ctx) {
    router.add("GET", "/objects", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        // The list comes from several queries (standing lifts, lifts in service, houses); one
        // snapshot keeps the counts in step with the rows.
        db::ReadSnapshot snap(c);
        return http::ok(list_objects(c, p, with_blueprint(req)));
    });

    router.add("GET", "/objects/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        return http::ok(object_record(c, p, req.param("id"), with_blueprint(req)));
    });

    router.add("POST", "/objects", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.create");
        // With true the title is required; the other fields may be missing.
        auto in = read_object(http::Body(req.json_object()), true);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto answer = create_object(c, p, in, ctx.clock.now_ms());
        tx.commit();
        // The id is made inside create_object, so the notice takes it from the answer.
        ctx.publish_change(p.company_id, "objects", {{"id", answer.at("id")}});
        return http::created(answer);
    });

    router.add("PATCH", "/objects/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        http::Body body(req.json_object());
        // Media and the plan are parts of the object's card that the media actions change.
        p.require("objects.update");
        // With false only the fields present in the body are read, and the rest keep their stored
        // values.
        auto in = read_object(body, false);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto answer = update_object(c, p, req.param("id"), in, ctx.clock.now_ms());
        tx.commit();
        ctx.publish_change(p.company_id, "objects", {{"id", answer.at("id")}});
        return http::ok(answer);
    });

    router.add("DELETE", "/objects/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.delete");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        // The members have to come back from the deletion itself, because afterwards their scopes
        // no longer name the house.
        auto scoped = delete_object(c, ctx.references, p, req.param("id"));
        tx.commit();
        // Members limited to this house lost it from their scope; their clients hear so.
        for (auto user : scoped) accounts::bump_capabilities(ctx, p.company_id, user);
        ctx.publish_change(p.company_id, "objects", {{"id", req.param("id")}});
        return http::no_content();
    });

    router.add("PUT", "/objects/order", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.reorder");
        // The order of the ids is the wanted order of the houses; reorder_objects refuses ids that
        // the caller may not see.
        auto ids = http::Body(req.json_object()).required_ids(fields::order_ids);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        reorder_objects(c, p, ids);
        tx.commit();
        // No id here: positions are rewritten for the whole company, so clients reload the list.
        ctx.publish_change(p.company_id, "objects");
        return http::no_content();
    });

    http::RouteOptions plan_limit;
    // 8 << 20 is 8388608 bytes, or 8 MiB. The options go to the plan's PUT route alone; the other
    // routes here are added without them.
    plan_limit.body_limit = 8u << 20;
    router.add(
        "PUT", "/objects/{id}/blueprint",
        [&ctx](Request& req) {
            auto p = accounts::caller_of(ctx, req, "objects.blueprint.manage");
            // The whole body is the plan, not a field of it. It is read as any JSON value first,
            // so that an array or a number gets an error naming "blueprint".
            auto plan = req.json();
            if (!plan.is_object())
                throw http::invalid_field("blueprint", "План должен быть объектом.");
            auto& c = ctx.conn();
            db::Transaction tx(c);
            auto answer = set_blueprint(c, p, req.param("id"), plan, ctx.clock.now_ms());
            tx.commit();
            ctx.publish_change(p.company_id, "objects", {{"id", answer.at("id")}});
            return http::ok(answer);
        },
        plan_limit);

    router.add("DELETE", "/objects/{id}/blueprint", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.blueprint.manage");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        // The house must exist, but a plan need not: clearing a house without one answers 204 as
        // well.
        clear_blueprint(c, p, req.param("id"), ctx.clock.now_ms());
        tx.commit();
        ctx.publish_change(p.company_id, "objects", {{"id", req.param("id")}});
        return http::no_content();
    });

    router.add("GET", "/objects/{id}/public-portal", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        // The house is looked up for this caller first, so the page's state is given only when
        // require_object lets the house through.
        return http::ok(portal_json(require_object(c, p, req.param("id"))));
    });

    router.add("PUT", "/objects/{id}/public-portal", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.create");
        auto enabled = http::Body(req.json_object()).required_boolean(fields::portal_enabled);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        // Read inside the transaction, so set_portal works from the row as it stands there. The
        // same row supplies the id for the notice.
        auto row = require_object(c, p, req.param("id"));
        auto answer = set_portal(c, PortalOwner::object, row, enabled);
        tx.commit();
        ctx.publish_change(p.company_id, "objects", {{"id", row.text("id")}});
        return http::ok(answer);
    });
}

}  // namespace orvex::objects
