// Inspection records over HTTP: the refusals of completion, stable paging, the remedy right,
// unscheduled inspections under an idempotency key, voiding and the scope of ids.
#include "harness.hpp"
#include "maintenance/inspections.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace {

using namespace orvex::testing;
namespace json = boost::json;
namespace bhttp = boost::beast::http;

// The parse result is dereferenced unchecked, so pass only a well-formed timestamp. SetUp reads
// the value as milliseconds since the epoch.
std::int64_t at(const char* iso) { return *orvex::parse_iso8601(iso); }

// Writes the PDF to a temporary file, runs the external pdftotext on it and returns the extracted
// text. The process id and the call counter in the name keep parallel test processes and repeated
// calls from overwriting each other's files.
std::string pdf_text(const std::string& bytes) {
    static int calls = 0;
    auto in = std::filesystem::temp_directory_path() /
              ("orvex-ins-" + std::to_string(::getpid()) + "-" + std::to_string(++calls) + ".pdf");
    auto out = in;
    out.replace_extension(".txt");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // pdftotext opens the file.
    std::ofstream(in, std::ios::binary) << bytes;
    std::string cmd = "pdftotext '" + in.string() + "' '" + out.string() + "' 2>/dev/null";
    // A failed conversion is reported here but does not stop the test. The text is then empty, and
    // an empty text would satisfy the checks that some string is absent, so this expectation
    // matters for them.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return text;
}

// Gives each test two companies: alpha with houses o1 and o2, beta with house o3. Lifts l1 and l2
// stand in o1 and fall under the yearly cycle, l4 and l6 stand in o2 without one, and l5 belongs
// to beta. Tests pick a lift by which of these cases they need.
class Inspections : public ServerTest {
protected:
    // The base fixture comes first because every later step uses its context and client. The clock
    // is fixed before any row is written, so the seeded timestamps and the "current month" of the
    // tests agree on June 2025.
    void SetUp() override {
        ServerTest::SetUp();
        // Tuesday, June 10, 2025, noon in Moscow.
        ctx().clock.set(std::chrono::system_clock::time_point(
            std::chrono::milliseconds(at("2025-06-10T09:00:00.000Z"))));
        auto& c = ctx().conn();
        const auto now = ctx().clock.now_ms();
        // One counter runs through both loops: the houses get positions 0 to 2 and the lifts 3 to
        // 7.
        int position = 0;
        for (auto [id, company] :
             {std::pair{"o1", "alpha"}, std::pair{"o2", "alpha"}, std::pair{"o3", "beta"}})
            c.execute(
                "INSERT INTO objects (id, company_id, title, address, position, created_at, "
                "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {std::string(id), std::string(company), std::string("Дом ") + id,
                 std::string("Мира, ") + id, std::int64_t{position++}, now, now});
        // Houses are already in place here, since each lift row names its house by id.
        for (auto [id, company, object] :
             {std::tuple{"l1", "alpha", "o1"}, std::tuple{"l2", "alpha", "o1"},
              std::tuple{"l4", "alpha", "o2"}, std::tuple{"l5", "beta", "o3"},
              std::tuple{"l6", "alpha", "o2"}})
            c.execute(
                "INSERT INTO lifts (id, company_id, object_id, location, registration_number, "
                "position, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {std::string(id), std::string(company), std::string(object),
                 std::string("Подъезд ") + id, std::string("R-") + id, std::int64_t{position++},
                 now, now});
        // A second engineer beside max, needed to test access to another engineer's inspection.
        // The account has to exist before a token is requested for it below.
        mia_ = add("Мия Механик", "mia", "alpha", {"mechanic"});
        ann = token("ann");
        max = token("max");
        mia = token("mia");
        bob = token("bob");
        // A yearly cycle for the first house: each of its lifts has a monthly inspection.
        json::object rule{{"scope", json::object{{"objectIds", json::array{"o1"}}}},
                          {"anchor", json::object{{"mode", "date"}, {"date", "2025-01-01"}}},
                          {"dayRule", json::object{{"avoidWeekend", true}}},
                          {"source", "house"}};
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // the cycle.
        auto r = client().post("/maintenance/schedule/apply", rule, ann);
        ASSERT_EQ(r.status, 200u) << r.body;
    }

    // Writes a record through the test-only route, which lets a test start from a done or void
    // record without going through the completion and voiding requests it is about to check.
    json::object row(json::object fields) {
        // The right side of an assignment is evaluated first since C++17, so contains() runs
        // before operator[] could insert a null company. A caller's company is kept; otherwise
        // alpha is used.
        fields["company"] = fields.contains("company") ? fields.at("company") : "alpha";
        auto r =
            client().request(bhttp::verb::post, "/__test/inspections", json::serialize(fields));
        // ASSERT macros work only in functions returning void, so the helpers use EXPECT and
        // return an empty value when the reply is not an object.
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json().is_object() ? r.json().as_object() : json::object{};
    }
    // If the row was not created, at("id") throws on the empty object and the test ends there
    // instead of going on with a bad id.
    std::string id_of(json::object fields) {
        return std::string(row(std::move(fields)).at("id").as_string());
    }
    // Expects status 200, so it suits only queries that must succeed. A test of a refused listing
    // calls the client directly.
    json::array records(const std::string& query, const std::string& tok) {
        auto r = client().get("/inspections?" + query, tok);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json().is_object() ? r.json().at("records").as_array() : json::array{};
    }

    std::int64_t mia_ = 0;
    std::string ann, max, mia, bob;
};

