// The embedded site: table lookup, path resolution, content types and the subtitle fix-up,
// checked against a small site packed by the real packer at build time.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "content_type.h"
#include "site_hash.h"
#include "site_resolve.h"
#include "site_server.h"
#include "site_table.h"

// Follows a request through the embedded site, from hash slot to finished answer. The lower steps
// are tested alone first: slot lookup, exact key search and decoding, percent-decoding and content
// type. The serveSitePath cases then run them together on the packed table returned by this
// function, which the tests share through fixture(). Damaged and empty tables are built by hand
// from small arrays, because the packed one is expected to pass verify().
const orvex::shell::SiteTableData& orvexFixtureSite();

namespace orvex::shell {
namespace {

// The static table is built on the first call and lives until the program ends, so references and
// files taken from it stay usable in every test. It is const, so no test can change it for
// another.
const SiteTable& fixture() {
    static const SiteTable table(orvexFixtureSite());
    return table;
}

TEST(PerfectHash, EveryKeyHasItsOwnSlotAndStrangersMiss) {
    // The fixed seed makes the same keys on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (std::size_t n : {0u, 1u, 2u, 17u, 1390u, 5000u}) {
        std::set<std::string> unique;
        // Loops on the size of the set and not on a counter, because short random keys can repeat
        // and a repeat adds nothing.
        while (unique.size() < n) {
            std::string key = "/media/";
            for (int i = 0, len = 1 + rng() % 24; i < len; ++i) key.push_back('a' + rng() % 26);
            unique.insert(key);
        }
        const std::vector<std::string> keys(unique.begin(), unique.end());
        const auto hash = buildPerfectHash(keys);
        std::set<std::uint32_t> used;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // The key's hash and the displacement table together select a slot, and the slot holds
            // the key's index in the input vector. Getting i back therefore proves that the lookup
            // leads to this key and no other.
            const auto slot = perfectHashSlot(siteKeyHash(keys[i]), hash.displacements.data(),
                                              hash.displacements.size(), hash.slotTable.size());
            ASSERT_EQ(hash.slotTable[slot], i) << "n=" << n << " key " << keys[i];
            used.insert(slot);
        }
        EXPECT_EQ(used.size(), n);
    }
    // Equal keys have equal hashes, so no displacement could ever separate them. The builder has
    // to refuse them instead of searching on.
    EXPECT_THROW(buildPerfectHash({"/a", "/b", "/a"}), std::invalid_argument);
}

TEST(SiteTable, PackedFilesAreFoundByExactKeyAndDecodeToTheirBytes) {
    const SiteTable& t = fixture();
    // Counts the files in the fixture site, so adding or removing one there means changing this
    // number.
    EXPECT_EQ(t.size(), 18u);
    EXPECT_NO_THROW(t.verify());
    const auto vtt = t.find("/media/training-20261101/maintenance.vtt");
    ASSERT_TRUE(vtt);
    EXPECT_EQ(vtt->decode(), "WEBVTT\n\n00:00:00.000 --> 00:00:05.000\nЗаявка\n");
    const auto empty = t.find("/empty.txt");
    ASSERT_TRUE(empty);
    // An empty file decodes to an empty string, which differs from the empty optional that
    // decode() returns for damage.
    EXPECT_EQ(empty->decode(), "");
    EXPECT_TRUE(t.find("/ёлка.txt"));
    // find() does no routing: "/cabinet/" misses here although serveSitePath answers it with
    // "/cabinet/index.html". Letter case and the leading slash count too.
    for (const char* miss : {"", "/", "index.html", "/cabinet", "/cabinet/", "/INDEX.HTML",
                             "/index.html/", "/index.htm"}) {
        EXPECT_FALSE(t.find(miss)) << miss;
    }
}

