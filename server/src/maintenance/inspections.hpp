#pragma once
// Periodic inspections of lifts: the records of the inspection journal and what other parts of
// the maintenance area need of them (the open inspection of a lift in a month, a done
// inspection written inside the caller's transaction, which lifts were inspected). HTTP lives in
// inspection_routes.cpp; the journal's print in inspection_export.cpp.
#include <boost/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "db/database.hpp"
#include "http/request.hpp"
#include "maintenance/area.hpp"

namespace orvex::http {
class Router;
}

namespace orvex::maintenance {

inline constexpr const char* kNoDefects = "Замечаний нет";
inline constexpr std::size_t kMaxInspectionIds = 200;
inline constexpr std::size_t kMaxInspectionPhotos = 20;

// ---- rules
// The stored result: trimmed, an empty text without defects becomes "Замечаний нет". Defects
// with an empty text or "Замечаний нет" (in any case) are refused with 400.
std::string checked_result(const std::string& text, bool has_defects);
// Lower case of ASCII and Russian letters (UTF-8), for comparisons of the system's own texts.
std::string lower_ru(const std::string& text);

// ---- what other parts of the area use
struct OpenInspection {
    std::optional<std::string> record_id;  // the planned record; nothing: the schedule's work
    std::string lift_id, period, planned_date;
};
// The lift's inspection of the period still to be done: its planned record (the one with the
// earliest planned date), else the schedule's inspection work of that month when the lift has
// no record of the period at all (a void one included). Nothing otherwise.
std::optional<OpenInspection> open_inspection(db::Connection& c, const Caller& who,
                                              const std::string& lift_id,
                                              const std::string& period);

struct DoneInspection {
    std::string lift_id, period;
    std::optional<std::string> record_id;  // closes this planned record; nothing: a new row
    std::string planned_date;              // of a new row; empty: the company's today
    std::string result;                    // as sent: checked_result() is applied
    bool has_defects = false;
    std::vector<std::string> photos;
    std::int64_t inspected_at = 0;  // 0: now
    std::optional<std::string> maintenance_id;
};
// Writes a done inspection in the caller's open transaction (no commit, no notice) and answers
// the stored record. The caller checks rights and the lift's scope. Refusals (409): "record
// already closed", "record voided" for a given record; "already completed" when the lift's
// period already has a done inspection and no record is given. 400 for a bad result, 404 when
// `maintenanceId` names no maintenance record of the company.
boost::json::object write_done_inspection(db::Connection& c, std::int64_t now, const Caller& who,
                                          const DoneInspection& done);
// Lifts with a done (not void) inspection in the period.
std::set<std::string> inspected_lifts(db::Connection& c, const std::string& company_id,
                                      const std::string& period);
// Periods ("YYYY-MM", ascending) of the inspection journal's printable rows (done, and void after
// done) by their local day, in the caller's scope, optionally of one house.
std::vector<std::string> inspection_months(db::Connection& c, const Caller& who,
                                           const std::optional<std::string>& object_id);
// The realtime notice of a change; after the commit.
void inspections_changed(Context& ctx, const std::string& company_id);

// ---- the resource
struct InspectionQuery {
    std::optional<std::string> from, to;  // local days
    bool by_period = false;
    std::optional<std::string> object_id;
    std::vector<std::string> lift_ids, ids;
    bool include_voided = false;
    std::optional<std::int64_t> limit;
    std::int64_t offset = 0;
};
InspectionQuery inspection_query(const http::Request& req);
boost::json::array list_inspections(db::Connection& c, const Caller& who, const InspectionQuery& q);
boost::json::object inspection_by_id(db::Connection& c, const Caller& who, const std::string& id);
boost::json::object complete_inspections(Context& ctx, const Caller& who,
                                         const boost::json::object& body);
boost::json::object complete_inspection_occurrence(Context& ctx, const Caller& who,
                                                   const boost::json::object& body);
boost::json::object create_inspection(Context& ctx, const Caller& who,
                                      const boost::json::object& body);
boost::json::object void_inspections(Context& ctx, const Caller& who,
                                     const boost::json::object& body);
boost::json::object update_inspection(Context& ctx, const Caller& who, const std::string& id,
                                      const boost::json::object& body);
// Any state, as the demo and the test surface need it.
boost::json::object insert_inspection(db::Connection& c, std::int64_t now,
                                      const std::string& company_id,
                                      const boost::json::object& fields);
boost::json::object inspection_json(const db::Row& row);

void register_inspection_routes(http::Router& r, Context& ctx);
void register_inspection_export(http::Router& r, Context& ctx);
void seed_inspection_demo(Context& ctx, const DemoCompany& demo);

}  // namespace orvex::maintenance
