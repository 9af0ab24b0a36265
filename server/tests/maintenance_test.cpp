// The maintenance plan over HTTP: regime versions by month, layout over working days, plan
// settings validation, record rules, occurrence completion, pinning, company and object scope.
#include "harness.hpp"
#include "maintenance/plan.hpp"

#include <mutex>
#include <set>

namespace {

using namespace orvex::testing;
namespace json = boost::json;
namespace bhttp = boost::beast::http;

// Turns an ISO 8601 literal into the milliseconds that pin() feeds to the clock. The parse result
// is dereferenced without a check, so pass only well-formed timestamps.
std::int64_t at(const char* iso) { return *orvex::parse_iso8601(iso); }

// Shared stock for the tests: company alpha has object o1 with lifts l1, l2, l3 and object o2 with
// l4; company beta has o3 with l5. No lift has a maintenance cycle and no object an engineer until
// a test sets them, so a test that needs either starts with apply() or an assignment request. The
// expected counts below (3 lifts in o1, 4 in alpha) come from this layout.
class Maintenance : public ServerTest {
protected:
    // The order matters: the base set-up comes first because the code below uses ctx(), and the
    // clock is pinned before it is read, so the inserted rows carry the pinned time and not the
    // real one.
    void SetUp() override {
        ServerTest::SetUp();
        // Tuesday, June 10, 2025, noon in Moscow.
        pin("2025-06-10T09:00:00.000Z");
        auto& c = ctx().conn();
        const auto now = ctx().clock.now_ms();
        // One counter runs over both companies, giving o1, o2, o3 the positions 0, 1, 2. It is set
        // back to 0 before the lifts, which then get 0 to 4.
        int position = 0;
        for (auto [id, company, title] :
             {std::tuple{"o1", "alpha", "Мира, 1"}, std::tuple{"o2", "alpha", "Мира, 2"},
              std::tuple{"o3", "beta", "Севера, 9"}})
            c.execute(
                "INSERT INTO objects (id, company_id, title, address, position, created_at, "
                "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {std::string(id), std::string(company), std::string(title),
                 std::string("г. Томск, ") + title, std::int64_t{position++}, now, now});
        position = 0;
        for (auto [id, company, object] :
             {std::tuple{"l1", "alpha", "o1"}, std::tuple{"l2", "alpha", "o1"},
              std::tuple{"l3", "alpha", "o1"}, std::tuple{"l4", "alpha", "o2"},
              std::tuple{"l5", "beta", "o3"}})
            c.execute(
                "INSERT INTO lifts (id, company_id, object_id, location, factory_number, "
                "position, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {std::string(id), std::string(company), std::string(object),
                 std::string("Подъезд ") + id, std::string("F-") + id, std::int64_t{position++},
                 now, now});
        // In these tests ann acts as alpha's planner, max as alpha's mechanic and bob as a user of
        // beta. The tokens are taken once, at the pinned June time.
        ann = token("ann");
        max = token("max");
        bob = token("bob");
    }

    // Moves the server's clock, and with it what the service takes for today. Later requests see
    // the new time; rows already stored keep theirs.
    void pin(const char* iso) {
        ctx().clock.set(std::chrono::system_clock::time_point(std::chrono::milliseconds(at(iso))));
    }
    // Sends any verb with a JSON body. A null value goes out as an empty body, not as the text
    // "null".
    Reply call(bhttp::verb m, const std::string& path, const json::value& body,
               const std::string& tok) {
        return client().send(m, path, body.is_null() ? std::string() : json::serialize(body), tok);
    }
    // Puts a maintenance cycle on the lifts chosen by scope. The anchor is the first month of a
    // twelve-month cycle, and source names the level the rule comes from: "house", "lift" or
    // "fleet". Without effectiveFrom in extra the rule starts in the month the clock stands in.
    Reply apply(const json::object& scope, const std::string& anchor, const std::string& source,
                const std::string& tok, json::object extra = {}) {
        json::object body{{"scope", scope},
                          {"anchor", json::object{{"mode", "date"}, {"date", anchor}}},
                          {"dayRule", json::object{{"avoidWeekend", true}}},
                          {"source", source}};
        // Extra keys are merged last, so they can add a field such as effectiveFrom or replace one
        // of the defaults above.
        for (auto& kv : extra) body[kv.key()] = kv.value();
        return client().post("/maintenance/schedule/apply", body, tok);
    }
    // lift → (plan name, date) of its maintenance in the period.
    std::map<std::string, std::pair<std::string, std::string>> schedule(const std::string& period) {
        // The request is made as ann, so the map covers alpha only and l5 does not show up in it.
        auto r =
            client().get("/maintenance/schedule?period=" + period + "&produces=maintenance", ann);
        // A non-fatal check, because GoogleTest's ASSERT macros need a function returning void. A
        // failed request is therefore reported here and the code below still runs.
        EXPECT_EQ(r.status, 200u) << r.body;
        std::map<std::string, std::pair<std::string, std::string>> out;
        auto answer = r.json();
        // An answer that is not an object gives an empty map, so the caller's own comparisons fail
        // instead of at() throwing here.
        if (!answer.is_object()) return out;
        // Keyed by lift alone: the query is limited to one month and to maintenance. A second row
        // for the same lift would replace the first.
        for (const auto& o : answer.at("occurrences").as_array())
            out[std::string(o.at("assetId").as_string())] = {
                std::string(o.at("planName").as_string()), std::string(o.at("date").as_string())};
        return out;
    }

    // Bearer tokens for the three users. A test may take one again after moving the clock.
    std::string ann, max, bob;
};

