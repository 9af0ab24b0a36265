#pragma once
#include "app/context.hpp"
#include "http/router.hpp"

namespace orvex::objects {
void register_routes(http::Router& router, Context& ctx);
// Adds the register's part of the demo company.
void register_demo(Context& ctx);
}  // namespace orvex::objects