// Sends a table of requests that must all be refused, checks that the planned record they share is
// untouched, and then completes that same record to show that it was open all along.
TEST_F(Inspections, CompletionRefusals) {
    // Besides being refused in a batch, this record makes the June 2025 occurrence of l1 count as
    // done for the schedule case in the table.
    const auto done = id_of({{"liftId", "l1"},
                             {"plannedDate", "2025-06-05"},
                             {"status", "done"},
                             {"inspectedAt", "2025-06-05T08:00:00Z"},
                             {"result", "Замечаний нет"}});
    // Used twice: as a void record in a batch, and later as the only June record of l2.
    const auto voided = id_of({{"liftId", "l2"},
                               {"plannedDate", "2025-06-05"},
                               {"status", "void"},
                               {"voidReason", "Дубль записи"}});
    const auto planned = id_of({{"liftId", "l4"}, {"plannedDate", "2025-06-12"}});
    const auto foreign =
        id_of({{"company", "beta"}, {"liftId", "l5"}, {"plannedDate", "2025-06-12"}});
    // The list repeats an id that is itself open for completion, so the expected refusal comes
    // from the 201 entries and not from the state of a record.
    json::array too_many;
    for (int i = 0; i < 201; ++i) too_many.emplace_back(planned);
    struct Case {
        const char* name;
        std::string path;
        json::object body;
        unsigned status;
        std::string error;  // a part of the error code
    };
    // In the defects case the description is only the stock phrase for "no remarks", with odd case
    // and spaces; it must not pass as a description of a defect. Lift l6 is in the right company
    // but its house has no cycle, so it has no occurrence, while l5 of the other company is
    // reported as unknown.
    const std::vector<Case> cases{
        {"done record",
         "/inspections/batch/complete",
         {{"ids", json::array{done}}},
         409,
         "already closed"},
        {"void record",
         "/inspections/batch/complete",
         {{"ids", json::array{voided}}},
         409,
         "voided"},
        {"too many ids",
         "/inspections/batch/complete",
         {{"ids", too_many}},
         400,
         "records per request"},
        {"another company's record",
         "/inspections/batch/complete",
         {{"ids", json::array{foreign}}},
         404,
         "not found"},
        {"defects without a description",
         "/inspections/batch/complete",
         {{"ids", json::array{planned}}, {"hasDefects", true}, {"result", "  ЗАМЕЧАНИЙ НЕТ "}},
         400,
         "defects"},
        {"foreign maintenance record",
         "/inspections/batch/complete",
         {{"ids", json::array{planned}}, {"maintenanceId", "nope"}},
         404,
         "maintenance"},
        {"occurrence already done",
         "/maintenance/schedule/complete",
         {{"assetId", "l1"}, {"period", "2025-06"}, {"produces", "inspection"}},
         409,
         "already completed"},
        {"lift without inspections",
         "/maintenance/schedule/complete",
         {{"assetId", "l6"}, {"period", "2025-06"}, {"produces", "inspection"}},
         404,
         "no occurrence"},
        {"another company's lift",
         "/maintenance/schedule/complete",
         {{"assetId", "l5"}, {"period", "2025-06"}, {"produces", "inspection"}},
         404,
         "unknown"},
    };
    // EXPECT lets the remaining cases run after one fails, and the case name in the message tells
    // which one it was. The error is matched as a substring, so the rest of its wording may
    // change.
    for (const auto& c : cases) {
        auto r = client().post(c.path, c.body, max);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_NE(r.str("error").find(c.error), std::string::npos) << c.name << ": " << r.body;
    }
    // Nothing of the refused requests was written.
    auto planned_now = records("ids=" + planned + "&includeVoided=1", max);
    // Fatal, because the next line indexes the first element.
    ASSERT_EQ(planned_now.size(), 1u);
    EXPECT_EQ(planned_now[0].at("status"), "planned");

    // The occurrence of l2 has a void record only: it is done anew, with the engineer's names.
    auto ok = client().post(
        "/maintenance/schedule/complete",
        json::object{
            {"assetId", "l2"}, {"period", "2025-06"}, {"produces", "inspection"}, {"result", ""}},
        max);
    // The void record dated June 5 still stands for the June work of l2, so nothing is left to
    // complete. The answer is 404, whereas l1, whose record is done, gets 409.
    EXPECT_EQ(ok.status, 404u) << "a void record closes the month's work: " << ok.body;

    // The same record that the refused requests named, now with a real description. The padded
    // result checks that the stored text is trimmed.
    auto batch = client().post("/inspections/batch/complete",
                               json::object{{"ids", json::array{planned}},
                                            {"hasDefects", true},
                                            {"result", " Скрип дверей "},
                                            {"photos", json::array{"files/a.jpg"}}},
                               max);
    ASSERT_EQ(batch.status, 200u) << batch.body;
    auto rec = batch.json().at("records").at(0);
    EXPECT_EQ(rec.at("status"), "done");
    EXPECT_EQ(rec.at("result"), "Скрип дверей");
    // The request names no one, so the inspector and the signatory must both be filled in from the
    // account that sent it.
    EXPECT_EQ(rec.at("inspectorName"), "Максим Механик");
    EXPECT_EQ(rec.at("signedByName"), "Максим Механик");
    EXPECT_FALSE(rec.at("signedAt").is_null());
    // The lift's number and the house's address are not in the request either; they come from the
    // rows seeded for l4 and o2.
    EXPECT_EQ(rec.at("registrationNumber"), "R-l4");
    EXPECT_EQ(rec.at("objectAddress"), "Мира, o2");
}

