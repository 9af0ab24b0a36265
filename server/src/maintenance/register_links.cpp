// What the maintenance area tells the register: a house pinned to an engineer, and a lift with
// a regime, planned days or journal records, are named here, so the register refuses to delete
// them while these rows exist.
#include "maintenance/register_links.hpp"

#include <array>

namespace orvex::maintenance {

namespace {

constexpr const char* kAssignmentsOfObject =
    "SELECT COUNT(*) AS n FROM maintenance_assignments WHERE company_id = ? AND object_id = ?";
constexpr std::array kRowsOfLift{
    "SELECT COUNT(*) AS n FROM maintenance_regimes WHERE company_id = ? AND lift_id = ?",
    "SELECT COUNT(*) AS n FROM maintenance_plan_days WHERE company_id = ? AND lift_id = ?",
    "SELECT COUNT(*) AS n FROM maintenance_records WHERE company_id = ? AND lift_id = ?",
};

}  // namespace

void link_to_register(Context& ctx) {
    ctx.references.add("object", "maintenance",
                       [](db::Connection& c, const std::string& company, const std::string& id) {
                           return c.query_one(kAssignmentsOfObject, {company, id})->integer("n");
                       });
    ctx.references.add("lift", "maintenance",
                       [](db::Connection& c, const std::string& company, const std::string& id) {
                           std::int64_t n = 0;
                           for (const char* statement : kRowsOfLift)
                               n += c.query_one(statement, {company, id})->integer("n");
                           return n;
                       });
}

}  // namespace orvex::maintenance
