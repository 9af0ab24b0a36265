#pragma once
// The tickets collection of a company: creation with the client's id as idempotency key,
// reading, changing with an optimistic-concurrency token and deleting. The incremental sync is
// in sync.hpp, the row writer in writer.hpp, HTTP in routes.cpp; everything here works on a
// connection.
#include "accounts/caller.hpp"
#include "app/context.hpp"
#include "db/database.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvex::tickets {

using accounts::Caller;

// "tickets.list.own_only" without "tickets.list": only tickets the user created or is the
// engineer of.
inline bool own_only(const Caller& who) {
    return !who.can("tickets.list") && who.can("tickets.list.own_only");
}

// "inProgress" from older clients is stored as "in_progress".
std::string normalize_status(std::string status);
bool known_status(const std::string& status);

boost::json::object ticket_json(const db::Row& row);

// Whether the caller may see a stored ticket at all (object scope, own tickets only).
bool sees_ticket(const Caller& who, const db::Row& row);

// One ticket of the caller's company inside the caller's scope, or nothing.
std::optional<boost::json::object> find_ticket(db::Connection& c, const Caller& who,
                                               const std::string& id);

struct CreateResult {
    boost::json::object ticket;
    bool created = false;  // false: a repeat of an earlier creation with the same id
};
// `idempotency_key` is the "Idempotency-Key" header (empty when absent). Throws http::ApiError.
CreateResult create_ticket(Context& ctx, const Caller& who, const boost::json::object& body,
                           const std::string& idempotency_key);

// Applies the changed fields; `expectedUpdatedAt` in the body, when given, must equal the
// stored `updatedAt`. Throws http::ApiError.
boost::json::object update_ticket(Context& ctx, const Caller& who, const std::string& id,
                                  const boost::json::object& body);

void delete_ticket(Context& ctx, const Caller& who, const std::string& id);

// approve: a proposed ticket becomes "new"; reject: it is removed.
void quick_action(Context& ctx, const Caller& who, const std::string& id,
                  const std::string& action);

struct ListQuery {
    std::optional<std::string> object_id;
    std::optional<std::string> status;
    std::optional<std::int64_t> before;  // created strictly before, ms
    std::int64_t limit = 100;
};
struct ListPage {
    boost::json::array items;
    std::optional<std::string> next_cursor;
};
ListPage list_tickets(db::Connection& c, const Caller& who, const ListQuery& q);
boost::json::array proposed_tickets(db::Connection& c, const Caller& who);
std::int64_t next_short_number(db::Connection& c, const std::string& company_id);

// Writes a ticket as the demo seeder and tests need it, with a fresh number and stamp.
boost::json::object insert_ticket(db::Connection& c, std::int64_t now_ms,
                                  const std::string& company_id, const std::string& id,
                                  const boost::json::object& fields);

bool is_uuid(const std::string& s);

}  // namespace orvex::tickets
