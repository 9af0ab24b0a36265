#pragma once
// Machine-room key issues: who took which key set of which room, when, and when the keys came
// back; the return norm that makes an issue overdue; the printed key journal. Holders' names,
// organisations and positions are personal data: nothing here writes them to a log.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "accounts/caller.hpp"
#include "app/context.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

namespace orvex::maintenance {

inline constexpr std::int64_t kDefaultReturnNormHours = 24;
inline constexpr std::int64_t kMaxKeyPage = 500;

// Whole hours on hand (rounded down, never negative) above a known norm (> 0).
std::int64_t key_hours_on_hand(std::int64_t issued_at_ms, std::int64_t now_ms);
bool key_issue_overdue(std::int64_t issued_at_ms, std::int64_t now_ms, std::int64_t norm_hours);

// The company's norm in hours; 0 means none.
std::int64_t return_norm_hours(db::Connection& c, const std::string& company_id);
void set_return_norm_hours(db::Connection& c, const std::string& company_id, std::int64_t hours);

struct KeyIssueFilter {
    std::optional<std::string> object_id;
    std::optional<std::string> from, to;  // company-local days of `issuedAt`, inclusive
    bool outstanding = false;
    bool include_voided = false;
    std::int64_t limit = 200;
    std::int64_t offset = 0;
};
// {"records", "returnNormHours"}: the caller's objects only, newest first (ties by id).
boost::json::object list_key_issues(Context& ctx, const accounts::Caller& who,
                                    const KeyIssueFilter& filter);

boost::json::object create_key_issue(Context& ctx, const accounts::Caller& who,
                                     const boost::json::object& body);
boost::json::object update_key_issue(Context& ctx, const accounts::Caller& who,
                                     const std::string& id, const boost::json::object& body);
boost::json::object return_key_issue(Context& ctx, const accounts::Caller& who,
                                     const std::string& id);
// Voids every given issue with the reason; all or nothing.
boost::json::object void_key_issues(Context& ctx, const accounts::Caller& who,
                                    const boost::json::object& body);

// The open issue of a key set as the register shows it: {"id", "overdue"}, or null.
boost::json::value open_key_issue(db::Connection& c, std::int64_t now_ms,
                                  const std::string& company_id, const std::string& key_set_id);

// The issue times of the caller's visible, not voided rows from `from_ms` on (journal summary).
std::vector<std::int64_t> key_journal_times(db::Connection& c, const accounts::Caller& who,
                                            std::int64_t from_ms,
                                            const std::optional<std::string>& object_id);

// The PDF of the key journal. 404 {"error": "no records"} without rows in the period; a real
// export (not a preview) notes `exportedAt` of the rows printed for the first time.
std::string export_key_journal(Context& ctx, const accounts::Caller& who,
                               const boost::json::object& body, bool preview);

void register_key_routes(http::Router& r, Context& ctx);
void seed_key_demo(Context& ctx, const DemoCompany& demo);

}  // namespace orvex::maintenance
