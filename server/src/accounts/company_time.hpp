#pragma once
// The company's time zone ("Europe/Moscow" unless set) and the local days and months it gives:
// every server "today", local day and period of a company comes from here.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"

namespace orvex::accounts {

inline constexpr const char* kDefaultTimeZone = "Europe/Moscow";

// The stored zone of the company, or the default when it is unknown to the zone database.
std::string company_time_zone(db::Connection& c, const std::string& company_id);
bool known_time_zone(const std::string& zone);

// "YYYY-MM-DD" of the instant in the zone.
std::string local_date(std::int64_t ms, const std::string& zone);
// The instant at which the local day "YYYY-MM-DD" begins in the zone; nothing for a bad date.
std::optional<std::int64_t> local_day_start(const std::string& date, const std::string& zone);
// "DD.MM.YYYY HH:MM" (or "DD.MM.YYYY") of the instant in the zone.
std::string local_display(std::int64_t ms, const std::string& zone, bool with_time = true);

}  // namespace orvex::accounts
