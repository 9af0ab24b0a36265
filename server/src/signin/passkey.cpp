/*
 * Decides whether a passkey sign-in proves possession of the stored key, and supplies the
 * base64url, SHA-256 and key-check helpers this needs. The client data is parsed and compared
 * first, then the fixed-offset authenticator bytes, then the signature, and last the counter. The
 * first mismatch ends the check with a reason, so ok is true only when every step has passed.
 * Nothing is kept between calls: the expected values come in as arguments and the new counter goes
 * out in the verdict.
 */
#include "signin/passkey.hpp"

#include <boost/json.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace orvex::signin {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Returns null for bytes that do not parse, for keys that are not EC and for other curves, so
// callers need a single null test. d2i_PUBKEY advances the pointer it is given, hence the local p.
Pkey load_p256(std::string_view spki_der) {
    const auto* p = reinterpret_cast<const unsigned char*>(spki_der.data());
    Pkey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki_der.size())));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return nullptr;
    char group[64] = {0};
    std::size_t len = 0;
    if (EVP_PKEY_get_utf8_string_param(key.get(), "group", group, sizeof group, &len) != 1)
        return nullptr;
    // OpenSSL's name and the NIST name denote the same curve, so either is accepted.
    if (std::string_view(group, len) != "prime256v1" && std::string_view(group, len) != "P-256")
        return nullptr;
    return key;
}

PasskeyVerdict refuse(std::string reason) { return PasskeyVerdict{false, 0, std::move(reason)}; }

}  // namespace

// Trailing padding is stripped first because the no-padding variant rejects '='.
std::optional<std::string> base64url_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // Room for the decoded bytes with some to spare: 43 characters give 43 * 3 / 4 + 3 = 35 bytes,
    // of which a 32-byte value uses 32.
    std::string out(text.size() * 3 / 4 + 3, '\0');
    std::size_t len = 0;
    // With no ignore set and no end pointer, whitespace or any leftover character fails the whole
    // decode instead of yielding a prefix.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

std::string base64url_encode(std::string_view bytes) {
    const auto variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The macro's length includes the terminating NUL, so 32 bytes need 44 here and the resize
    // below leaves 43.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string sha256_raw(std::string_view data) {
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
           reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

bool is_p256_public_key(std::string_view spki_der) { return load_p256(spki_der) != nullptr; }

PasskeyVerdict verify_passkey_assertion(const PasskeyExpectation& expected,
                                        const PasskeyAssertion& got) {
    // Client data: what the browser says it was asked and by whom.
    boost::system::error_code ec;
    auto parsed = boost::json::parse(got.client_data_json, ec);
    if (ec || !parsed.is_object()) return refuse("client data is not JSON");
    const auto& cd = parsed.as_object();
    // A missing or non-string member reads as empty text, so it meets the same comparisons as a
    // wrong value and as_string cannot throw.
    auto text = [&](const char* key) -> std::string {
        auto it = cd.find(key);
        return it != cd.end() && it->value().is_string() ? std::string(it->value().as_string())
                                                         : "";
    };
    if (text("type") != "webauthn.get") return refuse("wrong type");
    // Compared as decoded bytes: a browser may or may not pad.
    auto got_challenge = base64url_decode(text("challenge"));
    auto want_challenge = base64url_decode(expected.challenge);
    if (!got_challenge || !want_challenge || *got_challenge != *want_challenge)
        return refuse("wrong challenge");
    const auto origin = text("origin");
    if (std::find(expected.origins.begin(), expected.origins.end(), origin) ==
        expected.origins.end())
        return refuse("wrong origin");

    // Authenticator data: rpIdHash (32) ‖ flags (1) ‖ signCount (4, big-endian) ‖ extensions.
    const auto& ad = got.authenticator_data;
    // 32 + 1 + 4 = 37 bytes is the fixed part; the fixed offsets read below rely on this check.
    if (ad.size() < 37) return refuse("authenticator data too short");
    if (ad.compare(0, 32, sha256_raw(expected.rp_id)) != 0) return refuse("wrong rpIdHash");
    const auto flags = static_cast<unsigned char>(ad[32]);
    if ((flags & 0x01) == 0) return refuse("user not present");
    std::uint32_t count = 0;
    // The cast keeps bytes of 0x80 and above from sign-extending into the higher bits. Bytes 00 00
    // 01 02 give 258.
    for (int i = 33; i < 37; ++i) count = (count << 8) | static_cast<unsigned char>(ad[i]);

    // ES256 over authenticatorData ‖ SHA-256(clientDataJSON).
    auto key = load_p256(expected.public_key);
    if (!key) return refuse("stored key unusable");
    // The hash covers the client data bytes as received; serialising the parsed JSON again could
    // change spacing or key order and break the signature.
    const std::string signed_data = ad + sha256_raw(got.client_data_json);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return refuse("verifier unavailable");
    // Returns 0 for a mismatch and may return a negative value for a malformed signature, so only
    // exactly 1 passes.
    if (EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(got.signature.data()),
                         got.signature.size(),
                         reinterpret_cast<const unsigned char*>(signed_data.data()),
                         signed_data.size()) != 1)
        return refuse("bad signature");

    // A counter that stands still or goes back means a cloned authenticator; authenticators
    // without a counter send 0 every time, which is allowed while the stored one is 0 too.
    if ((count != 0 || expected.stored_count != 0) && count <= expected.stored_count)
        return refuse("sign count went back");
    // The caller has to store this count for the next comparison: with 7 stored, 8 passes and 7 is
    // refused.
    return PasskeyVerdict{true, count, {}};
}

}  // namespace orvex::signin
