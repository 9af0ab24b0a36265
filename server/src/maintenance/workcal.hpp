#pragma once
// The work calendar: official holidays, moved days off, short days and moved working days of
// the years in use (built in, see workcal_days.cpp), with the test surface's overrides on top.
#include <string>

#include "db/database.hpp"
#include "maintenance/plan.hpp"

namespace orvex::maintenance {

// The special days from `from` to `to` inclusive (dates), overrides applied.
Calendar calendar_days(db::Connection& c, const std::string& from, const std::string& to);
// The built-in table only.
const Calendar& builtin_calendar();

}  // namespace orvex::maintenance
