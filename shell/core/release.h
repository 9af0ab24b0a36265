#pragma once
// Self-update rules: release versions, the feed's offer for this platform, the signature of a
// downloaded release, and replacing the program file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::shell {

// Semantic version (major.minor.patch, optional -prerelease and +build).
struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers
};

std::optional<SemVer> parseSemVer(std::string_view text);
// <0, 0, >0 by semantic-version precedence (build metadata ignored).
int compareSemVer(const SemVer& a, const SemVer& b);

struct UpdaterSettings {
    std::string feedUrl;    // the release feed (JSON)
    std::string publicKey;  // Base64 of the two-line public-key text
    std::string installMode = "passive";
};

struct FeedPlatform {
    std::string url;
    std::string signature;  // Base64 of the detached signature text
};

struct ReleaseFeed {
    std::string version;
    std::string notes;
    std::string pubDate;
    std::map<std::string, FeedPlatform> platforms;
};

struct ReleaseOffer {
    std::string version;
    std::string notes;
    std::string pubDate;
    FeedPlatform download;
};

// The platform key of this build ("linux-x86_64").
std::string currentPlatformKey();

// An offer only for a well-formed version greater than the running one that names this platform
// with an address and a signature; anything else offers nothing (no downgrade, no sideways move).
std::optional<ReleaseOffer> selectOffer(const ReleaseFeed& feed, std::string_view runningVersion,
                                        std::string_view platformKey);

// Release addresses must be https, except loopback hosts (a local feed for tests and demos).
bool isAcceptableReleaseUrl(std::string_view url);

// Checks `signatureBase64` (the detached signature text, Base64) over `file` against
// `publicKeyBase64`. Returns nullopt when good, else why it was refused.
std::optional<std::string> verifyReleaseSignature(std::string_view file,
                                                  std::string_view signatureBase64,
                                                  std::string_view publicKeyBase64);

// Replaces `target` by `contents` so that a reader sees the old file or the new one, never a
// part: written beside it, flushed, made executable, then renamed over it. nullopt when done.
std::optional<std::string> replaceExecutable(const std::filesystem::path& target,
                                             std::string_view contents);

}  // namespace orvex::shell