// Completes the June occurrence of l1 through the schedule, repeats the request, and then reads
// the month's visits to see that the work is marked done there.
TEST_F(Inspections, OccurrenceCompletionClosesThePlannedWorkAndMarksTheVisit) {
    auto r = client().post(
        "/maintenance/schedule/complete",
        json::object{
            {"assetId", "l1"}, {"period", "2025-06"}, {"produces", "inspection"}, {"result", ""}},
        max);
    ASSERT_EQ(r.status, 200u) << r.body;
    // An empty result without defects is stored as the standard phrase, not as an empty string.
    EXPECT_EQ(r.json().at("records").at(0).at("result"), "Замечаний нет");
    auto again = client().post(
        "/maintenance/schedule/complete",
        json::object{{"assetId", "l1"}, {"period", "2025-06"}, {"produces", "inspection"}}, max);
    EXPECT_EQ(again.status, 409u) << again.body;
    auto visits = client().get("/maintenance/visits?period=2025-06", ann).json();
    int inspection_works = 0;
    for (const auto& v : visits.at("visits").as_array())
        for (const auto& w : v.at("works").as_array())
            if (w.at("produces") == "inspection") {
                ++inspection_works;
                // Compares in both directions: the work of l1 must be done and that of l2 must
                // still be open, so marking the whole visit as done would fail here.
                EXPECT_EQ(w.at("done").as_bool(), w.at("assetId") == "l1") << json::serialize(w);
            }
    // One work each for l1 and l2, the lifts of the house in the cycle. Without this count the
    // loop could pass by finding no inspection at all.
    EXPECT_EQ(inspection_works, 2);
}

