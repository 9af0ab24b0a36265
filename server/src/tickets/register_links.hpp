#pragma once
// The tickets area's reference checks on the register's objects and lifts, and its answer to
// which lifts stand. Installed once at registration.
#include "app/context.hpp"

namespace orvex::tickets {
void link_to_register(Context& ctx);
}  // namespace orvex::tickets
