/*
 * Hashes and verifies passwords with libsodium; the salt and cost settings travel inside the hash
 * text, so verification needs nothing else.
 */
#include <atomic>
#include "accounts/passwords.hpp"

#include <sodium.h>

#include <stdexcept>

namespace orvex::accounts {

namespace {
void init() {
    // Repeated calls are fine: libsodium returns 1 when it is already initialised, and a negative
    // value alone means failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
}
}  // namespace

std::string hash_password(std::string_view password) {
    init();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

namespace {
std::atomic<std::uint64_t> g_checks{0};
}

std::uint64_t password_checks_made() { return g_checks.load(); }

bool verify_password(const std::string& hash, std::string_view password) {
    init();
    ++g_checks;
    if (hash.empty()) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void burn_password_check(std::string_view password) {
    // Built once, on the first call, with the same settings as real hashes, so that verifying
    // against it costs as much.
    static const std::string dummy = hash_password("orvex-no-such-user");
    (void)verify_password(dummy, password);
}

}  // namespace orvex::accounts
