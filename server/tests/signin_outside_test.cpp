// Sign-in through outside parties: the passkey assertion checks, PKCE at the local identity
// provider, the QR device link handed out once, the messenger link, over HTTP against a server
// with the test surface.
#include "harness.hpp"
#include "signin/accounts_link.hpp"
#include "signin/outside.hpp"
#include "signin/passkey.hpp"
#include "signin/service.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <boost/url.hpp>

#include <memory>

namespace {

using namespace orvex;
using namespace orvex::signin;
using orvex::testing::ServerTest;
namespace json = boost::json;
namespace bhttp = boost::beast::http;

// ---- a P-256 authenticator in the test -------------------------------------------------------

struct TestAuthenticator {
    // Each object makes its own key pair on construction, so two authenticators in one test never
    // share a key. The unique_ptr hands the key back to OpenSSL with EVP_PKEY_free.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_EC_gen("P-256"), &EVP_PKEY_free};

    // Gives the public half as DER SubjectPublicKeyInfo, the form in which the checks below
    // receive a key. Because der starts as null, i2d_PUBKEY allocates the buffer itself, so the
    // bytes are copied out first and the buffer is then released with OPENSSL_free.
    std::string spki() const {
        unsigned char* der = nullptr;
        int len = i2d_PUBKEY(key.get(), &der);
        std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
        OPENSSL_free(der);
        return out;
    }
    // Signs with ECDSA over SHA-256 and returns the DER form of the signature. EVP_DigestSign runs
    // twice: with a null buffer it only reports the largest possible size, and the second call
    // writes the signature and sets len to the real size.
    std::string sign(const std::string& data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(),
                                                                   &EVP_MD_CTX_free);
        EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get());
        std::size_t len = 0;
        EVP_DigestSign(md.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size());
        std::string sig(len, '\0');
        EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        // A DER signature varies in length with its two integers and can be shorter than the size
        // first reported. Without this cut the string would end in stray zero bytes.
        sig.resize(len);
        return sig;
    }
};

// Lays out authenticator data as the SHA-256 of the rp id, one flags byte and the counter as four
// bytes, highest first. A count of 8 becomes 00 00 00 08: the shifts 24, 16 and 8 give zero and
// the shift 0 gives 8.
std::string auth_data(const std::string& rp_id, unsigned char flags, std::uint32_t count) {
    std::string ad = sha256_raw(rp_id);
    ad += static_cast<char>(flags);
    for (int shift = 24; shift >= 0; shift -= 8) ad += static_cast<char>((count >> shift) & 0xff);
    return ad;
}

// The signature covers a hash of exactly this text, so a caller has to keep the returned string
// and send that same string, not serialize the fields a second time.
std::string client_data(const std::string& challenge, const std::string& origin,
                        const std::string& type = "webauthn.get") {
    return json::serialize(json::object{
        {"type", type}, {"challenge", challenge}, {"origin", origin}, {"crossOrigin", false}});
}

// The defaults describe an assertion that passes, and a row overrides just the fields it is about,
// so a wrong verdict points at one check. Since ok defaults to false, a new row is expected to be
// refused unless it says otherwise. Designated initializers must follow the order of the fields
// here.
struct AssertionCase {
    const char* name;
    std::string rp_id = "localhost";
    std::string origin = "http://localhost:8787";
    std::string challenge;  // empty: the expected one
    std::string type = "webauthn.get";
    unsigned char flags = 0x05;  // UP | UV
    // The pair 8 and 7 is the smallest step forward. The rows below fix the rule around it: 5
    // after 7 and 7 after 7 are refused, while 0 after 0 passes, because some authenticators keep
    // no counter.
    std::uint32_t count = 8;
    std::uint32_t stored = 7;
    bool tamper_signature = false;
    bool other_key = false;
    bool ok = false;
};

