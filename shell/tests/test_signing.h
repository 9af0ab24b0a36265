/*
 * Creates a random Ed25519 key pair and renders it as minisign texts, a public key and signatures
 * over given bytes, each base64-encoded once more as a whole. Both texts take the same id and pair
 * from one TestKey, so a signature matches only the public key of the object that made it.
 */
#pragma once
// Release signing for tests: a key pair made on the spot, in the updater's key and signature
// formats.

#include <sodium.h>

#include <string>
#include <string_view>

namespace orvex::shell {

inline std::string b64(std::string_view bytes) {
    // The length macro counts four characters per started group of three bytes plus a NUL: the
    // 42-byte key record needs 57, and 56 remain after the trim.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// A signing key in the updater's key format, made for the test.
struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::string id;

    TestKey() : id(8, '\0') {
        crypto_sign_keypair(pk, sk);
        randombytes_buf(id.data(), id.size());
    }

    std::string publicKey() const {
        // The inner record is a 2-byte tag, the 8-byte id and the 32-byte key.
        const std::string text =
            "untrusted comment: minisign public key 0123456789ABCDEF\n" +
            b64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) + "\n";
        return b64(text);
    }

    std::string sign(std::string_view file, bool prehashed = true,
                     const std::string& comment = "timestamp:1766000000\tfile:orvex") const {
        // Prehashed mode signs this 64-byte BLAKE2b digest instead of the file bytes.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest,
                           reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                           nullptr, 0);
        unsigned char sig[crypto_sign_BYTES];
        if (prehashed) {
            crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
        } else {
            crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(file.data()),
                                 file.size(), sk);
        }
        const std::string sigBytes(reinterpret_cast<const char*>(sig), sizeof sig);
        // The second signature covers the first one plus the comment, so neither can be swapped
        // alone.
        const std::string signedComment = sigBytes + comment;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr,
                             reinterpret_cast<const unsigned char*>(signedComment.data()),
                             signedComment.size(), sk);
        // The tag tells the verifier what was signed: "ED" the digest, "Ed" the file itself.
        const std::string text =
            "untrusted comment: signature from the release key\n" +
            b64(std::string(prehashed ? "ED" : "Ed") + id + sigBytes) +
            "\ntrusted comment: " + comment + "\n" +
            b64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
        return b64(text);
    }
};

}  // namespace orvex::shell
