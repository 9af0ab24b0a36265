// Closing a visit over HTTP: one completed record per lift with open work, lifts without work
// in `skipped`, replays under the idempotency key, who may close whose work, and bad input.
#include "harness.hpp"

namespace {

using namespace orvex::testing;
namespace json = boost::json;

// The fixture seeds two companies straight through SQL, then the tests act over HTTP only. Open
// June work exists for l1 and l2 (house o1), l4 (house o2) and l5 (the other company's o3); l3 has
// no regime row and so never has work to close.
class MaintenanceVisits : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // Tuesday, June 10, 2025 in Moscow.
        ctx().clock.set(std::chrono::system_clock::time_point(
            std::chrono::milliseconds(*orvex::parse_iso8601("2025-06-10T09:00:00.000Z"))));
        // The clock is moved before `now` is read, so every seeded row carries the June instant
        // and the regimes, effective from January, already apply.
        auto& c = ctx().conn();
        const auto now = ctx().clock.now_ms();
        // One counter runs through both loops: houses get positions 0 to 2 and lifts 3 to 7, so no
        // two seeded rows share a position.
        int position = 0;
        for (auto [id, company] : {std::pair{"o1", "alpha"}, std::pair{"o2", "alpha"},
                                   std::pair{"o3", "beta"}})
            c.execute(
                "INSERT INTO objects (id, company_id, title, address, position, created_at, "
                "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {std::string(id), std::string(company), std::string("Дом ") + id,
                 std::string("Адрес ") + id, std::int64_t{position++}, now, now});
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
        // Every lift but l3 has a cycle (June is ТО-6); o1 is pinned to ann, o2 to nobody.
        for (auto [lift, company] : {std::pair{"l1", "alpha"}, std::pair{"l2", "alpha"},
                                     std::pair{"l4", "alpha"}, std::pair{"l5", "beta"}})
            c.execute(
                "INSERT INTO maintenance_regimes (company_id, lift_id, effective_from, "
                "anchor_date, source, avoid_weekend, created_at) VALUES (?, ?, '2025-01-01', "
                "'2025-01-01', 'house', 1, ?)",
                {std::string(company), std::string(lift), now});
        // o2 deliberately gets no assignment row. WhoMayCloseWhoseWork depends on that: max may
        // close o2 but not o1.
        c.execute(
            "INSERT INTO maintenance_assignments (company_id, object_id, mechanic_id, "
            "assigned_at) VALUES ('alpha', 'o1', ?, ?)",
            {ann_, now});
        ann = token("ann");
        max = token("max");
        pat = token("pat", "alpha");
    }

    // Builds a request that is complete and valid for June, which the tests then bend by
    // overwriting or erasing one member. The `lifts` array keeps the order of the argument, so
    // index 0 in a test is the first lift it named.
    json::object body(const std::string& object, std::vector<std::string> lifts,
                      const std::string& key) {
        json::array list;
        for (const auto& l : lifts)
            list.push_back(json::object{
                {"assetId", l},
                {"inspection", json::object{{"hasDefects", false}, {"result", "Замечаний нет"}}}});
        return json::object{{"objectId", object},   {"period", "2025-06"},
                            {"date", "2025-06-10"}, {"lifts", std::move(list)},
                            {"report", "Смазка"},   {"reportMediaUrls", json::array{"f-1"}},
                            {"idempotencyKey", key}};
    }
    // Returns the reply unchecked, because half of the callers expect a refusal and read its
    // status and error themselves.
    Reply close(const json::object& b, const std::string& tok) {
        return client().post("/maintenance/visits/complete", b, tok);
    }
    // lift → number of completed records of June.
    std::map<std::string, int> completed() {
        // A lift enters the map only with its first completed record, so lifts without one are
        // absent, not zero. Comparing the whole map therefore also proves that no unexpected lift
        // got a record.
        std::map<std::string, int> out;
        // The answer is held in a variable because the loop walks a reference into it; a temporary
        // would be gone before the first step.
        auto list = client().get("/maintenance?month=2025-06&byPeriod=1", ann).json();
        for (const auto& r : list.as_array())
            if (r.at("status") == "completed") ++out[std::string(r.at("liftId").as_string())];
        return out;
    }

    // lift → "status/result/maintenanceId" of its inspections of June.
    std::map<std::string, std::vector<std::string>> inspections() {
        // Each lift maps to a list, so a second inspection shows up as an extra element and does
        // not overwrite the first. Voided ones are requested too, so one that was written and then
        // voided would still be seen.
        std::map<std::string, std::vector<std::string>> out;
        auto answer =
            client().get("/inspections?from=2025-06-01&to=2025-06-30&byPeriod=1&includeVoided=1", ann)
                .json();
        for (const auto& r : answer.at("records").as_array()) {
            // An inspection tied to no maintenance record ends in "-", which keeps the three-part
            // form and can't match an expected record id.
            const auto& m = r.at("maintenanceId");
            out[std::string(r.at("liftId").as_string())].push_back(
                std::string(r.at("status").as_string()) + "/" +
                std::string(r.at("result").as_string()) + "/" +
                (m.is_string() ? std::string(m.as_string()) : std::string("-")));
        }
        return out;
    }

    std::string ann, max, pat;
};