TEST(PasskeyAssertion, IsCheckedPieceByPiece) {
    // The expected challenge is held as base64url text, since that is the form in which the client
    // data carries it.
    const std::string challenge = base64url_encode(std::string(32, '\x5a'));
    TestAuthenticator authenticator, stranger;
    const AssertionCase cases[] = {
        {.name = "valid", .ok = true},
        {.name = "counterless authenticator", .count = 0, .stored = 0, .ok = true},
        {.name = "bad origin", .origin = "http://localhost.evil:8787"},
        {.name = "other site's origin", .origin = "https://orvex.ru"},
        {.name = "bad rpIdHash", .rp_id = "evil.example"},
        {.name = "user not present", .flags = 0x04},
        {.name = "other challenge", .challenge = base64url_encode(std::string(32, '\x01'))},
        {.name = "registration data", .type = "webauthn.create"},
        {.name = "bad signature", .tamper_signature = true},
        {.name = "signed by another key", .other_key = true},
        {.name = "sign count going backwards", .count = 5, .stored = 7},
        {.name = "sign count standing still", .count = 7, .stored = 7},
    };
    for (const auto& c : cases) {
        const auto cd =
            client_data(c.challenge.empty() ? challenge : c.challenge, c.origin, c.type);
        const auto ad = auth_data(c.rp_id, c.flags, c.count);
        // What gets signed is the authenticator data followed by the SHA-256 of the client data.
        // It is built from the row's own altered values, so a row with a bad origin or a bad rp id
        // still has a correct signature, and its refusal has to come from the check it names.
        auto sig = (c.other_key ? stranger : authenticator).sign(ad + sha256_raw(cd));
        // Flipping one bit in the middle keeps the length and spoils the signature itself, so the
        // row does not merely test for a missing or cut value.
        if (c.tamper_signature) sig[sig.size() / 2] ^= 0x01;
        // Apart from the stored counter the expectation is the same for each row. It names the key
        // of authenticator, so a signature made by stranger is well formed but belongs to a key
        // the server does not expect.
        PasskeyExpectation want{
            "localhost", {"http://localhost:8787"}, challenge, authenticator.spki(), c.stored};
        auto verdict = verify_passkey_assertion(want, {cd, ad, sig});
        EXPECT_EQ(verdict.ok, c.ok) << c.name << ": " << verdict.reason;
        // On success the verdict reports the counter sent by the authenticator, not the stored
        // one: 8 for the valid row and 0 for the counterless one.
        if (c.ok) EXPECT_EQ(verdict.sign_count, c.count) << c.name;
    }
}

TEST(Pkce, S256MatchesTheRfcExampleAndVerifiersAreChecked) {
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The accepted length starts at 43 characters, and 129 is already too long. The last case is
    // also 43 characters, 42 letters and a slash, so it fails on the character and not on the
    // length.
    EXPECT_TRUE(valid_pkce_verifier(std::string(43, 'a')));
    EXPECT_FALSE(valid_pkce_verifier(std::string(42, 'a')));
    EXPECT_FALSE(valid_pkce_verifier(std::string(129, 'a')));
    EXPECT_FALSE(valid_pkce_verifier(std::string(42, 'a') + "/"));
}

// ---- over HTTP ---------------------------------------------------------------------------------

class OutsideSignin : public ServerTest {
protected:
    // A test that keeps a local variable called token hides the inherited method of that name.
    // This wrapper still reaches it, as the device link test below needs.
    std::string token_of_ann() { return token("ann"); }
    // Built from the origin of the running server, so the address fits wherever the test server
    // listens. The closing slash is part of the address that gets compared.
    std::string redirect_uri() { return site_origin(ctx()) + "/login/"; }

    orvex::testing::Reply authorize(bool post, std::map<std::string, std::string> params) {
        std::string q;
        for (const auto& [k, v] : params) {
            if (!q.empty()) q += '&';
            q += k + "=" + std::string(boost::urls::encode(v, boost::urls::unreserved_chars));
        }
        if (!post) return client().request(bhttp::verb::get, "/__test/oauth/authorize?" + q);
        return client().request(bhttp::verb::post, "/__test/oauth/authorize", q,
                                {{"Content-Type", "application/x-www-form-urlencoded"}});
    }
    // Empty at the start of each test, because the test framework builds a new fixture object for
    // each one.
    std::string public_return;  // set when the provider returns through the public site
    // Both the request to the provider and the check of its redirect take the address from here,
    // so switching public_return changes the two together.
    std::string return_to() { return public_return.empty() ? redirect_uri() : public_return; }
    // Only the hashed challenge goes to the provider. The verifier stays with the test until the
    // code is exchanged, so the exchange can prove that the same party began the sign-in. Tests
    // copy this map and change one entry to get a faulty request.
    std::map<std::string, std::string> authorize_params(const std::string& verifier,
                                                        const std::string& state = "w.abc") {
        return {{"response_type", "code"},
                {"client_id", kLocalProviderClientId},
                {"redirect_uri", return_to()},
                {"state", state},
                {"code_challenge", pkce_challenge(verifier)},
                {"code_challenge_method", "S256"}};
    }
    // The code in the provider's redirect, after checking that it carries the state back.
    std::string provider_code(const std::string& verifier, const std::string& subject,
                              const std::string& state = "w.abc") {
        // Each call goes through the whole consent step and brings back a new code, so a test that
        // needs an unspent code simply calls this again. The form repeats the request parameters
        // and adds the chosen person and the decision.
        auto params = authorize_params(verifier, state);
        params["subject"] = subject;
        params["decision"] = "allow";
        auto r = authorize(true, params);
        // EXPECT is used here because ASSERT works only in functions returning void. After a
        // failure the helper carries on to its end.
        EXPECT_EQ(r.status, 302u) << r.body;
        boost::urls::url location(r.header("location"));
        // Only origin and path are compared, because the query of the redirect holds the code and
        // the state and differs from the registered address.
        EXPECT_EQ(std::string(location.encoded_origin()) + std::string(location.path()),
                  return_to());
        auto state_it = location.params().find("state");
        // The end check must come first, since the iterator may not be dereferenced when the
        // parameter is absent.
        EXPECT_TRUE(state_it != location.params().end() && (*state_it).value == state);
        auto code_it = location.params().find("code");
        // A redirect without a code gives an empty string, and the exchange that follows then
        // fails in the calling test.
        return code_it == location.params().end() ? std::string() : std::string((*code_it).value);
    }
};

