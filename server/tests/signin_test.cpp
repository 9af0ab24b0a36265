// Sign-in area: the one-time code rules, and the flows over HTTP against a server started on a
// free loopback port with a temporary data folder and the demo data (tests/harness.hpp).
#include "harness.hpp"
#include "signin/rules.hpp"
#include "signin/totp.hpp"

#include <regex>

namespace {

namespace json = boost::json;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using namespace orvex::signin;

// ---- pure rules --------------------------------------------------------------------------

TEST(SigninTotp, MatchesTheRfc6238Vectors) {
    const std::string secret = "12345678901234567890";
    // The time is a 64-bit number because 20000000000 does not fit in 32 bits. The second and
    // third entries are two seconds apart but fall in neighbouring 30-second steps, 37037036 and
    // 37037037, so their codes differ.
    const std::pair<std::int64_t, const char*> vectors[] = {
        {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
        {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"}};
    // The vectors have eight digits, so the length is passed here. The other tests use the default
    // length.
    for (const auto& [t, code] : vectors) EXPECT_EQ(totp_code(secret, t, 8), code) << t;
    EXPECT_EQ(base32_decode(base32_encode(secret)), secret);
    // Twenty bytes are 160 bits, which divide evenly into 32 characters of five bits, so no
    // padding appears.
    EXPECT_EQ(base32_encode(secret), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    // Text outside the alphabet gives an empty optional and not a partly decoded secret.
    EXPECT_FALSE(base32_decode("not base32!").has_value());
}

TEST(SigninTotp, AcceptsOneStepOfDriftOnly) {
    const std::string secret = "12345678901234567890";
    // This moment lies 20 seconds into step 56666666. Thirty seconds earlier or later is one step
    // away and passes, while 90 seconds earlier is step 56666663, three steps back, and fails.
    const std::int64_t now = 1'700'000'000;
    EXPECT_TRUE(totp_match(secret, totp_code(secret, now - 30), now));
    EXPECT_TRUE(totp_match(secret, totp_code(secret, now + 30), now));
    EXPECT_FALSE(totp_match(secret, totp_code(secret, now - 90), now));
    EXPECT_FALSE(totp_match(secret, "12345", now));
}

TEST(SigninRules, InnEmailAndPasswordStrength) {
    // The last digit of a ten-digit number is a check digit. For 7701234560 the first nine digits,
    // weighted 2, 4, 10, 3, 5, 9, 4, 6, 8, add up to 176, which is 16 times 11, so the digit must
    // be 0. The twelve-digit form ends in two such digits.
    for (const char* inn : {"7701234560", "771234567859", "5027123457"})
        EXPECT_TRUE(valid_inn(inn)) << inn;
    // The first and third have a wrong last digit, the second is too short, and the fourth has the
    // letter O where a zero belongs.
    for (const char* inn : {"7701234561", "77012345", "771234567858", "77O1234560"})
        EXPECT_FALSE(valid_inn(inn)) << inn;
    EXPECT_EQ(normalize_email("  Ivan@Firm.RU "), "ivan@firm.ru");
    // In order: no at sign, no dot in the domain, a space inside, two at signs, nothing before the
    // at sign, and a domain that begins with a dot.
    for (const char* bad :
         {"ivan", "ivan@firm", "a b@firm.ru", "a@b@firm.ru", "@firm.ru", "ivan@.ru"})
        EXPECT_FALSE(normalize_email(bad).has_value()) << bad;
    // Five Cyrillic letters take ten bytes in UTF-8 and are still too short, while six are enough,
    // so the lower limit counts characters and not bytes. At the upper end 72 letters pass and 73
    // do not. An empty optional means the password is accepted.
    const std::pair<std::string, std::optional<std::string>> passwords[] = {
        {"12345", "too_short"},
        {"жжжжж", "too_short"},
        {std::string(73, 'a'), "too_long"},
        {"Qwerty123", "too_common"},
        {"ivanov-2024", "contains_login"},
        {"жжжжжж", std::nullopt},
        {std::string(72, 'a'), std::nullopt}};
    // The login is an address, and "ivanov-2024" is refused for containing just the part before
    // the at sign.
    for (const auto& [password, reason] : passwords)
        EXPECT_EQ(weak_password_reason(password, "ivanov@firm.ru"), reason) << password;
}

// ---- HTTP flows ------------------------------------------------------------------------------

struct Answer {
    unsigned status = 0;
    json::object body;
    // An answer without an error gives an empty string, so comparing with an expected code also
    // fails when the request unexpectedly succeeded.
    std::string error() const {
        return body.contains("error") ? std::string(body.at("error").as_string()) : "";
    }
    // A missing key and a value that is not a string both give an empty string, so a check on an
    // unexpected answer fails with a readable message and does not throw.
    std::string text(const char* key) const {
        auto it = body.find(key);
        return it != body.end() && it->value().is_string() ? std::string(it->value().as_string())
                                                           : "";
    }
};

class SigninFlows : public orvex::testing::ServerTest {
protected:
    // The flows below sign in with the demo accounts, so their shared password has to be the one
    // written in the tests.
    void configure(orvex::Config& cfg) override {
        cfg.demo = true;
        cfg.demo_password = "demo-pass-1";
    }
    // Leaves out the harness's own companies, so the people and companies named below come from
    // the demo data.
    bool with_test_companies() const override { return false; }

    // Takes the full path, which also lets it reach the test surface. A null body sends an empty
    // request body. An answer that is valid JSON but not an object leaves body empty, and text
    // that is not JSON makes the parser throw and fails the test.
    Answer call(const std::string& method, const std::string& target,
                const json::object* body = nullptr) {
        auto r = client().request(bhttp::string_to_verb(method), target,
                                  body ? json::serialize(*body) : std::string());
        Answer a;
        a.status = r.status;
        if (!r.body.empty()) {
            auto v = json::parse(r.body);
            if (v.is_object()) a.body = v.as_object();
        }
        return a;
    }
    // Adds the API prefix, so it serves the public endpoints only. Calls to /__test go through
    // call.
    Answer post(const std::string& path, json::object body) {
        return call("POST", "/api/v1" + path, &body);
    }

    // The newest mail to an address, its body.
    std::string last_mail(const std::string& to) {
        // Goes through the whole list and lets each later match replace the earlier one, so it
        // relies on the server listing mail from oldest to newest. An address without mail gives
        // an empty string.
        auto a = call("GET", "/__test/mail");
        std::string out;
        for (const auto& v : a.body.at("mail").as_array()) {
            const auto& m = v.as_object();
            if (m.at("to").as_string() == to)
                out = std::string(m.at("subject").as_string()) + "\n" +
                      std::string(m.at("body").as_string());
        }
        return out;
    }
    // The word boundaries keep a longer number from being taken in part: 1234567 holds no match.
    // Mail without a code gives an empty string.
    std::string code_in(const std::string& mail) {
        std::smatch m;
        if (!std::regex_search(mail, m, std::regex("\\b(\\d{6})\\b"))) return "";
        return m[1];
    }
    // Works out the current code from the secret and the clock of the server, not of the machine,
    // so the code stays right after advance has moved the time. The clock is in milliseconds and
    // the code needs seconds.
    std::string totp_now(const std::string& login) {
        auto a = call("GET", "/__test/signin/totp?login=" + login);
        auto secret = base32_decode(a.text("secret"));
        auto clock = call("GET", "/__test/clock");
        return totp_code(*secret, clock.body.at("now_ms").as_int64() / 1000);
    }
    void advance(std::int64_t ms) {
        json::object b{{"advance_ms", ms}};
        call("POST", "/__test/clock", &b);
    }
};

TEST_F(SigninFlows, EmailCodeSignInIsTheSameForUnknownAddressesAndSpendsTheCodeOnce) {
    auto known = post("/auth/login/request-code", {{"email", "admin@demo.orvex.local"}});
    auto unknown = post("/auth/login/request-code", {{"email", "nobody@demo.orvex.local"}});
    EXPECT_EQ(known.status, 200);
    EXPECT_EQ(known.status, unknown.status);
    // The whole bodies are compared as text, so any field that gave away whether the address is
    // known would fail here.
    EXPECT_EQ(json::serialize(known.body), json::serialize(unknown.body));
    EXPECT_EQ(post("/auth/login/request-code", {{"email", "admin@demo.orvex.local"}}).error(),
              "auth/code_resend_too_soon");
    EXPECT_EQ(post("/auth/login/request-code", {{"email", "admin"}}).error(), "auth/invalid_email");

    auto code = code_in(last_mail("admin@demo.orvex.local"));
    ASSERT_EQ(code.size(), 6u);
    // The real code is random to the test, so the wrong one is picked to differ from it even if
    // the real code happens to be 000000.
    auto wrong = code == "000000" ? "000001" : "000000";
    EXPECT_EQ(
        post("/auth/login/verify-code", {{"email", "admin@demo.orvex.local"}, {"code", wrong}})
            .error(),
        "auth/invalid_code");
    // The code still works after the one wrong attempt above. The next test shows that five
    // attempts do use it up.
    auto ok =
        post("/auth/login/verify-code", {{"email", "admin@demo.orvex.local"}, {"code", code}});
    ASSERT_EQ(ok.status, 200) << json::serialize(ok.body);
    EXPECT_FALSE(ok.text("access_token").empty());
    // The session comes at once for this person, without the step of choosing a company.
    EXPECT_EQ(ok.text("company"), "demo");
    EXPECT_EQ(post("/auth/login/verify-code", {{"email", "admin@demo.orvex.local"}, {"code", code}})
                  .error(),
              "auth/invalid_code");
}

TEST_F(SigninFlows, WrongCodesUseUpTheCodeAndItExpires) {
    const std::string email = "dispatcher@demo.orvex.local";
    post("/auth/login/request-code", {{"email", email}});
    auto code = code_in(last_mail(email));
    auto wrong = code == "111111" ? "222222" : "111111";
    for (int i = 0; i < 5; ++i)
        post("/auth/login/verify-code", {{"email", email}, {"code", wrong}});
    // This is the right code, refused after five wrong ones with the same error as a wrong code,
    // so the answer does not reveal that it was correct.
    EXPECT_EQ(post("/auth/login/verify-code", {{"email", email}, {"code", code}}).error(),
              "auth/invalid_code");

    // A second request right after the first is refused as too soon. Moving the clock 61 seconds
    // gets past that wait, so a new code is mailed.
    advance(61'000);
    post("/auth/login/request-code", {{"email", email}});
    code = code_in(last_mail(email));
    // No wrong attempt was made on this second code, so after eleven minutes its age is the reason
    // for the refusal.
    advance(11 * 60'000);
    EXPECT_EQ(post("/auth/login/verify-code", {{"email", email}, {"code", code}}).error(),
              "auth/invalid_code");
}

TEST_F(SigninFlows, SecondFactorThenCompanyChoice) {
    // The password is right, but the answer carries a token for the next step and no session yet.
    auto first = post("/auth/login", {{"login", "secure"}, {"password", "demo-pass-1"}});
    ASSERT_EQ(first.status, 200) << json::serialize(first.body);
    ASSERT_TRUE(first.body.contains("requires_totp"));
    auto token = first.text("totp_token");
    // A malformed code does not spend the token: the same token is accepted with a proper code
    // further down.
    EXPECT_EQ(post("/auth/login/totp", {{"totp_token", token}, {"code", "12345x"}}).error(),
              "auth/invalid_totp_code");
    EXPECT_EQ(post("/auth/login/totp", {{"totp_token", "made-up"}, {"code", "123456"}}).error(),
              "auth/invalid_totp_token");

    auto code = totp_now("secure");
    auto factor = post("/auth/login/totp", {{"totp_token", token}, {"code", code}});
    ASSERT_TRUE(factor.body.contains("requires_company_selection")) << json::serialize(factor.body);
    EXPECT_EQ(factor.body.at("companies").as_array().size(), 2u);
    // The next step's token comes back under the same field name, totp_token, but it is a new one.
    // The old token is spent, as the call after this shows, even together with the code that has
    // just passed.
    auto company_token = factor.text("totp_token");
    ASSERT_FALSE(company_token.empty());
    EXPECT_EQ(post("/auth/login/totp", {{"totp_token", token}, {"code", code}}).error(),
              "auth/invalid_totp_token");
    // Naming a company the person does not belong to leaves the token usable, since the next call
    // succeeds with it.
    EXPECT_EQ(
        post("/auth/login/totp", {{"totp_token", company_token}, {"company", "elsewhere"}}).error(),
        "auth/company_forbidden");

    // No code is sent here: the token itself stands for the factor that was already passed.
    auto session =
        post("/auth/login/totp", {{"totp_token", company_token}, {"company", "demo-north"}});
    EXPECT_EQ(session.text("company"), "demo-north") << json::serialize(session.body);
    EXPECT_FALSE(session.text("access_token").empty());

    // The same code a second time (a replay) is refused even with a new token.
    auto again = post("/auth/login",
                      {{"login", "secure"}, {"password", "demo-pass-1"}, {"company", "demo"}});
    // The token is new and good, so the error names the code and not the token. The clock has not
    // been moved, so the code would otherwise still be in time.
    EXPECT_EQ(post("/auth/login/totp", {{"totp_token", again.text("totp_token")}, {"code", code}})
                  .error(),
              "auth/invalid_totp_code");
}

TEST_F(SigninFlows, RecoveryCodesWorkOnce) {
    json::object who{{"login", "secure"}};
    // Gives the account new recovery codes and returns them readable, so the test can use the
    // first one.
    auto fresh = call("POST", "/__test/signin/totp", &who);
    auto recovery = std::string(fresh.body.at("recovery_codes").as_array().at(0).as_string());
    // Each round signs in with the password again and gets its own token. The refusal in the
    // second round is therefore about the recovery code and not about a spent token.
    for (int round = 0; round < 2; ++round) {
        auto first = post("/auth/login",
                          {{"login", "secure"}, {"password", "demo-pass-1"}, {"company", "demo"}});
        auto answer = post("/auth/login/totp",
                           {{"totp_token", first.text("totp_token")}, {"recovery_code", recovery}});
        if (round == 0)
            EXPECT_EQ(answer.text("company"), "demo") << json::serialize(answer.body);
        else
            EXPECT_EQ(answer.error(), "auth/invalid_totp_code");
    }
}

TEST_F(SigninFlows, RecoveryLinkSetsThePasswordOnce) {
    const std::string email = "viewer@demo.orvex.local";
    // An unknown address gets the same 200 as a known one, so the form does not tell who has an
    // account.
    EXPECT_EQ(post("/auth/forgot-password", {{"email", "nobody@demo.orvex.local"}}).status, 200);
    EXPECT_EQ(post("/auth/forgot-password", {{"email", email}}).status, 200);
    std::smatch m;
    auto mail = last_mail(email);
    ASSERT_TRUE(std::regex_search(mail, m, std::regex("/reset-password/\\?token=([A-Za-z0-9_-]+)")))
        << mail;
    std::string token = m[1];
    // A weak password is refused without spending the link, because the same token sets the
    // password a few lines below.
    auto weak = post("/auth/reset-password", {{"token", token}, {"newPassword", "123456"}});
    EXPECT_EQ(weak.error(), "auth/weak_password");
    EXPECT_EQ(weak.text("reason"), "too_common");
    auto done = post("/auth/reset-password", {{"token", token}, {"newPassword", "новый пароль 7"}});
    EXPECT_EQ(done.text("email"), email);
    // The second password is acceptable in itself, so the refusal can only concern the token.
    EXPECT_EQ(post("/auth/reset-password", {{"token", token}, {"newPassword", "другой пароль 8"}})
                  .error(),
              "auth/invalid_token");
    // Signing in by login, not by address, shows that the new password holds for the account
    // whichever name is used.
    EXPECT_EQ(
        post("/auth/login", {{"login", "viewer"}, {"password", "новый пароль 7"}}).text("company"),
        "demo");
}

TEST_F(SigninFlows, RegistrationAndCompanyCreationWithRequisites) {
    const std::string email = "founder@newfirm.ru";
    // For this number the weighted sum of the first nine digits is 262, which leaves 9 when
    // divided by 11, so the last digit 9 is right. The number ending in 8 just below fails the
    // same check and is refused.
    auto look = call("GET", "/api/v1/auth/company/requisites?inn=7809876549");
    EXPECT_EQ(look.text("short_name"), "АО «Северный лифт»");
    EXPECT_EQ(call("GET", "/api/v1/auth/company/requisites?inn=7809876548").error(),
              "selfserve/inn_required");
    EXPECT_EQ(post("/auth/register/check-email", {{"email", "admin@demo.orvex.local"}}).error(),
              "auth/email_taken");

    ASSERT_EQ(post("/auth/register/send-code", {{"email", email}}).status, 200);
    auto code = code_in(last_mail(email));
    // The short password is turned down without using up the mailed code, which the next call
    // sends again with success.
    EXPECT_EQ(post("/auth/register",
                   {{"email", email}, {"password", "12345"}, {"code", code}, {"name", "Анна"}})
                  .text("reason"),
              "too_short");
    ASSERT_EQ(
        post(
            "/auth/register",
            {{"email", email}, {"password", "северный-2"}, {"code", code}, {"name", "Анна Белова"}})
            .status,
        200);
    // The login and password are accepted, but an account with no company has nowhere to sign in
    // to. The separate error lets the page offer to create one.
    EXPECT_EQ(post("/auth/login", {{"login", email}, {"password", "северный-2"}}).error(),
              "auth/no_company");

    // The person has no session yet, so the login and password travel with the request that
    // creates the company.
    json::object base{{"login", email},
                      {"password", "северный-2"},
                      {"full_name", "Анна Белова"},
                      {"company_name", "АО «Северный лифт»"},
                      {"inn", "7809876549"},
                      {"head_full_name", "Кузнецова О. И."}};
    auto bad = base;
    bad["requisites"] = json::object{{"inn", "7809876549"}, {"kpp", "12"}};
    EXPECT_EQ(post("/auth/create-company", bad).error(), "selfserve/requisites_invalid");
    auto with = base;
    // The answer of the lookup goes back as it came, so the server has to accept its own
    // requisites format.
    with["requisites"] = look.body;
    auto created = post("/auth/create-company", with);
    ASSERT_EQ(created.status, 200) << json::serialize(created.body);
    EXPECT_FALSE(created.text("access_token").empty());
    EXPECT_EQ(post("/auth/create-company", base).error(), "auth/already_has_company");

    // Another person cannot connect the same INN again.
    post("/auth/register/send-code", {{"email", "second@newfirm.ru"}});
    post("/auth/register", {{"email", "second@newfirm.ru"},
                            {"password", "второй-22"},
                            {"code", code_in(last_mail("second@newfirm.ru"))},
                            {"name", "Борис"}});
    // Only the login and password change. The INN stays the same, so the refusal is about the
    // company and not about the person.
    auto twice = base;
    twice["login"] = "second@newfirm.ru";
    twice["password"] = "второй-22";
    EXPECT_EQ(post("/auth/create-company", twice).error(), "selfserve/company_exists");
}

TEST_F(SigninFlows, CompanyCreationCannotBeUsedToGuessPasswords) {
    json::object guess{{"login", "uk"},
                       {"password", "guess"},
                       {"full_name", "X"},
                       {"company_name", "X"},
                       {"inn", "5027123457"}};
    // Five wrong guesses get the ordinary error, and the lock shows itself on the attempt after
    // them.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(post("/auth/create-company", guess).error(), "auth/invalid_credentials");
    // The right password is now refused as well. Were the guesses at this endpoint not counted,
    // this call would get past the password check.
    guess["password"] = "demo-pass-1";
    EXPECT_EQ(post("/auth/create-company", guess).error(), "auth/account_locked");
}

TEST_F(SigninFlows, JoiningByTeamLinkIsIdempotentPerTokenAndAddress) {
    auto link = call("GET", "/__test/signin/team-link?company=demo");
    auto token = link.text("token");
    auto preview = post("/auth/company/team-link/preview", {{"token", token}});
    EXPECT_EQ(preview.text("company"), "Лифт-Сервис Демо");
    EXPECT_FALSE(preview.text("role_name").empty());
    EXPECT_EQ(post("/auth/company/team-link/preview", {{"token", "nope"}}).error(), "unknown_code");

    const std::string email = "newcomer@mail.ru";
    // The address has not joined any company yet, and a code is mailed to it all the same. Joining
    // depends on this.
    post("/auth/login/request-code", {{"email", email}});
    auto code = code_in(last_mail(email));
    json::object join{
        {"token", token}, {"email", email}, {"email_code", code}, {"full_name", "Новиков Петр"}};
    // The same request is sent twice, as after a lost answer. The second gives the same company
    // and no error about a spent code or an existing member.
    auto first = post("/auth/company/team-link/join", join);
    auto second = post("/auth/company/team-link/join", join);
    EXPECT_EQ(first.text("company"), "demo") << json::serialize(first.body);
    EXPECT_EQ(second.text("company"), "demo");
    // Joining does not spend the mailed code for signing in: the same code opens the session here.
    auto session =
        post("/auth/login/verify-code", {{"email", email}, {"code", code}, {"company", "demo"}});
    EXPECT_FALSE(session.text("access_token").empty()) << json::serialize(session.body);
}

TEST_F(SigninFlows, OperatorsGetTheStaffForm) {
    // Operators use the same sign-in endpoint but get another form of answer, with a role and a
    // field called token where others get access_token.
    auto answer = post("/auth/login", {{"login", "ops@orvex.local"}, {"password", "demo-pass-1"}});
    EXPECT_TRUE(answer.body.contains("staff")) << json::serialize(answer.body);
    EXPECT_EQ(answer.text("role"), "superadmin");
    EXPECT_FALSE(answer.text("token").empty());
    // A wrong password gives the same error as for other people, so the answer does not show that
    // the login belongs to an operator.
    EXPECT_EQ(post("/auth/login", {{"login", "ops@orvex.local"}, {"password", "wrong"}}).error(),
              "auth/invalid_credentials");
}

}  // namespace
