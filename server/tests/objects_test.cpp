// The register over HTTP: duplicates of houses and lifts, saved order, computed counts,
// references that block deletes, resident page tokens, rooms and key sets, and the walls
// between companies and around a member's object scope.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <set>

#include "harness.hpp"
#include "objects/register.hpp"
#include "objects/rules.hpp"

namespace {

using namespace orvex::testing;
using bhttp::verb;

// Holds only ann's token, since she does the setup in most tests. Tokens for the others are taken
// inside a test, after its data and scopes are ready.
class ObjectsApi : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ann = token("ann");
    }

    // A null body is sent as an empty string, so the case tables can hold GET and DELETE rows with
    // nullptr next to rows with JSON.
    Reply call(verb m, const std::string& path, const json::value& body, const std::string& who) {
        return client().send(m, path, body.is_null() ? std::string() : json::serialize(body), who);
    }
    Reply get(const std::string& path, const std::string& who) { return client().get(path, who); }

    // The title argument replaces any title in `extra`. The status is checked with EXPECT because
    // gtest's ASSERT can't be used in a function that returns a value.
    std::string create_object(const std::string& title, json::object extra = {}) {
        extra["title"] = title;
        auto r = client().post("/objects", extra, ann);
        EXPECT_EQ(r.status, 201u) << r.body;
        return r.str("id");
    }
    // Returns the ids in the order of the answer, and callers index them as if it were the request
    // order. On a refusal the answer is no array and the result is empty.
    std::vector<std::string> add_lifts(const std::string& object, json::array lifts) {
        auto r =
            client().post("/objects/" + object + "/lifts", json::object{{"lifts", lifts}}, ann);
        EXPECT_EQ(r.status, 201u) << r.body;
        std::vector<std::string> ids;
        auto answer = r.json();
        if (answer.is_array())
            for (const auto& l : answer.as_array()) ids.emplace_back(l.at("id").as_string());
        return ids;
    }
    // Despite the variable's name these are titles, in the order the list gives them to this user,
    // so an expectation reads as the houses themselves.
    std::vector<std::string> object_order(const std::string& who) {
        std::vector<std::string> ids;
        auto list = get("/objects", who).json();
        if (list.is_array())
            for (const auto& o : list.as_array()) ids.emplace_back(o.at("title").as_string());
        return ids;
    }
    // Counts in the table itself, so lifts that a list might leave out are included. COUNT gives a
    // row even for a house without lifts, so the result can be dereferenced.
    std::int64_t lift_rows(const std::string& object) {
        return ctx()
            .conn()
            .query_one("SELECT COUNT(*) AS n FROM lifts WHERE object_id = ?", {object})
            ->integer("n");
    }
    // Writes the row directly, which lets a test use any type and status, odd spelling included,
    // without the ticket route's checks. The short number is the row count plus one: the first
    // ticket gets 1, the second 2.
    void add_ticket(const std::string& id, const std::string& object, const std::string& lift,
                    const std::string& type, const std::string& status) {
        auto now = ctx().clock.now_ms();
        ctx().conn().execute(
            "INSERT INTO tickets (id, company_id, short_number, object_id, lift_id, ticket_type, "
            "status, created_at, "
            "updated_at, change_stamp) VALUES (?, 'alpha', (SELECT COUNT(*) + 1 FROM tickets), ?, "
            "?, ?, ?, ?, ?, 1)",
            {id, object, lift, type, status, now, now});
    }

    std::string ann;
};

TEST(ObjectRules, LiftNumbersCompareWithoutSpacesAndCase) {
    using orvex::objects::normalize_number;
    // Both the outer and the inner blanks go, tabs included, so the same number typed in two ways
    // meets in one form.
    EXPECT_EQ(normalize_number(" AB 12\t3 "), "ab123");
    // The escape takes exactly four hex digits, so this is a no-break space followed by 401. It is
    // dropped like a plain space, and Cyrillic letters are lowered too.
    EXPECT_EQ(normalize_number("ЛП\u00a0401"), "лп401");
    // Hyphens stay, and Ё becomes ё, not е, so numbers that differ in these are still different.
    EXPECT_EQ(normalize_number("Ёлка-1"), "ёлка-1");
}

TEST(ObjectRules, ReorderKeepsTheSlotsOfOmittedIds) {
    using orvex::objects::reorder_keeping_slots;
    // The slots held by the requested ids are filled in the requested order. For d, a those are
    // slots 0 and 3, so d goes to 0 and a to 3 while b and c do not move. An empty request
    // therefore changes nothing.
    const std::vector<std::string> current{"a", "b", "c", "d"};
    struct Case {
        std::vector<std::string> requested;
        std::optional<std::vector<std::string>> expected;
    } cases[] = {
        {{"d", "c", "b", "a"}, std::vector<std::string>{"d", "c", "b", "a"}},
        {{"d", "a"}, std::vector<std::string>{"d", "b", "c", "a"}},  // b and c stay put
        {{}, current},
        {{"a", "x"}, std::nullopt},       // unknown id
        {{"a", "b", "a"}, std::nullopt},  // named twice
    };
    // nullopt stands for a refusal of the whole request, so an unknown or repeated id never leads
    // to a partial order.
    for (const auto& c : cases) EXPECT_EQ(reorder_keeping_slots(current, c.requested), c.expected);
}