// A regime is kept in versions by starting month: a month is read from the version in force then,
// so a new rule changes its own month and later ones but not earlier ones.
TEST_F(Maintenance, RegimeChangeInJuneLeavesMarchAsItWas) {
    // Going back to March makes the first rule start in 2025-03, which leaves an older version for
    // the June change to preserve.
    pin("2025-03-05T09:00:00.000Z");
    // ТО-12 in December: anchor January 1.
    ASSERT_EQ(apply({{"objectIds", json::array{"o1"}}}, "2025-01-01", "house", ann).status, 200u);
    // January counts as month 1 of the cycle, so March is month 3 and gets ТО-3. By the same count
    // June gets ТО-6 and December ТО-12.
    EXPECT_EQ(schedule("2025-03")["l1"].first, "ТО-3");

    pin("2025-06-10T09:00:00.000Z");
    // A preview writes nothing.
    json::object preview{{"scope", json::object{{"objectIds", json::array{"o1"}}}},
                         {"anchor", json::object{{"mode", "date"}, {"date", "2024-06-01"}}},
                         {"source", "house"},
                         {"months", 1}};
    auto p = client().post("/maintenance/schedule/preview", preview, ann);
    ASSERT_EQ(p.status, 200u) << p.body;
    EXPECT_EQ(p.json().at("assets").as_int64(), 3);
    // Still the sixth month of the January cycle, which shows that the preview left the stored
    // regime alone.
    EXPECT_EQ(schedule("2025-06")["l1"].first, "ТО-6");

    // ТО-12 in May from June on.
    auto r = apply({{"objectIds", json::array{"o1"}}}, "2024-06-01", "house", ann,
                   {{"effectiveFrom", "2025-06-01"}});
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json().at("assets").as_int64(), 3);
    EXPECT_EQ(schedule("2025-03")["l1"].first, "ТО-3");  // the March version still holds
    // Counted from June 2024, May 2025 is month 12 and June 2025 starts the cycle again at ТО-1.
    // May 2026 is month 12 of that second round, hence ТО-12.
    EXPECT_EQ(schedule("2025-06")["l1"].first, "ТО-1");
    EXPECT_EQ(schedule("2026-05")["l1"].first, "ТО-12");
    EXPECT_EQ(schedule("2025-06").count("l4"), 0u);  // no cycle, not planned

    // A past month cannot be rewritten.
    auto past = apply({{"objectIds", json::array{"o1"}}}, "2024-06-01", "house", ann,
                      {{"effectiveFrom", "2025-03-01"}});
    // The clock stands in June, so a version starting in March would rewrite months already gone.
    // The error has to name the field at fault.
    EXPECT_EQ(past.status, 400u);
    EXPECT_NE(past.str("error").find("effectiveFrom"), std::string::npos);

    auto regime = client().get("/maintenance/regime", ann).json().as_object();
    // The regime lists alpha's four lifts whether planned or not. Only the three of o1 have an
    // anchor; l4 is counted among the assets but not as anchored.
    EXPECT_EQ(regime.at("counts").at("assets").as_int64(), 4);
    EXPECT_EQ(regime.at("counts").at("anchored").as_int64(), 3);
    for (const auto& a : regime.at("assets").as_array())
        if (a.at("assetId") == "l1") {
            EXPECT_EQ(a.at("anchorDate"), "2024-06-01");
            // The anchor comes from the June version while the journal start stays at the month of
            // the first one, 2025-03. Replacing a rule does not restart the journal.
            EXPECT_EQ(a.at("journalStartedOn"), "2025-03-01");
            EXPECT_EQ(a.at("nextPlanName"), "ТО-1");
        }
}

// A rule set on a single lift outranks a fleet-wide one: the wider rule passes over that lift and
// reports it, unless the caller asks for resetOwn.
TEST_F(Maintenance, RuleSkipsOwnMonthsUnlessReset) {
    // Gives l1 a rule of its own, with an anchor different from the fleet's, so the later reset
    // has something to change.
    ASSERT_EQ(apply({{"assetIds", json::array{"l1"}}}, "2025-03-01", "lift", ann).status, 200u);
    auto fleet = apply({{"all", true}}, "2025-01-01", "fleet", ann);
    ASSERT_EQ(fleet.status, 200u) << fleet.body;
    // Four lifts in alpha less l1 leaves three written. The skipped lift does not fail the
    // request; it is listed with its reason.
    EXPECT_EQ(fleet.json().at("assets").as_int64(), 3);
    auto skipped = fleet.json().at("skipped").as_array();
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].at("reason"), "ownRule");
    auto again = apply({{"all", true}}, "2025-01-01", "fleet", ann, {{"resetOwn", true}});
    // With resetOwn the roles swap: l1 is now written, and l2, l3 and l4 land in the skipped list
    // because they already hold this very rule.
    EXPECT_EQ(again.json().at("assets").as_int64(), 1);  // the others already have this month
    EXPECT_EQ(again.json().at("skipped").as_array().size(), 3u);

    // Scopes that must be refused. An empty selector and one that mixes "all" with a list give the
    // same 400, while an unknown lift and a lift of another company give the same 404, so the
    // answer does not reveal that l5 exists.
    struct Case {
        json::object scope;
        unsigned status;
        const char* error;
    } bad[] = {
        {{}, 400, "selector is empty"},
        {{{"all", true}, {"objectIds", json::array{"o1"}}}, 400, "selector is empty"},
        {{{"assetIds", json::array{"nope"}}}, 404, "unknown asset"},
        {{{"assetIds", json::array{"l5"}}}, 404, "unknown asset"},  // another company's lift
        {{{"objectIds", json::array{"o3"}}}, 404, ""},
    };
    for (const auto& c : bad) {
        auto r = apply(c.scope, "2025-01-01", "house", ann);
        EXPECT_EQ(r.status, c.status) << json::serialize(c.scope) << r.body;
        // An empty expected text matches at position 0 of any string, so the o3 row checks the
        // status alone.
        EXPECT_NE(r.str("error").find(c.error), std::string::npos) << r.body;
    }
}

