#pragma once
// Checking a WebAuthn assertion (a passkey sign-in) the way a relying party must: the client
// data names this ceremony's challenge and an allowed origin, the authenticator data carries
// the hash of our RP ID with the user-present flag, the ES256 signature covers
// authenticatorData ‖ SHA-256(clientDataJSON), and the signature counter never goes back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvex::signin {

struct PasskeyExpectation {
    std::string rp_id;
    std::vector<std::string> origins;
    std::string challenge;   // Base64url, as sent to the browser
    std::string public_key;  // SubjectPublicKeyInfo, DER bytes
    std::uint32_t stored_count = 0;
};

struct PasskeyAssertion {
    std::string client_data_json;    // raw bytes
    std::string authenticator_data;  // raw bytes
    std::string signature;           // DER ECDSA signature
};

struct PasskeyVerdict {
    bool ok = false;
    std::uint32_t sign_count = 0;
    std::string reason;  // why not, for tests; never shown to the caller
};

PasskeyVerdict verify_passkey_assertion(const PasskeyExpectation& expected,
                                        const PasskeyAssertion& got);

// Base64url without padding (padding tolerated on input); nullopt on bad input.
std::optional<std::string> base64url_decode(std::string_view text);
std::string base64url_encode(std::string_view bytes);
// Raw SHA-256.
std::string sha256_raw(std::string_view data);
// A P-256 public key in SubjectPublicKeyInfo DER form, or false.
bool is_p256_public_key(std::string_view spki_der);

}  // namespace orvex::signin
