#pragma once
#include "app/context.hpp"

namespace orvex::tickets {
// A handful of tickets in several statuses for the demo company.
void seed_demo_tickets(Context& ctx, const DemoCompany& demo);
}  // namespace orvex::tickets