// Layout spreads a month's work over working days from today on, at the daily norm, and must give
// the same days when run again. The dry run comes first, so its numbers are checked before
// anything has been stored.
TEST_F(Maintenance, LayoutIsStableSkipsHolidaysAndPastDays) {
    ASSERT_EQ(apply({{"all", true}}, "2025-01-01", "fleet", ann).status, 200u);
    // June 12 is a holiday; the 13th an extra day off set by the test surface.
    ASSERT_EQ(client()
                  .request(bhttp::verb::post, "/__test/workcal",
                           R"({"days":[{"date":"2025-06-13","kind":"day_off"}]})")
                  .status,
              200u);
    // With o1 pinned to max the dry run reports one mechanic with three lifts. The object o2 has
    // nobody, so l4 does not add a second entry.
    auto put = call(bhttp::verb::put, "/maintenance/assignment/objects/o1",
                    json::object{{"mechanicId", std::to_string(max_)}}, ann);
    ASSERT_EQ(put.status, 200u) << put.body;
    // A lift whose work was laid out on a day now past keeps it.
    ctx().conn().execute(
        "INSERT INTO maintenance_plan_days (company_id, lift_id, period, produces, planned_date, "
        "updated_at) VALUES ('alpha', 'l4', '2025-06', 'maintenance', '2025-06-03', 0)");

    auto dry = client().post("/maintenance/plan/layout",
                             json::object{{"period", "2025-06"}, {"dryRun", true}}, ann);
    ASSERT_EQ(dry.status, 200u) << dry.body;
    // The norm of 2 is the default; this test does not set it. It decides how the three lifts
    // split below.
    EXPECT_EQ(dry.json().at("liftsPerDay").as_int64(), 2);
    ASSERT_EQ(dry.json().at("mechanics").as_array().size(), 1u);
    EXPECT_EQ(dry.json().at("mechanics").at(0).at("lifts").as_int64(), 3);
    auto settings = client().get("/maintenance/plan/settings", ann).json();
    EXPECT_TRUE(settings.at("months").as_array().empty());  // the dry run wrote nothing

    // Runs the layout for real and reads the schedule back, so the two results compared below are
    // what was stored and not what the layout call answered.
    auto run = [&] {
        auto r = client().post("/maintenance/plan/layout",
                               json::object{{"period", "2025-06"}, {"dryRun", false}}, ann);
        EXPECT_EQ(r.status, 200u) << r.body;
        return schedule("2025-06");
    };
    auto first = run();
    auto second = run();
    // The second run starts from the days the first one wrote and must not move any of them.
    EXPECT_EQ(first, second);
    ASSERT_EQ(first.size(), 4u);
    // June 3 lies before the pinned June 10. New work is not put on a past day, but a day already
    // laid out there is kept.
    EXPECT_EQ(first["l4"].second, "2025-06-03");
    std::map<std::string, int> per_day;
    for (const auto& id : {"l1", "l2", "l3"}) {
        const auto& day = first[id].second;
        // ISO dates of equal length sort as text in calendar order, so plain string comparison is
        // enough. Today itself is allowed.
        EXPECT_GE(day, "2025-06-10") << id;
        EXPECT_NE(day, "2025-06-12");
        EXPECT_NE(day, "2025-06-13");
        // ISO weekdays run from 1 for Monday to 7 for Sunday, so below 6 means Monday to Friday.
        EXPECT_LT(orvex::maintenance::iso_weekday(day), 6) << day;
        ++per_day[day];
    }
    // Three lifts of one house at a norm of two: two on one day, one on the next working day.
    ASSERT_EQ(per_day.size(), 2u);
    // The map is ordered by date, so begin() is the earliest day. Tuesday the 10th is filled to
    // the norm of 2 and the third lift goes to Wednesday the 11th.
    EXPECT_EQ(per_day.begin()->first, "2025-06-10");
    EXPECT_EQ(per_day.begin()->second, 2);
    EXPECT_EQ(std::next(per_day.begin())->first, "2025-06-11");
    // Inspections go on their lift's maintenance day.
    auto all = client().get("/maintenance/schedule?period=2025-06&produces=inspection", ann).json();
    // Inspections are compared with the map of maintenance days, so one visit to the lift covers
    // both.
    for (const auto& o : all.at("occurrences").as_array())
        EXPECT_EQ(std::string(o.at("date").as_string()),
                  first[std::string(o.at("assetId").as_string())].second);
    // The same list was empty after the dry run; now it holds the one month that was really laid
    // out, and the second run did not add it twice.
    settings = client().get("/maintenance/plan/settings", ann).json();
    ASSERT_EQ(settings.at("months").as_array().size(), 1u);
    EXPECT_EQ(settings.at("months").at(0).at("period"), "2025-06");
    // The lift card's next date follows the layout.
    auto lift = ctx().conn().query_one("SELECT next_service_date FROM lifts WHERE id = 'l1'");
    // The date on the lift row is stored separately from the plan days, so it has to be written
    // along with them.
    EXPECT_EQ(lift->text("next_service_date"), first["l1"].second);
}

// Each row sends one bad setting. A value out of range gives 400 with the field's name, while a
// value of the wrong JSON type, such as "2" for a number, gives 422. The last row pairs a valid
// liftsPerDay with bad workdays to show that a request is taken whole or not at all.
TEST_F(Maintenance, SettingsAreValidatedAndNothingChangesOnError) {
    struct Case {
        const char* body;
        unsigned status;
        const char* error;
    } cases[] = {
        {R"({"workdays":[]})", 400, "workdays"},
        {R"({"workdays":[0,3]})", 400, "workdays"},
        {R"({"liftsPerDay":0})", 400, "liftsPerDay"},
        {R"({"liftsPerDay":11})", 400, "liftsPerDay"},
        {R"({"liftsPerDay":"2"})", 422, "validation_error"},
        {R"({"planDay":29})", 400, "planDay"},
        {R"({"liftsPerDay":4,"workdays":[]})", 400, "workdays"},
    };
    for (const auto& c : cases) {
        auto r = client().send(bhttp::verb::put, "/maintenance/plan/settings", c.body, ann);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_NE(r.str("error").find(c.error), std::string::npos) << r.body;
        EXPECT_FALSE(r.str("message").empty());
    }
    auto s = client().get("/maintenance/plan/settings", ann).json();
    // Still the default 2: the 4 from the last bad request was valid by itself but was not kept,
    // since its neighbour failed.
    EXPECT_EQ(s.at("liftsPerDay").as_int64(), 2);
    EXPECT_EQ(s.at("workdays").as_array().size(), 5u);

    auto ok = client().send(bhttp::verb::put, "/maintenance/plan/settings",
                            R"({"workdays":[6,1,1],"planDay":20,"pushEnabled":false})", ann);
    ASSERT_EQ(ok.status, 200u) << ok.body;
    // Workdays come back sorted and without repeats, so [6,1,1] is stored as [1,6].
    EXPECT_EQ(json::serialize(ok.json().at("workdays")), "[1,6]");
    EXPECT_EQ(ok.json().at("planDay").as_int64(), 20);
    // The upper limit for planDay is 28, the last day number found in every month, which is why 29
    // was refused above.
    EXPECT_EQ(ok.json().at("maxPlanDay").as_int64(), 28);
    // A mechanic reads the settings but may not change them.
    EXPECT_EQ(client().get("/maintenance/plan/settings", max).status, 200u);
    EXPECT_EQ(client()
                  .send(bhttp::verb::put, "/maintenance/plan/settings", R"({"planDay":3})", max)
                  .status,
              403u);
}

