// HTTP face of machine rooms and their key sets (rooms.hpp does the work).
#include "accounts/auth.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "objects/area.hpp"
#include "objects/fields.hpp"
#include "objects/rooms.hpp"

namespace orvex::objects {

namespace json = boost::json;
using http::Request;

namespace {

// Rooms and sets are announced as a change of their room.
void announce(Context& ctx, const std::string& company, const std::string& room_id,
              const std::string& object_id) {
    // Each handler calls this after its commit. A listener that reloads on the event can then read
    // the new state, and a request that fails earlier announces nothing.
    ctx.publish_change(company, "machine_rooms", {{"id", room_id}, {"objectId", object_id}});
}

}  // namespace

// The handlers keep a reference to `ctx`, so it must outlive the router. Those that write check
// the permission and parse the body before opening a transaction, so a refused request never
// starts one.
void register_room_routes(http::Router& router, Context& ctx) {
    router.add("GET", "/objects/{id}/machine-rooms", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        // The answer takes many queries: the house, its rooms, then the address, lifts and key
        // sets of each room. The snapshot is opened before the first of them so that they agree
        // with each other.
        db::ReadSnapshot snap(c);
        return http::ok(json::object{{"records", rooms_of_object(c, p, req.param("id"))}});
    });

    router.add("POST", "/objects/{id}/machine-rooms", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.room.manage");
        auto in = read_room(http::Body(req.json_object()));
        auto& c = ctx.conn();
        // add_room inserts the room before it checks the lifts. A refused lift leaves this handler
        // before the commit, so the half-made room is not kept.
        db::Transaction tx(c);
        auto answer = add_room(c, p, req.param("id"), in, ctx.clock.now_ms());
        tx.commit();
        // The new room's id is made inside add_room, so it is taken from the answer, where to_wire
        // has set both fields as strings.
        announce(ctx, p.company_id, std::string(answer.at("id").as_string()),
                 std::string(answer.at("objectId").as_string()));
        return http::created(answer);
    });

    router.add("GET", "/machine-rooms/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        return http::ok(room_json(c, require_room(c, p, req.param("id")), true));
    });

    router.add("PATCH", "/machine-rooms/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.room.manage");
        auto in = read_room(http::Body(req.json_object()));
        auto& c = ctx.conn();
        db::Transaction tx(c);
        // The room is looked up inside the transaction, so the check and the update belong to one
        // unit of work. The row also supplies the house id for the announcement; update_room never
        // moves a room, so that id still holds afterwards.
        auto room = require_room(c, p, req.param("id"));
        auto answer = update_room(c, room, in, ctx.clock.now_ms());
        tx.commit();
        announce(ctx, p.company_id, room.text("id"), room.text("object_id"));
        return http::ok(answer);
    });

    router.add("PUT", "/machine-rooms/{id}/lifts", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.room.manage");
        // Here the list is the whole request and must be present, whereas PATCH may leave it out
        // to keep the links as they are.
        auto ids = http::Body(req.json_object()).required_ids(fields::room_lift_ids);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto room = require_room(c, p, req.param("id"));
        set_room_lifts(c, room, ids);
        tx.commit();
        announce(ctx, p.company_id, room.text("id"), room.text("object_id"));
        return http::no_content();
    });

    router.add("POST", "/machine-rooms/{id}/key-sets", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.room.manage");
        auto in = read_key_set(http::Body(req.json_object()));
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto room = require_room(c, p, req.param("id"));
        // add_key_set does no access check of its own; require_room just above has done it.
        auto answer = add_key_set(c, room, in, ctx.clock.now_ms());
        tx.commit();
        announce(ctx, p.company_id, room.text("id"), room.text("object_id"));
        return http::created(answer);
    });

    router.add("GET", "/key-sets/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.list");
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        return http::ok(key_set_json(c, require_key_set(c, p, req.param("id"))));
    });

    router.add("PATCH", "/key-sets/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, "objects.room.manage");
        auto in = read_key_set(http::Body(req.json_object()));
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto set = require_key_set(c, p, req.param("id"));
        auto answer = update_key_set(c, set, in, ctx.clock.now_ms());
        tx.commit();
        // The set is announced under its room, so the row from require_key_set has to carry
        // room_id and object_id, although neither is part of the set's wire form.
        announce(ctx, p.company_id, set.text("room_id"), set.text("object_id"));
        return http::ok(answer);
    });
}

}  // namespace orvex::objects
