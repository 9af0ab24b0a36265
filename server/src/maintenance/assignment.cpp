// Pinning of objects to engineers: who serves which house.
#include "http/errors.hpp"
#include "maintenance/area.hpp"
#include "objects/register.hpp"

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

// A deactivated membership, or one with neither mechanic slug, gives no row, the same result as an
// unknown user. A user who holds both roles matches twice with the same name.
constexpr const char* kMechanicSql =
    "SELECT u.full_name FROM memberships m JOIN users u ON u.id = m.user_id "
    "JOIN membership_roles mr ON mr.company_id = m.company_id AND mr.user_id = m.user_id "
    "JOIN roles r ON r.id = mr.role_id "
    "WHERE m.company_id = ? AND m.user_id = ? AND m.status <> 'deactivated' "
    "AND r.slug IN ('mechanic', 'senior_mechanic')";
// The upsert needs (company_id, object_id) to be unique. A house holds one engineer, so pinning
// again replaces the engineer and the time instead of adding a row.
constexpr const char* kPinSql =
    "INSERT INTO maintenance_assignments (company_id, object_id, mechanic_id, assigned_at) "
    "VALUES (?, ?, ?, ?) ON CONFLICT (company_id, object_id) DO UPDATE SET mechanic_id = "
    "excluded.mechanic_id, assigned_at = excluded.assigned_at";
constexpr const char* kUnpinSql =
    "DELETE FROM maintenance_assignments WHERE company_id = ? AND object_id = ?";
constexpr const char* kObjectLiftsSql =
    "SELECT id FROM lifts WHERE company_id = ? AND object_id = ? AND decommissioned_at IS NULL "
    "ORDER BY position, id";
constexpr const char* kObjectSql = "SELECT id FROM objects WHERE company_id = ? AND id = ?";
constexpr const char* kPinnedOneSql =
    "SELECT a.mechanic_id, u.full_name FROM maintenance_assignments a JOIN users u ON "
    "u.id = a.mechanic_id WHERE a.company_id = ? AND a.object_id = ?";

}  // namespace

// Doubles as the validity check for pin_mechanic: an empty result means the id is not a whole
// number or does not belong to an active mechanic of this company.
std::optional<std::string> mechanic_name(db::Connection& c, const std::string& company_id,
                                         const std::string& user_id) {
    std::int64_t id = 0;
    try {
        std::size_t used = 0;
        id = std::stoll(user_id, &used);
        // std::stoll stops at the first non-digit, so "12abc" would pass as 12. Here used is 2
        // against a size of 5, and the id is refused. Empty or out-of-range text makes stoll throw
        // and ends in the catch below.
        if (used != user_id.size()) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto row = c.query_one(kMechanicSql, {company_id, id});
    if (!row) return std::nullopt;
    return row->text("full_name");
}

json::array assignment_rows(db::Connection& c, const Caller& who,
                            const std::vector<std::string>& object_ids) {
    json::array out;
    std::set<std::string> seen;
    for (const auto& id : object_ids) {
        // The insert reports false for an id already seen, so a repeated id gives one row, placed
        // where it was first named.
        if (id.empty() || !seen.insert(id).second) continue;
        // A batch read: unknown ids and objects outside the caller's scope are left out.
        if (!who.sees_object(id) || !c.query_one(kObjectSql, {who.company_id, id})) continue;
        json::array lifts;
        for (const auto& row : c.query(kObjectLiftsSql, {who.company_id, id}))
            lifts.emplace_back(row.text("id"));
        // Stays JSON null when nobody is pinned, while candidates stays an empty array. With an
        // engineer pinned, both carry the same id and name.
        json::value mechanic = nullptr;
        json::array candidates;
        if (auto row = c.query_one(kPinnedOneSql, {who.company_id, id})) {
            auto mid = std::to_string(row->integer("mechanic_id"));
            mechanic = json::object{{"id", mid}, {"name", row->text("full_name")}};
            candidates.push_back(json::object{{"id", mid}, {"name", row->text("full_name")}});
        }
        out.push_back(json::object{{"objectId", id},
                                   {"mechanic", std::move(mechanic)},
                                   {"candidates", std::move(candidates)},
                                   {"liftIds", std::move(lifts)}});
    }
    return out;
}

// Takes the engineer's id as text or as a number. Null and the empty text both remove the pin.
void pin_mechanic(Context& ctx, const Caller& who, const std::string& object_id,
                  const json::value& mechanic_id) {
    auto& c = ctx.conn();
    objects::require_object(c, who, object_id);
    std::string mid;
    if (mechanic_id.is_string())
        mid = std::string(mechanic_id.as_string());
    else if (mechanic_id.is_int64())
        mid = std::to_string(mechanic_id.as_int64());
    else if (!mechanic_id.is_null())
        throw http::bad_request("invalid mechanicId", "Проверьте введенные данные");
    db::Transaction tx(c);
    // Unpinning a house that has no pin deletes nothing and still succeeds.
    if (mid.empty()) {
        c.execute(kUnpinSql, {who.company_id, object_id});
    } else {
        // Must run before the std::stoll below: it has already refused text that is not a whole
        // number in range, so that conversion cannot throw.
        if (!mechanic_name(c, who.company_id, mid))
            throw http::ApiError(422, "unknown mechanic", "Механик не найден");
        c.execute(kPinSql, {who.company_id, object_id, std::stoll(mid), ctx.clock.now_ms()});
    }
    tx.commit();
}

}  // namespace orvex::maintenance