// Checks which edits a record accepts by its stored status: a planned one can be changed or
// completed, a completed one is closed, a voided one is frozen.
TEST_F(Maintenance, RecordChangesFollowTheRules) {
    // Stores a record through the test route, so a case can start in a state such as completed or
    // voided without going through the steps that lead there. The lift, date and work type set
    // here replace any the caller passes; the id is returned for the patch.
    auto insert = [&](json::object fields) {
        fields["company"] = "alpha";
        fields["liftId"] = "l1";
        fields["date"] = "2025-06-05";
        fields["workType"] = "Maintenance-1";
        fields["creatorId"] = std::to_string(ann_);
        auto r = client().request(bhttp::verb::post, "/__test/maintenance/records",
                                  json::serialize(fields));
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.str("id");
    };
    // A stored state, the patch sent to it and the expected answer. June 31 does not exist, so it
    // fails as malformed input with 422, whereas a well-formed change that the status forbids
    // gives 409.
    struct Case {
        json::object stored;
        const char* patch;
        unsigned status;
        const char* error;
    } cases[] = {
        {{{"status", "planned"}}, R"({"status":"completed","report":"Сделано"})", 200, ""},
        {{{"status", "planned"}}, R"({"date":"2025-06-20"})", 200, ""},
        {{{"status", "planned"}}, R"({"date":"2025-06-31"})", 422, "validation_error"},
        {{{"status", "planned"}}, R"({"status":"done"})", 422, "validation_error"},
        {{{"status", "completed"}}, R"({"report":"Иначе"})", 409, "already closed"},
        {{{"status", "completed"}}, R"({"status":"completed"})", 409, "already closed"},
        {{{"status", "completed"}}, R"({"workType":"ТО-3"})", 409, "only a planned record"},
        {{{"status", "completed"}}, R"({"status":"planned"})", 409, "cannot return to planned"},
        {{{"status", "voided"}, {"voidedAt", "2025-06-06T10:00:00Z"}, {"voidReason", "Ошибка"}},
         R"({"report":"x"})",
         409,
         "voided"},
    };
    for (const auto& c : cases) {
        // Every case gets a fresh record, so an earlier patch cannot affect a later one. These
        // rows stay in the month and are counted by the lists below.
        auto id = insert(c.stored);
        auto r = client().send(bhttp::verb::patch, "/maintenance/" + id, c.patch, ann);
        EXPECT_EQ(r.status, c.status) << c.patch << " " << r.body;
        EXPECT_NE(r.str("error").find(c.error), std::string::npos) << r.body;
        // Picks out the case that really completes a record: the other patch that mentions
        // "completed" ends in 409. Completion must also fill in signedAt, which the patch does not
        // send.
        if (r.status == 200 && std::string(c.patch).find("completed") != std::string::npos) {
            EXPECT_EQ(r.str("status"), "completed");
            EXPECT_FALSE(r.str("signedAt").empty());
        }
    }
    // Lists: voided rows only with includeVoided, soft-deleted rows never.
    auto gone = insert({{"status", "planned"}, {"deletedAt", "2025-06-07T10:00:00Z"}});
    auto list = client().get("/maintenance?month=2025-06", ann).json().as_array();
    auto voided = client().get("/maintenance?month=2025-06&includeVoided=1", ann).json().as_array();
    // One row, although eight others are in the same month: with includeVoided=1 the answer holds
    // the voided record alone and is not the full list with voided rows added.
    EXPECT_EQ(voided.size(), 1u);
    for (const auto& row : list) {
        EXPECT_NE(row.at("status"), "voided");
        EXPECT_NE(std::string(row.at("id").as_string()), gone);
    }
    // Nine cases were stored; less the voided one that leaves eight. The record moved to June 20
    // is still inside the month, and the soft-deleted row is not counted.
    EXPECT_EQ(list.size(), 8u);
}

