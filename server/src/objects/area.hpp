#pragma once
// The register area's registration: one function per resource, each in its own routes file.
#include "app/context.hpp"
#include "http/router.hpp"

namespace orvex::objects {
void register_routes(http::Router& router, Context& ctx);

void register_object_routes(http::Router& router, Context& ctx);      // object_routes.cpp
void register_lift_routes(http::Router& router, Context& ctx);        // lift_routes.cpp
void register_room_routes(http::Router& router, Context& ctx);        // room_routes.cpp
void register_named_list_routes(http::Router& router, Context& ctx);  // named_list_routes.cpp
void register_geo_routes(http::Router& router, Context& ctx);         // geo_routes.cpp
void register_map_routes(http::Router& router, Context& ctx);         // map_routes.cpp

// Adds the register's part of the demo company.
void register_demo(Context& ctx);
}  // namespace orvex::objects