TEST_F(ObjectsApi, ValidatesObjectsWithRussianMessages) {
    std::vector<std::string> notices;
    // The publisher may be called from a server thread while the test reads the list, so both
    // sides take this lock.
    std::mutex notices_mutex;
    ctx().set_change_publisher(
        [&](const std::string& company, const std::string& collection, const json::object&) {
            std::lock_guard lock(notices_mutex);
            notices.push_back(company + "/" + collection);
        });
    auto id =
        create_object("  Мира, 1  ", {{"address", " ул. Мира, 1 "}, {"lat", 56.5}, {"lon", 84.9}});
    {
        // The create call has returned by now, and its one notice is expected to be there without
        // waiting.
        std::lock_guard lock(notices_mutex);
        EXPECT_EQ(notices, (std::vector<std::string>{"alpha/objects"}));
    }
    auto object = get("/objects/" + id, ann).json().as_object();
    EXPECT_EQ(object.at("title"), "Мира, 1");
    EXPECT_EQ(object.at("address"), "ул. Мира, 1");
    EXPECT_EQ(object.at("liftsCount"), 0);

    // Each body breaks one rule and is sent as a patch to the same house. Clearing only the
    // latitude is refused because the stored longitude would be left alone, and 1.5 shows that a
    // count must be whole, not just non-negative.
    struct Case {
        json::object body;
        std::string message;
    } cases[] = {
        {{{"title", "  "}}, "Укажите название объекта."},
        {{{"lat", 91}, {"lon", 10}},
         "Укажите широту от −90 до 90 и долготу от −180 до 180 или очистите обе координаты."},
        {{{"lat", nullptr}},
         "Укажите широту от −90 до 90 и долготу от −180 до 180 или очистите обе координаты."},
        {{{"entrancesCount", -1}},
         "Количество корпусов и подъездов должно быть целым неотрицательным числом."},
        {{{"buildingsCount", 1.5}},
         "Количество корпусов и подъездов должно быть целым неотрицательным числом."},
        {{{"cityId", "nowhere"}}, "Город не найден."},
        {{{"images", json::array{1}}}, "Неверный список фото."},
    };
    for (const auto& c : cases) {
        auto r = call(verb::patch, "/objects/" + id, c.body, ann);
        EXPECT_EQ(r.status, 422u) << json::serialize(c.body);
        EXPECT_EQ(r.str("message"), c.message) << json::serialize(c.body);
    }
    // Nothing of the refused changes stuck, and nobody was told of a change.
    EXPECT_EQ(get("/objects/" + id, ann).json().at("lat"), 56.5);
    {
        std::lock_guard lock(notices_mutex);
        // The single notice is the one from the creation; the refused patches added none.
        EXPECT_EQ(notices.size(), 1u);
    }

    // Coordinates may be cleared when both are null in the same request, the counterpart of the
    // refused case with latitude alone.
    auto r = call(verb::patch, "/objects/" + id,
                  json::object{{"lat", nullptr}, {"lon", nullptr}, {"entrancesCount", 3}}, ann);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_TRUE(r.json().at("lat").is_null());
    EXPECT_EQ(r.json().at("entrancesCount"), 3);
    ctx().set_change_publisher({});  // the list above ends with this test
}

TEST_F(ObjectsApi, AHouseAlreadyRegisteredIsCreatedOnlyOnConfirmation) {
    // The two houses share only houseGuid: the titles differ and the second request has no
    // address, so the match rests on the guid.
    auto first = create_object("Мира, 1", {{"address", "ул. Мира, 1"}, {"houseGuid", "guid-1"}});
    auto r = client().post("/objects",
                           json::object{{"title", "Мира 1, второй"}, {"houseGuid", "guid-1"}}, ann);
    ASSERT_EQ(r.status, 409u);
    EXPECT_EQ(r.str("error"), "duplicate_house");
    // The refusal carries the stored house's id, title and address, enough for a client to show
    // what it clashes with.
    auto existing = r.json().at("existing").as_object();
    EXPECT_EQ(existing.at("id"), first.c_str());
    EXPECT_EQ(existing.at("title"), "Мира, 1");
    EXPECT_EQ(existing.at("address"), "ул. Мира, 1");
    EXPECT_EQ(object_order(ann).size(), 1u);

    // The same body with allowDuplicate goes through, so the guid is not unique in storage and two
    // houses may hold it.
    r = client().post(
        "/objects",
        json::object{
            {"title", "Мира 1, второй"}, {"houseGuid", "guid-1"}, {"allowDuplicate", true}},
        ann);
    EXPECT_EQ(r.status, 201u) << r.body;
    EXPECT_EQ(object_order(ann).size(), 2u);
}

