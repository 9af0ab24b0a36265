#pragma once
// Sign-in through something outside the page: the phone's QR confirmation, the messenger's
// deep link, the identity provider (OAuth 2.0 with PKCE) and passkeys (WebAuthn).
#include "app/context.hpp"
#include "http/router.hpp"

#include <optional>
#include <string>

namespace orvex::signin {

constexpr std::int64_t kDeviceLinkLifetimeMs = 3 * 60 * 1000;
constexpr std::int64_t kMaxLinkLifetimeMs = 5 * 60 * 1000;
constexpr std::int64_t kLinkPollIntervalMs = 2000;
constexpr std::int64_t kOauthCodeLifetimeMs = 60 * 1000;
constexpr std::int64_t kPasskeyCeremonyLifetimeMs = 5 * 60 * 1000;

// The client id of the local identity provider.
extern const char* const kLocalProviderClientId;

// S256: Base64url(SHA-256(verifier)).
std::string pkce_challenge(std::string_view verifier);
// RFC 7636: 43 to 128 characters of [A-Za-z0-9-._~].
bool valid_pkce_verifier(std::string_view verifier);

// The local identity provider's code exchange: the subject the code was issued for, when the
// code is live and unused, issued to this client and return address, and the verifier
// matches its challenge. The code is spent either way.
std::optional<std::string> exchange_provider_code(Context& ctx, const std::string& code,
                                                  const std::string& client_id,
                                                  const std::string& redirect_uri,
                                                  const std::string& verifier);

// The RP ID and origins that passkey assertions must name.
std::string passkey_rp_id(const Context& ctx);
std::vector<std::string> passkey_origins(const Context& ctx);

void register_outside_signin_routes(http::Router& r, Context& ctx);
void seed_outside_signin_demo(Context& ctx, const DemoCompany& demo);

}  // namespace orvex::signin
