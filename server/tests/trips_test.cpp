// The yard entry of an object over HTTP: the 500 m limit around the house, a house without a
// point, the module switch, the walls between companies and around a member's object scope,
// and the reset that leaves what trips have taught.
#include "harness.hpp"
#include "trips/access.hpp"

namespace {

using namespace orvex::testing;
using bhttp::verb;

// The demo house's point; 0.0036° of latitude is about 400 m, 0.0054° about 600 m.
constexpr double kLat = 56.4846, kLon = 84.9480;

// Each test gets its own fixture object, and SetUp gives it a house with a known point and the
// trips module switched on for company alpha alone. The case of a company without trips relies on
// bob's company not being given the module here.
class TripsAccess : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ctx().conn().execute(
            "INSERT INTO company_modules (company_id, module) VALUES ('alpha', 'trips')", {});
        // The module row is written by SQL, past the server's own handlers, so the capabilities
        // are bumped by hand before the first request.
        orvex::accounts::bump_capabilities(ctx(), "alpha");
        ann = token("ann");
        house = object("Ленина, 42", json::object{{"lat", kLat}, {"lon", kLon}});
    }
    // With no `who` the object is created as ann, so SetUp must fetch her token first. EXPECT is
    // used because the ASSERT macros cannot stand in a function that returns a value.
    std::string object(const std::string& title, json::object extra = {},
                       const std::string& who = {}) {
        extra["title"] = title;
        auto r = client().post("/objects", extra, who.empty() ? ann : who);
        EXPECT_EQ(r.status, 201u) << r.body;
        return r.str("id");
    }
    // The access point calls its longitude "lng", while creating an object uses "lon"; mixing them
    // up leaves the field missing.
    Reply put(const std::string& id, double lat, double lng, const std::string& who) {
        return client().send(verb::put, "/trips/objects/" + id + "/access",
                             json::serialize(json::object{{"lat", lat}, {"lng", lng}}), who);
    }
    Reply get(const std::string& id, const std::string& who) {
        return client().get("/trips/objects/" + id + "/access", who);
    }
    std::string ann, house;
};

TEST(TripsRules, HaversineDistances) {
    using orvex::trips::haversine_m;
    // One degree of latitude is about 111.2 km, so 0.0036 gives about 400.3 m.
    EXPECT_NEAR(haversine_m(kLat, kLon, kLat + 0.0036, kLon), 400.3, 1.0);
    // Along a parallel the distance shrinks with the cosine of the latitude: 0.01 degrees is about
    // 1112 m times 0.552, or 614 m, which is within the 2 m tolerance.
    EXPECT_NEAR(haversine_m(kLat, kLon, kLat, kLon + 0.01), 615.0, 2.0);
    EXPECT_DOUBLE_EQ(haversine_m(kLat, kLon, kLat, kLon), 0.0);
}

// The steps build on each other: the point stored by the accepted request is the one that must
// survive the refused request after it.
TEST_F(TripsAccess, ManualPointWithinFiveHundredMetres) {
    EXPECT_EQ(get(house, ann).json().at("source"), "none");

    auto near = put(house, kLat + 0.0036, kLon, ann);  // about 400 m
    ASSERT_EQ(near.status, 200u) << near.body;
    EXPECT_EQ(near.json().at("source"), "manual");
    EXPECT_NEAR(near.json().at("lat").as_double(), kLat + 0.0036, 1e-9);

    auto far = put(house, kLat + 0.0054, kLon, ann);  // about 600 m
    EXPECT_EQ(far.status, 400u);
    EXPECT_EQ(far.str("error"), "too_far");
    // The refused point leaves the stored one as it was.
    EXPECT_NEAR(get(house, ann).json().at("lat").as_double(), kLat + 0.0036, 1e-9);

    // Without a house point there is nothing to measure from, so the refusal has its own error
    // code and is not reported as too far.
    auto bare = object("Без точки");
    auto none = put(bare, kLat, kLon, ann);
    EXPECT_EQ(none.status, 400u);
    EXPECT_EQ(none.str("error"), "no_house_point");

    // A missing longitude, a latitude above 90 and text in place of a number are faults of the
    // request itself, hence 422 and not the 400 of the distance rule.
    for (const auto& body : {json::object{{"lat", kLat}}, json::object{{"lat", 91}, {"lng", 1}},
                             json::object{{"lat", "x"}, {"lng", kLon}}}) {
        auto r = client().send(verb::put, "/trips/objects/" + house + "/access",
                               json::serialize(body), ann);
        EXPECT_EQ(r.status, 422u) << json::serialize(body);
    }
}