TEST_F(ObjectsApi, DuplicateLiftNumbersCreateNothingUntilConfirmed) {
    auto home = create_object("Мира, 1");
    auto other = create_object("Мира, 2");
    // These lifts are in another house, so a clash with them shows that numbers are compared
    // across houses and not just inside one.
    auto old = add_lifts(
        other, {json::object{{"factoryNumber", "ZN 100"}},
                json::object{{"factoryNumber", "GONE-1"}, {"registrationNumber", "R-9"}}});
    // Only the second lift is retired: ZN 100 must go on blocking, while GONE-1 and R-9 must
    // become free.
    ctx().conn().execute("UPDATE lifts SET decommissioned_at = 1 WHERE id = ?", {old[1]});

    // `duplicates` holds the index of the later lift in the request and its number as typed, with
    // outer spaces cut: " ab1 " is reported as "ab1", but "77 - 1" keeps its inner ones.
    // `existing` is true when the clash is with a stored lift, and only then is that lift's house
    // named.
    struct Case {
        const char* name;
        json::array lifts;
        std::vector<std::pair<std::int64_t, std::string>> duplicates;  // index, number
        bool existing;
    } cases[] = {
        {"repeat inside the request, spaces and case aside",
         {json::object{{"factoryNumber", "AB 1"}}, json::object{{"factoryNumber", " ab1 "}}},
         {{1, "ab1"}},
         false},
        {"registration numbers repeat too",
         {json::object{{"registrationNumber", "77-1"}},
          json::object{{"factoryNumber", "x"}, {"registrationNumber", "77 - 1"}}},
         {{1, "77 - 1"}},
         false},
        {"number of an active lift elsewhere",
         {json::object{{"location", "Левый"}}, json::object{{"factoryNumber", "zn100"}}},
         {{1, "zn100"}},
         true},
    };
    for (const auto& c : cases) {
        auto r =
            client().post("/objects/" + home + "/lifts", json::object{{"lifts", c.lifts}}, ann);
        ASSERT_EQ(r.status, 409u) << c.name;
        EXPECT_EQ(r.str("error"), "duplicate_lift") << c.name;
        auto list = r.json().at("duplicates").as_array();
        // The size is asserted before the loop, which uses the same index in both lists.
        ASSERT_EQ(list.size(), c.duplicates.size()) << c.name;
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].at("index"), c.duplicates[i].first) << c.name;
            EXPECT_EQ(list[i].at("number"), c.duplicates[i].second.c_str()) << c.name;
            EXPECT_EQ(list[i].as_object().contains("existingObjectTitle"), c.existing) << c.name;
            if (c.existing) EXPECT_EQ(list[i].at("existingObjectTitle"), "Мира, 2");
        }
        // One clash stops the whole request. In the last case the lift at index 0 has no number at
        // all and still is not created.
        EXPECT_EQ(lift_rows(home), 0) << c.name;

        // The very same list passes once confirmed, so nothing but the duplicates stood in its
        // way.
        r = client().post("/objects/" + home + "/lifts",
                          json::object{{"lifts", c.lifts}, {"allowDuplicate", true}}, ann);
        EXPECT_EQ(r.status, 201u) << c.name;
        // Empties the house again; otherwise the next case would fail its check for zero rows and
        // could clash with these numbers.
        ctx().conn().execute("DELETE FROM lifts WHERE object_id = ?", {home});
    }

    // A decommissioned lift's numbers are free again; lifts come back in request order.
    auto ids = add_lifts(home, {json::object{{"factoryNumber", "gone-1"}, {"location", "А"}},
                                json::object{{"registrationNumber", "r-9"}, {"location", "Б"}}});
    auto lifts = get("/objects/" + home + "/lifts", ann).json().as_array();
    ASSERT_EQ(lifts.size(), 2u);
    EXPECT_EQ(lifts[0].at("id"), ids[0].c_str());
    EXPECT_EQ(lifts[1].at("location"), "Б");
}

