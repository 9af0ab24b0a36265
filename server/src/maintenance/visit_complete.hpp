#pragma once
// Closing a visit: the request read into a checked struct, the rule of who may act on a work,
// and the operation itself.
#include <boost/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "maintenance/area.hpp"

namespace orvex::maintenance {

struct VisitLiftInput {
    std::string asset_id;
    bool has_defects = false;
    std::string result;  // checked: trimmed, "Замечаний нет" when nothing was found
};

struct VisitCompletion {
    std::string object_id, period, date, idempotency_key;
    std::vector<VisitLiftInput> lifts;  // sorted by id, each once
    std::optional<std::string> report;
    std::vector<std::string> media;
};

// 400/422 on bad input (a defects result must say what was found: 400).
VisitCompletion read_visit_completion(const boost::json::object& body);
// The request as stored under its key: the same visit always gives the same text.
std::string canonical_request(const VisitCompletion& v);
// Someone with only the plain right acts on their own work or on nobody's.
bool may_act_on_work(const Caller& who, const std::string& work_mechanic_id, const char* any_right,
                     const char* complete_any_right);

// POST /maintenance/visits/complete: `skipped` (lifts without work that month), `completed`
// (lifts closed), `records` (the new maintenance records) and `inspections` (the done ones).
boost::json::object complete_visit(Context& ctx, const Caller& who,
                                   const boost::json::object& body);

}  // namespace orvex::maintenance
