// What the tickets area tells the register: which objects and lifts its tickets name (so the
// register refuses to delete them) and which lifts stand (an open ticket of type "stuck" or
// "stopped" names them; "completed", "archived" and "proposed" are not open).
#include "tickets/register_links.hpp"

#include "objects/register.hpp"

namespace orvex::tickets {

namespace {

constexpr const char* kTicketsOfObject =
    "SELECT COUNT(*) AS n FROM tickets WHERE company_id = ? AND object_id = ?";
constexpr const char* kTicketsOfLift =
    "SELECT COUNT(*) AS n FROM tickets WHERE company_id = ? AND lift_id = ?";
constexpr const char* kStandingLifts =
    "SELECT DISTINCT lift_id FROM tickets WHERE company_id = ? AND lift_id IS NOT NULL AND "
    "status NOT IN ('completed', 'archived', 'proposed') AND "
    "lower(trim(ticket_type)) IN ('stuck', 'stopped')";

ReferenceCount counter(const char* statement) {
    return [statement](db::Connection& c, const std::string& company, const std::string& id) {
        return c.query_one(statement, {company, id})->integer("n");
    };
}

}  // namespace

void link_to_register(Context& ctx) {
    ctx.references.add("object", "tickets", counter(kTicketsOfObject));
    ctx.references.add("lift", "tickets", counter(kTicketsOfLift));
    objects::set_standing_lifts_lookup([](db::Connection& c, const std::string& company) {
        std::set<std::string> ids;
        for (const auto& row : c.query(kStandingLifts, {company})) ids.insert(row.text("lift_id"));
        return ids;
    });
}

}  // namespace orvex::tickets