TEST_F(ObjectsApi, ReorderKeepsOmittedRecordsAndRefusesStrangers) {
    for (auto t : {"A", "B", "C", "D"}) create_object(t);
    auto list = get("/objects", ann).json().as_array();
    // `list` is a copy taken before any reorder, so id(0) to id(3) mean A to D for the rest of the
    // test, wherever the houses move.
    auto id = [&](int i) { return json::value(list[i].at("id")); };

    // D and A hold slots 3 and 0. Written in the requested order, D takes slot 0 and A slot 3,
    // while B and C keep theirs.
    auto r =
        call(verb::put, "/objects/order", json::object{{"ids", json::array{id(3), id(0)}}}, ann);
    ASSERT_EQ(r.status, 204u) << r.body;
    EXPECT_EQ(object_order(ann), (std::vector<std::string>{"D", "B", "C", "A"}));

    auto foreign = token("bob");
    auto bob_object =
        client().post("/objects", json::object{{"title", "Бета-дом"}}, foreign).str("id");
    // Another company's id, an id named twice and an unknown id all get the same 400, so a foreign
    // house can't be told from one that does not exist.
    for (const auto& ids :
         {json::array{id(0), bob_object}, json::array{id(0), id(0)}, json::array{"nope"}}) {
        r = call(verb::put, "/objects/order", json::object{{"ids", ids}}, ann);
        EXPECT_EQ(r.status, 400u) << json::serialize(ids);
    }
    // The first two lists began with a valid id, so an unchanged order shows that nothing was
    // applied before the refusal.
    EXPECT_EQ(object_order(ann), (std::vector<std::string>{"D", "B", "C", "A"}));
    EXPECT_EQ(object_order(foreign), (std::vector<std::string>{"Бета-дом"}));

    auto lifts = add_lifts(id(0).as_string().c_str(),
                           {json::object{{"location", "1"}}, json::object{{"location", "2"}},
                            json::object{{"location", "3"}}});
    // Lifts follow the same slot rule: the third and first trade places and the omitted second
    // stays in the middle.
    r = call(verb::put, "/objects/" + std::string(id(0).as_string()) + "/lifts/order",
             json::object{{"ids", json::array{lifts[2].c_str(), lifts[0].c_str()}}}, ann);
    ASSERT_EQ(r.status, 204u) << r.body;
    auto order =
        get("/objects/" + std::string(id(0).as_string()) + "/lifts", ann).json().as_array();
    EXPECT_EQ(order[0].at("location"), "3");
    EXPECT_EQ(order[1].at("location"), "2");
    EXPECT_EQ(order[2].at("location"), "1");
}

TEST_F(ObjectsApi, AnotherCompanysIdsAreNotFound) {
    auto home = create_object("Мира, 1");
    auto lift = add_lifts(home, {json::object{{"factoryNumber", "1"}}})[0];
    auto bob = token("bob");
    // Every row aims at ann's house or lift with bob's token. Reads and changes alike must give
    // 404 and not 403, which would admit that the id exists.
    struct Case {
        verb method;
        std::string path;
        json::value body;
    } cases[] = {
        {verb::get, "/objects/" + home, nullptr},
        {verb::patch, "/objects/" + home, json::object{{"title", "Чужой"}}},
        {verb::delete_, "/objects/" + home, nullptr},
        {verb::get, "/objects/" + home + "/lifts", nullptr},
        {verb::post, "/objects/" + home + "/lifts",
         json::object{{"lifts", json::array{json::object{}}}}},
        {verb::put, "/objects/" + home + "/public-portal", json::object{{"enabled", true}}},
        {verb::patch, "/lifts/" + lift, json::object{{"location", "x"}}},
        {verb::delete_, "/lifts/" + lift, nullptr},
        {verb::post, "/objects/" + home + "/machine-rooms", json::object{{"label", "МП"}}},
    };
    for (const auto& c : cases) {
        auto r = call(c.method, c.path, c.body, bob);
        EXPECT_EQ(r.status, 404u) << c.path << " " << r.body;
    }
    // A list without an id in its path is no error for bob; it is just empty.
    EXPECT_EQ(get("/lifts", bob).json().as_array().size(), 0u);
    // The title and lift count show that the patch, delete and post rows above had no effect
    // behind their 404.
    EXPECT_EQ(get("/objects/" + home, ann).json().at("title"), "Мира, 1");
    EXPECT_EQ(lift_rows(home), 1);
}

TEST_F(ObjectsApi, AMemberLimitedToObjectsSeesAndReachesOnlyThose) {
    auto mine = create_object("Свой");
    auto theirs = create_object("Чужой");
    auto lift = add_lifts(theirs, {json::object{{"factoryNumber", "T-1"}}})[0];
    add_lifts(mine, {json::object{{"factoryNumber", "M-1"}}});
    // The scope is set through the accounts code, not over HTTP, and before ulla's token is taken,
    // so her first request already sees it.
    orvex::accounts::set_member_objects(ctx(), "alpha", ulla_, true, {json::value(mine)});
    auto ulla = token("ulla");

    // Lists leave out the other house silently, while asking for it by id, as below, is refused.
    EXPECT_EQ(object_order(ulla), (std::vector<std::string>{"Свой"}));
    auto lifts = get("/lifts", ulla).json().as_array();
    ASSERT_EQ(lifts.size(), 1u);
    EXPECT_EQ(lifts[0].at("objectId"), mine.c_str());
    // The answer is 403 here because the house is in ulla's own company; ids from another company
    // give 404. The filter in the last path is refused too and does not return an empty list.
    for (const auto& path : {"/objects/" + theirs, "/objects/" + theirs + "/lifts",
                             "/objects/" + theirs + "/machine-rooms",
                             "/lifts/" + lift + "/public-portal", "/lifts?objectId=" + theirs}) {
        auto r = get(path, ulla);
        EXPECT_EQ(r.status, 403u) << path << " " << r.body;
    }
    EXPECT_EQ(get("/objects/" + mine, ulla).status, 200u);
    // Seeing an object does not give the right to change it.
    EXPECT_EQ(call(verb::patch, "/objects/" + mine, json::object{{"title", "x"}}, ulla).status,
              403u);

    // A deleted house leaves the member's scope with it.
    EXPECT_EQ(call(verb::delete_, "/objects/" + mine, nullptr, ann).status, 204u);
    // The other house still exists, so an empty list shows that a member whose last object is gone
    // sees nothing, and is not treated as unlimited.
    EXPECT_TRUE(object_order(token("ulla")).empty());
    // The scope row itself has to go with the house, not merely be passed over when listing.
    EXPECT_FALSE(
        ctx().conn().query_one("SELECT 1 FROM membership_objects WHERE object_id = ?", {mine}));
}

