// The company's employees with their role slugs, as the ticket assignment and the team
// screens read them.
#include "accounts/auth.hpp"
#include "http/response.hpp"
#include "http/router.hpp"

#include <map>

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;

void register_team_routes(Router& r, Context& ctx);

// The handler keeps a reference to ctx, so the context must live as long as the router can call
// it. A request runs three company-wide queries and joins them here by user id, so their number
// does not grow with the size of the team.
void register_team_routes(Router& r, Context& ctx) {
    r.add("GET", "/users/employees", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        // Whoever assigns tickets or manages the team needs the list; plain viewers do not.
        if (!p.may_list_employees()) throw forbidden();
        auto& c = ctx.conn();
        // Filled before the employee loop and keyed by user id. Rows come in slug order and are
        // appended in that order, which keeps the role array of each employee sorted.
        std::map<std::int64_t, json::array> roles;
        for (const auto& row :
             c.query("SELECT mr.user_id, r.slug FROM membership_roles mr JOIN roles r ON r.id = "
                     "mr.role_id WHERE mr.company_id = ? ORDER BY r.slug",
                     {p.company_id}))
            roles[row.integer("user_id")].emplace_back(row.text("slug"));
        std::map<std::int64_t, json::array> objects;
        for (const auto& row :
             c.query("SELECT user_id, object_id FROM membership_objects WHERE company_id = ?",
                     {p.company_id}))
            objects[row.integer("user_id")].push_back(db::to_json(row.at("object_id")));
        json::array out;
        for (const auto& row : c.query("SELECT u.id, u.full_name, u.login, u.email, u.phone, "
                                       "u.avatar_url, u.password_change_required, "
                                       "m.status, m.last_seen_at FROM memberships m JOIN users u "
                                       "ON u.id = m.user_id WHERE m.company_id = ? "
                                       "ORDER BY u.full_name",
                                       {p.company_id})) {
            auto id = row.integer("id");
            json::object e;
            e["id"] = std::to_string(id);
            e["fullName"] = row.text("full_name");
            e["login"] = db::to_json(row.at("login"));
            e["email"] = db::to_json(row.at("email"));
            e["phone"] = db::to_json(row.at("phone"));
            e["avatarUrl"] = db::to_json(row.at("avatar_url"));
            // Indexing the map creates an empty array for someone without roles, so the field goes
            // out as [] and not as null; assignedObjects below works the same way.
            e["roles"] = roles[id];
            // The stored status feeds two fields. A "deactivated" member is still listed, with
            // membership "active" and deactivated true, so a reader has to look at both.
            e["membership"] = row.text("status") == "invited" ? "invited" : "active";
            e["passwordTemporary"] = row.integer("password_change_required") != 0;
            e["deactivated"] = row.text("status") == "deactivated";
            e["assignedObjects"] = objects[id];
            out.push_back(std::move(e));
        }
        return ok(json::object{{"employees", std::move(out)}});
    });
}

}  // namespace orvex
