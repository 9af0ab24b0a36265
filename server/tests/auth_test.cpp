// Sign-in, renewal, sign-out, sessions, password change, capabilities and tenant states.
#include "harness.hpp"

namespace orvex::testing {
namespace {

using AuthTest = ServerTest;

TEST_F(AuthTest, SignInAnswersEachCodeOfTheTable) {
    // A user who belongs to no company: the password is right, so the answer depends on the
    // missing membership alone. The id is not needed.
    auto nobody =
        accounts::create_user(ctx(), "Без компании", "loner", "loner@example.test", kPassword);
    (void)nobody;
    auto unverified =
        accounts::create_user(ctx(), "Не подтвердил", "unv", "unv@example.test", kPassword);
    // Membership in alpha leaves the unverified address as the one obstacle for this user;
    // otherwise the sign-in could be refused for having no company.
    accounts::add_member(ctx(), "alpha", unverified, {"viewer"});
    ctx().conn().execute("UPDATE users SET email_verified = 0 WHERE id = ?", {unverified});
    accounts::create_company(ctx(), "frozen", "Заморожена", {});
    auto frozen =
        accounts::create_user(ctx(), "Замороженный", "ice", "ice@example.test", kPassword);
    accounts::add_member(ctx(), "frozen", frozen, {"admin"});
    // Suspended after its admin has been added, so the status of the company is all that stands
    // against a correct password.
    ctx().conn().execute("UPDATE companies SET status = 'suspended' WHERE id = 'frozen'");

    struct Case {
        const char* name;
        json::object body;
        unsigned status;
        const char* error;
    };
    // A wrong password and an unknown login share one status and code, so the answer does not tell
    // whether a login exists. The 403 cases all carry the right password: the reason for the
    // refusal is named only to someone who knows it.
    const Case cases[] = {
        {"wrong password",
         {{"login", "ann"}, {"password", "nope-nope"}},
         401,
         "auth/invalid_credentials"},
        {"unknown login",
         {{"login", "ghost"}, {"password", kPassword}},
         401,
         "auth/invalid_credentials"},
        {"empty password", {{"login", "ann"}, {"password", ""}}, 422, "auth/missing_credentials"},
        {"no login", {{"password", kPassword}}, 422, "auth/missing_credentials"},
        {"no company", {{"login", "loner"}, {"password", kPassword}}, 403, "auth/no_company"},
        {"foreign company",
         {{"login", "ann"}, {"password", kPassword}, {"company", "beta"}},
         403,
         "auth/company_forbidden"},
        {"email not verified",
         {{"login", "unv@example.test"}, {"password", kPassword}},
         403,
         "auth/email_not_verified"},
        {"suspended company", {{"login", "ice"}, {"password", kPassword}}, 403, "tenant_suspended"},
    };
    // EXPECT rather than ASSERT: the cases do not depend on each other, and one failure should not
    // hide the rest.
    for (const auto& c : cases) {
        auto r = client().post("/auth/login", c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(r.str("error"), c.error) << c.name;
    }
    // Not a JSON object at all.
    auto bad = client().send(bhttp::verb::post, "/auth/login", "{not json");
    // Text that cannot be parsed is a 400, while a well-formed body with a field missing is the
    // 422 of the table.
    EXPECT_EQ(bad.status, 400u);
    EXPECT_EQ(bad.str("error"), "invalid_json");
}

TEST_F(AuthTest, SignInWithOneCompanyGivesASessionAndWithTwoAsksToChoose) {
    auto ann = login("ann");
    EXPECT_EQ(ann["company"], "alpha");
    EXPECT_EQ(ann["user"].at("id").as_int64(), ann_);
    // A full session has a null scope; a restricted one names its limit here, as "read_only" does
    // further down.
    EXPECT_TRUE(ann["scope"].is_null());
    // The token's middle part names the company (support sessions read it).
    auto t = std::string(ann["access_token"].as_string());
    // The first dot at index 3 means a prefix of three characters before the part that names the
    // company.
    EXPECT_EQ(t.find("."), 3u);

    // The login is sent in capitals on purpose: it must find "pat" all the same.
    auto pat =
        client().post("/auth/login", json::object{{"login", "PAT"}, {"password", kPassword}});
    ASSERT_EQ(pat.status, 200u);
    auto o = pat.json().as_object();
    EXPECT_TRUE(o["requires_company_selection"].as_bool());
    // Until a company is chosen there is no token at all, only the list to choose from. The client
    // then signs in again and names the company.
    EXPECT_FALSE(o.contains("access_token"));
    ASSERT_EQ(o["companies"].as_array().size(), 2u);
    EXPECT_EQ(o["companies"].as_array()[0].at("schema_name"), "alpha");
    EXPECT_EQ(o["companies"].as_array()[0].at("company_name"), "Альфа");

    auto chosen = login("pat", "beta");
    EXPECT_EQ(chosen["company"], "beta");
    // The request does not name a company; beta comes from the token alone, and the roles are
    // those held in beta.
    auto me = client().get("/users/me", std::string(chosen["access_token"].as_string()));
    EXPECT_EQ(me.json().at("company"), "beta");
    EXPECT_EQ(me.json().at("availableRoles").as_array()[0], "viewer");
}

TEST_F(AuthTest, RepeatedFailuresLockTheLoginUntilTheLockoutPasses) {
    json::object wrong{{"login", "max"}, {"password", "wrong-pass"}};
    // Each of the five failures still answers 401. The lock shows from the sixth attempt on, which
    // is refused even though its password is right.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(client().post("/auth/login", wrong).status, 401u);
    auto locked =
        client().post("/auth/login", json::object{{"login", "max"}, {"password", kPassword}});
    EXPECT_EQ(locked.status, 429u);
    EXPECT_EQ(locked.str("error"), "auth/account_locked");
    // The client is told how long to wait.
    EXPECT_FALSE(locked.header("retry-after").empty());
    // Another login is not affected.
    EXPECT_EQ(client()
                  .post("/auth/login", json::object{{"login", "ann"}, {"password", kPassword}})
                  .status,
              200u);
    ctx().clock.advance(std::chrono::minutes(16));
    EXPECT_EQ(client()
                  .post("/auth/login", json::object{{"login", "max"}, {"password", kPassword}})
                  .status,
              200u);
}

TEST_F(AuthTest, RefreshRotatesAndASpentTokenEndsTheSession) {
    auto first = login("ann");
    // Kept because this one token is presented three times: for the renewal, within the grace
    // time, and after it.
    auto r1 = std::string(first["refresh_token"].as_string());
    auto renewed = client().post("/auth/refresh", json::object{{"refresh_token", r1}});
    ASSERT_EQ(renewed.status, 200u) << renewed.body;
    auto second = renewed.json().as_object();
    // Both tokens of the pair change, while the user and the company stay the same.
    EXPECT_NE(second["refresh_token"], first["refresh_token"]);
    EXPECT_NE(second["access_token"], first["access_token"]);
    EXPECT_EQ(second["user"].at("id").as_int64(), ann_);
    EXPECT_EQ(second["company"], "alpha");
    auto a2 = std::string(second["access_token"].as_string());
    EXPECT_EQ(client().get("/users/me", a2).status, 200u);

    // Right after, a second tab renewing with the same spent token still gets a pair.
    auto tab = client().post("/auth/refresh", json::object{{"refresh_token", r1}});
    // The clock has not moved since the first renewal, so the spent token is still within its
    // grace time.
    EXPECT_EQ(tab.status, 200u);

    // Later, the spent token is a sign of theft: 401 and the whole session ends.
    ctx().clock.advance(std::chrono::seconds(31));
    // At 31 seconds the grace time is over, and the same request that passed a moment ago now
    // fails.
    auto reuse = client().post("/auth/refresh", json::object{{"refresh_token", r1}});
    EXPECT_EQ(reuse.status, 401u);
    EXPECT_EQ(reuse.str("error"), "auth/invalid_refresh_token");
    // This access token worked above and has not reached its age limit, so the 401 comes from the
    // end of the session.
    EXPECT_EQ(client().get("/users/me", a2).status, 401u);
    // The newer refresh token was never spent, yet it goes down with its session.
    EXPECT_EQ(client()
                  .post("/auth/refresh", json::object{{"refresh_token", second["refresh_token"]}})
                  .status,
              401u);

    // Tokens that were never issued, the empty one included, answer 401 with an error code like a
    // spent one, not a complaint about the form of the request.
    for (const char* dead : {"", "oxr.garbage", "x"}) {
        auto r = client().post("/auth/refresh", json::object{{"refresh_token", dead}});
        EXPECT_EQ(r.status, 401u) << dead;
        EXPECT_FALSE(r.str("error").empty()) << dead;
    }
}

TEST_F(AuthTest, TokensExpire) {
    auto s = login("ann");
    auto access = std::string(s["access_token"].as_string());
    // Sixteen minutes outlive the access token but not the refresh token, which still gives a new
    // pair.
    ctx().clock.advance(std::chrono::minutes(16));
    EXPECT_EQ(client().get("/users/me", access).status, 401u);
    auto renewed =
        client().post("/auth/refresh", json::object{{"refresh_token", s["refresh_token"]}});
    EXPECT_EQ(renewed.status, 200u);
    // The 31 days run from the renewal, so this checks the age of the renewed refresh token and
    // not that of the first one.
    ctx().clock.advance(std::chrono::hours(24 * 31));
    EXPECT_EQ(client()
                  .post("/auth/refresh",
                        json::object{{"refresh_token", renewed.json().at("refresh_token")}})
                  .status,
              401u);
}

TEST_F(AuthTest, LogoutEndsTheSessionOfTheToken) {
    auto s = login("ann");
    auto access = std::string(s["access_token"].as_string());
    // The access token authorizes the call and the refresh token goes in the body; afterwards
    // neither of them works.
    EXPECT_EQ(client()
                  .post("/auth/logout", json::object{{"refresh_token", s["refresh_token"]}}, access)
                  .status,
              204u);
    EXPECT_EQ(client().get("/users/me", access).status, 401u);
    EXPECT_EQ(
        client().post("/auth/refresh", json::object{{"refresh_token", s["refresh_token"]}}).status,
        401u);
    // Signing out twice is harmless.
    EXPECT_EQ(client().post("/auth/logout", json::object{}, access).status, 204u);
}

TEST_F(AuthTest, TokensAreStoredOnlyAsHashes) {
    auto s = login("ann");
    auto& c = ctx().conn();
    // A table name cannot be bound as a parameter, so the two names come from this fixed list.
    for (const char* table : {"access_tokens", "refresh_tokens"})
        for (const auto& row : c.query(std::string("SELECT token_hash FROM ") + table)) {
            // Rows of both tables are compared with both tokens, so a token stored in the wrong
            // table would show as well.
            EXPECT_NE(row.text("token_hash"), std::string(s["access_token"].as_string()));
            EXPECT_NE(row.text("token_hash"), std::string(s["refresh_token"].as_string()));
            EXPECT_EQ(row.text("token_hash").size(), 64u);
        }
    auto hash =
        c.query_one("SELECT password_hash FROM users WHERE login = 'ann'")->text("password_hash");
    // The stored text begins with the name of its algorithm, so this checks that passwords go
    // through Argon2id and are not kept as they are.
    EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
}

TEST_F(AuthTest, SessionsListNamesEachCompanyAndOnlyOwnSessionsCanBeEnded) {
    // Two sessions of one user in different companies; the list is read with the alpha token and
    // must show both.
    auto pa = login("pat", "alpha");
    auto pb = login("pat", "beta");
    auto token_a = std::string(pa["access_token"].as_string());
    auto list = client().get("/users/me/sessions", token_a);
    ASSERT_EQ(list.status, 200u);
    auto sessions = list.json().at("sessions").as_array();
    ASSERT_EQ(sessions.size(), 2u);
    // A set, since the order of the list is not part of the check. The size test above already
    // rules out extra entries.
    std::set<std::string> names;
    for (const auto& s : sessions) names.insert(std::string(s.at("company_name").as_string()));
    EXPECT_EQ(names, (std::set<std::string>{"Альфа", "Бета"}));

    // Ending the session of someone else answers 404, the same as for a session that does not
    // exist, and the next check shows that bob is still signed in.
    auto bob = login("bob");
    auto bob_session = bob["session_id"].as_int64();
    EXPECT_EQ(client()
                  .send(bhttp::verb::delete_, "/users/me/sessions/" + std::to_string(bob_session),
                        "", token_a)
                  .status,
              404u);
    EXPECT_EQ(client().get("/users/me", std::string(bob["access_token"].as_string())).status, 200u);
    // The user's own session may be ended from another company: the alpha token closes the beta
    // session, whose access token then stops working at once.
    EXPECT_EQ(
        client()
            .send(bhttp::verb::delete_,
                  "/users/me/sessions/" + std::to_string(pb["session_id"].as_int64()), "", token_a)
            .status,
        204u);
    EXPECT_EQ(client().get("/users/me", std::string(pb["access_token"].as_string())).status, 401u);
}

TEST_F(AuthTest, ChangePasswordChecksTheCurrentOneAndEndsOtherSessions) {
    // Two sessions of one user: the first makes the change, the second shows what becomes of the
    // others.
    auto here = token("max");
    auto other = token("max");
    auto wrong = client().post(
        "/users/me/change-password",
        json::object{{"oldPassword", "not-it"}, {"newPassword", "brand-new-1"}}, here);
    // A wrong current password is a 400 and not a 401, which this client would get for a dead
    // session.
    EXPECT_EQ(wrong.status, 400u);
    EXPECT_EQ(wrong.str("error"), "invalid_current_password");
    auto weak =
        client().post("/users/me/change-password",
                      json::object{{"oldPassword", kPassword}, {"newPassword", "123"}}, here);
    // Neither refusal has changed anything: the original password is still accepted as the current
    // one below.
    EXPECT_EQ(weak.status, 422u);
    EXPECT_EQ(weak.str("error"), "weak_password");

    // The flag is set directly in the table so that the successful change can be seen to clear it.
    ctx().conn().execute("UPDATE users SET password_change_required = 1 WHERE id = ?", {max_});
    auto okay = client().post(
        "/users/me/change-password",
        json::object{{"oldPassword", kPassword}, {"newPassword", "brand-new-1"}}, here);
    ASSERT_EQ(okay.status, 200u) << okay.body;
    EXPECT_FALSE(okay.json().at("user").at("passwordChangeRequired").as_bool());
    // The session that made the change goes on with the token it had, while the other one is
    // ended.
    EXPECT_EQ(client().get("/users/me", here).status, 200u);
    EXPECT_EQ(client().get("/users/me", other).status, 401u);
    // The old password stops working for sign-in and the new one takes its place.
    EXPECT_EQ(client()
                  .post("/auth/login", json::object{{"login", "max"}, {"password", kPassword}})
                  .status,
              401u);
    EXPECT_EQ(client()
                  .post("/auth/login", json::object{{"login", "max"}, {"password", "brand-new-1"}})
                  .status,
              200u);
}

TEST_F(AuthTest, CapabilitiesFollowRolesModulesAndScope) {
    auto max = token("max");
    auto caps = client().get("/users/me/capabilities", max).json().as_object();
    // Looks for a text in the array under the key. A missing key makes at() throw, so a field
    // dropped from the answer fails the test even where absence of the value is expected.
    auto has = [](const json::object& o, const char* key, const char* v) {
        for (const auto& x : o.at(key).as_array())
            if (x == v) return true;
        return false;
    };
    EXPECT_TRUE(has(caps, "perms", "tickets.list"));
    EXPECT_FALSE(has(caps, "perms", "roles.manage"));
    EXPECT_TRUE(has(caps, "modules", "maintenance"));
    EXPECT_FALSE(has(caps, "modules", "contracts"));
    EXPECT_TRUE(has(caps, "performer_role_slugs", "mechanic"));
    EXPECT_FALSE(caps["object_scope"].at("restricted").as_bool());
    // The starting point for the version checks below: each change of role or modules must give a
    // larger number than the answer before it.
    auto v1 = caps["version"].as_int64();

    // max is already a member of alpha, and this call gives the dispatcher role. The same access
    // token sees the new permission, so rights are not frozen at sign-in.
    accounts::add_member(ctx(), "alpha", max_, {"dispatcher"});
    accounts::bump_capabilities(ctx(), "alpha", max_);
    auto after_role = client().get("/users/me/capabilities", max).json().as_object();
    EXPECT_GT(after_role["version"].as_int64(), v1);
    EXPECT_TRUE(has(after_role, "perms", "tickets.assign"));

    // Turns on contracts beside maintenance. "documents" was not named and must stay off, so the
    // answer follows the list that was sent.
    auto set = client().request(bhttp::verb::post, "/__test/company",
                                R"({"company":"alpha","modules":["maintenance","contracts"]})");
    ASSERT_EQ(set.status, 200u) << set.body;
    auto after_modules = client().get("/users/me/capabilities", max).json().as_object();
    EXPECT_GT(after_modules["version"].as_int64(), after_role["version"].as_int64());
    EXPECT_TRUE(has(after_modules, "modules", "contracts"));
    EXPECT_FALSE(has(after_modules, "modules", "documents"));

    // Rows written by any area, without a word to accounts, still show at once.
    ctx().conn().execute(
        "INSERT INTO company_modules (company_id, module) VALUES ('alpha', 'reports')");
    auto after_sql = client().get("/users/me/capabilities", max).json().as_object();
    EXPECT_GT(after_sql["version"].as_int64(), after_modules["version"].as_int64());
    EXPECT_TRUE(has(after_sql, "modules", "reports"));

    // A management-company representative sees only the objects assigned to them.
    accounts::set_member_objects(ctx(), "alpha", ulla_, true, {json::value(7), json::value(9)});
    auto ulla = client().get("/users/me/capabilities", token("ulla")).json().as_object();
    EXPECT_TRUE(ulla["object_scope"].at("restricted").as_bool());
    // Object ids are texts like the register's own, whatever form they were given in.
    EXPECT_EQ(ulla["object_scope"].at("object_ids"), (json::array{"7", "9"}));
}

TEST_F(AuthTest, SuspendedCompanyRefusesEverythingAndReadOnlyRefusesWrites) {
    // Signed in while the company is still active, so the checks below show what a change of
    // status does to a session that is already open.
    auto ann = login("ann");
    auto access = std::string(ann["access_token"].as_string());
    ctx().conn().execute("UPDATE companies SET status = 'read_only' WHERE id = 'alpha'");
    EXPECT_EQ(client().get("/users/me", access).status, 200u);
    // The body is not valid multipart data. The 403 shows that the state of the company decides
    // before the content of the upload matters.
    auto write = client().request(bhttp::verb::post, "/api/v1/upload", "x",
                                  {{"Authorization", "Bearer " + access},
                                   {"Content-Type", "multipart/form-data; boundary=b"}});
    EXPECT_EQ(write.status, 403u);
    EXPECT_EQ(write.str("error"), "tenant_read_only");
    // One's own consent stays writable.
    EXPECT_EQ(client().post("/company/accept-pdn", json::object{}, access).status, 200u);
    // A company that is read-only still lets its members sign in, and the session says so in its
    // scope.
    EXPECT_EQ(login("ann")["scope"], "read_only");

    ctx().conn().execute("UPDATE companies SET status = 'suspended' WHERE id = 'alpha'");
    auto me = client().get("/users/me", access);
    // A 403 that names the suspension, not a 401: the token is still known, and the client should
    // not take this for an expired session.
    EXPECT_EQ(me.status, 403u);
    EXPECT_EQ(me.str("error"), "tenant_suspended");
    auto renewed =
        client().post("/auth/refresh", json::object{{"refresh_token", ann["refresh_token"]}});
    // Renewal goes on working for a suspended company, but the new session is limited to the
    // "support" scope.
    EXPECT_EQ(renewed.status, 200u);
    EXPECT_EQ(renewed.json().at("scope"), "support");
}

TEST_F(AuthTest, ConsentIsAskedUntilAccepted) {
    auto t = token("max");
    // The same token asks before and after, so the answer follows the stored consent and needs no
    // new sign-in.
    EXPECT_TRUE(client().get("/company/consent", t).json().at("needs_pdn").as_bool());
    EXPECT_EQ(client().post("/company/accept-pdn", json::object{}, t).status, 200u);
    EXPECT_FALSE(client().get("/company/consent", t).json().at("needs_pdn").as_bool());
}

TEST_F(AuthTest, LegalDocumentsAreReadWithoutASessionAndNamedByTheConsent) {
    // "terms" is inserted first, yet the list below starts with "privacy": the order of the answer
    // is not that of insertion.
    for (const char* type : {"terms", "privacy"}) {
        ctx().conn().execute(
            "INSERT INTO legal_documents (doc_type, title, version, body, published_at) VALUES "
            "(?, ?, '2.1', ?, 0)",
            {std::string(type), std::string("Документ ") + type, std::string("Текст ") + type});
    }
    auto list = client().get("/legal/documents");
    ASSERT_EQ(list.status, 200u) << list.body;
    // The parsed reply needs a name of its own, because docs refers into it and would dangle if
    // taken from a temporary.
    const auto listed = list.json();
    const auto& docs = listed.at("documents").as_array();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].at("doc_type"), "privacy");
    EXPECT_EQ(docs[0].at("url"), "/legal/privacy/");
    EXPECT_EQ(docs[1].at("version"), "2.1");
    // The list leaves the text out; the body comes only with a single document.
    EXPECT_EQ(docs[1].as_object().count("body"), 0u);