TEST_F(ObjectsApi, RightsGateEveryChange) {
    auto home = create_object("Мира, 1");
    auto lift = add_lifts(home, {json::object{{"factoryNumber", "1"}}})[0];
    auto max = token("max");  // a mechanic: may see objects and keep rooms, nothing more
    // The rows run in order against the same house. The refused delete must leave it in place,
    // since the last row adds a room to it and expects 201.
    struct Case {
        verb method;
        std::string path;
        json::value body;
        unsigned status;
    } cases[] = {
        {verb::get, "/objects", nullptr, 200},
        {verb::post, "/objects", json::object{{"title", "Новый"}}, 403},
        {verb::patch, "/objects/" + home, json::object{{"title", "x"}}, 403},
        {verb::delete_, "/objects/" + home, nullptr, 403},
        {verb::put, "/objects/order", json::object{{"ids", json::array{home.c_str()}}}, 403},
        {verb::post, "/objects/" + home + "/lifts",
         json::object{{"lifts", json::array{json::object{}}}}, 403},
        {verb::patch, "/lifts/" + lift, json::object{{"location", "x"}}, 403},
        {verb::put, "/lifts/" + lift + "/public-portal", json::object{{"enabled", true}}, 403},
        {verb::post, "/cities", json::object{{"name", "Томск"}}, 403},
        {verb::post, "/objects/" + home + "/machine-rooms", json::object{{"label", "МП"}}, 201},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.method, c.path, c.body, max).status, c.status) << c.path;
    // Without a token the answer is 401, not 403: who is asking is settled before what they may
    // do.
    EXPECT_EQ(get("/objects", "").status, 401u);
}

TEST_F(ObjectsApi, CountsFollowOpenStoppingTicketsAndDeletesWaitForReferences) {
    auto home = create_object("Мира, 1");
    auto lifts =
        add_lifts(home, {json::object{{"factoryNumber", "1"}}, json::object{{"factoryNumber", "2"}},
                         json::object{{"factoryNumber", "3"}}});
    // The type is stored with a capital and spaces, yet must count as a lift that is stuck.
    add_ticket("t1", home, lifts[0], " Stuck ", "in_progress");
    add_ticket("t2", home, lifts[0], "stopped", "new");  // the same lift counts once
    add_ticket("t3", home, lifts[1], "stopped", "completed");
    add_ticket("t4", home, lifts[1], "stopped", "proposed");
    add_ticket("t5", home, lifts[2], "emergency", "new");
    // Only lifts[0] is out of work: its two open tickets count as one lift. On lifts[1] the
    // tickets are completed or merely proposed, and an emergency on lifts[2] does not mean that it
    // stands still. That leaves 3 - 1 = 2 working.
    auto object = get("/objects/" + home, ann).json();
    EXPECT_EQ(object.at("liftsCount"), 3);
    EXPECT_EQ(object.at("workingLiftsCount"), 2);

    // lifts[1] counts as working, yet its completed and proposed tickets block the delete: a
    // reference counts whatever its status.
    auto r = call(verb::delete_, "/lifts/" + lifts[1], nullptr, ann);
    EXPECT_EQ(r.status, 409u);
    EXPECT_EQ(r.str("error"), "lift_in_use");
    r = call(verb::delete_, "/objects/" + home, nullptr, ann);
    EXPECT_EQ(r.status, 409u);
    EXPECT_EQ(r.str("message"),
              "Объект нельзя удалить: на него ссылаются заявки, отчеты или записи журналов.");

    ctx().conn().execute("DELETE FROM tickets");
    EXPECT_EQ(call(verb::delete_, "/lifts/" + lifts[1], nullptr, ann).status, 204u);
    // Still 2, but now out of two lifts: the stuck one works again because its tickets are gone,
    // and lifts[1] no longer exists.
    EXPECT_EQ(get("/objects/" + home, ann).json().at("workingLiftsCount"), 2);
    EXPECT_EQ(call(verb::delete_, "/objects/" + home, nullptr, ann).status, 204u);
    EXPECT_EQ(get("/objects/" + home, ann).status, 404u);
    // Lifts without references don't hold the house; they are deleted along with it.
    EXPECT_EQ(lift_rows(home), 0);
}