TEST_F(MaintenanceVisits, ClosesOpenWorkSkipsLiftsWithoutWorkAndReplaysTheKey) {
    // l2 is named before l1 on purpose: the answer is expected as l1, l2, so its order does not
    // come from the request.
    auto request = body("o1", {"l2", "l1", "l3"}, "k-1");
    // Index 0 is l2. The spaces around its result must be gone in the stored inspection, which is
    // compared further down without them.
    request["lifts"].as_array()[0].as_object()["inspection"] =
        json::object{{"hasDefects", true}, {"result", " Скрип дверей "}};
    auto first = close(request, ann);
    ASSERT_EQ(first.status, 200u) << first.body;
    EXPECT_EQ(json::serialize(first.json().at("skipped")), R"(["l3"])");
    EXPECT_EQ(json::serialize(first.json().at("completed")), R"(["l1","l2"])");
    EXPECT_EQ(completed(), (std::map<std::string, int>{{"l1", 1}, {"l2", 1}}));
    // The performer's name is never sent in the request; it has to come from the caller's account,
    // while report and media are copied from the body to the record.
    auto rows = client().get("/maintenance?lift_id=l1", ann).json().as_array();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("workType"), "ТО-6");
    EXPECT_EQ(rows[0].at("performerName"), "Анна Админ");
    EXPECT_EQ(rows[0].at("report"), "Смазка");
    EXPECT_EQ(json::serialize(rows[0].at("reportMediaUrls")), R"(["f-1"])");
    EXPECT_FALSE(rows[0].at("signedAt").is_null());
    // Each lift's inspection is done with its result and tied to the lift's new record.
    auto records = first.json().at("records").as_array();
    // `records` runs parallel to `completed`, so records[0] belongs to l1 and records[1] to l2.
    // The expected map joins each id to its lift and would fail if the two were swapped.
    const std::string r1(records[0].as_string()), r2(records[1].as_string());
    const std::map<std::string, std::vector<std::string>> inspected{
        {"l1", {"done/Замечаний нет/" + r1}}, {"l2", {"done/Скрип дверей/" + r2}}};
    EXPECT_EQ(inspections(), inspected);

    // The same key and body (lifts in another order) replays the answer and writes nothing.
    auto again_request = body("o1", {"l1", "l3", "l2"}, "k-1");
    // Here l2 sits at index 2, and its result comes without the outer spaces of the first request.
    // The replay works only if requests are compared after sorting out lift order and trimming
    // text.
    again_request["lifts"].as_array()[2].as_object()["inspection"] =
        json::object{{"hasDefects", true}, {"result", "Скрип дверей"}};
    auto replay = close(again_request, ann);
    ASSERT_EQ(replay.status, 200u) << replay.body;
    // The bodies must match as text, so the replay gives back the very same record and inspection
    // ids.
    EXPECT_EQ(replay.body, first.body);
    EXPECT_EQ(completed(), (std::map<std::string, int>{{"l1", 1}, {"l2", 1}}));
    EXPECT_EQ(inspections(), inspected);
    // The same key with another body, or from another user, is refused.
    for (auto [b, tok] : {std::pair{body("o1", {"l1"}, "k-1"), ann},
                          std::pair{body("o1", {"l1", "l2", "l3"}, "k-1"), max}}) {
        // max gets 422 here, although a fresh key for ann's house gives him 403 in
        // WhoMayCloseWhoseWork. The key is thus looked at before the question of whose visit it
        // is.
        auto reuse = close(b, tok);
        EXPECT_EQ(reuse.status, 422u) << reuse.body;
        EXPECT_EQ(reuse.str("error"), "invalid idempotency key reuse");
    }
    // A new key: lifts whose work is done are neither written again nor skipped.
    auto again = close(body("o1", {"l1", "l2", "l3"}, "k-2"), ann);
    // `completed` names what this call wrote, so it is empty now, while l3 is still skipped
    // because it has no June work at all. Finished and absent work are different answers.
    ASSERT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(json::serialize(again.json().at("skipped")), R"(["l3"])");
    EXPECT_EQ(json::serialize(again.json().at("completed")), "[]");
    EXPECT_EQ(completed(), (std::map<std::string, int>{{"l1", 1}, {"l2", 1}}));
    EXPECT_EQ(inspections(), inspected);
    // The visits answer now shows every work of o1 done.
    auto visits = client().get("/maintenance/visits?period=2025-06", ann).json();
    // Only o1 is checked: l4 in o2 has not been closed in this test, so its work may rightly be
    // open.
    for (const auto& v : visits.at("visits").as_array())
        for (const auto& w : v.at("works").as_array())
            if (v.at("objectId") == "o1")
                EXPECT_TRUE(w.at("done").as_bool()) << json::serialize(w);
}

