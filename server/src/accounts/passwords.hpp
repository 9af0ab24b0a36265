#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace orvex::accounts {
// argon2id (libsodium) in its self-describing text form.
std::string hash_password(std::string_view password);
bool verify_password(const std::string& hash, std::string_view password);
// Spends the time of one verification, so unknown logins answer as slowly as known ones.
void burn_password_check(std::string_view password);
// How many password checks this process made (each costs the same time); tests compare paths.
std::uint64_t password_checks_made();
}  // namespace orvex::accounts