// Deletes ask every area that registered a reference check: a ticket created through the
// tickets area holds its house and lift, and another area's check counts the same way.
TEST_F(ObjectsApi, DeletesAreRefusedWhileAnyRegisteredAreaNamesTheRecord) {
    for (const char* kind : {"object", "lift"})
        for (const char* area : {"tickets", "maintenance"}) {
            // Each of the two areas must register for both kinds. Missing one would let a delete
            // through while its rows still name the record.
            auto areas = ctx().references.areas(kind);
            EXPECT_NE(std::find(areas.begin(), areas.end(), area), areas.end()) << kind << area;
        }

    auto home = create_object("Мира, 1");
    auto lift = add_lifts(home, {json::object{{"factoryNumber", "1"}}}).at(0);
    // The client chooses the ticket's id and sends the same value as the idempotency key.
    const std::string ticket = "0b6f7c1e-5d2a-4c3b-9f8e-7a6b5c4d3e2f";
    auto r = client().call(verb::post, "/tickets", ann,
                           json::object{{"id", ticket},
                                        {"objectId", home},
                                        {"objectName", "Мира, 1"},
                                        {"liftId", lift},
                                        {"description", "Застряли в кабине"},
                                        {"ticketType", "stuck"}},
                           {{"Idempotency-Key", ticket}});
    ASSERT_EQ(r.status, 201u) << r.body;
    // The house has one lift and this new ticket stops it, so 1 - 1 = 0 are working.
    EXPECT_EQ(get("/objects/" + home, ann).json().at("workingLiftsCount"), 0);

    // The same two deletes are tried twice, first held by the ticket and then by the maintenance
    // record, and must be refused both times.
    struct Case {
        std::string path, error;
    } refused[] = {{"/lifts/" + lift, "lift_in_use"}, {"/objects/" + home, "object_in_use"}};
    for (const auto& c : refused) {
        r = call(verb::delete_, c.path, nullptr, ann);
        EXPECT_EQ(r.status, 409u) << c.path;
        EXPECT_EQ(r.str("error"), c.error);
    }

    // Once the ticket is gone, a maintenance journal record still holds the lift and its house.
    ASSERT_EQ(client().call(verb::delete_, "/tickets/" + ticket, ann).status, 204u);
    auto now = ctx().clock.now_ms();
    // The row names the lift and no house, so the house can be held only by way of its lift.
    ctx().conn().execute(
        "INSERT INTO maintenance_records (id, company_id, short_id, lift_id, date, period, status, "
        "created_at, updated_at) VALUES ('m1', 'alpha', 1, ?, '2026-03-02', '2026-03', "
        "'completed', ?, ?)",
        {lift, now, now});
    for (const auto& c : refused) EXPECT_EQ(call(verb::delete_, c.path, nullptr, ann).status, 409u);
    ctx().conn().execute("DELETE FROM maintenance_records");

    // A check added by any other area holds the house the same way.
    std::atomic<int> asked{0};
    std::set<std::string> journal{home};
    // A check gets the company and the id and returns how many of its rows name the record;
    // anything above zero is meant to refuse the delete. It captures `asked` and `journal` by
    // reference, so it sees the set emptied later on.
    ctx().references.add("object", "journal",
                         [&](orvex::db::Connection&, const std::string& company,
                             const std::string& id) -> std::int64_t {
                             ++asked;
                             return company == "alpha" && journal.count(id) ? 1 : 0;
                         });
    r = call(verb::delete_, "/objects/" + home, nullptr, ann);
    EXPECT_EQ(r.status, 409u);
    EXPECT_EQ(r.str("message"),
              "Объект нельзя удалить: на него ссылаются заявки, отчеты или записи журналов.");
    // One delete asked the check exactly once; the earlier attempts came before it was registered.
    EXPECT_EQ(asked.load(), 1);

    // With the set empty the check returns 0, and the same house can be deleted without removing
    // the check.
    journal.clear();
    EXPECT_EQ(call(verb::delete_, "/lifts/" + lift, nullptr, ann).status, 204u);
    EXPECT_EQ(call(verb::delete_, "/objects/" + home, nullptr, ann).status, 204u);
    EXPECT_EQ(get("/objects/" + home, ann).status, 404u);
}

TEST_F(ObjectsApi, ResidentPageTokensSurviveSwitchingOffAndOn) {
    auto home = create_object("Мира, 1");
    auto lift = add_lifts(home, {json::object{{"factoryNumber", "1"}}})[0];
    // Gathers one token from the house and one from the lift, to show at the end that they differ.
    std::set<std::string> tokens;
    for (const auto& base : {"/objects/" + home, "/lifts/" + lift}) {
        // Reading the state already yields a token although the page is off, so the token does not
        // come into being with the first switch-on.
        auto before = get(base + "/public-portal", ann);
        ASSERT_EQ(before.status, 200u);
        EXPECT_EQ(before.json().at("enabled"), false);
        auto token = before.str("token");
        // The allowed characters need no escaping in a URL, so the token can stand in a page
        // address as it is.
        EXPECT_GE(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        // The page goes on, off and on again. All three answers must repeat the token read at the
        // start, or an address given out earlier would stop working.
        auto on = call(verb::put, base + "/public-portal", json::object{{"enabled", true}}, ann);
        EXPECT_EQ(on.json().at("enabled"), true);
        auto off = call(verb::put, base + "/public-portal", json::object{{"enabled", false}}, ann);
        auto again = call(verb::put, base + "/public-portal", json::object{{"enabled", true}}, ann);
        EXPECT_EQ(on.str("token"), token);
        EXPECT_EQ(off.str("token"), token);
        EXPECT_EQ(again.str("token"), token);
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), 2u);

    // The public page finds its house only while the switch is on.
    auto object_token = get("/objects/" + home + "/public-portal", ann).str("token");
    // The loop left the house page switched on, so the token finds it here. After the next call
    // the token is unchanged but finds nothing.
    EXPECT_TRUE(orvex::objects::object_by_portal_token(ctx().conn(), object_token));
    call(verb::put, "/objects/" + home + "/public-portal", json::object{{"enabled", false}}, ann);
    EXPECT_FALSE(orvex::objects::object_by_portal_token(ctx().conn(), object_token));
    EXPECT_FALSE(orvex::objects::lift_by_portal_token(ctx().conn(), ""));
}

