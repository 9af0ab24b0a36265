// Key issues over HTTP: what an issue must name (its house, room, a free active set, a holder),
// refusals that store nothing, return and change of closed rows, the overdue state of a key
// set on the test clock, the list's filters and scope, voiding and the printed key journal.
#include "harness.hpp"

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "accounts/auth.hpp"

namespace {

using namespace orvex::testing;
namespace json = boost::json;
namespace bhttp = boost::beast::http;
using verb = bhttp::verb;

// Milliseconds in an hour, 60 * 60 * 1000, the unit in which the test clock is advanced.
constexpr std::int64_t kHour = 3'600'000;

// Turns PDF bytes into plain text by writing them to a temporary file and running pdftotext on it,
// so the tool must be on the path. If the command fails, the expectation is recorded, but the
// function still goes on and returns whatever text it could read.
std::string pdf_text(const std::string& bytes) {
    // The counter and the process id together keep file names apart, both for repeated calls in
    // one run and for test processes running side by side.
    static int calls = 0;
    auto in = std::filesystem::temp_directory_path() /
              ("orvex-keys-" + std::to_string(::getpid()) + "-" + std::to_string(++calls) + ".pdf");
    auto out = in;
    out.replace_extension(".txt");
    // The stream is a temporary, so it is flushed and closed at the end of this statement. With a
    // named stream still open, pdftotext could read an incomplete file.
    std::ofstream(in, std::ios::binary) << bytes;
    std::string cmd = "pdftotext '" + in.string() + "' '" + out.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return text;
}

// Fixture with a small register for two companies. In alpha, house o1 has room r1 with sets s1
// (active), s2 (lost) and s4 (retired), and house o2 has room r2 with the active set s3. House ob,
// room rb and set sb belong to beta. The tests lean on these ids: s1 and s3 are the only alpha
// sets that can be issued without changing the seed.
class KeyIssues : public ServerTest {
protected:
    // The base setup runs first because it provides the context used below. The clock is pinned
    // before any row or token is made, so row timestamps and the token's life are both counted
    // from the test time.
    void SetUp() override {
        ServerTest::SetUp();
        // Pinned at 10:00 Moscow time, so local days in the tests are fixed.
        ctx().clock.set(std::chrono::system_clock::time_point(
            std::chrono::milliseconds(*orvex::parse_iso8601("2025-03-09T07:00:00Z"))));
        auto& c = ctx().conn();
        const auto now = ctx().clock.now_ms();
        c.execute(
            "INSERT INTO objects (id, company_id, title, address, position, created_at, "
            "updated_at) VALUES ('o1', 'alpha', 'Мира, 1', 'г. Тверь, ул. Мира, 1', 0, ?, ?), "
            "('o2', 'alpha', 'Мира, 2', NULL, 1, ?, ?), ('ob', 'beta', 'Бета', NULL, 0, ?, ?)",
            {now, now, now, now, now, now});
        c.execute(
            "INSERT INTO machine_rooms (id, company_id, object_id, label, created_at, updated_at) "
            "VALUES ('r1', 'alpha', 'o1', 'МП 1', ?, ?), ('r2', 'alpha', 'o2', 'МП 2', ?, ?), "
            "('rb', 'beta', 'ob', 'МП Б', ?, ?)",
            {now, now, now, now, now, now});
        // s2 and s4 share room r1 with s1, so a refusal to issue them comes from their state and
        // not from a wrong room.
        c.execute(
            "INSERT INTO key_sets (id, company_id, room_id, label, state, created_at, updated_at) "
            "VALUES ('s1', 'alpha', 'r1', 'Комплект 1', 'active', ?, ?), "
            "('s2', 'alpha', 'r1', 'Комплект 2', 'lost', ?, ?), "
            "('s3', 'alpha', 'r2', 'Комплект 3', 'active', ?, ?), "
            "('s4', 'alpha', 'r1', 'Комплект 4', 'retired', ?, ?), "
            "('sb', 'beta', 'rb', 'Комплект Б', 'active', ?, ?)",
            {now, now, now, now, now, now, now, now, now, now});
        ann = token("ann");
    }

