// Self-update rules: version order, the feed's offer, release signatures, replacing the program.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "release.h"
#include "test_signing.h"

namespace orvex::shell {
namespace {

// Compares each neighbouring pair both ways, so a flipped sign or a result of 0 fails. The rows
// put a prerelease below its release, compare numeric identifiers as numbers (beta.2 before
// beta.11, 1.0.6 before 1.0.10) and put a longer identifier list above its own prefix.
TEST(SemVer, PrecedenceFollowsSemanticVersioning) {
    // Each row sorts before the next.
    const char* ordered[] = {"0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",      "1.0.6",        "1.0.10",        "1.1.0",
                             "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        const auto a = parseSemVer(ordered[i]);
        const auto b = parseSemVer(ordered[i + 1]);
        // Stops the test when a row does not parse, since the next lines dereference both values.
        ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
        EXPECT_LT(compareSemVer(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(compareSemVer(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
    }
    // Equality needs its own check, because the rows above are strictly ordered.
    EXPECT_EQ(compareSemVer(*parseSemVer("1.0.6+build.7"), *parseSemVer("1.0.6")), 0);
    // Covers missing and extra parts, a "v" prefix, leading zeros (also in a numeric prerelease
    // identifier), an empty prerelease or build, and characters that are not allowed.
    for (const char* bad : {"", "1", "1.0", "1.0.6.1", "v1.0.6", "01.0.6", "1.0.6-", "1.0.6-01",
                            "1.0.6+", "1.a.6", "-1.0.6", "1.0.6-al$pha"}) {
        EXPECT_FALSE(parseSemVer(bad)) << bad;
    }
}

// Holds the running version at 1.0.6 and varies the feed's version, address, signature or
// platform, so a failing row points to the rule that broke.
TEST(SelectOffer, OnlyANewerReleaseForThisPlatformIsOffered) {
    // The defaults describe an acceptable download, so a row names only what it changes. The
    // signature just has to be non-empty, as selectOffer is given no file to check it against.
    const auto feed = [](std::string version, std::string url = "https://releases.example/o.bin",
                         std::string sig = "c2ln", std::string platform = "linux-x86_64") {
        ReleaseFeed f;
        f.version = std::move(version);
        f.notes = "Исправления";
        f.platforms[platform] = {std::move(url), std::move(sig)};
        return f;
    };
    struct Case {
        ReleaseFeed feed;
        bool offered;
    };
    // Prereleases fall on both sides: 1.0.7-beta is offered because its numbers already exceed
    // 1.0.6, while 1.0.6-beta sorts below the running release.
    const Case cases[] = {
        {feed("1.0.7"), true},
        {feed("1.1.0-rc.1"), true},
        {feed("1.0.6"), false},  // the running version
        {feed("1.0.5"), false},  // no downgrade
        {feed("1.0.6+rebuild"), false},
        {feed("1.0.7-beta"), true},
        {feed("1.0.6-beta"), false},
        {feed("latest"), false},
        {feed("1.0.7", "https://releases.example/o.bin", ""), false},  // unsigned
        {feed("1.0.7", "http://releases.example/o.bin"), false},       // plain http outside
        {feed("1.0.7", "http://127.0.0.1:9/o.bin"), true},             // a loopback feed
        {feed("1.0.7", "ftp://releases.example/o.bin"), false},
        {feed("1.0.7", "https://releases.example/o.bin", "c2ln", "windows-x86_64"), false},
    };
    for (const auto& c : cases) {
        const auto offer = selectOffer(c.feed, "1.0.6", "linux-x86_64");
        // The lambda puts exactly one platform into each feed, so begin() can be dereferenced in
        // the message.
        EXPECT_EQ(offer.has_value(), c.offered)
            << c.feed.version << " " << c.feed.platforms.begin()->second.url;
        if (offer) {
            EXPECT_EQ(offer->version, c.feed.version);
            EXPECT_EQ(offer->notes, "Исправления");
        }
    }
}

TEST(ReleaseSignature, GoodSignaturesPassAndEveryForgeryIsRefused) {
    // sodium_init returns 1 when the library is already initialised, for instance by an earlier
    // test, so only a negative value is a failure.
    ASSERT_GE(sodium_init(), 0);
    const TestKey key, other;
    const std::string release = "ELF\x7f new Orvex 1.0.7";
    // Pins the encoded length, so a changed key layout shows up here and not as a puzzling refusal
    // further down.
    EXPECT_EQ(key.publicKey().size(), 152u);
    EXPECT_EQ(verifyReleaseSignature(release, key.sign(release), key.publicKey()), std::nullopt);
    EXPECT_EQ(verifyReleaseSignature(release, key.sign(release, false), key.publicKey()),
              std::nullopt);

    std::string tamperedSig = b64("junk");
    {
        // Same key id, but the trusted comment was changed after signing.
        std::string decoded(512, '\0');
        std::size_t len = 0;
        const std::string good = key.sign(release);
        sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                          good.data(), good.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL);
        // The buffer began as 512 zero bytes; without this trim the unused ones would be encoded
        // into the signature too.
        decoded.resize(len);
        const auto at = decoded.find("timestamp:1766000000");
        // Old and new text are both 20 characters long, so only the last digit differs and the
        // layout of the signature text stays intact.
        decoded.replace(at, 20, "timestamp:1766000001");
        tamperedSig = b64(decoded);
    }
    struct Case {
        const char* what;
        std::string file, signature, publicKey;
    };
    const std::string good = key.sign(release);
    // Each row spoils one of the three inputs and keeps the other two good, so the refusal can be
    // traced to that input.
    const Case refused[] = {
        {"another key", release, other.sign(release), key.publicKey()},
        {"another file", release + "!", good, key.publicKey()},
        {"truncated", release, good.substr(0, good.size() / 2), key.publicKey()},
        {"missing", release, "", key.publicKey()},
        {"not base64", release, "@@@@", key.publicKey()},
        {"trusted comment changed", release, tamperedSig, key.publicKey()},
        {"key not base64", release, good, "%%%"},
        {"key of one line", release, good, b64("untrusted comment: x")},
    };
    for (const auto& c : refused) {
        // Any reason will do here; the wording is not compared.
        EXPECT_NE(verifyReleaseSignature(c.file, c.signature, c.publicKey), std::nullopt) << c.what;
    }
    // A key with the right id but other key bytes: the signature check itself fails.
    TestKey sameId;
    // With different ids the refusal could come from comparing them. Sharing the id takes the
    // check on to the signature bytes, which the exact message below confirms.
    sameId.id = key.id;
    EXPECT_EQ(verifyReleaseSignature(release, sameId.sign(release), key.publicKey()),
              std::optional<std::string>("the signature does not match the downloaded file"));
}

// Takes one scratch folder through a successful replacement and two failures, counting its entries
// along the way to catch temporary files left behind.
TEST(ReplaceExecutable, TheNewFileTakesThePlaceWholeAndFailuresKeepTheOld) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("orvex-replace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto target = dir / "orvex";
    { std::ofstream(target) << "old"; }
    EXPECT_EQ(replaceExecutable(target, "new program"), std::nullopt);
    std::stringstream read;
    read << std::ifstream(target).rdbuf();
    EXPECT_EQ(read.str(), "new program");
    struct stat st {};
    // std::ofstream creates files without execute permission, so the bit tested below must come
    // from replaceExecutable.
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no leftovers

    // Without the parent folder there is nowhere to write the new file, so an error text must come
    // back.
    EXPECT_NE(replaceExecutable(dir / "missing-folder" / "orvex", "x"), std::nullopt);
    // A target that cannot be replaced (a non-empty folder) stays, and nothing is left beside it.
    std::filesystem::create_directories(dir / "busy" / "inside");
    // A file cannot be renamed over a folder, so the call has to fail and leave the folder with
    // its contents.
    EXPECT_NE(replaceExecutable(dir / "busy", "x"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "busy" / "inside"));
    // The two entries are "orvex" and "busy"; a third would be a file left by a failed attempt.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvex::shell
