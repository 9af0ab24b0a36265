#pragma once
// Guards of an account: the counter of wrong passwords that locks it, and the end of sessions
// (their tokens gone, their open connections told after commit).
#include <cstdint>
#include <string>
#include <vector>

#include "app/context.hpp"

namespace orvex::accounts {

// One counter per account, whichever form (login or e-mail) named it; a text that names
// nobody gets a counter of its own. Use `attempt_key` for both.
std::string attempt_key(std::int64_t user_id, const std::string& login_text);

// Takes one password attempt before the password is checked, in its own transaction, so that
// parallel tries count each other: throws 429 "auth/account_locked" (with Retry-After in
// `retry_after`) when the account is locked or this try is beyond the limit.
void take_password_attempt(Context& ctx, const std::string& key);
// After the check: a right password clears the counter, a wrong one may lock the account.
void password_attempt_done(Context& ctx, const std::string& key, bool right);

// Marks sessions ended with the reason and deletes their tokens; joins the caller's transaction.
// Call `ctx.sessions_ended(ids)` after the commit.
void revoke_sessions(Context& ctx, const std::vector<std::int64_t>& ids, const std::string& reason);
// The living sessions of a person, but `keep` (0: none kept).
std::vector<std::int64_t> living_sessions(Context& ctx, std::int64_t user_id,
                                          std::int64_t keep = 0);

}  // namespace orvex::accounts