TEST_F(OutsideSignin, ProviderRefusesRequestsWithoutStateS256OrARegisteredReturn) {
    const std::string verifier(64, 'v');
    // The unchanged request must succeed first. That makes each 400 below the result of the single
    // parameter that was removed or replaced.
    EXPECT_EQ(authorize(false, authorize_params(verifier)).status, 200u);
    auto no_state = authorize_params(verifier);
    no_state.erase("state");
    auto plain = authorize_params(verifier);
    plain["code_challenge_method"] = "plain";
    auto elsewhere = authorize_params(verifier);
    elsewhere["redirect_uri"] = "https://evil.example/login/";
    for (const auto& params : {no_state, plain, elsewhere}) {
        auto r = authorize(false, params);
        EXPECT_EQ(r.status, 400u);
        EXPECT_TRUE(r.header("location").empty());  // never sent on to an unchecked address
    }
}

TEST_F(OutsideSignin, ProviderCodeNeedsTheVerifierAndWorksOnce) {
    auto ann = token("ann");
    // The verifier is 53 characters long, inside the accepted range, so nothing in this test is
    // refused for its shape.
    const std::string verifier = "Vf_" + std::string(50, 'k');
    // Link first (the privacy page), then sign in with it.
    auto link = client().post(
        "/auth/yandex/link",
        json::object{{"code", provider_code(verifier, "ann.ya")}, {"codeVerifier", verifier}}, ann);
    ASSERT_EQ(link.status, 200u) << link.body;

    auto code = provider_code(verifier, "ann.ya");
    // The wrong verifier, 50 letters, is well formed too. It is refused because its hash does not
    // match the challenge sent with this code.
    auto wrong = client().post(
        "/auth/yandex", json::object{{"code", code}, {"codeVerifier", std::string(50, 'x')}});
    EXPECT_EQ(wrong.status, 401u);
    // The code was spent by the wrong attempt.
    auto again =
        client().post("/auth/yandex", json::object{{"code", code}, {"codeVerifier", verifier}});
    EXPECT_EQ(again.status, 401u);

    auto fresh = client().post(
        "/auth/yandex",
        json::object{{"code", provider_code(verifier, "ann.ya")}, {"codeVerifier", verifier}});
    ASSERT_EQ(fresh.status, 200u) << fresh.body;
    EXPECT_FALSE(fresh.str("access_token").empty());

    auto stranger = client().post(
        "/auth/yandex",
        json::object{{"code", provider_code(verifier, "nobody.ya")}, {"codeVerifier", verifier}});
    EXPECT_EQ(stranger.status, 401u);
    // The code and the verifier are good here, but nobody has linked this subject. The status is
    // 401, as for a bad code, so the error text is what tells the two apart.
    EXPECT_EQ(stranger.str("error"), "auth/identity_not_linked");
}