    auto terms = client().get("/legal/documents/terms");
    ASSERT_EQ(terms.status, 200u);
    EXPECT_EQ(terms.json().at("body"), "Текст terms");
    EXPECT_EQ(terms.json().at("title"), "Документ terms");
    // The second path decodes to a type with quotes and an OR in it. It must be looked up as one
    // plain value, which no document has, so it answers like any unknown type.
    for (const char* missing :
         {"/legal/documents/offer", "/legal/documents/terms'%20OR%20'1'='1"}) {
        auto r = client().get(missing);
        EXPECT_EQ(r.status, 404u) << missing;
        EXPECT_EQ(r.str("error"), "document_not_found") << missing;
    }

    // The consent answer names the same two documents in the same order, so the terms are at index
    // 1 here as well.
    auto consent = client().get("/company/consent", token("ann")).json();
    ASSERT_EQ(consent.at("documents").as_array().size(), 2u);
    EXPECT_EQ(consent.at("documents").as_array()[1].at("url"), "/legal/terms/");
}

TEST_F(AuthTest, ATokenOfOneCompanyNeverReachesAnotherCompanysUsers) {
    auto ann = token("ann");
    EXPECT_EQ(client().get("/users/" + std::to_string(max_), ann).status, 200u);
    // bob exists, but outside ann's company, and the answer is a 404 rather than a 403, so his
    // existence is not confirmed.
    EXPECT_EQ(client().get("/users/" + std::to_string(bob_), ann).status, 404u);
    EXPECT_EQ(client().get("/users/me", "").status, 401u);
    // A token in three parts that was never issued is refused just as an empty one is.
    EXPECT_EQ(client().get("/users/me", "oxa.forged.token").status, 401u);
}

}  // namespace
}  // namespace orvex::testing