// Maintenance closed through the schedule route leaves a record but no inspection. The visit must
// then add just the missing half and tie it to the record that is already there.
TEST_F(MaintenanceVisits, MaintenanceDoneEarlierGetsOnlyTheInspectionTiedToIt) {
    auto earlier = client().post("/maintenance/schedule/complete",
                                 json::object{{"assetId", "l4"}, {"period", "2025-06"}}, ann);
    ASSERT_EQ(earlier.status, 200u) << earlier.body;
    // The id is kept to show below that the inspection points to this earlier record and not to a
    // new one.
    const auto record = std::string(earlier.json().at("records").at(0).at("id").as_string());
    auto closed = close(body("o2", {"l4"}, "e-1"), ann);
    ASSERT_EQ(closed.status, 200u) << closed.body;
    // A lift counts as completed even if only its inspection was written, hence l4 in `completed`
    // next to an empty `records`.
    EXPECT_EQ(json::serialize(closed.json().at("completed")), R"(["l4"])");
    EXPECT_EQ(json::serialize(closed.json().at("records")), "[]");
    EXPECT_EQ(completed(), (std::map<std::string, int>{{"l4", 1}}));
    EXPECT_EQ(inspections(), (std::map<std::string, std::vector<std::string>>{
                                 {"l4", {"done/Замечаний нет/" + record}}}));
    // Both done now: a new key writes nothing and skips nothing.
    auto again = close(body("o2", {"l4"}, "e-2"), ann);
    // Comparing the whole text fixes all four members as empty, `skipped` included: a lift whose
    // work is done is not a lift without work.
    EXPECT_EQ(again.body, R"({"skipped":[],"completed":[],"records":[],"inspections":[]})");
}

TEST_F(MaintenanceVisits, WhoMayCloseWhoseWork) {
    // max has only the plain right: ann's house is not his; a house of nobody is.
    auto other = close(body("o1", {"l1"}, "m-1"), max);
    EXPECT_EQ(other.status, 403u) << other.body;
    EXPECT_NE(other.str("error").find("own visit only"), std::string::npos);
    // This is the one call in the test that succeeds, and it leaves the single l4 record counted
    // at the end.
    auto nobodys = close(body("o2", {"l4"}, "m-2"), max);
    EXPECT_EQ(nobodys.status, 200u) << nobodys.body;
    // Without a right to change maintenance (a dispatcher), another company's house, a lift of
    // another house.
    EXPECT_EQ(close(body("o1", {"l1"}, "p-1"), pat).status, 403u);
    // A house of another company answers 404, as an unknown one would, so the reply does not tell
    // that it exists.
    EXPECT_EQ(close(body("o3", {"l5"}, "a-1"), ann).status, 404u);
    // l4 is in ann's own company but in house o2, so the mismatch can be named openly with 422. l5
    // below belongs to the other company and gets 404 instead.
    auto foreign = close(body("o1", {"l4"}, "a-2"), ann);
    EXPECT_EQ(foreign.status, 422u);
    EXPECT_EQ(foreign.str("error"), "lifts must belong to the object");
    EXPECT_EQ(close(body("o1", {"l5"}, "a-3"), ann).status, 404u);
    // Everything but m-2 was refused, so l4 alone may have a record and exactly one inspection.
    EXPECT_EQ(completed(), (std::map<std::string, int>{{"l4", 1}}));
    EXPECT_EQ(inspections().at("l4").size(), 1u);
    EXPECT_EQ(inspections().count("l1"), 0u);
}

TEST_F(MaintenanceVisits, BadInputWritesNothing) {
    auto defects = body("o2", {"l4"}, "b-1");
    // The text says there are no remarks while hasDefects is true, which is a contradiction. Its
    // odd case and spaces show that the phrase is recognised with both ignored.
    defects["lifts"].as_array()[0].as_object()["inspection"] =
        json::object{{"hasDefects", true}, {"result", "  замечаний НЕТ "}};
    auto cases = std::vector<std::pair<const char*, json::object>>{{"defects", defects}};
    // Each pass takes away one required member and uses its own key, so no case can be answered as
    // a replay or reuse of another.
    for (const char* drop : {"objectId", "period", "date", "idempotencyKey", "lifts"}) {
        auto b = body("o2", {"l4"}, std::string("b-") + drop);
        b.erase(drop);
        cases.emplace_back(drop, b);
    }
    // Naming a lift twice is refused outright, not merged into one.
    auto twice = body("o2", {"l4", "l4"}, "b-twice");
    cases.emplace_back("twice", twice);
    for (const auto& [name, b] : cases) {
        auto r = close(b, ann);
        // Either status will do, since the point is the refusal; the case name in the message
        // tells which of the bodies got through.
        EXPECT_TRUE(r.status == 400u || r.status == 422u) << name << ": " << r.body;
    }
    // Checked once after all cases: l4 has open work, so any body that slipped through would leave
    // a row here.
    EXPECT_TRUE(completed().empty());
    EXPECT_TRUE(inspections().empty());
}

}  // namespace
