#pragma once
// Who may move a ticket from one status to the next, checked by the server on every change so
// that a client skipping its own checks gets 403; and the documents made from tickets: the
// fault journals and the management company's report.
#include "app/context.hpp"
#include "db/database.hpp"
#include "tickets/tickets.hpp"

#include <boost/json.hpp>

#include <optional>
#include <string>

namespace orvex::tickets::lifecycle {

enum class Action { accept, finish, pause, repair, resume, archive, unarchive, report, edit };

// What the caller is to this ticket.
struct Standing {
    bool manager = false;     // "tickets.update.any"
    bool may_accept = false;  // "tickets.action.accept"
    bool mine = false;        // the ticket's engineer is the caller
};

// The rights table of the ticket page, shared with the client's rules.
bool allowed(Action action, const std::string& status, const Standing& s);
// The status an action leads to ("" when the action keeps the status).
std::string target_status(Action action, bool parts_awaited = false);

bool is_incident_type(const std::string& type);
bool is_repair_type(const std::string& type);

// Checks a PATCH body against the stored ticket (inside the update's transaction): the status
// change must be one of the transitions with the right for it, and the other fields must be
// the caller's to change. 403 "forbidden" otherwise; 409 "already_accepted" when another
// engineer took the ticket first.
void authorize_update(const Caller& who, const db::Row& row, const boost::json::object& body);

// Fault journal: "lift" or "comm".
bool in_journal(const std::string& kind, const std::string& ticket_type);
struct JournalQuery {
    std::string kind;
    std::optional<std::int64_t> from, to;  // ms, inclusive day bounds (UTC)
    std::optional<std::string> object_id, lift_id;
    std::vector<std::string> ticket_ids;
    // Only completed and archived tickets: what the journal screen lists and counts.
    bool closed_only = false;
};
std::int64_t journal_count(db::Connection& c, const Caller& who, const JournalQuery& q);
// The creation times (ms) of the journal's rows, oldest first.
std::vector<std::int64_t> journal_times(db::Connection& c, const Caller& who, const JournalQuery& q);
std::string journal_pdf(db::Connection& c, const Caller& who, const JournalQuery& q,
                        const std::string& number, const std::string& company_name);

// Management company report.
boost::json::array uk_revisions(db::Connection& c, const Caller& who, const std::string& ticket_id);
boost::json::object uk_preview(Context& ctx, const Caller& who, const std::string& ticket_id,
                               const boost::json::object& body, const std::string& company_name);
std::string uk_pdf(db::Connection& c, const Caller& who, const std::string& ticket_id,
                   const std::string& revision_id);
boost::json::object uk_issue(Context& ctx, const Caller& who, const std::string& ticket_id,
                             const std::string& revision_id);

}  // namespace orvex::tickets::lifecycle
