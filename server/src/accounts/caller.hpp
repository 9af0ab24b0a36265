#pragma once
// Who is calling: the bearer token gives the member (user and company — the company never
// comes from the request), the roles, permissions, modules and object scope. Every area's
// handler starts with `accounts::caller_of(ctx, req, "perm")`.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "http/request.hpp"

namespace orvex::accounts {

struct Caller {
    std::int64_t user_id = 0;
    std::int64_t session_id = 0;
    std::int64_t token_expires_at = 0;  // ms; when the access token stops being accepted
    std::string user_name;           // the member's display name (users.full_name)
    std::string company_id;
    std::string company_name;
    std::string company_status;      // "active", "read_only" ("suspended" never gets this far)
    std::vector<std::string> roles;  // slugs
    std::set<std::string> perms;
    std::set<std::string> modules;
    bool objects_restricted = false;
    std::vector<boost::json::value> object_ids;  // when restricted, as stored (capabilities)
    // The objects a restricted member sees, as wire ids; nullopt: every object of the company.
    std::optional<std::set<std::string>> object_scope;
    std::int64_t caps_version = 0;

    // The user id as the wire and text columns carry it.
    std::string user_key() const { return std::to_string(user_id); }
    bool can(std::string_view perm) const { return perms.count(std::string(perm)) > 0; }
    bool has_module(std::string_view m) const { return modules.count(std::string(m)) > 0; }
    bool sees_object(const std::string& object_id) const {
        return !object_scope || object_scope->count(object_id) > 0;
    }
    // 403 "forbidden" / "module_disabled" when missing.
    void require(std::string_view perm) const;
    void require_module(std::string_view module) const;
    bool read_only() const { return company_status == "read_only"; }
    // "support" / "read_only" / null, as the session's scope on the wire.
    boost::json::value scope() const;
    // Whoever assigns tickets or manages the team sees the employees (list and profiles).
    bool may_list_employees() const {
        return can("tickets.assign") || can("tickets.update.any") || can("users.manage") ||
               can("users.view") || can("users.invite");
    }
};

enum class Access {
    standard,         // writes are refused in a read-only company ("tenant_read_only")
    allow_read_only,  // the caller's own settings (password, consent) stay writable
};

// The authenticated member of the request, with `need` (when given) checked:
// 401 "unauthorized" without a valid token; 403 "tenant_suspended" for a suspended company;
// 403 "tenant_read_only" for a write in a read-only company (unless allowed);
// 403 "forbidden" without the permission.
Caller caller_of(Context& ctx, const http::Request& req, std::string_view need = {},
                 Access access = Access::standard);

}  // namespace orvex::accounts