TEST_F(OutsideSignin, ThePrivacyPageListsLinksAndUnlinksOnlyItsOwn) {
    auto ann = token("ann");
    auto bob = token("bob");
    const std::string verifier = "Vf_" + std::string(50, 'p');
    // Asks with the token it is given, so the same call shows the view of ann or of bob. It also
    // checks the status before reading the list.
    auto identities = [&](const std::string& who) {
        auto r = client().get("/users/me/identities", who);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json().at("identities").as_array();
    };
    EXPECT_TRUE(identities(ann).empty());

    // A code the provider never issued: refused as bad input, not as a lost session.
    auto forged = client().post("/auth/yandex/link",
                                json::object{{"code", "nope"}, {"codeVerifier", verifier}}, ann);
    EXPECT_EQ(forged.status, 400u);
    EXPECT_EQ(forged.str("error"), "auth/invalid_code");
    EXPECT_FALSE(forged.str("message").empty());

    // Both people are linked with the same verifier. This works because provider_code fetches a
    // separate code for each, bound to its own subject.
    for (const auto& [who, subject] : {std::pair{ann, "ann.ya"}, std::pair{bob, "bob.ya"}}) {
        ASSERT_EQ(client()
                      .post("/auth/yandex/link",
                            json::object{{"code", provider_code(verifier, subject)},
                                         {"codeVerifier", verifier}},
                            who)
                      .status,
                  200u);
    }
    auto linked = identities(ann);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].at("provider"), "yandex");
    EXPECT_FALSE(linked[0].at("linked_at").as_string().empty());

    // request takes the full path with /api/v1, unlike the shorter paths given to get and post,
    // and the bearer header has to be written out by hand.
    auto gone = client().request(bhttp::verb::delete_, "/api/v1/users/me/identities/yandex", "",
                                 {{"Authorization", "Bearer " + ann}});
    EXPECT_EQ(gone.status, 204u);
    EXPECT_TRUE(identities(ann).empty());
    EXPECT_EQ(identities(bob).size(), 1u);  // another person's link stays
    // Removing a provider that the person has no link to answers 404, which differs from the 204
    // of a real removal.
    auto unknown = client().request(bhttp::verb::delete_, "/api/v1/users/me/identities/other", "",
                                    {{"Authorization", "Bearer " + ann}});
    EXPECT_EQ(unknown.status, 404u);
    EXPECT_EQ(client().get("/users/me/identities").status, 401u);

    // Signing in with the removed link no longer works.
    auto after = client().post(
        "/auth/yandex",
        json::object{{"code", provider_code(verifier, "ann.ya")}, {"codeVerifier", verifier}});
    // The provider still issues a code for ann.ya, so the error comes from the missing link and
    // not from the code.
    EXPECT_EQ(after.str("error"), "auth/identity_not_linked");
}

TEST_F(OutsideSignin, TheShellsReturnThroughThePublicSiteIsExchangedUnderThatAddress) {
    auto ann = token("ann");
    const std::string verifier = "Vf_" + std::string(50, 'q');
    ASSERT_EQ(client()
                  .post("/auth/yandex/link",
                        json::object{{"code", provider_code(verifier, "ann.ya")},
                                     {"codeVerifier", verifier}},
                        ann)
                  .status,
              200u);

    // Set only after linking, so the link above was made through the local page. From here on
    // provider_code asks for a return to the public page, whose address has no closing slash.
    public_return = std::string("https://") + ORVEX_PUBLIC_SITE_HOST + "/login";
    // Fetches a new code on each call, because a failed exchange spends the code. With no address
    // given, the field is left out of the body altogether, which is a different case from sending
    // a wrong one.
    auto exchange = [&](std::optional<std::string> uri) {
        json::object body{{"code", provider_code(verifier, "ann.ya")}, {"codeVerifier", verifier}};
        if (uri) body["redirectUri"] = *uri;
        return client().post("/auth/yandex", body);
    };
    EXPECT_EQ(exchange(std::nullopt).status, 401u);  // bound to the public page
    EXPECT_EQ(exchange(std::string("https://evil.example/login")).status, 401u);  // not registered
    // Accepted because the address sent with the code equals the one the code was issued for.
    auto signed_in = exchange(public_return);
    ASSERT_EQ(signed_in.status, 200u) << signed_in.body;
    EXPECT_FALSE(signed_in.str("access_token").empty());
}