TEST_F(TripsAccess, ResetLeavesTheLearnedPoint) {
    ASSERT_EQ(put(house, kLat + 0.001, kLon, ann).status, 200u);
    auto reset = client().call(verb::delete_, "/trips/objects/" + house + "/access", ann);
    ASSERT_EQ(reset.status, 200u) << reset.body;
    // No trip has taught a point yet, so the reset has nothing to fall back on. The coordinates
    // must be absent from the answer, not merely null. The UPDATE below also needs the row to have
    // outlived this reset, since it creates none.
    EXPECT_EQ(reset.json().at("source"), "none");
    EXPECT_EQ(reset.json().as_object().count("lat"), 0u);

    // Trips have taught a point: a manual one wins over it, and a reset brings it back.
    ctx().conn().execute(
        "UPDATE object_access_points SET learned_lat = ?, learned_lng = ?, arrivals = 3 WHERE "
        "object_id = ?",
        {kLat + 0.0005, kLon, house});
    ASSERT_EQ(put(house, kLat + 0.001, kLon, ann).status, 200u);
    EXPECT_EQ(get(house, ann).json().at("source"), "manual");
    auto back = client().call(verb::delete_, "/trips/objects/" + house + "/access", ann);
    EXPECT_EQ(back.json().at("source"), "learned");
    // The arrival count belongs to the learned point, so neither the manual point nor the reset
    // may clear it.
    EXPECT_EQ(back.json().at("arrivals").as_int64(), 3);
}

TEST_F(TripsAccess, ModuleRightsCompanyAndScope) {
    struct Case {
        const char* name;
        std::string who;
        std::string object;
        verb method;
        unsigned status;
        // Null means that only the status is checked.
        const char* error;
    };
    auto bob = token("bob");
    auto theirs = object("Чужой", {{"lat", kLat}, {"lon", kLon}}, bob);
    auto hidden = object("Вне доступа", {{"lat", kLat}, {"lon", kLon}});
    // Limits ulla to the one house, which leaves `hidden` in her company but outside her scope.
    orvex::accounts::set_member_objects(ctx(), "alpha", ulla_, true, {json::value(house)});
    auto ulla = token("ulla");
    auto max = token("max");
    // An object of another company answers 404, as if it did not exist, while one outside the
    // member's scope in the same company answers 403.
    const Case cases[] = {
        {"another company's object", ann, theirs, verb::get, 404, "not_found"},
        {"another company's object, change", ann, theirs, verb::put, 404, "not_found"},
        {"outside the member's scope", ulla, hidden, verb::get, 403, nullptr},
        {"inside the scope", ulla, house, verb::get, 200, nullptr},
        {"reading without objects.update is enough", max, house, verb::get, 200, nullptr},
        {"changing needs objects.update", max, house, verb::put, 403, "forbidden"},
        {"resetting needs objects.update", max, house, verb::delete_, 403, "forbidden"},
        {"company without trips", bob, theirs, verb::get, 403, "module_disabled"},
    };
    for (const auto& c : cases) {
        // A change sends the house's own point, at distance 0, so the 500 m rule cannot be what
        // refuses it.
        Reply r = c.method == verb::get   ? get(c.object, c.who)
                  : c.method == verb::put ? put(c.object, kLat, kLon, c.who)
                                          : client().call(c.method, "/trips/objects/" + c.object +
                                                                        "/access",
                                                          c.who);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (c.error) EXPECT_EQ(r.str("error"), c.error) << c.name;
    }
}

}  // namespace
