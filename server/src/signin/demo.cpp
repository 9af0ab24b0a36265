// Demo additions of sign-in: an account with a second factor (in both demo companies), a team
// link of the demo company, and a platform operator. Secrets are made fresh for every data
// folder and printed once, when they are seeded.
#include "signin/demo.hpp"

#include "accounts/auth.hpp"
#include "accounts/passwords.hpp"
#include "signin/service.hpp"

#include <iostream>

namespace orvex::signin {

const char* const kSecureLogin = "secure";
const char* const kSecureEmail = "secure@demo.orvex.local";
const char* const kOperatorIdentifier = "ops@orvex.local";

void seed_signin_demo(Context& ctx, const DemoCompany& demo) {
    auto& c = ctx.conn();
    const auto& password = ctx.config.demo_password;
    auto user_id =
        accounts::create_user(ctx, "Захаров Игорь Денисович", kSecureLogin, kSecureEmail, password);
    accounts::add_member(ctx, demo.company_id, user_id, {"chief_engineer"});
    if (c.query_one("SELECT 1 FROM companies WHERE id = 'demo-north'"))
        accounts::add_member(ctx, "demo-north", user_id, {"admin"});
    c.execute("UPDATE memberships SET pdn_accepted_at = ? WHERE user_id = ?",
              {ctx.clock.now_ms(), user_id});
    auto factor = enroll_totp(ctx, user_id);

    auto token = random_token(18);
    c.execute(
        "INSERT INTO signin_team_links (company_id, token, role, enabled, created_at) VALUES (?, "
        "?, ?, 1, ?) ON CONFLICT (company_id) DO UPDATE SET token = excluded.token, role = "
        "excluded.role, enabled = 1, created_at = excluded.created_at",
        {demo.company_id, token, std::string("mechanic"), ctx.clock.now_ms()});

    c.execute(
        "INSERT INTO signin_operators (identifier, password_hash, role) VALUES (?, ?, "
        "'superadmin') ON CONFLICT DO NOTHING",
        {std::string(kOperatorIdentifier), accounts::hash_password(password)});

    std::cout << "orvex-api: demo second factor: " << kSecureLogin << " / " << password
              << " (in two companies), authenticator secret " << factor.secret << ", recovery code "
              << factor.recovery_codes.front() << "\n"
              << "orvex-api: demo team link: " << site_origin(ctx) << "/join/#token=" << token
              << "\n"
              << "orvex-api: demo platform operator: " << kOperatorIdentifier << " / " << password
              << "\n";
}

}  // namespace orvex::signin
