#pragma once
// The accounts area: authentication (see caller.hpp for the handler's one way in) and the
// operations the sign-in and team areas share.
#include <boost/json.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accounts/caller.hpp"
#include "app/context.hpp"
#include "http/request.hpp"

namespace orvex::accounts {

// The lower-level form of caller_of (no permission check), for routes that also accept the
// token in the query (downloads, the long poll).
// 401 "unauthorized" without a valid token; 403 "tenant_suspended" for a suspended company;
// 403 "tenant_read_only" for a write in a read-only company (unless allowed).
Caller authenticate(Context& ctx, const http::Request& req, Access access = Access::standard,
                       bool allow_query_token = false);
// For the WebSocket handshake and other token carriers; nullopt when not accepted.
// Throws ApiError 403 tenant_suspended like authenticate.
std::optional<Caller> authenticate_token(Context& ctx, const std::string& token);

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

// A fresh token pair for an existing session (renewal), with the rest of the answer. With
// `spent_refresh`, the pair is also kept sealed under that token (see `replayed_pair`).
boost::json::object session_answer(Context& ctx, std::int64_t session_id, std::int64_t user_id,
                                   const std::string& company_id,
                                   const std::string& spent_refresh = {});
// The pair a spent refresh token was exchanged for, opened with that token; nothing when none
// was kept. The answer of a renewal that gives this pair again.
std::optional<std::pair<std::string, std::string>> replayed_pair(Context& ctx,
                                                                 const std::string& spent_refresh);
boost::json::object session_answer_for(Context& ctx, std::int64_t session_id, std::int64_t user_id,
                                       const std::string& company_id, const std::string& access,
                                       const std::string& refresh);

// The "/users/me" form of a user in a company.
boost::json::object user_json(Context& ctx, std::int64_t user_id, const std::string& company_id);

// The sign-in area's say in a password sign-in (POST /auth/login): `before_user` may answer
// for a login that is a platform operator's; `after_password` may ask for the second factor
// once the password has matched. Nothing means: carry on with the company sign-in.
struct PasswordSignInHooks {
    // Sets `password_checked` when it spent a password check (the login named an operator),
    // so the sign-in spends no second one.
    std::function<std::optional<boost::json::object>(
        Context&, const http::Request&, const std::string& login, const std::string& password,
        bool& password_checked)>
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