// Reads 450 rows page by page and checks that each one comes exactly once, although only three
// different days are used.
TEST_F(Inspections, PagesNeverRepeatOrSkip) {
    auto& c = ctx().conn();
    (void)c;
    // The remainder of i by 3 picks the day, giving 150 rows for each of the three dates.
    for (int i = 0; i < 450; ++i) {
        // Many rows share a day: the order must still be total.
        auto day = std::string("2025-05-") + (i % 3 == 0 ? "10" : i % 3 == 1 ? "11" : "20");
        // Every fifth row is void, 90 of the 450, and the rows alternate between two lifts in
        // different houses.
        row({{"liftId", i % 2 ? "l1" : "l4"},
             {"plannedDate", day},
             {"status", i % 5 == 0 ? "void" : "planned"}});
    }
    // The total alone could hide one repeated row and one skipped row, since they cancel out. The
    // set of distinct ids exposes that.
    std::set<std::string> seen;
    std::size_t total = 0;
    // The offsets are 0, 200 and 400, and the pages hold 200, 200 and 50 rows. The first page
    // shorter than the limit ends the loop.
    for (int offset = 0;; offset += 200) {
        auto page = records("from=2025-05-01&to=2025-05-31&includeVoided=1&limit=200&offset=" +
                                std::to_string(offset),
                            ann);
        total += page.size();
        for (const auto& r : page) seen.insert(std::string(r.at("id").as_string()));
        if (page.size() < 200) break;
    }
    // Exactly the rows written above: occurrences of the cycle in May are not listed as records.
    EXPECT_EQ(total, 450u);
    EXPECT_EQ(seen.size(), 450u);
    // 450 less the 90 void rows. No limit is passed, and all 360 must still come in one reply.
    EXPECT_EQ(records("from=2025-05-01&to=2025-05-31", ann).size(), 360u);  // void left out
    // Both bounds are inclusive: with from and to on the same day, the 150 rows of that day are
    // returned.
    EXPECT_EQ(records("from=2025-05-11&to=2025-05-11&includeVoided=1", ann).size(), 150u);
}

// The record is completed by mia, which makes it her inspection; the same note is then sent by
// another engineer and by her.
TEST_F(Inspections, RemedyOfAnotherEngineersInspectionNeedsTheRightToChangeAny) {
    const auto theirs = id_of({{"liftId", "l1"}, {"plannedDate", "2025-06-05"}});
    auto done = client().post(
        "/inspections/batch/complete",
        json::object{{"ids", json::array{theirs}}, {"hasDefects", true}, {"result", "Скрип"}}, mia);
    ASSERT_EQ(done.status, 200u) << done.body;
    const auto path = "/inspections/" + theirs;
    json::object note{{"remedyNote", " Смазали "}};
    // Sent before mia's own request and with the same valid note, so only the sender can explain
    // the 403.
    EXPECT_EQ(client().send(bhttp::verb::patch, path, json::serialize(note), max).status, 403u);
    auto own = client().send(bhttp::verb::patch, path, json::serialize(note), mia);
    ASSERT_EQ(own.status, 200u) << own.body;
    EXPECT_EQ(own.json().at("remedyNote"), "Смазали");
    // The inspection is not ann's, yet the expected refusal is 400 for the blank note and not 403:
    // a note of spaces counts as empty.
    auto blank = client().send(bhttp::verb::patch, path, R"({"remedyNote":"  "})", ann);
    EXPECT_EQ(blank.status, 400u);
}

