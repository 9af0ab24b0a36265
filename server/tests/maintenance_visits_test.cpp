// Closing a visit over HTTP: one completed record per lift with open work, lifts without work
// in `skipped`, replays under the idempotency key, who may close whose work, and bad input.
#include "harness.hpp"
#include "maintenance/visit_complete.hpp"

namespace {

using namespace orvex::testing;
namespace json = boost::json;

class MaintenanceVisits : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // Tuesday, June 10, 2025 in Moscow.
        ctx().clock.set(std::chrono::system_clock::time_point(
            std::chrono::milliseconds(*orvex::parse_iso8601("2025-06-10T09:00:00.000Z"))));
        auto& c = ctx().conn();
        const auto now = ctx().clock.now_ms();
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
        c.execute(
            "INSERT INTO maintenance_assignments (company_id, object_id, mechanic_id, "
            "assigned_at) VALUES ('alpha', 'o1', ?, ?)",
            {ann_, now});
        ann = token("ann");
        max = token("max");
        pat = token("pat", "alpha");
    }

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
    Reply close(const json::object& b, const std::string& tok) {
        return client().post("/maintenance/visits/complete", b, tok);
    }
    // lift → number of completed records of June.
    std::map<std::string, int> completed() {
        std::map<std::string, int> out;
        auto list = client().get("/maintenance?month=2025-06&byPeriod=1", ann).json();
        for (const auto& r : list.as_array())
            if (r.at("status") == "completed") ++out[std::string(r.at("liftId").as_string())];
        return out;
    }

    std::string ann, max, pat;
};

TEST_F(MaintenanceVisits, ClosesOpenWorkSkipsLiftsWithoutWorkAndReplaysTheKey) {
    auto first = close(body("o1", {"l2", "l1", "l3"}, "k-1"), ann);
    ASSERT_EQ(first.status, 200u) << first.body;
    EXPECT_EQ(json::serialize(first.json().at("skipped")), R"(["l3"])");
    EXPECT_EQ(json::serialize(first.json().at("completed")), R"(["l1","l2"])");
    EXPECT_EQ(completed(), (std::map<std::string, int>{{"l1", 1}, {"l2", 1}}));
    auto rows = client().get("/maintenance?lift_id=l1", ann).json().as_array();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("workType"), "ТО-6");
    EXPECT_EQ(rows[0].at("performerName"), "Анна Админ");
    EXPECT_EQ(rows[0].at("report"), "Смазка");
    EXPECT_EQ(json::serialize(rows[0].at("reportMediaUrls")), R"(["f-1"])");
    EXPECT_FALSE(rows[0].at("signedAt").is_null());

    // The same key and body (lifts in another order) replays the answer and writes nothing.
    auto replay = close(body("o1", {"l1", "l3", "l2"}, "k-1"), ann);
    ASSERT_EQ(replay.status, 200u) << replay.body;
    EXPECT_EQ(replay.body, first.body);
    EXPECT_EQ(completed(), (std::map<std::string, int>{{"l1", 1}, {"l2", 1}}));
    // The same key with another body, or from another user, is refused.
    for (auto [b, tok] : {std::pair{body("o1", {"l1"}, "k-1"), ann},
                          std::pair{body("o1", {"l1", "l2", "l3"}, "k-1"), max}}) {
        auto reuse = close(b, tok);
        EXPECT_EQ(reuse.status, 422u) << reuse.body;
        EXPECT_EQ(reuse.str("error"), "invalid idempotency key reuse");
    }
    // A new key: lifts whose work is done are neither written again nor skipped.
    auto again = close(body("o1", {"l1", "l2", "l3"}, "k-2"), ann);
    ASSERT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(json::serialize(again.json().at("skipped")), R"(["l3"])");
    EXPECT_EQ(json::serialize(again.json().at("completed")), "[]");
    EXPECT_EQ(completed(), (std::map<std::string, int>{{"l1", 1}, {"l2", 1}}));
    // The visits answer now shows the maintenance done.
    auto visits = client().get("/maintenance/visits?period=2025-06", ann).json();
    for (const auto& v : visits.at("visits").as_array())
        for (const auto& w : v.at("works").as_array())
            if (w.at("produces") == "maintenance" && v.at("objectId") == "o1")
                EXPECT_TRUE(w.at("done").as_bool()) << json::serialize(w);
}

TEST_F(MaintenanceVisits, WhoMayCloseWhoseWork) {
    // max has only the plain right: ann's house is not his; a house of nobody is.
    auto other = close(body("o1", {"l1"}, "m-1"), max);
    EXPECT_EQ(other.status, 403u) << other.body;
    EXPECT_NE(other.str("error").find("own visit only"), std::string::npos);
    auto nobodys = close(body("o2", {"l4"}, "m-2"), max);
    EXPECT_EQ(nobodys.status, 200u) << nobodys.body;
    // Without a right to change maintenance (a dispatcher), another company's house, a lift of
    // another house.
    EXPECT_EQ(close(body("o1", {"l1"}, "p-1"), pat).status, 403u);
    EXPECT_EQ(close(body("o3", {"l5"}, "a-1"), ann).status, 404u);
    auto foreign = close(body("o1", {"l4"}, "a-2"), ann);
    EXPECT_EQ(foreign.status, 422u);
    EXPECT_EQ(foreign.str("error"), "lifts must belong to the object");
    EXPECT_EQ(close(body("o1", {"l5"}, "a-3"), ann).status, 404u);
    EXPECT_EQ(completed(), (std::map<std::string, int>{{"l4", 1}}));
}

TEST_F(MaintenanceVisits, BadInputWritesNothing) {
    auto defects = body("o2", {"l4"}, "b-1");
    defects["lifts"].as_array()[0].as_object()["inspection"] =
        json::object{{"hasDefects", true}, {"result", "  замечаний НЕТ "}};
    auto cases = std::vector<std::pair<const char*, json::object>>{{"defects", defects}};
    for (const char* drop : {"objectId", "period", "date", "idempotencyKey", "lifts"}) {
        auto b = body("o2", {"l4"}, std::string("b-") + drop);
        b.erase(drop);
        cases.emplace_back(drop, b);
    }
    auto twice = body("o2", {"l4", "l4"}, "b-twice");
    cases.emplace_back("twice", twice);
    for (const auto& [name, b] : cases) {
        auto r = close(b, ann);
        EXPECT_TRUE(r.status == 400u || r.status == 422u) << name << ": " << r.body;
    }
    EXPECT_TRUE(completed().empty());
}

TEST(MaintenanceVisitRules, InspectionResults) {
    using orvex::maintenance::inspection_result;
    EXPECT_EQ(inspection_result(false, "  "), "Замечаний нет");
    EXPECT_EQ(inspection_result(false, " Чисто "), "Чисто");
    EXPECT_EQ(inspection_result(true, " Скрип двери "), "Скрип двери");
    for (const char* nothing : {"", "Замечаний нет", "ЗАМЕЧАНИЙ НЕТ", " замечаний нет "})
        EXPECT_THROW(inspection_result(true, nothing), orvex::http::ApiError) << nothing;
}

}  // namespace