TEST_F(ObjectsApi, RoomsCarryTheirLiftsAndKeySets) {
    auto home = create_object("Мира, 1", {{"address", "ул. Мира, 1"}});
    auto other = create_object("Мира, 2");
    auto lifts = add_lifts(
        home, {json::object{{"location", "Левый"}}, json::object{{"location", "Правый"}}});
    // This lift is in the same company but another house, which is the only thing wrong with it
    // when it is offered to the room below.
    auto foreign_lift = add_lifts(other, {json::object{{"location", "Чужой"}}})[0];

    auto r = client().post("/objects/" + home + "/machine-rooms",
                           json::object{{"label", "МП"},
                                        {"addressOverride", "вход со двора"},
                                        {"liftIds", json::array{lifts[1].c_str()}}},
                           ann);
    ASSERT_EQ(r.status, 201u) << r.body;
    auto room = r.str("id");
    EXPECT_EQ(r.json().at("kind"), "machine");
    // The override does not replace the house address; it is added after a comma.
    EXPECT_EQ(r.json().at("address"), "ул. Мира, 1, вход со двора");
    EXPECT_EQ(r.json().at("lifts").as_array().size(), 1u);

    // A room may serve only lifts of its own house, so the list is refused with 422.
    EXPECT_EQ(call(verb::put, "/machine-rooms/" + room + "/lifts",
                   json::object{{"liftIds", json::array{foreign_lift.c_str()}}}, ann)
                  .status,
              422u);
    EXPECT_EQ(client()
                  .post("/objects/" + home + "/machine-rooms", json::object{{"label", " "}}, ann)
                  .str("message"),
              "Укажите название помещения.");

    auto set = client().post(
        "/machine-rooms/" + room + "/key-sets",
        json::object{
            {"label", "Основной"}, {"opens", json::array{" МП ", ""}}, {"storage", "Офис"}},
        ann);
    ASSERT_EQ(set.status, 201u) << set.body;
    // keysCount and state were not sent, so 1 and active are defaults. In `opens` the entry " МП "
    // is trimmed and the blank one dropped, which leaves a single element.
    EXPECT_EQ(set.json().at("keysCount"), 1);
    EXPECT_EQ(set.json().at("state"), "active");
    EXPECT_EQ(set.json().at("opens"), (json::array{"МП"}));
    EXPECT_TRUE(set.json().at("issue").is_null());
    // A set can't have zero keys, an unknown state or an empty label. The first two bodies have a
    // good label, so the other member must be what is refused.
    for (const auto& body :
         {json::object{{"label", "x"}, {"keysCount", 0}},
          json::object{{"label", "x"}, {"state", "gone"}}, json::object{{"label", ""}}}) {
        EXPECT_EQ(call(verb::patch, "/key-sets/" + set.str("id"), body, ann).status, 422u)
            << json::serialize(body);
    }
    EXPECT_EQ(call(verb::patch, "/key-sets/" + set.str("id"),
                   json::object{{"label", "Основной"}, {"state", "lost"}}, ann)
                  .json()
                  .at("state"),
              "lost");

    // An empty list is a valid value here: it unlinks every lift and leaves the room and its key
    // sets alone.
    EXPECT_EQ(call(verb::put, "/machine-rooms/" + room + "/lifts",
                   json::object{{"liftIds", json::array{}}}, ann)
                  .status,
              204u);
    auto full = get("/machine-rooms/" + room, ann).json();
    EXPECT_EQ(full.at("lifts").as_array().size(), 0u);
    EXPECT_EQ(full.at("keySets").as_array().size(), 1u);
    auto list = get("/objects/" + home + "/machine-rooms", ann).json().at("records").as_array();
    ASSERT_EQ(list.size(), 1u);
    // The set was marked lost above and is still counted, so keySetsCount does not depend on
    // state.
    EXPECT_EQ(list[0].at("keySetsCount"), 1);
}

