#pragma once
// Who is calling: the bearer token gives the user, the company (never taken from the request),
// the roles, permissions, modules and object scope.
#include <boost/json.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "http/request.hpp"

namespace orvex::accounts {

struct Principal {
    std::int64_t user_id = 0;
    std::int64_t session_id = 0;
    std::string company_id;
    std::string company_name;
    std::string company_status;      // "active", "read_only" ("suspended" never gets this far)
    std::vector<std::string> roles;  // slugs
    std::set<std::string> perms;
    std::set<std::string> modules;
    bool objects_restricted = false;
    std::vector<boost::json::value> object_ids;  // when restricted
    std::int64_t caps_version = 0;

    bool can(std::string_view perm) const { return perms.count(std::string(perm)) > 0; }
    bool has_module(std::string_view m) const { return modules.count(std::string(m)) > 0; }
    // 403 "forbidden" / "module_disabled" when missing.
    void require(std::string_view perm) const;
    void require_module(std::string_view module) const;
    bool read_only() const { return company_status == "read_only"; }
    // "support" / "read_only" / null, as the session's scope on the wire.
    boost::json::value scope() const;
};

enum class Access {
    standard,         // writes are refused in a read-only company ("tenant_read_only")
    allow_read_only,  // the caller's own settings (password, consent) stay writable
};

// 401 "unauthorized" without a valid token; 403 "tenant_suspended" for a suspended company;
// 403 "tenant_read_only" for a write in a read-only company (unless allowed).
Principal authenticate(Context& ctx, const http::Request& req, Access access = Access::standard,
                       bool allow_query_token = false);
// For the WebSocket handshake and other token carriers; nullopt when not accepted.
// Throws ApiError 403 tenant_suspended like authenticate.
std::optional<Principal> authenticate_token(Context& ctx, const std::string& token);

// ---- accounts operations shared with the sign-in and team areas ----

// Creates a company with the nine built-in roles and the given modules.
void create_company(Context& ctx, const std::string& id, const std::string& name,
                    const std::vector<std::string>& modules);
// Creates a user; password may be empty (no password sign-in). Returns the id.
std::int64_t create_user(Context& ctx, const std::string& full_name, const std::string& login,
                         const std::string& email, const std::string& password,
                         bool password_change_required = false);
// Adds (or updates) a membership with the given role slugs.
void add_member(Context& ctx, const std::string& company_id, std::int64_t user_id,
                const std::vector<std::string>& role_slugs, const std::string& status = "active");
void set_member_objects(Context& ctx, const std::string& company_id, std::int64_t user_id,
                        bool restricted, const std::vector<boost::json::value>& object_ids);
// Grows the capability version of one member (or of the whole company when user_id is 0)
// and tells the clients; call it after any change of roles, modules or scope.
void bump_capabilities(Context& ctx, const std::string& company_id, std::int64_t user_id = 0);

// The sign-in answer for a user whose identity is proven: one company → a session;
// several and none chosen → requires_company_selection; errors as ApiError.
boost::json::object sign_in(Context& ctx, const http::Request& req, std::int64_t user_id,
                            const std::optional<std::string>& company);
// A new session with a token pair for a member; the session part of a sign-in answer.
boost::json::object issue_session(Context& ctx, const http::Request& req, std::int64_t user_id,
                                  const std::string& company_id);

// A fresh token pair for an existing session (renewal), with the rest of the answer.
boost::json::object session_answer(Context& ctx, std::int64_t session_id, std::int64_t user_id,
                                   const std::string& company_id);

// The "/users/me" form of a user in a company.
boost::json::object user_json(Context& ctx, std::int64_t user_id, const std::string& company_id);

// The sign-in area's say in a password sign-in (POST /auth/login): `before_user` may answer
// for a login that is a platform operator's; `after_password` may ask for the second factor
// once the password has matched. Nothing means: carry on with the company sign-in.
struct PasswordSignInHooks {
    std::function<std::optional<boost::json::object>(
        Context&, const http::Request&, const std::string& login, const std::string& password)>
        before_user;
    std::function<std::optional<boost::json::object>(Context&, const http::Request&,
                                                     std::int64_t user_id,
                                                     const std::optional<std::string>& company)>
        after_password;
};
void set_password_sign_in_hooks(PasswordSignInHooks hooks);
const PasswordSignInHooks& password_sign_in_hooks();

// Mutable sign-in methods of GET /auth/methods (the sign-in area switches its own on).
void set_auth_method(const std::string& name, boost::json::value value);
boost::json::object auth_methods();

}  // namespace orvex::accounts
