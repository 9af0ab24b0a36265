#pragma once
#include "app/context.hpp"
#include "http/router.hpp"

namespace orvex {
// Faults injected through /__test/inject, consulted for every API request.
http::Interception intercept_request(const http::Request& req);
}  // namespace orvex