TEST_F(ObjectsApi, DistrictsAndCitiesAreTheCompanysOwn) {
    auto r = client().post("/cities", json::object{{"name", " Томск "}}, ann);
    ASSERT_EQ(r.status, 201u);
    EXPECT_EQ(r.str("name"), "Томск");
    // City names are compared without case, and the first was stored trimmed, so this one is a
    // duplicate.
    EXPECT_EQ(client().post("/cities", json::object{{"name", "томск"}}, ann).status, 409u);
    // Cities belong to a company, so bob's list stays empty.
    EXPECT_EQ(get("/cities", token("bob")).json().at("cities").as_array().size(), 0u);

    auto imported = client().post("/districts/import-from-map", json::object{}, ann);
    ASSERT_EQ(imported.status, 200u) << imported.body;
    auto districts = get("/districts", ann).json().at("districts").as_array();
    // The company had no districts before, so the number imported must equal the length of the
    // list.
    EXPECT_EQ(districts.size(), imported.json().at("imported").as_int64());
    auto map = get("/objects/geo/districts", ann).json();
    EXPECT_EQ(map.at("type"), "FeatureCollection");
    EXPECT_EQ(map.at("features").as_array().size(), districts.size());
    // A second import adds nothing.
    EXPECT_EQ(
        client().post("/districts/import-from-map", json::object{}, ann).json().at("imported"), 0);

    // Puts the house in a district that is then deleted. Unlike a lift or house with references, a
    // district in use can go, and the house is left with a null districtId.
    auto home = create_object("Мира, 1", {{"districtId", districts[0].at("id")}});
    EXPECT_EQ(call(verb::delete_, "/districts/" + std::string(districts[0].at("id").as_string()),
                   nullptr, ann)
                  .status,
              204u);
    EXPECT_TRUE(get("/objects/" + home, ann).json().at("districtId").is_null());
}

// Percent-encodes a query value byte by byte, so each Cyrillic letter, two bytes in UTF-8, becomes
// two escapes: Л is D0 9B and turns into %D0%9B.
std::string enc(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: as a negative char it would be invalid for isalnum, and the shift
    // below would give a negative index.
    for (unsigned char ch : text) {
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.')
            out += static_cast<char>(ch);
        else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

TEST_F(ObjectsApi, TheLocalAddressDirectorySuggestsStreetsAndHouses) {
    // The queries leave out commas, street types or the end of a word, and the first suggestion
    // must still be the full address. `house` tells whether the query reaches a house; a street
    // alone carries no houseGuid.
    struct Case {
        std::string q;
        std::string first;
        bool house;
    } cases[] = {
        {"Томск Ленина 42", "г Томск, пр-кт Ленина, д 42", true},
        {"ул. красноарм", "г Томск, ул Красноармейская", false},
        {"северск мира 3", "г Северск, ул Мира, д 3", true},
    };
    for (const auto& c : cases) {
        auto r = get("/objects/geo/suggest?count=5&q=" + enc(c.q), ann);
        ASSERT_EQ(r.status, 200u) << c.q;
        auto list = r.json().at("suggestions").as_array();
        ASSERT_FALSE(list.empty()) << c.q;
        EXPECT_LE(list.size(), 5u);
        EXPECT_EQ(list[0].at("value"), c.first.c_str()) << c.q;
        EXPECT_EQ(list[0].as_object().contains("houseGuid"), c.house) << c.q;
    }
    // Text that matches nothing gives an empty list, not an error.
    EXPECT_TRUE(
        get("/objects/geo/suggest?q=Qwerty", ann).json().at("suggestions").as_array().empty());

    // Cleaning gives the same house code as the suggestion, so an imported house meets a picked
    // one.
    auto picked = get("/objects/geo/suggest?q=" + enc("Ленина 42"), ann)
                      .json()
                      .at("suggestions")
                      .as_array()[0];
    auto cleaned = client()
                       .post("/objects/geo/clean",
                             json::object{{"addresses", json::array{"г. Томск, пр-кт Ленина, д. 42",
                                                                    "Ленина", "Луна, 1"}}},
                             ann)
                       .json()
                       .at("results")
                       .as_array();
    ASSERT_EQ(cleaned.size(), 3u);
    // "Ленина 42" and the full form with city and dots lead to the same code, although one went
    // through suggest and the other through clean.
    EXPECT_EQ(cleaned[0].at("houseGuid"), picked.at("houseGuid"));
    // The three addresses come back in request order: a house that was found gives 0, a street
    // without a house 1, and an address that is not in the directory 2.
    EXPECT_EQ(cleaned[0].at("qc"), 0);
    EXPECT_EQ(cleaned[1].at("qc"), 1);
    EXPECT_EQ(cleaned[2].at("qc"), 2);
    auto geocoded =
        get("/objects/geo/geocode?q=" + enc("Ленина 42"), ann).json().at("results").as_array();
    // Geocoding the same text finds just that one house, at the latitude the suggestion gave.
    ASSERT_EQ(geocoded.size(), 1u);
    EXPECT_EQ(geocoded[0].at("lat"), picked.at("lat"));
}

}  // namespace