// Follows records from creation through a bulk delete, then completes an occurrence that comes
// from the regime and not from a record made by hand.
TEST_F(Maintenance, CreateDeleteAndCompleteAnOccurrence) {
    auto created = client().post("/maintenance",
                                 json::object{{"liftId", "l4"},
                                              {"liftName", "Лифт"},
                                              {"workType", "ТО-3"},
                                              {"date", "2025-06-20"},
                                              {"performerId", nullptr},
                                              {"performerName", nullptr},
                                              {"description", nullptr}},
                                 ann);
    ASSERT_EQ(created.status, 201u) << created.body;
    // Status and period are not in the request: a new record starts as planned, and its period is
    // the month of its date.
    EXPECT_EQ(created.str("status"), "planned");
    EXPECT_EQ(created.str("creatorName"), "Анна Админ");
    EXPECT_EQ(created.str("period"), "2025-06");
    // The optional fields may be left out altogether, not only sent as null as above. This record
    // belongs to max, which decides the delete below.
    auto mine = client().post(
        "/maintenance",
        json::object{{"liftId", "l4"}, {"workType", "ТО-1"}, {"date", "2025-06-21"}}, max);
    ASSERT_EQ(mine.status, 201u) << mine.body;
    auto del =
        call(bhttp::verb::delete_, "/maintenance",
             json::object{{"ids", json::array{created.str("id"), mine.str("id"), "nope"}}}, max);
    ASSERT_EQ(del.status, 200u) << del.body;
    // A bulk delete answers 200 even when it refuses some ids. As a mechanic, max removes his own
    // record; ann's record and the unknown id come back as refused, in the order they were sent.
    EXPECT_EQ(json::serialize(del.json().at("refusedIds")),
              json::serialize(json::array{created.str("id"), "nope"}));
    // Only max's record went; ann's is still there.
    EXPECT_EQ(client().get("/maintenance?lift_id=l4", ann).json().as_array().size(), 1u);

    // Completing an occurrence stores the planned row's work type.
    ASSERT_EQ(apply({{"objectIds", json::array{"o2"}}}, "2025-01-01", "house", ann).status, 200u);
    json::object body{{"assetId", "l4"}, {"period", "2025-06"}, {"produces", "maintenance"}};
    auto done = client().post("/maintenance/schedule/complete", body, max);
    ASSERT_EQ(done.status, 200u) << done.body;
    auto record = done.json().at("records").at(0);
    // June is month 6 from the January anchor, so the record says ТО-6. The ТО-3 record that ann
    // created for the same lift and month does not supply the type.
    EXPECT_EQ(record.at("workType"), "ТО-6");
    EXPECT_EQ(record.at("status"), "completed");
    // Completion is dated today by the pinned clock, since the request carries no date.
    EXPECT_EQ(record.at("date"), "2025-06-10");
    auto twice = client().post("/maintenance/schedule/complete", body, max);
    // A lift's work in a month can be completed once; repeating the request is a conflict and not
    // a silent success.
    EXPECT_EQ(twice.status, 409u);
    EXPECT_NE(twice.str("error").find("already completed"), std::string::npos);
    // Only o2 was given a cycle in this test, so l1 has nothing due in June and the request finds
    // no occurrence.
    body["assetId"] = "l1";  // no cycle
    auto none = client().post("/maintenance/schedule/complete", body, max);
    EXPECT_EQ(none.status, 404u);
    EXPECT_NE(none.str("error").find("no occurrence"), std::string::npos);
}

// Two borders are checked. Across companies things are reported as not found (404); inside a
// company an object outside the member's list is forbidden (403). List requests leave out what the
// caller may not see instead of failing.
TEST_F(Maintenance, CompanyAndObjectScope) {
    auto id =
        client()
            .post("/maintenance",
                  json::object{{"liftId", "l1"}, {"workType", "ТО-1"}, {"date", "2025-06-20"}}, ann)
            .str("id");
    // Another company's records and objects are not found.
    EXPECT_EQ(
        client().send(bhttp::verb::patch, "/maintenance/" + id, R"({"report":"x"})", bob).status,
        404u);
    EXPECT_EQ(client().get("/maintenance/regime?assetId=l1", bob).status, 404u);
    EXPECT_EQ(call(bhttp::verb::put, "/maintenance/assignment/objects/o1",
                   json::object{{"mechanicId", std::to_string(max_)}}, bob)
                  .status,
              404u);
    // Both objects are asked for, but o1 belongs to alpha and is dropped without an error.
    auto rows = client().get("/maintenance/assignment?objectIds=o1,o3", bob).json();
    ASSERT_EQ(rows.at("objects").as_array().size(), 1u);
    EXPECT_EQ(rows.at("objects").at(0).at("objectId"), "o3");

    // A member limited to o2 sees nothing of o1.
    orvex::accounts::set_member_objects(ctx(), "alpha", ulla_, true, {json::value("o2")});
    // The token is taken after the limit to o2 has been set.
    auto ulla = token("ulla");
    EXPECT_EQ(client().get("/maintenance/regime?assetId=l1", ulla).status, 403u);
    EXPECT_EQ(client().get("/maintenance/schedule?period=2025-06&objectId=o1", ulla).status, 403u);
    // Without an explicit lift the regime is narrowed to what the member may see: l4 alone out of
    // alpha's four.
    EXPECT_EQ(client().get("/maintenance/regime", ulla).json().at("counts").at("assets").as_int64(),
              1);
    // The record created at the top is on l1 in June, so the empty list comes from the object
    // limit and not from an empty month.
    EXPECT_EQ(client().get("/maintenance?month=2025-06", ulla).json().as_array().size(), 0u);
    auto mine = client().get("/maintenance/assignment?objectIds=o1,o2", ulla).json();
    ASSERT_EQ(mine.at("objects").as_array().size(), 1u);
    EXPECT_EQ(mine.at("objects").at(0).at("objectId"), "o2");

    // Pinning checks the engineer: an administrator is not a mechanic.
    auto bad = call(bhttp::verb::put, "/maintenance/assignment/objects/o1",
                    json::object{{"mechanicId", std::to_string(ann_)}}, ann);
    // The object is visible to ann, but the id she sends is her own and she is no mechanic. That
    // makes the value wrong, hence 422 and not 404.
    EXPECT_EQ(bad.status, 422u);
    EXPECT_NE(bad.str("error").find("unknown mechanic"), std::string::npos);
    // The role is what counts: max may not pin an object even to himself.
    EXPECT_EQ(call(bhttp::verb::put, "/maintenance/assignment/objects/o1",
                   json::object{{"mechanicId", std::to_string(max_)}}, max)
                  .status,
              403u);  // a mechanic may not pin
    ASSERT_EQ(call(bhttp::verb::put, "/maintenance/assignment/objects/o1",
                   json::object{{"mechanicId", std::to_string(max_)}}, ann)
                  .status,
              200u);
    auto pinned = client().get("/maintenance/assignment?objectIds=o1", ann).json();
    // The answer resolves the pinned id to the engineer's name and lists the object's lifts, l1 to
    // l3.
    EXPECT_EQ(pinned.at("objects").at(0).at("mechanic").at("name"), "Максим Механик");
    EXPECT_EQ(pinned.at("objects").at(0).at("liftIds").as_array().size(), 3u);
}