// Repeats one request under one key, then changes the body under that key, and counts the rows
// after each step. Lift l4 has no cycle, so the inspection really is unscheduled.
TEST_F(Inspections, UnscheduledRepeatWritesOneRow) {
    json::object body{{"liftId", "l4"},
                      {"objectId", "o2"},
                      {"plannedDate", "2025-06-10"},
                      {"idempotencyKey", "k-1"},
                      {"result", "Замечаний нет"},
                      {"hasDefects", false},
                      {"photos", json::array{}},
                      {"inspectedAt", "2025-06-10T09:00:00Z"}};
    auto first = client().post("/inspections", body, ann);
    ASSERT_EQ(first.status, 201u) << first.body;
    auto second = client().post("/inspections", body, ann);
    // The repeat gets the same 201 as the first request, and the equal ids show that it returned
    // the existing record.
    ASSERT_EQ(second.status, 201u) << second.body;
    EXPECT_EQ(first.json().at("id"), second.json().at("id"));
    EXPECT_EQ(records("liftId=l4&includeVoided=1", ann).size(), 1u);
    // The same key with another body is neither a repeat nor a new record: it must be refused and
    // must write nothing.
    body["result"] = "Другое";
    auto changed = client().post("/inspections", body, ann);
    EXPECT_EQ(changed.status, 422u);
    EXPECT_EQ(changed.str("error"), "invalid idempotency key reuse");
    EXPECT_EQ(records("liftId=l4&includeVoided=1", ann).size(), 1u);
    // An engineer may not write unscheduled inspections.
    body["idempotencyKey"] = "k-2";
    // A fresh key keeps this request from being judged as a reuse of the first one; the 403 is
    // about the sender.
    EXPECT_EQ(client().post("/inspections", body, max).status, 403u);
}

// Tries the refusals first, on a record that must stay done, and voids it only at the end.
TEST_F(Inspections, VoidNeedsAReasonAndTheRight) {
    const auto id = id_of({{"liftId", "l1"},
                           {"plannedDate", "2025-06-05"},
                           {"status", "done"},
                           {"inspectedAt", "2025-06-05T08:00:00Z"},
                           {"result", "Замечаний нет"}});
    // The sender has the right to void, as the last request shows, so the missing reason is what
    // fails.
    EXPECT_EQ(
        client().post("/inspections/void", json::object{{"ids", json::array{id}}}, ann).status,
        400u);
    EXPECT_EQ(client()
                  .post("/inspections/void",
                        json::object{{"ids", json::array{id}}, {"reason", "Дубль записи"}}, max)
                  .status,
              403u);
    // Neither refused request may have changed the record.
    EXPECT_EQ(records("ids=" + id, ann).at(0).at("status"), "done");
    // A user of another company gets 404 even with a valid request, as if the id did not exist.
    EXPECT_EQ(client()
                  .post("/inspections/void",
                        json::object{{"ids", json::array{id}}, {"reason", "Дубль записи"}}, bob)
                  .status,
              404u);
    auto r =
        client().post("/inspections/void",
                      json::object{{"ids", json::array{id}}, {"reason", " Дубль записи "}}, ann);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_TRUE(records("ids=" + id, ann).empty());  // void rows only with includeVoided
    auto back = records("ids=" + id + "&includeVoided=1", ann).at(0);
    EXPECT_EQ(back.at("status"), "void");
    EXPECT_EQ(back.at("voidReason"), "Дубль записи");
    EXPECT_EQ(back.at("voidedByName"), "Анна Админ");
    // Naming a foreign id in the filter is an error and not an empty list, hence the direct call
    // instead of records().
    EXPECT_EQ(client().get("/inspections?ids=" + id, bob).status, 404u);
}

