#pragma once
// The maintenance area's reference checks on the register's objects and lifts. Installed once
// at registration.
#include "app/context.hpp"

namespace orvex::maintenance {
void link_to_register(Context& ctx);
}  // namespace orvex::maintenance
