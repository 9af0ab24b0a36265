#pragma once
// The outside identities linked to the signed-in account, as the privacy page lists and
// removes them (linking itself is the provider's round trip, in outside.cpp).
#include "app/context.hpp"
#include "http/router.hpp"

namespace orvex::signin {

void register_identity_link_routes(http::Router& r, Context& ctx);

}  // namespace orvex::signin