    // Builds a valid request by default for house o1. An empty room or set leaves its key out of
    // the body altogether. Room r2 and set s3 need "o2" passed as the house; leaving it out is how
    // the tests get a room that does not match its house.
    json::object issue_body(const std::string& room, const std::string& set,
                            const std::string& object = "o1") {
        json::object b{{"objectId", object}, {"holderName", "Иванов Иван"}};
        if (!room.empty()) b["machineRoomId"] = room;
        if (!set.empty()) b["keySetId"] = set;
        return b;
    }
    // Posts as ann unless another token is given. The member is read at each call, so a test that
    // renews ann has the new token used from then on.
    Reply issue(const json::object& body, const std::string& who = {}) {
        return client().post("/keys", body, who.empty() ? ann : who);
    }
    // Issues and returns the new row's id. A refusal is recorded as a failure but does not stop
    // the test, so later failures may only follow from this one.
    std::string issue_id(const json::object& body) {
        auto r = issue(body);
        EXPECT_EQ(r.status, 201u) << r.body;
        return r.str("id");
    }
    // Counts the whole table, across companies and including returned and voided rows, so a row
    // stored by a refused request cannot hide behind a filter.
    std::int64_t rows() {
        return ctx().conn().query_one("SELECT COUNT(*) AS n FROM key_issues", {})->integer("n");
    }
    // Reads the open issue as the key set itself reports it: an object while the set is out, null
    // once it is back.
    json::value set_issue(const std::string& set) {
        auto r = client().get("/key-sets/" + set, ann);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json().as_object().at("issue");
    }
    json::array list(const std::string& query, const std::string& who = {}) {
        auto r = client().get("/keys" + query, who.empty() ? ann : who);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json().as_object().at("records").as_array();
    }

