#pragma once
#include <string>
#include <utility>
#include <vector>

#include "app/context.hpp"

namespace orvex::accounts {
// Seeds the demo companies and their employees on the first start, then every area's demo
// seeder that has not run yet. Returns the demo logins with their password.
std::vector<std::pair<std::string, std::string>> seed_demo(Context& ctx);
}  // namespace orvex::accounts