// Covers three changes to a planned month: moving a visit to another day, dropping a lift's work
// with a reason, and handing lifts to an engineer for that month only.
TEST_F(Maintenance, MovesSkipsAndHandOvers) {
    ASSERT_EQ(apply({{"all", true}}, "2025-01-01", "fleet", ann).status, 200u);
    // Only o1 is pinned. That makes l1 to l3 max's own work and leaves l4 with nobody, which the
    // refusals and the hand-over rely on.
    ASSERT_EQ(call(bhttp::verb::put, "/maintenance/assignment/objects/o1",
                   json::object{{"mechanicId", std::to_string(max_)}}, ann)
                  .status,
              200u);
    // Fills in the period and kind shared by all shifts here, replacing any the caller passes.
    auto shift = [&](json::object body, const std::string& tok) {
        body["period"] = "2025-06";
        body["produces"] = "maintenance";
        return client().post("/maintenance/schedule/shift", body, tok);
    };
    // Body of a move: a group of lifts through scope and a target day. A drop instead names one
    // lift by assetId and gives a reason, with no day.
    auto visit = [](const char* to, json::array lifts) {
        return json::object{{"scope", json::object{{"assetIds", std::move(lifts)}}},
                            {"shiftedTo", to}};
    };
    // The mechanic flag selects max's token, otherwise ann's is used. June 9 is the day before the
    // pinned today, so it is refused where June 10 passes below. Free text is not accepted as a
    // reason for a drop, and a mechanic may not drop work even with a proper one.
    struct Case {
        json::object body;
        bool mechanic;
        unsigned status;
        const char* error;
    } refused[] = {
        {visit("2025-07-01", {"l1"}), false, 400, "inside the month"},
        {visit("2025-06-09", {"l1"}), false, 400, "not before today"},
        {visit("2025-06-20", {"l4"}), true, 403, "own visit only"},  // o2 is nobody's
        {{{"assetId", "l1"}, {"reason", "Авария"}, {"drop", true}},
         true,
         403,
         "moves the date only"},
        {{{"assetId", "l1"}, {"reason", "потому что"}, {"drop", true}}, false, 400, "reason"},
        {visit("2025-06-20", {"l5"}), false, 404, "unknown asset"},
    };
    for (const auto& c : refused) {
        auto r = shift(c.body, c.mechanic ? max : ann);
        EXPECT_EQ(r.status, c.status) << json::serialize(c.body) << r.body;
        EXPECT_NE(r.str("error").find(c.error), std::string::npos) << r.body;
    }
    // The engineer moves his own visit; today is allowed.
    auto moved = shift(visit("2025-06-10", {"l1", "l2"}), max);
    ASSERT_EQ(moved.status, 200u) << moved.body;
    // One result per lift, in the order sent. An entry with nothing but the id was moved; a
    // refused lift would carry a reason as well.
    EXPECT_EQ(json::serialize(moved.json().at("results")),
              R"([{"assetId":"l1"},{"assetId":"l2"}])");
    auto days = schedule("2025-06");
    EXPECT_EQ(days["l1"].second, "2025-06-10");
    // A later layout keeps the move.
    ASSERT_EQ(client()
                  .post("/maintenance/plan/layout",
                        json::object{{"period", "2025-06"}, {"dryRun", false}}, ann)
                  .status,
              200u);
    EXPECT_EQ(schedule("2025-06")["l2"].second, "2025-06-10");

    // A planner skips l3's month: it leaves the occurrences for the dropped list.
    auto drop = shift({{"assetId", "l3"}, {"reason", "Нет доступа"}, {"drop", true}}, ann);
    ASSERT_EQ(drop.status, 200u) << drop.body;
    auto answer =
        client().get("/maintenance/schedule?period=2025-06&produces=maintenance", ann).json();
    // Dropped work leaves the occurrences but is not lost: it is listed apart, with the reason
    // given.
    EXPECT_EQ(schedule("2025-06").count("l3"), 0u);
    ASSERT_EQ(answer.at("dropped").as_array().size(), 1u);
    EXPECT_EQ(answer.at("dropped").at(0).at("reason"), "Нет доступа");

    // Handing l4 over for the month: the day stays, "mine" follows the engineer.
    const auto before = schedule("2025-06")["l4"].second;
    // The lifts l1 and l4 stand in different objects, and one hand-over covers a single object.
    auto bad = client().post("/maintenance/schedule/assign",
                             json::object{{"mechanicId", std::to_string(max_)},
                                          {"period", "2025-06"},
                                          {"assetIds", json::array{"l1", "l4"}}},
                             ann);
    EXPECT_EQ(bad.status, 400u);
    EXPECT_NE(bad.str("error").find("must belong to one object"), std::string::npos);
    // Here the lift list is consistent in itself, but the named object o1 does not contain l4.
    auto wrong = client().post("/maintenance/schedule/assign",
                               json::object{{"mechanicId", std::to_string(max_)},
                                            {"period", "2025-06"},
                                            {"assetIds", json::array{"l4"}},
                                            {"objectId", "o1"}},
                               ann);
    EXPECT_NE(wrong.str("error").find("must belong to the object"), std::string::npos);
    // Without objectId the request is accepted, as the lifts already belong to a single object.
    auto hand = client().post("/maintenance/schedule/assign",
                              json::object{{"mechanicId", std::to_string(max_)},
                                           {"period", "2025-06"},
                                           {"assetIds", json::array{"l4"}}},
                              ann);
    ASSERT_EQ(hand.status, 200u) << hand.body;
    auto mine = client()
                    .get("/maintenance/schedule?period=2025-06&produces=maintenance&mine=1", max)
                    .json();
    std::set<std::string> ids;
    for (const auto& o : mine.at("occurrences").as_array())
        ids.insert(std::string(o.at("assetId").as_string()));
    // max gets l1 and l2 through the pin on o1 and l4 through the hand-over. l3 is also in his
    // object but was dropped for the month. A set is used because the order of the rows does not
    // matter.
    EXPECT_EQ(ids, (std::set<std::string>{"l1", "l2", "l4"}));
    EXPECT_EQ(schedule("2025-06")["l4"].second, before);
}