TEST(SiteTable, DamagedBytesAndEmptyTablesFailCleanly) {
    const char junk[] = "not brotli at all";
    // The length leaves out the literal's terminating zero, and 40 is the decoded size the entry
    // claims.
    const SiteFile damaged("/x", junk, sizeof junk - 1, 40);
    EXPECT_FALSE(damaged.decode());
    // A stored size that disagrees with the stream is damage too.
    const auto real = fixture().find("/index.html");
    ASSERT_TRUE(real);
    // The compressed bytes are intact and only the expected size is one too large, so this fails
    // on the size comparison alone.
    const SiteFile wrongSize("/index.html", real->compressed().data(), real->compressed().size(),
                             real->size() + 1);
    EXPECT_FALSE(wrongSize.decode());

    const std::uint32_t zero[1] = {0};
    // With one displacement and one slot, every key lands on slot 0, and the marker there says
    // that no entry owns it.
    const std::uint32_t empty[1] = {kEmptySlot};
    // C++ has no arrays of length zero, so one unused entry stands here while the table is given a
    // count of 0.
    const SiteEntry none[1] = {};
    const SiteTable nothing(SiteTableData{"", 0, "", 0, none, 0, zero, 1, empty, 1});
    EXPECT_FALSE(nothing.find("/index.html"));
    // The fallback page is missing as well, so resolving gives nothing, even for the root.
    EXPECT_FALSE(resolveSitePath(nothing, "/"));
    EXPECT_FALSE(serveSitePath(nothing, "/cabinet/"));

    // The entry's key is the two characters of "/a", but its 500 reaches far beyond the two data
    // bytes "xx". The table is given a count of 1, so the second entry is not part of it.
    const SiteEntry outside[2] = {{0, 2, 0, 500, 10}, {}};
    const std::uint32_t slot[1] = {0};
    const SiteTable broken(SiteTableData{"/a", 2, "xx", 2, outside, 1, zero, 1, slot, 1});
    // Only verify() is expected to throw. The constructor runs outside this check and must accept
    // the bad table.
    EXPECT_THROW(broken.verify(), std::runtime_error);
}

