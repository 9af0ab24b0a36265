// The register area: objects, lifts, machine rooms and key sets, districts and cities, the
// address directory. Every handler authenticates (the company comes from the token), checks
// the permission it needs and the caller's object scope, and runs in one transaction; changes
// are announced to the company's clients after commit.
#include "objects/area.hpp"

namespace orvex::objects {

void register_routes(http::Router& router, Context& ctx) {
    register_object_routes(router, ctx);
    register_lift_routes(router, ctx);
    register_room_routes(router, ctx);
    register_named_list_routes(router, ctx);
    register_geo_routes(router, ctx);
    register_map_routes(router, ctx);
}

}  // namespace orvex::objects

namespace orvex {

void register_objects_routes(http::Router& router, Context& ctx) {
    objects::register_routes(router, ctx);
    objects::register_demo(ctx);
}

}  // namespace orvex