    // Ann's token, valid for a limited time on the test clock. A test that advances the clock far
    // enough must take a new one before its next request.
    std::string ann;
};

TEST_F(KeyIssues, RefusedIssuesStoreNothing) {
    issue_id(issue_body("r1", "s1"));  // s1 is out now
    json::object blank = issue_body("r1", "s1");
    // Spaces only, so the name is present and not empty, yet must still be refused.
    blank["holderName"] = "   ";
    // Uses the free set s3 in its proper room and house, which leaves the holder as the only
    // ground for refusal.
    json::object stranger = issue_body("r2", "s3", "o2");
    stranger["holderUserId"] = std::to_string(bob_);  // of another company
    struct Case {
        const char* what;
        json::object body;
        unsigned status;
        const char* message;
    };
    // Each case breaks one rule and expects its own status: 422 for data that does not fit
    // together, 409 for a set that exists but cannot be handed out now, 404 for a house of another
    // company. A foreign room under an own house gets the same message as an own room of the wrong
    // house.
    const Case cases[] = {
        {"a set of another room", issue_body("r1", "s3"), 422, "Комплект не относится к этому помещению."},
        {"a room of another house", issue_body("r2", "s3"), 422, "Помещение не относится к этому объекту."},
        {"a lost set", issue_body("r1", "s2"), 409, "Комплект не в обороте."},
        {"a retired set", issue_body("r1", "s4"), 409, "Комплект не в обороте."},
        {"an issued set", issue_body("r1", "s1"), 409, "Комплект уже выдан."},
        {"a blank holder", blank, 422, "Укажите Ф.И.О. получателя."},
        {"a holder outside the company", stranger, 422, "Сотрудник не найден в компании."},
        {"another company's room", issue_body("rb", "sb"), 422, "Помещение не относится к этому объекту."},
        {"another company's house", issue_body("rb", "sb", "ob"), 404, ""},
    };
    for (const auto& c : cases) {
        auto r = issue(c.body);
        EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
        // An empty expected message means that only the status is checked.
        if (*c.message) EXPECT_EQ(r.str("message"), c.message) << c.what;
        // The count stays at 1, the issue made at the start of the test.
        EXPECT_EQ(rows(), 1) << c.what;
    }
    // A house without rooms on record takes a free-text room and no set.
    auto free_text = issue(json::object{{"objectId", "o2"}, {"room", "Чердак"}, {"holderName", "Петров"}});
    // The request carries neither machineRoomId nor keySetId, so the room comes back as typed and
    // the set as null. House o2 has r2 on record here, and the issue is still accepted.
    ASSERT_EQ(free_text.status, 201u) << free_text.body;
    EXPECT_EQ(free_text.json().at("room"), "Чердак");
    EXPECT_TRUE(free_text.json().at("keySetId").is_null());
}

TEST_F(KeyIssues, AnIssueCarriesTheRegisterTitlesTheIssuerAndAnEmployeeHolder) {
    auto body = issue_body("r1", "s1");
    // User ids travel as strings in the JSON, in the request and in the answer alike.
    body["holderUserId"] = std::to_string(max_);
    body["holderName"] = "Максим Механик";
    body["holderOrg"] = "Лифт-Сервис";
    auto r = issue(body);
    ASSERT_EQ(r.status, 201u) << r.body;
    auto o = r.json().as_object();
    // The first issue in the fixture gets number 1, given as a string.
    EXPECT_EQ(o.at("shortId"), "1");
    EXPECT_EQ(o.at("objectTitle"), "Мира, 1");
    EXPECT_EQ(o.at("objectAddress"), "г. Тверь, ул. Мира, 1");
    EXPECT_EQ(o.at("machineRoom"), "МП 1");
    EXPECT_EQ(o.at("keySetLabel"), "Комплект 1");
    EXPECT_EQ(o.at("holderUserId"), std::to_string(max_).c_str());
    EXPECT_EQ(o.at("issuedByName"), "Анна Админ");
    // 07:00 UTC is the pinned 10:00 in Moscow. Comparing only the beginning leaves the seconds and
    // the zone suffix open.
    EXPECT_TRUE(std::string(o.at("issuedAt").as_string()).starts_with("2025-03-09T07:00"));
    EXPECT_TRUE(o.at("outstanding").as_bool());
    EXPECT_FALSE(o.at("voided").as_bool());
    // The set must point at the same row, so both routes agree on who holds the keys.
    EXPECT_EQ(set_issue("s1").at("id"), o.at("id"));
}

TEST_F(KeyIssues, ClosedIssuesAreNeitherReturnedNorChanged) {
    auto lost = issue_id(issue_body("r1", "s1"));
    // The set is lost while out: the issue stays open and an ordinary return is refused.
    auto patch = client().call(verb::patch, "/key-sets/s1", ann,
                               json::object{{"label", "Комплект 1"}, {"state", "lost"}});
    ASSERT_EQ(patch.status, 200u) << patch.body;
    auto r = client().post("/keys/" + lost + "/return", json::object{}, ann);
    EXPECT_EQ(r.status, 409u) << r.body;
    EXPECT_EQ(r.str("message"), "Комплект утерян. Выдача не закрывается обычным возвратом.");
    EXPECT_TRUE(set_issue("s1").is_object());

    // s1 is still tied up by its open issue, so the ordinary return is shown on s3, in the other
    // house.
    auto other = issue_id(issue_body("r2", "s3", "o2"));
    // Max takes back what ann issued, which shows that receivedByName comes from the caller and
    // not from the issuer.
    auto back = client().post("/keys/" + other + "/return", json::object{}, token("max"));
    ASSERT_EQ(back.status, 200u) << back.body;
    EXPECT_EQ(back.json().at("receivedByName"), "Максим Механик");
    EXPECT_FALSE(back.json().at("outstanding").as_bool());
    EXPECT_TRUE(set_issue("s3").is_null());
    // Returned: no second return, no change.
    EXPECT_EQ(client().post("/keys/" + other + "/return", json::object{}, ann).status, 409u);
    // The body is otherwise valid and names the row's own set, so the 409 can only come from the
    // row being closed.
    auto changed = issue_body("r2", "s3", "o2");
    changed["holderName"] = "Другой";
    auto p = client().call(verb::patch, "/keys/" + other, ann, changed);
    EXPECT_EQ(p.status, 409u) << p.body;
    // Reads the table directly to show that the refused change left the stored name alone,
    // whatever the answer said.
    EXPECT_EQ(ctx().conn().query_one("SELECT holder_name FROM key_issues WHERE id = ?", {other})
                  ->text("holder_name"),
              "Иванов Иван");
}

TEST_F(KeyIssues, AChangeKeepsTheHouseAndChecksANewSet) {
    // s2 is seeded as lost. Making it active gives room r1 two sets that can be out at once, which
    // the swap below needs.
    ctx().conn().execute("UPDATE key_sets SET state = 'active' WHERE id = 's2'");
    auto first = issue_id(issue_body("r1", "s1"));
    auto second = issue_id(issue_body("r1", "s2"));
    // Its own set stays offered; another's issued set is refused; a free one is taken.
    auto same = issue_body("r1", "s1");
    same["note"] = "Отметка";
    // The set check must leave out the row being changed; otherwise saving a note would fail
    // because s1 is already issued, to this very row.
    EXPECT_EQ(client().call(verb::patch, "/keys/" + first, ann, same).status, 200u);
    EXPECT_EQ(client().call(verb::patch, "/keys/" + first, ann, issue_body("r1", "s2")).status,
              409u);
    // Room r2 and set s3 fit house o2 and s3 is free, so the refusal is about the house of an
    // existing issue, which cannot change.
    EXPECT_EQ(client().call(verb::patch, "/keys/" + first, ann, issue_body("r2", "s3", "o2")).status,
              422u);
    // Returning the second issue frees s2, so the same change that gave 409 above now passes.
    ASSERT_EQ(client().post("/keys/" + second + "/return", json::object{}, ann).status, 200u);
    auto moved = client().call(verb::patch, "/keys/" + first, ann, issue_body("r1", "s2"));
    ASSERT_EQ(moved.status, 200u) << moved.body;
    // The move must release the old set and take the new one together: s1 has no open issue any
    // more and s2 points at the first row.
    EXPECT_TRUE(set_issue("s1").is_null());
    EXPECT_EQ(set_issue("s2").at("id"), first.c_str());
}

TEST_F(KeyIssues, ASetsOpenIssueTurnsOverdueAboveTheNorm) {
    issue_id(issue_body("r1", "s1"));
    // Asks the server anew at each call, because the state depends on the clock at the time of the
    // request.
    auto overdue = [&] { return set_issue("s1").at("overdue").as_bool(); };
    EXPECT_FALSE(overdue());
    // 24 h 59 min, or 89,940,000 ms, is the last minute that still counts as 24 whole hours.
    ctx().clock.advance(std::chrono::milliseconds(24 * kHour + 59 * 60'000));
    ann = token("ann");  // the clock moved past the token's life
    EXPECT_FALSE(overdue());  // 24 whole hours: at the norm, not above it
    // One more minute makes 25 whole hours, which is above the norm of 24.
    ctx().clock.advance(std::chrono::milliseconds(60'000));
    EXPECT_TRUE(overdue());
    auto list_answer = client().get("/keys", ann).json().as_object();
    EXPECT_EQ(list_answer.at("returnNormHours").as_int64(), 24);
    // Without a norm nothing is overdue.
    client().request(verb::post, "/__test/keys/settings",
                     json::serialize(json::object{{"company", "alpha"}, {"returnNormHours", 0}}));
    // The clock has not moved since the set was overdue, so only the norm of 0 changes the answer.
    EXPECT_FALSE(overdue());
    EXPECT_EQ(client().get("/keys", ann).json().at("returnNormHours").as_int64(), 0);
}

TEST_F(KeyIssues, TheListFiltersByLocalDayStateAndScope) {
    auto& clock = ctx().clock;
    // Kept so that the clock can go back to 10:00 on the 9th after the issue dated the day before.
    const auto start = clock.now_ms();
    // 23:30 Moscow on 8 March is 20:30 UTC: it belongs to the 8th.
    clock.set(std::chrono::system_clock::time_point(
        std::chrono::milliseconds(*orvex::parse_iso8601("2025-03-08T20:30:00Z"))));
    // The Moscow day of 8 March ends at 21:00 UTC, so this issue falls in its last half hour.
    auto late = issue_id(issue_body("r1", "s1"));
    clock.set(std::chrono::system_clock::time_point(std::chrono::milliseconds(start)));
    auto out = issue_id(issue_body("r2", "s3", "o2"));
    auto voided = issue_id(json::object{{"objectId", "o2"}, {"room", "Чердак"}, {"holderName", "П"}});
    // Leaves three rows in three states: late is returned, out is still open, and the third is
    // voided below. It also makes s1 free again for the last check of the test.
    ASSERT_EQ(client().post("/keys/" + late + "/return", json::object{}, ann).status, 200u);
    EXPECT_EQ(client().post("/keys/void", json::object{{"ids", json::array{voided}}}, ann).status,
              422u);  // a reason is needed
    ASSERT_EQ(client()
                  .post("/keys/void",
                        json::object{{"ids", json::array{voided}}, {"reason", "Дубль записи"}}, ann)
                  .status,
              200u);

    auto ids = [](const json::array& records) {
        std::vector<std::string> out;
        for (const auto& r : records) out.emplace_back(r.at("id").as_string());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(list("")), (V{out, late}));  // newest first, no void rows
    EXPECT_EQ(ids(list("?includeVoided=1")).size(), 3u);
    // The returned row and the voided one both drop out, though the voided one was never returned.
    EXPECT_EQ(ids(list("?outstanding=1")), (V{out}));
    EXPECT_EQ(ids(list("?from=2025-03-08&to=2025-03-08")), (V{late}));
    // Both rows of the 9th, the open and the voided one; the day filter and the void filter work
    // together.
    EXPECT_EQ(ids(list("?from=2025-03-09&to=2025-03-09&includeVoided=1")).size(), 2u);
    EXPECT_EQ(ids(list("?objectId=o1")), (V{late}));
    // The offset applies to the list sorted newest first, so it skips out and gives late.
    EXPECT_EQ(ids(list("?limit=1&offset=1")), (V{late}));
    // Dates must be padded to two digits; a loose one is refused and not ignored.
    EXPECT_EQ(client().get("/keys?from=2025-3-8", ann).status, 422u);

    // A member limited to one house sees its rows only; another house is out of reach.
    orvex::accounts::set_member_objects(ctx(), "alpha", ulla_, true, {json::value("o1")});
    auto ulla = token("ulla");
    EXPECT_EQ(ids(list("", ulla)), (V{late}));
    // A house of the own company outside the member's scope gives 403, while a house of another
    // company gives 404 below, as if it did not exist.
    EXPECT_EQ(client().get("/keys?objectId=o2", ulla).status, 403u);
    EXPECT_EQ(client().get("/keys?objectId=ob", ann).status, 404u);
    // Without the rights: nothing.
    EXPECT_EQ(client().get("/keys", token("bob")).json().at("records").as_array().size(), 0u);
    // Max may take keys back, as an earlier test shows, but may not void an issue.
    EXPECT_EQ(client().post("/keys/void", json::object{{"ids", json::array{out}}, {"reason", "x"}},
                            token("max"))
                  .status,
              403u);
    // s1 is free and o1 is within ulla's scope, so the refusal is about the right to issue.
    EXPECT_EQ(issue(issue_body("r1", "s1"), ulla).status, 403u);
}

TEST_F(KeyIssues, ThePrintedJournalHoldsThePeriodsRowsAndNotesTheFirstPrint) {
    // The standing row is in o1 and the voided one in o2, so an export for o1 alone can show which
    // rows it touches.
    auto kept = issue_id(issue_body("r1", "s1"));
    auto voided = issue_id(json::object{{"objectId", "o2"}, {"room", "Чердак"}, {"holderName", "Петров Петр"}});
    ASSERT_EQ(client()
                  .post("/keys/void",
                        json::object{{"ids", json::array{voided}}, {"reason", "Ошибка в получателе"}},
                        ann)
                  .status,
              200u);
    // Tells whether a row has its print time set, straight from the table.
    auto exported = [&](const std::string& id) {
        return !ctx().conn().query_one("SELECT exported_at FROM key_issues WHERE id = ?", {id})
                    ->is_null("exported_at");
    };
    // Nothing was issued in January, so the answer is an error and not an empty journal.
    auto empty = client().post("/keys/export", json::object{{"from", "2025-01-01"}, {"to", "2025-01-31"}}, ann);
    EXPECT_EQ(empty.status, 404u);
    EXPECT_EQ(empty.str("error"), "no records");

    // The null house and the blank journal number must be accepted as not given: the text below
    // holds rows from both houses.
    auto preview = client().post(
        "/keys/export?preview=1",
        json::object{{"from", "2025-03-01"}, {"to", "2025-03-31"}, {"objectId", nullptr}, {"journalNumber", ""}},
        token("max"));  // a mechanic may preview documents
    ASSERT_EQ(preview.status, 200u) << preview.body;
    // The voided row is printed too, with its reason, although the list hides such rows by
    // default.
    auto text = pdf_text(preview.body);
    for (const char* shown : {"Журнал учета выдачи ключей", "Иванов Иван", "Комплект 1", "МП 1",
                              "Петров Петр", "Аннулировано:", "Ошибка в получателе", "Лист заверения"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    // A preview is not a print and must leave exported_at empty.
    EXPECT_FALSE(exported(kept));
    // The same user without preview=1 is refused.
    EXPECT_EQ(client().post("/keys/export", json::object{}, token("max")).status, 403u);

    ASSERT_EQ(client().post("/keys/export", json::object{{"objectId", "o1"}}, ann).status, 200u);
    EXPECT_TRUE(exported(kept));
    // The voided row is in o2, outside the printed house, so it gets no print time.
    EXPECT_FALSE(exported(voided));
    auto first = ctx().conn().query_one("SELECT exported_at FROM key_issues WHERE id = ?", {kept})
                     ->integer("exported_at");
    // An hour's difference makes a second stamp visible; at an unchanged time, an overwrite would
    // leave the same value.
    ctx().clock.advance(std::chrono::milliseconds(kHour));
    ann = token("ann");
    ASSERT_EQ(client().post("/keys/export", json::object{}, ann).status, 200u);
    EXPECT_EQ(ctx().conn().query_one("SELECT exported_at FROM key_issues WHERE id = ?", {kept})
                  ->integer("exported_at"),
              first);
    // The journals summary counts the rows that stand.
    auto summary = client().get("/journals/summary", ann).json().at("journals").as_array();
    // Starts at -1 so that a summary with no entry for keys differs from a total of 0.
    std::int64_t keys_total = -1;
    for (const auto& j : summary)
        if (j.at("kind") == "keys") keys_total = j.at("total").as_int64();
    EXPECT_EQ(keys_total, 1);
    // The months with standing rows, for the caller's objects; a mechanic reads them by preview.
    EXPECT_EQ(client().get("/journals/months?journal=keys", token("max")).body,
              R"({"months":["2025-03"]})");
    // The only issue in o2 is voided, so the house has no month to offer.
    EXPECT_EQ(client().get("/journals/months?journal=keys&objectId=o2", ann).body,
              R"({"months":[]})");
    // A house with key issues stays in the register.
    EXPECT_EQ(client().call(verb::delete_, "/objects/o1", ann).status, 409u);
}

}  // namespace
