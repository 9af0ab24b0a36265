#pragma once
// Routes whose work is slow (a PDF, an export, a report, an import): the caller is checked on
// the io thread, the handler runs on the context's work pool, and a company that already has
// its share of such jobs gets 429 at once.
#include <string>

#include "app/context.hpp"
#include "http/router.hpp"

namespace orvex::accounts {

void add_heavy(http::Router& r, Context& ctx, std::string_view method, std::string pattern,
               http::Handler handler, http::RouteOptions options = {});

}  // namespace orvex::accounts