// Screens of the visits follow "maintenance" notices: a change that stuck announces itself once,
// a refused one or a dry run does not.
TEST_F(Maintenance, ChangesOfPlanAndPinningAreAnnounced) {
    std::vector<std::string> notices;
    // Guards the list because the publisher may be called from another thread than the one running
    // the test.
    std::mutex notices_mutex;
    // Collects each notice as "company/collection" and ignores its payload. The callback holds
    // references to locals of this test, so it must be taken off before they go out of scope.
    ctx().set_change_publisher(
        [&](const std::string& company, const std::string& collection, const json::object&) {
            std::lock_guard lock(notices_mutex);
            notices.push_back(company + "/" + collection);
        });
    // Returns the notices and empties the list, so each check covers only what happened since the
    // previous one.
    auto seen = [&] {
        std::lock_guard lock(notices_mutex);
        auto out = notices;
        notices.clear();
        return out;
    };
    const std::vector<std::string> none, one{"alpha/maintenance"};

    ASSERT_EQ(apply({{"all", true}}, "2025-01-01", "fleet", ann).status, 200u);
    // One notice for the whole request, though the rule went to four lifts. It is read right after
    // the reply, so it must be published before the reply arrives.
    EXPECT_EQ(seen(), one);
    auto preview = client().post("/maintenance/schedule/preview",
                                 json::object{{"scope", json::object{{"all", true}}},
                                              {"anchor", json::object{{"mode", "date"},
                                                                      {"date", "2025-01-01"}}},
                                              {"source", "fleet"}},
                                 ann);
    EXPECT_EQ(preview.status, 200u) << preview.body;
    EXPECT_EQ(seen(), none);
    // Returns only the status; the dry flag is the single difference between the silent and the
    // announced call.
    const auto layout = [&](bool dry) {
        return client()
            .post("/maintenance/plan/layout", json::object{{"period", "2025-06"}, {"dryRun", dry}},
                  ann)
            .status;
    };
    EXPECT_EQ(layout(true), 200u);
    EXPECT_EQ(seen(), none);
    EXPECT_EQ(layout(false), 200u);
    EXPECT_EQ(seen(), one);

    // This local hides the fixture's pin(), so the clock cannot be moved by that short name
    // further down in this test.
    const auto pin = json::object{{"mechanicId", std::to_string(max_)}};
    EXPECT_EQ(call(bhttp::verb::put, "/maintenance/assignment/objects/o1", pin, max).status, 403u);
    EXPECT_EQ(call(bhttp::verb::put, "/maintenance/assignment/objects/o1",
                   json::object{{"mechanicId", std::to_string(ann_)}}, ann)
                  .status,
              422u);
    // One check covers both refusals: the one for the wrong role and the one for the wrong
    // engineer.
    EXPECT_EQ(seen(), none);
    ASSERT_EQ(call(bhttp::verb::put, "/maintenance/assignment/objects/o1", pin, ann).status, 200u);
    EXPECT_EQ(seen(), one);
    // An empty publisher replaces the callback that refers to the list and mutex above, before
    // they are destroyed.
    ctx().set_change_publisher({});
}

// Today is worked out in the company's time zone and not in UTC. Both completions happen at the
// same instant; only the zone differs, and with it the day and month stored.
TEST_F(Maintenance, CompanyTimeZoneDecidesToday) {
    // 22:30 UTC on June 30 is already July 1 in Moscow, still June 30 in New York.
    ASSERT_EQ(apply({{"objectIds", json::array{"o2"}}}, "2025-01-01", "house", ann).status, 200u);
    pin("2025-06-30T22:30:00.000Z");
    // The clock has jumped some twenty days since SetUp took the tokens, so ann's is taken again
    // before the next request.
    ann = token("ann");
    json::object body{{"assetId", "l4"}, {"period", "2025-07"}};
    auto moscow = client().post("/maintenance/schedule/complete", body, ann);
    ASSERT_EQ(moscow.status, 200u) << moscow.body;
    // 22:30 UTC is 01:30 on July 1 in Moscow (UTC+3), so July's work is dated the 1st.
    EXPECT_EQ(moscow.json().at("records").at(0).at("date"), "2025-07-01");
    // Changes the zone alone; the clock stays where it is. In New York (UTC-4 in summer) it is
    // 18:30 on June 30.
    auto set = client().request(bhttp::verb::post, "/__test/company",
                                R"({"company":"alpha","timeZone":"America/New_York"})");
    ASSERT_EQ(set.status, 200u) << set.body;
    // June is still open for completion: only July has been completed so far, and each month has
    // its own occurrence.
    body["period"] = "2025-06";
    auto york = client().post("/maintenance/schedule/complete", body, ann);
    ASSERT_EQ(york.status, 200u) << york.body;
    EXPECT_EQ(york.json().at("records").at(0).at("date"), "2025-06-30");
    auto days = client().get("/workcal/days?from=2025-06-01&to=2025-06-30", ann).json();
    // The calendar lists only days that differ from the ordinary week: June 14, a plain Saturday,
    // is absent.
    EXPECT_EQ(json::serialize(days.at("days")),
              R"([{"date":"2025-06-11","kind":"short"},{"date":"2025-06-12","kind":"holiday"},)"
              R"({"date":"2025-06-13","kind":"day_off"}])");
}

