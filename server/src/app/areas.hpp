#pragma once
#include "app/context.hpp"
#include "http/router.hpp"

namespace orvex {
// Registers every area's routes (and demo seeders) on the router.
void register_areas(http::Router& router, Context& ctx);
}  // namespace orvex
