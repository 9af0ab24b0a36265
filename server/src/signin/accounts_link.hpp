#pragma once
// What sign-in needs of the accounts area: users, their companies, and sessions. Kept in one
// place so the sign-in handlers read as the flows they are.
#include "app/context.hpp"
#include "http/request.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvex::signin {

struct UserRef {
    std::int64_t id = 0;
    std::string email;
    std::string login;
    std::string name;
    bool has_password = false;
};

struct CompanyRef {
    std::string id;
    std::string name;
};

// By e-mail address (lower-cased) or by login.
std::optional<UserRef> find_user(Context& ctx, const std::string& email_or_login);
std::optional<UserRef> user_by_id(Context& ctx, std::int64_t id);
bool password_matches(Context& ctx, std::int64_t user_id, const std::string& password);
void set_password(Context& ctx, std::int64_t user_id, const std::string& password);
void mark_email_verified(Context& ctx, std::int64_t user_id);
void set_user_name(Context& ctx, std::int64_t user_id, const std::string& name);
// A new user with a confirmed address; without a password the person signs in by code.
std::int64_t create_user(Context& ctx, const std::string& email, const std::string& name,
                         const std::optional<std::string>& password);

// The companies a user may sign in to, in a stable order.
std::vector<CompanyRef> companies_of(Context& ctx, std::int64_t user_id);
std::optional<CompanyRef> company_by_id(Context& ctx, const std::string& company_id);
// "active", "invited", "deactivated", or nothing when the user is not in the company.
std::optional<std::string> membership_state(Context& ctx, std::int64_t user_id,
                                            const std::string& company_id);
// A new company with the built-in roles and every module; returns its id.
std::string create_company(Context& ctx, const std::string& name, const std::string& inn);
void add_member(Context& ctx, std::int64_t user_id, const std::string& company_id,
                const std::string& role_slug);
// The display name of a role in a company ("Механик"); the slug when unknown.
std::string role_name(Context& ctx, const std::string& company_id, const std::string& role_slug);

// After every factor has passed: the session for the chosen (or only) company, or the list
// of companies to choose from; errors as the accounts area words them.
boost::json::object sign_in(Context& ctx, const http::Request& req, std::int64_t user_id,
                            const std::optional<std::string>& company);

}  // namespace orvex::signin