TEST_F(OutsideSignin, DeviceLinkHandsOutOneSessionToTheStartingPageOnly) {
    auto start = client().post("/auth/device-link/start", json::object{});
    ASSERT_EQ(start.status, 200u);
    // The token names the link and is what the approving person sends back. The poll key goes back
    // to the page that started the link, and polling takes both.
    const auto token = start.str("token"), key = start.str("pollKey");
    // Returns the status alone and drops the rest of the answer. The poll that collects the
    // session must not go through it, since the session is given out once and would be lost here.
    auto poll = [&](const std::string& k) {
        return client().get("/auth/device-link/poll?token=" + token + "&key=" + k).str("status");
    };
    EXPECT_EQ(poll(key), "pending");
    ASSERT_EQ(client()
                  .post("/auth/device-link/approve", json::object{{"token", token}}, token_of_ann())
                  .status,
              200u);
    // Someone who only saw the QR code gets nothing.
    EXPECT_EQ(poll(""), "expired");
    EXPECT_EQ(poll("guess"), "expired");
    auto first = client().get("/auth/device-link/poll?token=" + token + "&key=" + key);
    EXPECT_EQ(first.str("status"), "approved");
    EXPECT_FALSE(first.str("access_token").empty());
    EXPECT_EQ(poll(key), "expired");  // handed out once
    // A settled token cannot be approved or rejected again.
    EXPECT_EQ(client()
                  .post("/auth/device-link/reject", json::object{{"token", token}}, token_of_ann())
                  .status,
              400u);
    // Without a signed-in person the answer is 401 even though the token is already settled, so
    // the caller is checked before the state of the link.
    EXPECT_EQ(client().post("/auth/device-link/approve", json::object{{"token", token}}).status,
              401u);
}

TEST_F(OutsideSignin, DeviceLinkRejectionAndExpiry) {
    auto rejected = client().post("/auth/device-link/start", json::object{});
    ASSERT_EQ(client()
                  .post("/auth/device-link/reject", json::object{{"token", rejected.str("token")}},
                        token_of_ann())
                  .status,
              200u);
    // The waiting page learns that the link was turned down, and this status differs from the one
    // for a link that ran out of time.
    EXPECT_EQ(client()
                  .get("/auth/device-link/poll?token=" + rejected.str("token") +
                       "&key=" + rejected.str("pollKey"))
                  .str("status"),
              "rejected");

    auto late = client().post("/auth/device-link/start", json::object{});
    // Moves the server's clock one millisecond past the lifetime, so the test does not have to
    // wait.
    ctx().clock.advance(std::chrono::milliseconds(kDeviceLinkLifetimeMs + 1));
    EXPECT_EQ(client()
                  .get("/auth/device-link/poll?token=" + late.str("token") +
                       "&key=" + late.str("pollKey"))
                  .str("status"),
              "expired");
    // Approval by a signed-in person fails too once the time has passed, so a late tap cannot
    // revive the link.
    EXPECT_EQ(client()
                  .post("/auth/device-link/approve", json::object{{"token", late.str("token")}},
                        token_of_ann())
                  .status,
              400u);
    ctx().clock.reset();
}

TEST_F(OutsideSignin, MessengerLinkWaitsForTheMessengerThenAsksForTheCompany) {
    // Writes the link between pat and the messenger account straight into the table, because this
    // test is about signing in and not about linking.
    ctx().conn().execute(
        "INSERT INTO signin_identities (provider, subject, user_id, created_at) VALUES ('max', "
        "'pat.max', ?, 0)",
        {pat_});
    auto start = client().post("/auth/login/max/start", json::object{});
    ASSERT_EQ(start.status, 200u);
    EXPECT_EQ(start.str("deepLink").rfind("https://max.ru/", 0), 0u);
    // Holds both the token and the key, so the later polls differ only in whether they name a
    // company.
    const auto base =
        "/auth/login/max/poll?token=" + start.str("token") + "&key=" + start.str("pollKey");
    EXPECT_EQ(client().get(base).str("status"), "pending");
    // Plays the messenger's part: it reports which messenger user confirmed this token.
    ASSERT_EQ(client()
                  .request(bhttp::verb::post, "/__test/signin/max/confirm",
                           json::serialize(
                               json::object{{"token", start.str("token")}, {"maxUser", "pat.max"}}))
                  .status,
              200u);
    // After the confirmation the answer has no status but asks for a company. Asking does not
    // spend the link, since the next poll with the same token and key gets the session once it
    // names one.
    auto choose = client().get(base).json().as_object();
    EXPECT_FALSE(choose.contains("status"));
    EXPECT_TRUE(choose.contains("requires_company_selection"));
    auto session = client().get(base + "&company=beta");
    EXPECT_FALSE(session.str("access_token").empty()) << session.body;
    EXPECT_EQ(client().get(base + "&company=beta").str("status"), "expired");

    auto unknown = client().post("/auth/login/max/start", json::object{});
    client().request(
        bhttp::verb::post, "/__test/signin/max/confirm",
        json::serialize(json::object{{"token", unknown.str("token")}, {"maxUser", "stranger"}}));
    // A messenger user without a link ends in the same "expired" as a used link, so the page is
    // not told that the account is unknown.
    EXPECT_EQ(client()
                  .get("/auth/login/max/poll?token=" + unknown.str("token") +
                       "&key=" + unknown.str("pollKey"))
                  .str("status"),
              "expired");
}