// A visit is the work that falls on the same day, at the same object, for the same engineer. The
// test completes, moves, hands over and drops work and checks how the visits regroup.
TEST_F(Maintenance, VisitsByDayHouseAndEngineer) {
    ASSERT_EQ(apply({{"all", true}}, "2025-01-01", "fleet", ann).status, 200u);
    ASSERT_EQ(call(bhttp::verb::put, "/maintenance/assignment/objects/o1",
                   json::object{{"mechanicId", std::to_string(max_)}}, ann)
                  .status,
              200u);
    // max completes l1's ТО-6; l2 is moved with its inspection.
    ASSERT_EQ(client()
                  .post("/maintenance/schedule/complete",
                        json::object{{"assetId", "l1"}, {"period", "2025-06"}}, max)
                  .status,
              200u);
    auto moved =
        client().post("/maintenance/schedule/shift",
                      json::object{{"period", "2025-06"},
                                   {"produces", "maintenance"},
                                   {"scope", json::object{{"assetIds", json::array{"l1", "l2"}}}},
                                   {"shiftedTo", "2025-06-20"}},
                      ann);
    ASSERT_EQ(moved.status, 200u) << moved.body;
    // A group move is not all or nothing: l1 was completed above and is refused with a reason,
    // while l2 moves, and the request still answers 200.
    EXPECT_EQ(json::serialize(moved.json().at("results")),
              R"([{"assetId":"l1","reason":"already completed"},{"assetId":"l2"}])");

    // Returns the whole reply and not just its body, because some checks below look only at the
    // status.
    auto visits = [&](const std::string& query, const std::string& tok) {
        return client().get("/maintenance/visits?period=2025-06" + query, tok);
    };
    // "date|object|engineer: lift/produces/done/shifted ..." for every visit.
    auto shape = [](const json::value& answer) {
        // Flattens each visit to one line, so a failed comparison shows the whole picture. The
        // kind is cut to its first letter: m for maintenance, i for inspection. Order is kept, so
        // the expected lists also fix the sorting of visits and works.
        std::vector<std::string> out;
        for (const auto& v : answer.at("visits").as_array()) {
            std::string line = std::string(v.at("date").as_string()) + "|" +
                               std::string(v.at("objectId").as_string()) + "|" +
                               std::string(v.at("mechanicName").as_string()) + ":";
            for (const auto& w : v.at("works").as_array())
                line += " " + std::string(w.at("assetId").as_string()) + "/" +
                        std::string(w.at("produces").as_string()).substr(0, 1) +
                        (w.at("done").as_bool() ? "/done" : "") +
                        (w.at("shifted").as_bool() ? "/shifted" : "");
            out.push_back(line);
        }
        return out;
    };
    auto all = visits("", ann);
    ASSERT_EQ(all.status, 200u) << all.body;
    // No layout was run, so the lifts that were not moved share one planned day. Reading it from
    // l3 avoids writing that date into the test.
    const auto day = schedule("2025-06")["l3"].second;
    // Moving l2 splits o1 into two visits. Its inspection went along although the shift named only
    // maintenance, whereas completing l1's maintenance left the inspection open.
    EXPECT_EQ(shape(all.json()), (std::vector<std::string>{
                                     day + "|o1|Максим Механик: l1/m/done l1/i l3/m l3/i",
                                     day + "|o2|: l4/m l4/i",
                                     "2025-06-20|o1|Максим Механик: l2/m/shifted l2/i/shifted",
                                 }));
    // Four lifts with a maintenance and an inspection each make 8 works. The done count is 0
    // although one work is done: it counts finished visits, and l1's inspection is still open.
    EXPECT_EQ(json::serialize(all.json().at("counts")), R"({"unassigned":1,"done":0,"works":8})");
    EXPECT_EQ(all.json().at("visits").at(0).at("works").at(0).at("liftNumber"), "F-l1");

    // Filters; an engineer sees only his own visits.
    EXPECT_EQ(shape(visits("&unassigned=true", ann).json()),
              (std::vector<std::string>{day + "|o2|: l4/m l4/i"}));
    // The two visits of o1, on the planned day and on June 20.
    EXPECT_EQ(
        visits("&mechanicId=" + std::to_string(max_), ann).json().at("visits").as_array().size(),
        2u);
    // No filter is sent, yet max gets only his own two visits; the one at o2 is left out.
    EXPECT_EQ(visits("", max).json().at("visits").as_array().size(), 2u);
    // Asking for another engineer's visits or for unassigned ones is forbidden outright, not
    // narrowed to an empty list. Naming himself is allowed, as the check after these shows.
    EXPECT_EQ(visits("&mechanicId=" + std::to_string(ann_), max).status, 403u);
    EXPECT_EQ(visits("&unassigned=true", max).status, 403u);
    EXPECT_EQ(visits("&mechanicId=" + std::to_string(max_), max).status, 200u);
    // The month needs two digits, so "2025-6" is refused rather than read as June.
    EXPECT_EQ(client().get("/maintenance/visits?period=2025-6", ann).status, 400u);
    EXPECT_EQ(visits("", bob).json().at("visits").as_array().size(), 0u);  // another company

    // Handing o2 over names the engineer; a skipped month takes the inspection along.
    ASSERT_EQ(client()
                  .post("/maintenance/schedule/assign",
                        json::object{{"mechanicId", std::to_string(max_)},
                                     {"period", "2025-06"},
                                     {"objectId", "o2"},
                                     {"assetIds", json::array{"l4"}}},
                        ann)
                  .status,
              200u);
    ASSERT_EQ(client()
                  .post("/maintenance/schedule/shift",
                        json::object{{"period", "2025-06"},
                                     {"assetId", "l3"},
                                     {"reason", "Нет доступа"},
                                     {"drop", true}},
                        ann)
                  .status,
              200u);
    auto after = visits("", ann).json();
    // l3 is gone with both its works. max now has two visits on the same day, since o1 and o2 are
    // separate objects and are not merged.
    EXPECT_EQ(shape(after), (std::vector<std::string>{
                                day + "|o1|Максим Механик: l1/m/done l1/i",
                                day + "|o2|Максим Механик: l4/m l4/i",
                                "2025-06-20|o1|Максим Механик: l2/m/shifted l2/i/shifted",
                            }));
    EXPECT_EQ(after.at("counts").at("unassigned").as_int64(), 0);
}

}  // namespace