TEST(PercentDecode, BytesAreDecodedAndIllFormedUtf8IsReplaced) {
    // A "%" without two hex digits after it stays as written. Bytes are decoded first and checked
    // as UTF-8 afterwards: C0 can never start a character and AF cannot stand alone, so that pair
    // gives two replacements, while E2 82 is a valid beginning cut short and gives one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/journals%2Dchapters.vtt", "/journals-chapters.vtt"},
        {"/%D1%91%D0%BB%D0%BA%D0%B0", "/ёлка"},
        {"/a%20b", "/a b"},
        {"/100%", "/100%"},
        {"/%zz%4", "/%zz%4"},
        {"/%FF", "/\xEF\xBF\xBD"},
        {"/%D1", "/\xEF\xBF\xBD"},
        {"/%E2%82x", "/\xEF\xBF\xBDx"},            // one replacement for the truncated sequence
        {"/%C0%AF", "/\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
        {"/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"/%2F", "//"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percentDecodeUtf8Lossy(in), out) << in;
}

TEST(ResolveSitePath, RoutesFoldersPagesAndTheRootFallback) {
    struct Case {
        const char* request;
        const char* served;
        bool fallback;
    };
    // A page can be asked for with or without ".html", and a folder with or without its slash. The
    // query is ignored and escapes are decoded before the lookup. Whatever matches nothing, even a
    // script, gets the root page with the flag set.
    const Case cases[] = {
        {"/", "/index.html", false},
        {"", "/index.html", false},
        {"/cabinet/", "/cabinet/index.html", false},
        {"/cabinet", "/cabinet/index.html", false},
        {"/cabinet/tickets/", "/cabinet/tickets/index.html", false},
        {"/cabinet/tickets", "/cabinet/tickets/index.html", false},
        {"/cabinet/tickets/view/?id=7", "/cabinet/tickets/view/index.html", false},
        {"/about", "/about.html", false},
        {"/about.html", "/about.html", false},
        {"/404.html", "/404.html", false},
        {"/media/training-20261101/journals%2Dchapters.vtt",
         "/media/training-20261101/journals-chapters.vtt", false},
        {"/%D1%91%D0%BB%D0%BA%D0%B0.txt", "/ёлка.txt", false},
        {"/no/such/page/", "/index.html", true},
        {"/cabinet//", "/index.html", true},  // only one trailing "/" is dropped
        {"/assets/missing.js", "/index.html", true},
    };
    for (const auto& c : cases) {
        const auto answer = serveSitePath(fixture(), c.request);
        ASSERT_TRUE(answer) << c.request;
        // filePath is the table key that was found, not the address requested, so it is already
        // decoded and has no query.
        EXPECT_EQ(answer->filePath, c.served) << c.request;
        // The flag tells a real request for "/" from an unknown path, as both serve "/index.html".
        EXPECT_EQ(answer->fellBackToRoot, c.fallback) << c.request;
    }
}

TEST(ContentType, ExtensionTable) {
    // Only the text after the last dot of the last path segment counts, so "/a.tar.json" is JSON
    // and the dot in "/dir.v2/file" is ignored. The match is case-sensitive, and an unknown or
    // missing extension becomes "text/html".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a.css", "text/css"},
        {"/a.less", "text/css"},
        {"/a.sass", "text/css"},
        {"/a.styl", "text/css"},
        {"/a.csv", "text/csv"},
        {"/a.html", "text/html"},
        {"/a.ico", "image/vnd.microsoft.icon"},
        {"/a.js", "text/javascript"},
        {"/a.mjs", "text/javascript"},
        {"/a.json", "application/json"},
        {"/a.jsonld", "application/ld+json"},
        {"/a.mp4", "video/mp4"},
        {"/a.rtf", "application/rtf"},
        {"/a.svg", "image/svg+xml"},
        {"/a.txt", "text/plain"},
        {"/a.bin", "application/octet-stream"},
        {"/a.vtt", "text/html"},
        {"/manifest.webmanifest", "text/html"},
        {"/sitemap.xml", "text/html"},
        {"/noextension", "text/html"},
        {"/a.JS", "text/html"},
        {"/dir.v2/file", "text/html"},
        {"/a.tar.json", "application/json"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeForExtension(path), type) << path;
}

TEST(ContentType, SignaturesWinOverExtensionsExceptForSvg) {
    struct Case {
        std::string path;
        std::string body;
        std::string type;
    };
    // The explicit lengths matter where a body holds zero bytes: built from the literal alone, the
    // RIFF string would end after five characters instead of 16. A signature counts only at its
    // proper place, so "PNG" inside a script changes nothing, and an empty body leaves the choice
    // to the extension.
    const std::vector<Case> cases = {
        {"/logo", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"/photo.html", std::string("\xFF\xD8\xFF\xE0", 4), "image/jpeg"},
        {"/x.bin", std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), "image/webp"},
        {"/font", "wOF2....", "font/woff2"},
        {"/sounds/chime.mp3", "ID3\x03", "audio/mpeg"},
        {"/sounds/raw.mp3", "\xFF\xFB\x90\x00", "audio/mpeg"},
        {"/regulation.txt", "%PDF-1.7", "application/pdf"},
        {"/a.svg", "\x89PNG\r\n\x1a\n", "image/svg+xml"},
        {"/a.js", "console.log('PNG')", "text/javascript"},
        {"/a.css", "", "text/css"},
        {"/manifest.webmanifest", "{\"name\":1}", "text/html"},
    };
    for (const auto& c : cases) EXPECT_EQ(contentTypeFor(c.path, c.body), c.type) << c.path;
}

TEST(SubtitleFix, OnlyWebVttUnderTheTrainingFolder) {
    struct Case {
        const char* request;
        const char* type;
    };
    // Without the correction a ".vtt" file is "text/html" by the extension table, so that type in
    // a row means the correction did not apply. It needs the folder prefix, the ".vtt" ending and
    // a body that starts with "WEBVTT".
    const Case cases[] = {
        {"/media/training-20261101/maintenance.vtt", "text/vtt; charset=utf-8"},
        {"/media/training-20261101/journals%2Dchapters.vtt?x=1", "text/vtt; charset=utf-8"},
        {"/media/training-20261101/broken.vtt", "text/html"},  // not WebVTT inside
        {"/media/other/x.vtt", "text/html"},
        {"/media/training-20261101/", "text/html"},  // falls back to the root page
    };
    for (const auto& c : cases) {
        const auto answer = serveSitePath(fixture(), c.request);
        ASSERT_TRUE(answer) << c.request;
        EXPECT_EQ(answer->contentType, c.type) << c.request;
    }
    EXPECT_FALSE(subtitleContentTypeFix("/media/training-", "WEBVTT"));  // 16 chars, no ".vtt"
    // Five of the six signature letters are not enough, while the next check shows that the bare
    // six are.
    EXPECT_FALSE(subtitleContentTypeFix("/media/training-a.vtt", "WEBVT"));
    EXPECT_TRUE(subtitleContentTypeFix("/media/training-a.vtt", "WEBVTT"));
}

TEST(ServeSitePath, AnswersCarryTheDecodedBodyAndItsType) {
    // Query and fragment are both cut off before the lookup, which leaves the folder
    // "/cabinet/tickets/view/" and its index page.
    const auto page = serveSitePath(fixture(), "/cabinet/tickets/view/?id=7#top");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->contentType, "text/html");
    EXPECT_EQ(page->body, "<!doctype html><title>ticket view</title>\n");
    const auto icon = serveSitePath(fixture(), "/icons/logo.png");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->contentType, "image/png");
    // If one of these files were missing from the fixture, the root page would answer in its place
    // and the check would fail with "text/html".
    EXPECT_EQ(serveSitePath(fixture(), "/reglament.pdf")->contentType, "application/pdf");
    EXPECT_EQ(serveSitePath(fixture(), "/fonts/inter.woff2")->contentType, "font/woff2");
    EXPECT_EQ(serveSitePath(fixture(), "/auth/yandex.svg")->contentType, "image/svg+xml");
    EXPECT_EQ(serveSitePath(fixture(), "/assets/app-abc123.js")->contentType, "text/javascript");
}

}  // namespace
}  // namespace orvex::shell
