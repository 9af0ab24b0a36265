// The appearance document over HTTP: the merge rule, unknown keys, refused bodies, the size limit,
// one document across the user's companies, and the realtime notices after a change.
#include <chrono>
#include <thread>

#include "appearance/merge.hpp"
#include "harness.hpp"
#include "ws_client.hpp"

namespace orvex::testing {
namespace {

using namespace std::chrono_literals;

class AppearanceTest : public ServerTest {
protected:
    Reply patch(const std::string& token, const json::value& body) {
        return client().call(bhttp::verb::patch, "/users/me/appearance", token, body);
    }
    // Reads the stored document afresh. A reply without the "appearance" key gives a JSON null,
    // which equals no expected object, so the comparison in the test fails instead of throwing.
    json::value document(const std::string& token) {
        auto r = client().get("/users/me/appearance", token);
        EXPECT_EQ(r.status, 200u) << r.body;
        auto v = r.json();
        return v.is_object() && v.as_object().contains("appearance") ? v.at("appearance")
                                                                     : json::value();
    }
    std::unique_ptr<WsClient> socket(const std::string& token) {
        auto c = std::make_unique<WsClient>(port(), "bearer, " + token);
        EXPECT_TRUE(c->open()) << c->status() << " " << c->body();
        return c;
    }
    // Asks up to 200 times with 10 ms pauses, so about two seconds of waiting plus the requests.
    // FAIL() leaves only this helper: the failure is recorded, but the calling test goes on.
    void await_sockets(const std::string& company, std::int64_t n) {
        for (int i = 0; i < 200; ++i) {
            auto r = client().request(bhttp::verb::get,
                                      "/__test/realtime/connections?company=" + company);
            if (r.json().at("sockets").as_int64() == n) return;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "sockets of " << company << " never reached " << n;
    }
};

TEST_F(AppearanceTest, PatchesMergeByTheRule) {
    struct Case {
        const char* name;
        const char* patch;
        const char* expected;  // the whole document after the patch
    };
    // The cases form a chain over one stored document: what one expects is where the next starts,
    // so moving or dropping a case changes the expectations of those after it.
    const Case cases[] = {
        {"first patch on nothing", R"({"chat":{"textSizeStep":4}})",
         R"({"chat":{"textSizeStep":4}})"},
        {"nested objects merge",
         R"({"chat":{"systemTextSize":false},"night":{"auto":{"mode":"scheduled","from":1320}}})",
         R"({"chat":{"textSizeStep":4,"systemTextSize":false},"night":{"auto":{"mode":"scheduled","from":1320}}})"},
        {"null deletes a nested key", R"({"night":{"auto":{"from":null,"to":540}}})",
         R"({"chat":{"textSizeStep":4,"systemTextSize":false},"night":{"auto":{"mode":"scheduled","to":540}}})"},
        {"arrays replace",
         R"({"chatFolders":{"items":[{"id":"a","title":"Работа"},{"id":"b","title":"Дом"}]}})",
         R"({"chat":{"textSizeStep":4,"systemTextSize":false},"night":{"auto":{"mode":"scheduled","to":540}},"chatFolders":{"items":[{"id":"a","title":"Работа"},{"id":"b","title":"Дом"}]}})"},
        {"a shorter array replaces a longer one",
         R"({"chatFolders":{"items":[{"id":"b","title":"Дом"}]}})",
         R"({"chat":{"textSizeStep":4,"systemTextSize":false},"night":{"auto":{"mode":"scheduled","to":540}},"chatFolders":{"items":[{"id":"b","title":"Дом"}]}})"},
        {"a plain value replaces an object", R"({"night":true})",
         R"({"chat":{"textSizeStep":4,"systemTextSize":false},"night":true,"chatFolders":{"items":[{"id":"b","title":"Дом"}]}})"},
        {"an object over a plain value keeps none of its nulls",
         R"({"night":{"forced":true,"auto":null}})",
         R"({"chat":{"textSizeStep":4,"systemTextSize":false},"night":{"forced":true},"chatFolders":{"items":[{"id":"b","title":"Дом"}]}})"},
        {"null deletes a top key", R"({"chatFolders":null,"chat":null})",
         R"({"night":{"forced":true}})"},
        {"an empty patch changes nothing", R"({})", R"({"night":{"forced":true}})"},
    };
    auto t = token("ann");
    // The status is an ASSERT because a refused patch would make the later cases fail for no
    // reason of their own.
    for (const auto& c : cases) {
        auto r = patch(t, json::parse(c.patch));
        ASSERT_EQ(r.status, 200u) << c.name << ": " << r.body;
        // The reply to the patch and a fresh read must agree. Both are compared as parsed values,
        // so the order of keys does not matter.
        EXPECT_EQ(r.json().at("appearance"), json::parse(c.expected)) << c.name;
        EXPECT_EQ(document(t), json::parse(c.expected)) << c.name;
    }
}

TEST_F(AppearanceTest, AnEmptyDocumentAndUnknownKeysAreKept) {
    auto t = token("max");
    // A user who has stored nothing reads an empty object, not a null or a 404.
    EXPECT_EQ(document(t), json::object{});
    // The null sits inside an array here. Arrays are taken whole, so it is kept as a value, unlike
    // a null under a key of a merged object, which deletes that key.
    ASSERT_EQ(patch(t, json::parse(
                           R"({"future":{"widget":[1,2,{"x":null}]},"chat":{"wallpaper":"sea"}})"))
                  .status,
              200u);
    // The second patch names one key of "chat"; "wallpaper" beside it and the unknown "future"
    // must come through unchanged.
    ASSERT_EQ(patch(t, json::parse(R"({"chat":{"textSizeStep":2}})")).status, 200u);
    EXPECT_EQ(
        document(t),
        json::parse(
            R"({"future":{"widget":[1,2,{"x":null}]},"chat":{"wallpaper":"sea","textSizeStep":2}})"));
    // Another user has a document of their own.
    EXPECT_EQ(document(token("ann")), json::object{});
}

TEST_F(AppearanceTest, ABodyThatIsNotAnObjectIsRefused) {
    auto t = token("ann");
    ASSERT_EQ(patch(t, json::parse(R"({"chat":{"textSizeStep":1}})")).status, 200u);
    // Five of the bodies are valid JSON of the wrong kind and one is cut off in the middle. They
    // are sent as raw text because patch() takes an already parsed value and could not carry the
    // broken one.
    for (const char* body : {"[]", "\"dark\"", "5", "null", "{\"chat\":", "true"}) {
        auto r = client().send(bhttp::verb::patch, "/users/me/appearance", body, t,
                               {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 400u) << body << " " << r.body;
        EXPECT_FALSE(r.str("message").empty()) << body;
    }
    // None of the refused bodies has touched the document stored before the loop.
    EXPECT_EQ(document(t), json::parse(R"({"chat":{"textSizeStep":1}})"));
    // Without a token both reading and changing answer 401.
    EXPECT_EQ(client().get("/users/me/appearance").status, 401u);
    EXPECT_EQ(client().call(bhttp::verb::patch, "/users/me/appearance", {}, json::object{}).status,
              401u);
}

// {"x":"<text>"} takes 8 bytes around the text; a Cyrillic letter takes two.
std::string cyrillic_bytes(std::size_t bytes) {
    std::string s;
    // Fills the budget two bytes at a time and closes an odd one with a single "a", so the result
    // has exactly the size asked for: 5 gives two Cyrillic letters and an "a".
    while (bytes >= 2) {
        s += "Ж";
        bytes -= 2;
    }
    if (bytes) s += "a";
    return s;
}

TEST_F(AppearanceTest, TheLimitCountsUtf8BytesAndARefusalStoresNothing) {
    auto t = token("ann");
    // The limit itself is still accepted. A count of characters would see only about half of this
    // text, so the pair of sizes around the limit tells bytes from characters.
    auto at_limit = json::object{{"x", cyrillic_bytes(appearance::kMaxDocumentBytes - 8)}};
    ASSERT_EQ(json::serialize(at_limit).size(), appearance::kMaxDocumentBytes);
    ASSERT_EQ(patch(t, at_limit).status, 200u);
    EXPECT_EQ(document(t), at_limit);

    // One byte more of text than above makes the document kMaxDocumentBytes + 1 long, the smallest
    // size that must be refused.
    auto over = json::object{{"x", cyrillic_bytes(appearance::kMaxDocumentBytes - 7)}};
    auto r = patch(t, over);
    EXPECT_EQ(r.status, 413u) << r.body;
    EXPECT_EQ(r.str("error"), "appearance_too_large");
    EXPECT_EQ(document(t), at_limit);
    // One byte more anywhere in the result is refused too, even for a small patch.
    EXPECT_EQ(patch(t, json::object{{"y", 1}}).status, 413u);
    // The small patch would have added ,"y":1 to a full document, six bytes over the limit; the
    // size that counts is that of the merged result.
    EXPECT_EQ(document(t), at_limit);
    // A patch that makes room goes through.
    EXPECT_EQ(patch(t, json::object{{"x", "коротко"}, {"y", 1}}).status, 200u);
    EXPECT_EQ(document(t), json::parse(R"({"x":"коротко","y":1})"));
}

TEST_F(AppearanceTest, NumbersCountAsTheClientWritesThem) {
    // Boost.JSON writes doubles with an exponent, 55.75 as 5.575E1, so the length of its own
    // output would be too large. The expected size is that of the plain text, 30 bytes.
    EXPECT_EQ(
        appearance::document_bytes(json::parse(R"({"lat":55.75,"lon":37.6,"n":3})").as_object()),
        std::string(R"({"lat":55.75,"lon":37.6,"n":3})").size());
}

TEST_F(AppearanceTest, OneDocumentAcrossTheUsersCompanies) {
    // Two tokens of the same user, one for each company; the change goes in through one and is
    // read through the other.
    auto alpha = token("pat", "alpha");
    auto beta = token("pat", "beta");
    ASSERT_EQ(patch(alpha, json::parse(R"({"night":{"forced":true}})")).status, 200u);
    EXPECT_EQ(document(beta), json::parse(R"({"night":{"forced":true}})"));
}

TEST_F(AppearanceTest, AChangeReachesEveryConnectionOfTheUserAfterCommit) {
    auto t = token("pat", "alpha");
    auto first = socket(t);
    auto second = socket(t);
    auto in_beta = socket(token("pat", "beta"));
    auto colleague = socket(token("ann"));
    // Three sockets in alpha are the two of this user and the colleague's. Waiting for the counts
    // before the patch matters: a socket not yet registered could miss the notice.
    await_sockets("alpha", 3);
    await_sockets("beta", 1);
    ASSERT_EQ(patch(t, json::parse(R"({"night":{"forced":true}})")).status, 200u);
    // The socket in beta must hear it too, although the patch came with an alpha token.
    for (auto* ws : {first.get(), second.get(), in_beta.get()}) {
        auto frame = ws->until("appearance_updated");
        ASSERT_TRUE(frame);
    }
    // The feed of each company got its "appearance" update.
    for (const auto& [company, tok] :
         {std::pair{"alpha", t}, std::pair{"beta", token("pat", "beta")}}) {
        // Reading from pts 0 returns the feed from its start, so a size of one also shows that the
        // change was recorded once in each company.
        auto r = client().get("/updates/difference?pts=0", tok);
        ASSERT_EQ(r.status, 200u) << r.body;
        auto answer = r.json();
        const auto& updates = answer.at("updates").as_array();
        ASSERT_EQ(updates.size(), 1u) << company;
        EXPECT_EQ(updates[0].at("kind"), "appearance") << company;
    }
    // A refused change announces nothing.
    auto big = json::object{{"x", std::string(appearance::kMaxDocumentBytes, 'a')}};
    ASSERT_EQ(patch(t, big).status, 413u);
    ASSERT_EQ(patch(t, json::parse(R"({"night":{"forced":null}})")).status, 200u);
    auto next = first->until("updates");
    ASSERT_TRUE(next);
    // The accepted change before took the feed's first place, so 2 here means that the refused
    // patch in between used up no number.
    EXPECT_EQ(next->at("updates").as_array()[0].at("pts"), 2);
    // The colleague heard none of it.
    auto other = colleague->next(300ms);
    // Silence for 300 ms passes, and so does a frame of another kind.
    EXPECT_FALSE(other &&
                 (other->at("event") == "appearance_updated" || other->at("event") == "updates"));
}

}  // namespace
}  // namespace orvex::testing