// Follows one record through an empty export, a preview, the first print, voiding and a second
// print, and then checks the journal summaries. The order matters, since each step relies on the
// state left by the one before.
TEST_F(Inspections, ThePrintedJournalNotesTheFirstPrintAndStrikesVoidRows) {
    json::object period{
        {"from", "2025-06-01"}, {"to", "2025-06-30"}, {"objectId", nullptr}, {"journalNumber", ""}};
    // The cycle already has June occurrences, but with no record written there is nothing to
    // print.
    auto none = client().post("/inspections/export", period, ann);
    EXPECT_EQ(none.status, 404u);
    EXPECT_EQ(none.str("error"), "no records");
    const auto id = id_of({{"liftId", "l1"},
                           {"plannedDate", "2025-06-05"},
                           {"status", "done"},
                           {"inspectedAt", "2025-06-05T08:00:00Z"},
                           {"result", "Скрип дверей"},
                           {"hasDefects", true}});
    id_of({{"liftId", "l2"}, {"plannedDate", "2025-06-06"}});  // planned rows are not printed
    auto preview = client().post("/inspections/export?preview=1", period, token("pat", "alpha"));
    ASSERT_EQ(preview.status, 200u) << preview.body;
    // The preview returns a document but must leave the record without a print time.
    EXPECT_TRUE(records("ids=" + id, ann).at(0).at("exportedAt").is_null());
    EXPECT_EQ(client().post("/inspections/export", period, max).status, 403u);

    auto first = client().post("/inspections/export", period, ann);
    ASSERT_EQ(first.status, 200u) << first.body;
    auto text = pdf_text(first.body);
    EXPECT_NE(text.find("Скрип дверей"), std::string::npos) << text;
    // The location of l2 would appear only through its planned row, so its absence shows that the
    // row was left out.
    EXPECT_EQ(text.find("Подъезд l2"), std::string::npos) << text;
    const auto exported = records("ids=" + id, ann).at(0).at("exportedAt");
    // Must not be null: the comparison after the second print would otherwise pass with two nulls.
    ASSERT_FALSE(exported.is_null());

    ASSERT_EQ(client()
                  .post("/inspections/void",
                        json::object{{"ids", json::array{id}}, {"reason", "Ошибка в дате"}}, ann)
                  .status,
              200u);
    // The row was voided after it had been printed, so it stays in the journal with its reason,
    // and the time of the first print is kept.
    auto second = client().post("/inspections/export", period, ann);
    ASSERT_EQ(second.status, 200u) << second.body;
    text = pdf_text(second.body);
    EXPECT_NE(text.find("Аннулировано: Ошибка в дате"), std::string::npos) << text;
    EXPECT_EQ(records("ids=" + id + "&includeVoided=1", ann).at(0).at("exportedAt"), exported);

    auto summary = client().get("/journals/summary", ann).json();
    // The checks sit inside a search loop, so this flag makes a missing inspections entry fail the
    // test.
    bool listed = false;
    for (const auto& j : summary.at("journals").as_array())
        if (j.at("kind") == "inspections") {
            listed = true;
            EXPECT_EQ(j.at("plan").as_array().back().as_int64(),
                      1);  // the planned l2; void left out
        }
    EXPECT_TRUE(listed);

    auto months = client().get("/journals/months?journal=inspections", ann);
    ASSERT_EQ(months.status, 200u) << months.body;
    EXPECT_EQ(json::serialize(months.json().at("months")), R"(["2025-06"])");
    // Another company gets an empty list here, because the request names no foreign id.
    EXPECT_EQ(client()
                  .get("/journals/months?journal=inspections", bob)
                  .json()
                  .at("months")
                  .as_array()
                  .size(),
              0u);
    EXPECT_EQ(client().get("/journals/months?journal=keys", ann).body, R"({"months":[]})");
}

}  // namespace