TEST_F(OutsideSignin, PasskeyCeremonySignsInOnceAndKeepsTheCounter) {
    TestAuthenticator authenticator;
    const std::string credential_id = base64url_encode("credential-1");
    // Stores the public key through the test surface, so the test can sign in without first going
    // through a registration ceremony.
    auto reg = client().request(
        bhttp::verb::post, "/__test/signin/passkey",
        json::serialize(json::object{{"login", "ann"},
                                     {"credentialId", credential_id},
                                     {"publicKey", base64url_encode(authenticator.spki())}}));
    ASSERT_EQ(reg.status, 200u) << reg.body;
    // The origin, like the rp id below, is read from the server's own settings, so the client data
    // fits the address this test server runs under.
    const auto origin = passkey_origins(ctx()).front();
    // Builds the whole credential as a browser would send it. The signature is made over the raw
    // bytes, while the answer carries them as base64url, and the user handle is ann's id written
    // as decimal text.
    auto finish = [&](const std::string& ceremony, const std::string& challenge,
                      std::uint32_t count) {
        auto cd = client_data(challenge, origin);
        auto ad = auth_data(passkey_rp_id(ctx()), 0x05, count);
        json::object credential{
            {"id", credential_id},
            {"rawId", credential_id},
            {"type", "public-key"},
            {"response",
             json::object{{"clientDataJSON", base64url_encode(cd)},
                          {"authenticatorData", base64url_encode(ad)},
                          {"signature", base64url_encode(authenticator.sign(ad + sha256_raw(cd)))},
                          {"userHandle", base64url_encode(std::to_string(ann_))}}}};
        return client().post("/auth/passkey/login/finish",
                             json::object{{"ceremony_id", ceremony}, {"credential", credential}});
    };
    auto begin = client().post("/auth/passkey/login/begin", json::object{}).json().as_object();
    const std::string ceremony(begin.at("ceremony_id").as_string());
    // The server already sends the challenge as base64url text, so it goes into the client data
    // unchanged.
    const std::string challenge(begin.at("publicKey").as_object().at("challenge").as_string());
    // This success also leaves 1 as the stored counter, which the last step of the test relies on.
    auto first = finish(ceremony, challenge, 1);
    ASSERT_EQ(first.status, 200u) << first.body;
    EXPECT_FALSE(first.str("access_token").empty());
    // The same challenge replayed, even with a fresh counter.
    EXPECT_EQ(finish(ceremony, challenge, 2).str("error"), "auth/passkey_rejected");
    // A new ceremony with a counter that did not move (a cloned key).
    auto next = client().post("/auth/passkey/login/begin", json::object{}).json().as_object();
    // The challenge is new and the signature is good, so the counter is the one thing left to
    // refuse: 1 is sent and 1 is stored.
    EXPECT_EQ(finish(std::string(next.at("ceremony_id").as_string()),
                     std::string(next.at("publicKey").as_object().at("challenge").as_string()), 1)
                  .status,
              401u);
}

}  // namespace

namespace orvex::testing {
namespace {

// A text that is one person's login and another's address finds the address's owner, also
// when the first has no address at all (an order that must not depend on how NULLs sort).
TEST_F(ServerTest, AnAddressWinsOverTheSameTextAsSomeonesLogin) {
    // This person is created first and has the text as a login, with no address. A search that
    // simply took the earliest match would return the wrong one of the two.
    auto by_login = accounts::create_user(ctx(), "Логин", "twin@example.test", "", kPassword);
    auto by_email = accounts::create_user(ctx(), "Адрес", "twin2", "twin@example.test", kPassword);
    ASSERT_NE(by_login, by_email);
    auto found = signin::find_user(ctx(), "twin@example.test");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, by_email);
    EXPECT_EQ(signin::find_user(ctx(), "TWIN2")->id, by_email);  // logins ignore case
}

}  // namespace
}  // namespace orvex::testing
