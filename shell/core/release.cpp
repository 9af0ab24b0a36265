/*
 * Holds the update rules that need no network: comparing versions, choosing an offer, verifying a
 * signature and swapping the program file. selectOffer() accepts only a strictly newer version
 * whose entry for the platform has a signature and an acceptable address. verifyReleaseSignature()
 * and replaceExecutable() return an error text, so nullopt means success there, while for the
 * parsing helpers it means failure. The caller must verify before it replaces, because
 * replaceExecutable() does not examine the contents.
 */
#include "release.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

#include "signin_forward.h"

namespace orvex::shell {
namespace {

bool isNumeric(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes "0" but not "01", as semantic versioning forbids leading zeros. A value beyond 64 bits
// makes from_chars report an error and gives nullopt instead of wrapping.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!isNumeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and callers can reject the gap. The parts
// are views into `s` and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool validIdentifier(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
}

std::optional<std::string> base64Decode(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // Line breaks are skipped. Because `end` is passed, libsodium stops at the first foreign
    // character without failing, so comparing `end` with the end of the text is what rejects
    // trailing junk.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), "\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

// Trailing empty lines are dropped, so a final newline does not upset the exact line counts that
// verifyReleaseSignature() demands. Empty lines in the middle stay and count.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    for (auto line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

constexpr std::size_t kKeyIdBytes = 8;

}  // namespace

std::optional<SemVer> parseSemVer(std::string_view text) {
    // Build metadata is cut off first because it may contain a dash: "1.0.0+a-b" would otherwise
    // look like a pre-release. It is checked but not stored, so versions differing only there
    // compare as equal.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.')) {
            if (!validIdentifier(id)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    SemVer v;
    // The first dash ends the core and later ones belong to the identifiers: "1.2.0-rc.1" gives
    // the core 1.2.0 and the identifiers "rc" and "1".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto id : split(text.substr(dash + 1), '.')) {
            if (!validIdentifier(id) || (isNumeric(id) && id.size() > 1 && id[0] == '0')) {
                return std::nullopt;
            }
            v.prerelease.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

// Returns -1, 0 or 1. The numeric core decides first, then the pre-release identifiers from left
// to right: 1.0.0-beta.2 < 1.0.0-beta.11 < 1.0.0.
int compareSemVer(const SemVer& a, const SemVer& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    // A pre-release sorts before its release.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
    }
    for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
        const auto& x = a.prerelease[i];
        const auto& y = b.prerelease[i];
        if (x == y) continue;
        const bool xn = isNumeric(x), yn = isNumeric(y);
        if (xn && yn) {
            // Numeric identifiers stay text, so their size has no limit. parseSemVer() refuses
            // leading zeros, hence more digits means a larger number ("9" before "10"), and at
            // equal length text order is number order.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            return x < y ? -1 : 1;
        }
        if (xn != yn) return xn ? -1 : 1;  // numeric identifiers sort first
        return x < y ? -1 : 1;
    }
    // All shared identifiers are equal here, so the longer list sorts later: "rc" comes before
    // "rc.1".
    if (a.prerelease.size() == b.prerelease.size()) return 0;
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

std::string currentPlatformKey() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

bool isAcceptableReleaseUrl(std::string_view url) {
    const auto parts = splitAddress(url);
    if (!parts || !parts->host) return false;
    // Plain http is accepted for the local machine alone. The host is compared as a whole, so a
    // longer name that merely begins with "localhost" is refused.
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" &&
           (*parts->host == "127.0.0.1" || *parts->host == "localhost" || *parts->host == "[::1]");
}

std::optional<ReleaseOffer> selectOffer(const ReleaseFeed& feed, std::string_view runningVersion,
                                        std::string_view platformKey) {
    const auto offered = parseSemVer(feed.version);
    const auto running = parseSemVer(runningVersion);
    // Equality is excluded too: a running 1.0.6 is offered neither 1.0.6 nor 1.0.6-rc.1, but 1.0.7
    // is. A version that does not parse on either side also means no offer.
    if (!offered || !running || compareSemVer(*offered, *running) <= 0) return std::nullopt;
    const auto platform = feed.platforms.find(std::string(platformKey));
    if (platform == feed.platforms.end() || platform->second.signature.empty() ||
        !isAcceptableReleaseUrl(platform->second.url)) {
        return std::nullopt;
    }
    return ReleaseOffer{feed.version, feed.notes, feed.pubDate, platform->second};
}

// Checks a minisign signature. Both the key and the signature arrive as Base64 of a whole text
// file whose own lines hold Base64 again, which is why each is decoded twice. The file's signature
// is checked first, then the one covering the trusted comment.
std::optional<std::string> verifyReleaseSignature(std::string_view file,
                                                  std::string_view signatureBase64,
                                                  std::string_view publicKeyBase64) {
    // Calling this every time is fine: libsodium returns 1 when it is already initialised, and
    // only a negative result is a failure.
    if (sodium_init() < 0) return "the signature library did not start";
    // Public key: a comment line, then Base64 of "Ed" + key id + 32-byte key.
    const auto keyText = base64Decode(publicKeyBase64);
    if (!keyText) return "the public key is not Base64";
    const auto keyLines = lines(*keyText);
    if (keyLines.size() != 2) return "the public key text is not two lines";
    const auto key = base64Decode(keyLines[1]);
    // The exact size, 2 + 8 + 32 = 42 bytes, must be settled here, because the key is later read
    // through a raw pointer at offset 10.
    if (!key || key->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
        key->compare(0, 2, "Ed") != 0) {
        return "the public key is malformed";
    }
    // Signature: a comment, Base64 of algorithm + key id + 64-byte signature, the trusted
    // comment, and Base64 of the signature over signature + trusted comment.
    if (signatureBase64.empty()) return "the release has no signature";
    const auto sigText = base64Decode(signatureBase64);
    if (!sigText) return "the signature is not Base64";
    const auto sigLines = lines(*sigText);
    if (sigLines.size() != 4) return "the signature text is malformed";
    const auto sig = base64Decode(sigLines[1]);
    if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES) {
        return "the signature is malformed";
    }
    const std::string algorithm = sig->substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") return "unknown signature algorithm";
    // The key ids are compared to give a clearer message; a matching id proves nothing, and the
    // decision rests on the signature checks below.
    if (sig->compare(2, kKeyIdBytes, *key, 2, kKeyIdBytes) != 0) {
        return "the release was signed with another key";
    }
    const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 2 + kKeyIdBytes);
    const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 2 + kKeyIdBytes);
    // Declared outside the branch because `message` may point into it when the signature is
    // verified.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    const unsigned char* message = reinterpret_cast<const unsigned char*>(file.data());
    std::size_t messageSize = file.size();
    if (algorithm == "ED") {  // pre-hashed with BLAKE2b-512
        crypto_generichash(digest.data(), digest.size(), message, messageSize, nullptr, 0);
        message = digest.data();
        messageSize = digest.size();
    }
    if (crypto_sign_verify_detached(signature, message, messageSize, pk) != 0) {
        return "the signature does not match the downloaded file";
    }
    const std::string prefix = "trusted comment: ";
    if (sigLines[2].rfind(prefix, 0) != 0) return "the signature text is malformed";
    const auto global = base64Decode(sigLines[3]);
    if (!global || global->size() != crypto_sign_BYTES) return "the signature is malformed";
    // Rebuilds what the fourth line signs: the 64 raw signature bytes followed by the comment text
    // without its prefix. The first signature covers only the file, so a changed comment is caught
    // here.
    std::string signedComment(sig->substr(2 + kKeyIdBytes));
    signedComment += sigLines[2].substr(prefix.size());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signedComment.data()),
                                    signedComment.size(), pk) != 0) {
        return "the signature's trusted comment does not match";
    }
    return std::nullopt;
}

