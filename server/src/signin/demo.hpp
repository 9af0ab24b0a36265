/*
 * Declares the demo account's login and the sign-in demo seeder.
 */
#pragma once
#include "app/context.hpp"

namespace orvex::signin {
extern const char* const kSecureLogin;
void seed_signin_demo(Context& ctx, const DemoCompany& demo);
}  // namespace orvex::signin
