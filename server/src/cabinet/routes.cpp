// What the cabinet shell asks beyond the accounts area: the pending join requests counted on
// "Команда"; and the demo company's requests so that the count can be seen.
#include "accounts/auth.hpp"
#include "app/context.hpp"
#include "http/response.hpp"
#include "http/router.hpp"

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// The caller is resolved with "users.manage" before the query runs, and the company id comes from
// that caller, not from the request. Sorting by created_at and then id keeps the order fixed when
// two requests share a millisecond.
Response list_join_requests(Context& ctx, Request& req) {
    auto p = accounts::caller_of(ctx, req, "users.manage");
    json::array requests;
    for (const auto& row :
         ctx.conn().query("SELECT id, full_name, email, created_at FROM join_requests WHERE "
                          "company_id = ? AND status = 'pending' "
                          "ORDER BY created_at, id",
                          {p.company_id})) {
        // A request stored without an email sends null, not an empty string.
        requests.push_back(json::object{
            {"id", row.integer("id")},
            {"full_name", row.text("full_name")},
            {"email", row.is_null("email") ? json::value(nullptr) : json::value(row.text("email"))},
            {"created_at", iso8601(row.integer("created_at"))},
        });
    }
    return ok(json::object{{"requests", std::move(requests)}});
}

// Rows are stored as 'pending' because list_join_requests filters on that status; the id is left
// to the database.
void seed_join_requests(Context& ctx, const DemoCompany& demo) {
    struct Person {
        const char* name;
        const char* email;
        std::int64_t ago_ms;
    };
    const Person people[] = {
        {"Григорьев Степан Андреевич", "grigoriev@demo.orvex.local", 26 * 3600 * 1000LL},
        {"Белова Ксения Олеговна", "belova@demo.orvex.local", 3 * 3600 * 1000LL},
    };
    // One clock reading serves both rows, so their ages stay exactly 26 h (93,600,000 ms) and 3 h
    // (10,800,000 ms), and the 26-hour request is listed first.
    auto now = ctx.clock.now_ms();
    for (const auto& person : people)
        ctx.conn().execute(
            "INSERT INTO join_requests (company_id, full_name, email, status, created_at) VALUES "
            "(?, ?, ?, 'pending', ?)",
            {demo.company_id, std::string(person.name), std::string(person.email),
             now - person.ago_ms});
}

}  // namespace

void register_cabinet_routes(Router& r, Context& ctx) {
    r.add("GET", "/company/join-requests",
          [&ctx](Request& req) { return list_join_requests(ctx, req); });
    // Registered by name here; the rows are written when the seeder is run, not during route
    // registration.
    ctx.add_demo_seeder("cabinet.join_requests", seed_join_requests);
}

}  // namespace orvex
