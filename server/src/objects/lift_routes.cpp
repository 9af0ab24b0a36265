// HTTP face of lifts: those of a house and of the company, adding, changing, the saved order,
// deleting and the lift's resident page (lifts.hpp does the work).
#include "accounts/auth.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "objects/area.hpp"
#include "objects/fields.hpp"
#include "objects/lifts.hpp"
#include "objects/portal.hpp"
#include "objects/register.hpp"

namespace orvex::objects {

namespace json = boost::json;
using http::Request;

// The handlers that write share one order: check the caller, read the body if there is one, open
// the transaction, do the work, commit, then publish. An exception on the way skips both the
// commit and the notice.
void register_lift_routes(http::Router& router, Context& ctx) {
    router.add("GET", "/objects/{id}/lifts", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        return http::ok(list_lifts(c, p, req.param("id")));
    });

    router.add("GET", "/lifts", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto object_id = req.query("objectId");
        // An empty objectId, as in "?objectId=", counts as not given, so list_lifts answers for
        // the company and does not look for an object with an empty id.
        if (object_id && object_id->empty()) object_id.reset();
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        return http::ok(list_lifts(c, p, object_id));
    });

    router.add("POST", "/objects/{id}/lifts", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.lift.create");
        http::Body body(req.json_object());
        // Read before the transaction opens, so a malformed list is refused without starting one.
        auto lifts = read_new_lifts(body);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        // With allowDuplicate set, add_lifts skips the search for numbers already in use; a client
        // can send it after the 409 that lists the clashes.
        auto answer = add_lifts(c, p, req.param("id"), lifts, body.flag("allowDuplicate"),
                                ctx.clock.now_ms());
        tx.commit();
        // Published after the commit, so a listener that reloads on the notice finds the new
        // lifts. The id is that of the house, not of a lift.
        ctx.publish_change(p.company_id, "objects", {{"id", req.param("id")}});
        return http::created(answer);
    });

    router.add("PUT", "/objects/{id}/lifts/order", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        // Either permission is enough. When both are missing, require is called for the refusal,
        // which then names objects.lift.update.
        if (!p.can("objects.lift.update") && !p.can("objects.reorder"))
            p.require("objects.lift.update");
        auto ids = http::Body(req.json_object()).required_ids(fields::order_ids);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        // Resolved inside the transaction, before the ids are applied, and reorder_lifts gets the
        // id from the checked row, not straight from the path.
        auto object = require_object(c, p, req.param("id"));
        reorder_lifts(c, object.text("id"), ids);
        tx.commit();
        ctx.publish_change(p.company_id, "objects", {{"id", object.text("id")}});
        return http::no_content();
    });

    router.add("PATCH", "/lifts/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.lift.update");
        auto change = read_lift_change(http::Body(req.json_object()));
        auto& c = ctx.conn();
        db::Transaction tx(c);
        // The row is read in the same transaction that writes it, because update_lift takes the
        // values of unnamed fields from this row.
        auto lift = require_lift(c, p, req.param("id"));
        auto answer = update_lift(c, lift, change, ctx.clock.now_ms());
        tx.commit();
        // Lift changes are announced under the house's id, which comes from the row, since the
        // path carries only the lift's id.
        ctx.publish_change(p.company_id, "objects", {{"id", lift.text("object_id")}});
        return http::ok(answer);
    });

    router.add("DELETE", "/lifts/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.lift.delete");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto lift = require_lift(c, p, req.param("id"));
        // The reference check and the deletion both happen inside this call, so they share the
        // transaction.
        delete_lift(c, ctx.references, lift);
        tx.commit();
        // The row read before the deletion still holds object_id, so it can be used after the lift
        // is gone.
        ctx.publish_change(p.company_id, "objects", {{"id", lift.text("object_id")}});
        return http::no_content();
    });

    router.add("GET", "/lifts/{id}/public-portal", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        return http::ok(portal_json(require_lift(c, p, req.param("id"))));
    });

    // Switching the resident page asks for objects.create, while reading its state asks for
    // objects.list.
    router.add("PUT", "/lifts/{id}/public-portal", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.create");
        // Whether the page is to be on must be stated in the body; the handler sets the given
        // state and does not toggle the stored one.
        auto enabled = http::Body(req.json_object()).required_boolean(fields::portal_enabled);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto lift = require_lift(c, p, req.param("id"));
        auto answer = set_portal(c, PortalOwner::lift, lift, enabled);
        tx.commit();
        ctx.publish_change(p.company_id, "objects", {{"id", lift.text("object_id")}});
        return http::ok(answer);
    });
}

}  // namespace orvex::objects