// Writes the new program beside the old one and renames it over the target. The temporary file
// shares the folder because rename() does not work across file systems; within one it is atomic,
// so the target is either the old file or the new one, never a half-written mix. For a target
// named "app" the temporary name is ".app.update".
std::optional<std::string> replaceExecutable(const std::filesystem::path& target,
                                             std::string_view contents) {
    const std::filesystem::path temp =
        target.parent_path() / ("." + target.filename().string() + ".update");
    // O_TRUNC empties a temporary file left by an interrupted attempt, so old bytes cannot trail
    // the new contents.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return "cannot write " + temp.string() + ": " + std::strerror(errno);
    std::size_t written = 0;
    while (written < contents.size()) {
        // write() may take only part of the data, so the loop goes on from `written`; a call
        // interrupted by a signal is repeated.
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The text is saved before close() and unlink(), since either may overwrite errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return "cannot write " + temp.string() + ": " + why;
        }
        written += static_cast<std::size_t>(n);
    }
    // The contents must reach the disk before the rename puts them in place. The mode is set
    // explicitly because open() reduces it by the umask and leaves an existing file's mode as it
    // was.
    const bool flushed = ::fsync(fd) == 0 && ::fchmod(fd, 0755) == 0;
    ::close(fd);
    if (!flushed || ::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return "cannot replace " + target.string() + ": " + why;
    }
    return std::nullopt;
}

}  // namespace orvex::shell
