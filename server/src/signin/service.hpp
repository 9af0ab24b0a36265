#pragma once
// The stateful pieces of sign-in: e-mail codes, the second factor and the short-lived
// continuation token, password links, operator sessions. Every secret is stored as a hash.
#include "app/context.hpp"
#include "signin/accounts_link.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvex::signin {

constexpr std::int64_t kCodeLifetimeMs = 10 * 60 * 1000;
constexpr std::int64_t kResendIntervalMs = 60 * 1000;
constexpr int kCodeAttempts = 5;
constexpr std::int64_t kPendingLifetimeMs = 5 * 60 * 1000;
constexpr int kPendingAttempts = 5;
constexpr std::int64_t kResetLinkLifetimeMs = 60 * 60 * 1000;
constexpr std::int64_t kInviteLinkLifetimeMs = 7LL * 24 * 3600 * 1000;

// --- e-mail codes ("login" or "register") ------------------------------------------------

// Sends a new six-digit code to the address. Throws 429 auth/code_resend_too_soon when the
// previous one is younger than the resend interval.
void send_email_code(Context& ctx, const std::string& email, const std::string& purpose);
// Checks the latest live code; a wrong code counts against it. Throws 401 auth/invalid_code.
// Returns the code's row id, to consume it once the sign-in completes.
std::int64_t check_email_code(Context& ctx, const std::string& email, const std::string& purpose,
                              const std::string& code);
void consume_email_code(Context& ctx, std::int64_t code_id);

// --- second factor -------------------------------------------------------------------------

bool has_totp(Context& ctx, std::int64_t user_id);
// Sets up a factor with a fresh secret; returns {secret (Base32), recovery codes}.
struct TotpEnrollment {
    std::string secret;
    std::vector<std::string> recovery_codes;
};
TotpEnrollment enroll_totp(Context& ctx, std::int64_t user_id,
                           std::optional<std::string> secret = {});
// True when the code (current step ±1, never a step used before) or an unused recovery code
// matches; recovery codes are single-use.
bool check_totp(Context& ctx, std::int64_t user_id, const std::string& code);
bool use_recovery_code(Context& ctx, std::int64_t user_id, const std::string& code);

// --- the continuation token (totp_token) ------------------------------------------------

struct Pending {
    std::string token_hash;
    std::int64_t user_id = 0;
    std::string stage;  // "factor" or "company"
    bool staff = false;
    std::optional<std::string> company_id;
    int attempts = 0;
};
std::string issue_pending(Context& ctx, std::int64_t user_id, const std::string& stage, bool staff,
                          const std::optional<std::string>& company_id);
// A live token, else 401 auth/invalid_totp_token.
Pending take_pending(Context& ctx, const std::string& token);
void finish_pending(Context& ctx, const Pending& p);
// A wrong code; the token dies after too many.
void fail_pending(Context& ctx, const Pending& p);

// After the first factor (password or e-mail code): the second factor, the company choice,
// or the session. `company` is the company asked for, if any.
boost::json::object continue_sign_in(Context& ctx, const http::Request& req, const UserRef& user,
                                     const std::optional<std::string>& company, bool factor_passed);

// --- password links --------------------------------------------------------------------------

// A one-time link "/reset-password/?token=" or "/accept-invite/?token=" on this server's site.
std::string issue_password_link(Context& ctx, std::int64_t user_id, const std::string& kind);
std::string site_origin(const Context& ctx);

// --- platform operators ------------------------------------------------------------------------

struct Operator {
    std::int64_t id = 0;
    std::string identifier;
    std::string role;
};
std::optional<Operator> find_operator(Context& ctx, const std::string& identifier,
                                      const std::string& password, bool& checked);
boost::json::object issue_operator_session(Context& ctx, const Operator& op);

std::string hash_secret(std::string_view secret);

}  // namespace orvex::signin
