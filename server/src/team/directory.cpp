// The colleague directory (GET /users) and the read-only company profile (GET /org-profile)
// as the maintenance screens read them: names, performer roles, the legal name and signatories.
#include "accounts/auth.hpp"
#include "http/errors.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "http/router.hpp"

#include <map>

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// One row per member and role. Ordering by slug here is what sorts each member's role list, since
// the handler appends rows as they come.
constexpr const char* kRolesSql =
    "SELECT mr.user_id, r.slug FROM membership_roles mr JOIN roles r ON r.id = mr.role_id "
    "WHERE mr.company_id = ? ORDER BY r.slug";
// Deactivated members are filtered out here but not in kRolesSql; their roles are read and then
// left unused.
constexpr const char* kMembersSql =
    "SELECT u.id, u.full_name, u.login, u.avatar_url FROM memberships m JOIN users u ON "
    "u.id = m.user_id WHERE m.company_id = ? AND m.status <> 'deactivated' ORDER BY u.full_name";
constexpr const char* kProfileSql =
    "SELECT legal_name, signatories FROM org_profiles WHERE company_id = ?";
constexpr const char* kCompanySql = "SELECT name FROM companies WHERE id = ?";
// Overwrites both columns on conflict, so a caller changing one of them must pass the stored value
// of the other.
constexpr const char* kSaveProfileSql =
    "INSERT INTO org_profiles (company_id, legal_name, signatories) VALUES (?, ?, ?) "
    "ON CONFLICT (company_id) DO UPDATE SET legal_name = excluded.legal_name, "
    "signatories = excluded.signatories";

// Starts from a full set of defaults and copies over only the keys already in it, so the reply has
// the same fields whatever was stored. {"fullName": "A", "extra": 1} changes fullName and drops
// extra; a missing or non-object entry gives the defaults. Value types are passed through
// unchecked.
json::object signatory(const json::object& all, const char* key) {
    json::object out{{"userId", nullptr}, {"fullName", ""},     {"position", ""},
                     {"actNumber", ""},   {"actDate", nullptr}, {"hasFacsimile", false}};
    if (auto* v = all.if_contains(key); v && v->is_object())
        for (const auto& kv : v->as_object())
            if (out.contains(kv.key())) out[kv.key()] = kv.value();
    return out;
}

}  // namespace

void register_team_directory_routes(Router& r, Context& ctx);

// The handlers hold ctx by reference, so it must outlive the router.
void register_team_directory_routes(Router& r, Context& ctx) {
    r.add("GET", "/users", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        auto& c = ctx.conn();
        // Roles are gathered first, keyed by user id, so the member loop needs no query per
        // person.
        std::map<std::int64_t, json::array> roles;
        for (const auto& row : c.query(kRolesSql, {p.company_id}))
            roles[row.integer("user_id")].emplace_back(row.text("slug"));
        json::array out;
        for (const auto& row : c.query(kMembersSql, {p.company_id})) {
            auto id = row.integer("id");
            // Ids go out as strings. For a member without roles, roles[id] creates an empty array,
            // so availableRoles is present and not null.
            out.push_back(json::object{{"id", std::to_string(id)},
                                       {"name", row.text("full_name")},
                                       {"login", db::to_json(row.at("login"))},
                                       {"avatarUrl", db::to_json(row.at("avatar_url"))},
                                       {"availableRoles", roles[id]}});
        }
        return ok(out);
    });

    r.add("GET", "/org-profile", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        auto& c = ctx.conn();
        auto row = c.query_one(kProfileSql, {p.company_id});
        json::object all;
        if (row) {
            // The error_code overload keeps broken stored JSON from throwing; the object then
            // stays empty and both signatories come out as defaults.
            boost::system::error_code ec;
            auto v = json::parse(row->text("signatories"), ec);
            if (!ec && v.is_object()) all = v.as_object();
        }
        std::string legal = row ? row->text("legal_name") : std::string();
        // The company's own name fills in when there is no profile or its legal name is empty. If
        // no company row is found either, legalName is an empty string.
        if (legal.empty())
            if (auto company = c.query_one(kCompanySql, {p.company_id}))
                legal = company->text("name");
        return ok(json::object{
            {"legalName", legal},
            {"signatories", json::object{{"operation", signatory(all, "operation")},
                                         {"maintenance", signatory(all, "maintenance")}}}});
    });

    // {"company", "legalName"?, "signatories"?}: the stand-in's stored profile.
    r.add_test_control("POST", "/org-profile", [&ctx](Request& req) {
        const Body body(req.json_object());
        auto company = body.required_text(TextField{"company", 200, "Укажите компанию."});
        auto& c = ctx.conn();
        // The old row supplies whatever the request leaves out, because the save overwrites both
        // columns.
        auto row = c.query_one(kProfileSql, {company});
        std::string legal = body.text(TextField{"legalName", 2000})
                                .value_or(row ? row->text("legal_name") : std::string());
        std::string signatories = row ? row->text("signatories") : std::string("{}");
        // The object replaces the stored one whole, with no merge: sending only "operation" drops
        // a stored "maintenance".
        if (auto s = body.object(ObjectField{"signatories", 1}))
            signatories = json::serialize(s->json());
        c.execute(kSaveProfileSql, {company, legal, signatories});
        return ok(json::object{{"ok", true}});
    });
}

}  // namespace orvex
