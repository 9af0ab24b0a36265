// The tickets collection over HTTP: idempotent creation, the keyset sync, guarded changes,
// company and object-scope isolation, change notices and the test surface's faults.
#include "harness.hpp"

#include <mutex>
#include <regex>
#include <set>
#include <string>

namespace {

namespace json = boost::json;
namespace bhttp = boost::beast::http;

// Holds one parsed reply. body stays JSON null when the connection dropped or the reply had no
// content, as with the 204 of a deletion, so check status or dropped before reading fields.
struct Answer {
    unsigned status = 0;
    json::value body;
    bool dropped = false;  // the connection closed without an answer
    // Throws when the body is not a JSON object. The reference points into this Answer, so keep
    // the Answer in a variable while using it.
    const json::object& obj() const { return body.as_object(); }
};

// Both ids are well-formed UUIDs, because creation refuses other ids with 422. The tests send the
// same string as the ticket id and as the Idempotency-Key header.
constexpr const char* kId1 = "5b0c8f7e-2a31-4c55-9d1e-0f6a7b8c9d01";
constexpr const char* kId2 = "5b0c8f7e-2a31-4c55-9d1e-0f6a7b8c9d02";

class TicketsServer : public orvex::testing::ServerTest {
protected:
    // Demo mode supplies the accounts and the two companies, demo and demo-north, that the tests
    // sign in to. The password must equal the one sent by sign_in(), or every login there fails.
    void configure(orvex::Config& cfg) override {
        cfg.demo = true;
        cfg.demo_password = "tickets-test-pass";
    }
    bool with_test_companies() const override { return false; }

    // The base SetUp() has to run first, since the steps after it use ctx(). The publisher is then
    // replaced by one that only records, so a test can count notices without a real receiver.
    void SetUp() override {
        ServerTest::SetUp();
        ctx().set_change_publisher(
            [this](const std::string& company, const std::string& collection, const json::object&) {
                // The lock allows a notice to arrive on a server thread while the test thread
                // reads the list through notices(). Only the company and the collection are kept,
                // for example "demo/tickets".
                std::lock_guard lock(notices_mutex_);
                notices_.push_back(company + "/" + collection);
            });
        auto& c = ctx().conn();
        // The demo data includes tickets of its own. Without this delete the first full sync would
        // not be empty and the exact counts in the sync and list tests would be wrong.
        c.execute("DELETE FROM tickets");
        // Two objects of the demo company, one with a lift, and one object of the other company.
        const auto now = ctx().clock.now_ms();
        // obj-b lies in the same company as obj-a and serves the object-scope tests, while
        // obj-north serves the company isolation tests. Rows that already exist are kept as they
        // are.
        for (auto [id, company, title] : {std::tuple{"obj-a", "demo", "ул. Мира, 1"},
                                          std::tuple{"obj-b", "demo", "ул. Мира, 2"},
                                          std::tuple{"obj-north", "demo-north", "пр. Севера, 9"}}) {
            c.execute(
                "INSERT INTO objects (id, company_id, title, position, created_at, "
                "updated_at) "
                "VALUES (?, ?, ?, 0, ?, ?) ON CONFLICT DO NOTHING",
                {std::string(id), std::string(company), std::string(title), now, now});
        }
        // The lift belongs to obj-a, so naming it on a ticket for obj-b gives a mismatch inside
        // one company, which creation must refuse.
        c.execute(
            "INSERT INTO lifts (id, company_id, object_id, position, created_at, "
            "updated_at) VALUES "
            "('lift-a1', 'demo', 'obj-a', 0, ?, ?) ON CONFLICT DO NOTHING",
            {now, now});
    }

    // Every request of this fixture goes through here. An empty token means an anonymous caller,
    // and an empty idempotency key sends no such header at all rather than an empty one.
    Answer call(bhttp::verb method, const std::string& path, const std::string& token = {},
                const json::value& body = nullptr, const std::string& idempotency_key = {}) {
        std::map<std::string, std::string> headers;
        if (!idempotency_key.empty()) headers["Idempotency-Key"] = idempotency_key;
        auto r = client().call(method, path, token, body, std::move(headers));
        Answer a;
        a.dropped = r.dropped;
        a.status = r.status;
        // Parsing an empty string would throw, so a bodiless or dropped reply skips it and leaves
        // body as null.
        if (!r.dropped && !r.body.empty()) a.body = json::parse(r.body);
        return a;
    }

    // Returns the access token for later calls. The company is sent only when given; the tests
    // pass it for "multi", whose session has to be in demo-north.
    std::string sign_in(const std::string& login, const std::string& company = {}) {
        json::object body{{"login", login}, {"password", "tickets-test-pass"}};
        if (!company.empty()) body["company"] = company;
        auto a = call(bhttp::verb::post, "/auth/login", {}, body);
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a string. The printed body tells why a login was refused.
        EXPECT_EQ(a.status, 200u) << json::serialize(a.body);
        return std::string(a.obj().at("access_token").as_string());
    }

    // Reads the id straight from the database. The login must exist, because the result is
    // dereferenced without a check.
    std::int64_t user_id(const std::string& login) {
        return ctx()
            .conn()
            .query_one("SELECT id FROM users WHERE login = ?", {login})
            ->integer("id");
    }

    // A body that creation accepts for obj-a. Tests change one field of it at a time, so a refusal
    // can be put down to that field. Only objectId follows the argument; objectName stays the
    // same.
    static json::object draft(const std::string& id, const std::string& object = "obj-a") {
        return json::object{{"id", id},
                            {"objectId", object},
                            {"objectName", "ул. Мира, 1"},
                            {"liftId", nullptr},
                            {"description", "Застряли в кабине"},
                            {"ticketType", "stuck"},
                            {"eventTime", "2026-03-02T08:15:00.000Z"}};
    }

    // Sends the id both in the body and in the header, since creation answers 400 when the two
    // differ. Calling it twice with the same id is therefore a true retry.
    Answer create(const std::string& token, const std::string& id,
                  const std::string& object = "obj-a") {
        return call(bhttp::verb::post, "/tickets", token, draft(id, object), id);
    }

    // Counts over all companies and bypasses the API, so it also finds a row that the caller would
    // not be allowed to see.
    std::int64_t rows(const std::string& id) {
        return ctx()
            .conn()
            .query_one("SELECT COUNT(*) AS n FROM tickets WHERE id = ?", {id})
            ->integer("n");
    }

    // Returns a copy made under the lock, so the caller can compare it while further notices
    // arrive.
    std::vector<std::string> notices() {
        std::lock_guard lock(notices_mutex_);
        return notices_;
    }

    std::mutex notices_mutex_;
    std::vector<std::string> notices_;
};

// Exactly three fraction digits and a final Z. With this fixed width, comparing two times as
// strings gives the same result as comparing them as times, which the update guard test relies on.
const std::regex kIsoMs(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$)");

TEST_F(TicketsServer,
       CreationIsIdempotentPerCompanyWithSequentialNumbersAndTheCreatorFromTheToken) {
    auto token = sign_in("dispatcher");
    auto first = create(token, kId1);
    ASSERT_EQ(first.status, 201u) << json::serialize(first.body);
    // This is a reference into first, which therefore has to stay unchanged until the shortId
    // comparison further down.
    const auto& t = first.obj();
    EXPECT_EQ(t.at("id").as_string(), kId1);
    EXPECT_EQ(t.at("status").as_string(), "new");
    EXPECT_EQ(t.at("source").as_string(), "manual");
    // The draft names no creator, so this id and the name after it can only come from the
    // signed-in user. The API gives the id as a string, hence the conversion.
    EXPECT_EQ(t.at("creatorId").as_string(), std::to_string(user_id("dispatcher")));
    EXPECT_EQ(t.at("creatorName").as_string(), "Смирнова Ольга Игоревна");
    for (const char* field : {"createdAt", "updatedAt", "eventTime"})
        EXPECT_TRUE(std::regex_match(std::string(t.at(field).as_string()), kIsoMs)) << field;
    EXPECT_EQ(t.at("timeline").as_array().at(0).as_object().at("type").as_string(), "created");

    // The status tells a retry from a creation: 200 instead of 201. The whole body must match the
    // first answer, so a retry may not touch updatedAt or add a timeline entry.
    auto repeat = create(token, kId1);
    EXPECT_EQ(repeat.status, 200u);
    EXPECT_EQ(repeat.body, first.body);
    EXPECT_EQ(rows(kId1), 1);

    auto second = create(token, kId2);
    ASSERT_EQ(second.status, 201u);
    // shortId is a string holding a number, so it is converted before adding one. The retry in
    // between must not use up a number: if the first ticket got 7, this one gets 8.
    EXPECT_EQ(std::stoi(std::string(second.obj().at("shortId").as_string())),
              std::stoi(std::string(t.at("shortId").as_string())) + 1);
    // One notice per committed change; the repeat changed nothing.
    EXPECT_EQ(notices(), (std::vector<std::string>{"demo/tickets", "demo/tickets"}));
}

// Each case breaks one rule and must leave neither a row nor a notice. A disagreement between
// header and body gives 400, while a bad or foreign value gives 422.
TEST_F(TicketsServer, ARefusedCreationLeavesNothingSoTheCorrectedResubmitWorks) {
    auto token = sign_in("dispatcher");
    struct Case {
        const char* name;
        json::object body;
        std::string key;
        unsigned status;
    };
    // Takes the object by value, so each case changes its own copy of the draft.
    auto with = [](json::object o, const char* k, json::value v) {
        o[k] = std::move(v);
        return o;
    };
    // In the first case the header repeats the malformed id, so the two agree and the refusal must
    // come from the UUID check. For the case with two different ids both are valid, which leaves
    // only the mismatch.
    const Case cases[] = {
        {"id not a uuid", with(draft("ticket-1"), "id", "ticket-1"), "ticket-1", 422},
        {"id differs from the header", draft(kId1), kId2, 400},
        {"header without an id", with(draft(kId1), "id", nullptr), kId1, 400},
        {"no object", with(draft(kId1), "objectId", nullptr), kId1, 422},
        {"object of another company", draft(kId1, "obj-north"), kId1, 422},
        {"unknown object", draft(kId1, "obj-missing"), kId1, 422},
        {"lift of another object", with(draft(kId1, "obj-b"), "liftId", "lift-a1"), kId1, 422},
        {"empty description", with(draft(kId1), "description", "  "), kId1, 422},
        {"bad event time", with(draft(kId1), "eventTime", "вчера"), kId1, 422},
    };
    for (const auto& c : cases) {
        auto a = call(bhttp::verb::post, "/tickets", token, c.body, c.key);
        EXPECT_EQ(a.status, c.status) << c.name << ": " << json::serialize(a.body);
        EXPECT_EQ(rows(kId1), 0) << c.name;
    }
    EXPECT_TRUE(notices().empty());
    // 201 rather than 200 shows that none of the refused attempts was remembered under this key,
    // although most of them used it.
    EXPECT_EQ(create(token, kId1).status, 201u);
}

// Ticket ids are unique across companies, so a clash cannot be answered with 200 and the stored
// ticket: that would hand one company's data to another.
TEST_F(TicketsServer, AnIdOfAnotherCompanyIsRefusedWithoutRevealingIt) {
    ASSERT_EQ(create(sign_in("dispatcher"), kId1).status, 201u);
    auto north = sign_in("multi", "demo-north");
    auto a = call(bhttp::verb::post, "/tickets", north, draft(kId1, "obj-north"), kId1);
    EXPECT_EQ(a.status, 409u);
    EXPECT_FALSE(a.obj().contains("description"));
    // Searches the serialized text as well, so the description is also caught if it turns up
    // nested or under another name.
    EXPECT_EQ(json::serialize(a.body).find("Застряли"), std::string::npos);
    // Reading the id gives 404, the answer for a ticket that does not exist, and the row keeps its
    // first owner.
    EXPECT_EQ(call(bhttp::verb::get, std::string("/tickets/") + kId1, north).status, 404u);
    auto stored =
        ctx().conn().query_one("SELECT company_id FROM tickets WHERE id = ?", {std::string(kId1)});
    EXPECT_EQ(stored->text("company_id"), "demo");
}

TEST_F(TicketsServer, ObjectScopeLimitsCreationReadingAndSync) {
    auto engineer = user_id("engineer");
    // Leaves the engineer with obj-a only, while the dispatcher can still create in obj-b.
    orvex::accounts::set_member_objects(ctx(), "demo", engineer, true, {json::value("obj-a")});
    auto token = sign_in("engineer");
    auto dispatcher = sign_in("dispatcher");
    // Creating in an object outside the scope is 403, but reading a ticket there is 404, so its
    // existence is not disclosed.
    EXPECT_EQ(create(token, kId1, "obj-b").status, 403u);
    ASSERT_EQ(create(dispatcher, kId2, "obj-b").status, 201u);
    EXPECT_EQ(call(bhttp::verb::get, std::string("/tickets/") + kId2, token).status, 404u);
    auto full = call(bhttp::verb::get, "/tickets/sync", token);
    for (const auto& t : full.obj().at("tickets").as_array())
        EXPECT_EQ(t.as_object().at("objectId").as_string(), "obj-a");
}

// The first sync, without a cursor, gives the starting serverTime. Five tickets are then created,
// one is deleted and one becomes proposed, and the loop must collect all of it in pages.
TEST_F(TicketsServer, SyncReadsChangesAfterTheCursorInPagesAndReportsDeletions) {
    auto token = sign_in("dispatcher");
    auto admin = sign_in("admin");
    auto full = call(bhttp::verb::get, "/tickets/sync", token);
    ASSERT_EQ(full.status, 200u);
    EXPECT_FALSE(full.obj().at("truncated").as_bool());
    EXPECT_TRUE(full.obj().at("tickets").as_array().empty());
    auto cursor = std::string(full.obj().at("serverTime").as_string());
    EXPECT_TRUE(std::regex_match(cursor, kIsoMs));

    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "5b0c8f7e-2a31-4c55-9d1e-0000000000%02d", i);
        ids.emplace_back(id);
        ASSERT_EQ(create(token, id).status, 201u);
    }
    // The clock standing still must not break the order of changes.
    ctx().clock.set(std::chrono::system_clock::now());
    // A deletion and a change count as updates, so both rows move behind the untouched ones. The
    // order of changes becomes ids[2], ids[3], ids[4], ids[1], ids[0].
    ASSERT_EQ(call(bhttp::verb::delete_, "/tickets/" + ids[1], admin).status, 204u);
    ASSERT_EQ(
        call(bhttp::verb::patch, "/tickets/" + ids[0], admin, json::object{{"status", "proposed"}})
            .status,
        200u);
    // With two rows to a page, five changes cannot fit in one answer, which forces the truncated
    // path.
    ASSERT_EQ(
        call(bhttp::verb::post, "/__test/tickets/sync-page-size", {}, json::object{{"size", 2}})
            .status,
        200u);

    std::vector<std::string> seen, deleted;
    std::string since = cursor, since_id;
    int pages = 0;
    for (;;) {
        // Stops the test on the tenth pass if the cursor never moves forward, instead of looping
        // without end.
        ASSERT_LT(++pages, 10);
        // The position is a pair: the time from the last page and, after a truncated page, the id
        // of its last row. The id lets paging go on between rows that share one time.
        std::string q =
            "/tickets/sync?since=" + since + (since_id.empty() ? "" : "&sinceId=" + since_id);
        auto a = call(bhttp::verb::get, q, token);
        ASSERT_EQ(a.status, 200u) << json::serialize(a.body);
        for (const auto& t : a.obj().at("tickets").as_array())
            seen.emplace_back(t.as_object().at("id").as_string());
        for (const auto& d : a.obj().at("deletedIds").as_array())
            deleted.emplace_back(d.as_string());
        since = std::string(a.obj().at("serverTime").as_string());
        // The last page carries no nextSinceId. From then on serverTime alone is enough for the
        // next sync.
        if (!a.obj().at("truncated").as_bool()) {
            EXPECT_TRUE(a.obj().at("nextSinceId").is_null());
            break;
        }
        since_id = std::string(a.obj().at("nextSinceId").as_string());
    }
    // Five changed rows (three live tickets, one deleted, one turned proposed) by two.
    EXPECT_EQ(pages, 3);
    // The pages hold ids[2] and ids[3], then ids[4] and ids[1], then ids[0]. Comparing vectors
    // also proves that no live ticket is repeated or skipped between pages.
    EXPECT_EQ(seen, (std::vector<std::string>{ids[2], ids[3], ids[4]}));
    // The deleted ticket, and the one that became proposed (proposed tickets are left out).
    EXPECT_EQ(std::set<std::string>(deleted.begin(), deleted.end()),
              (std::set<std::string>{ids[0], ids[1]}));

    // Syncing again from the final cursor returns nothing and the same serverTime, so an idle
    // client neither receives rows twice nor moves its cursor.
    auto quiet = call(bhttp::verb::get, "/tickets/sync?since=" + since, token);
    EXPECT_TRUE(quiet.obj().at("tickets").as_array().empty());
    EXPECT_TRUE(quiet.obj().at("deletedIds").as_array().empty());
    EXPECT_EQ(quiet.obj().at("serverTime").as_string(), since);

    // A full read leaves out deletions and proposed tickets.
    ASSERT_EQ(call(bhttp::verb::post, "/__test/tickets/sync-page-size", {}, json::object{}).status,
              200u);
    // The empty body above lifted the page size of two, so all three live tickets fit in one
    // answer.
    auto again = call(bhttp::verb::get, "/tickets/sync", token);
    EXPECT_EQ(again.obj().at("tickets").as_array().size(), 3u);
    EXPECT_TRUE(again.obj().at("deletedIds").as_array().empty());
}

// The ticket still exists after the move to obj-b, but the engineer may no longer see it. Sync has
// to name it in deletedIds, or the engineer's client would keep a stale copy.
TEST_F(TicketsServer, ATicketLeavingTheUsersScopeIsReportedAsDeleted) {
    auto engineer = user_id("engineer");
    orvex::accounts::set_member_objects(ctx(), "demo", engineer, true, {json::value("obj-a")});
    auto token = sign_in("engineer");
    auto admin = sign_in("admin");
    ASSERT_EQ(create(admin, kId1, "obj-a").status, 201u);
    auto full = call(bhttp::verb::get, "/tickets/sync", token);
    ASSERT_EQ(full.obj().at("tickets").as_array().size(), 1u);
    auto since = std::string(full.obj().at("serverTime").as_string());
    ASSERT_EQ(call(bhttp::verb::patch, std::string("/tickets/") + kId1, admin,
                   json::object{{"objectId", "obj-b"}, {"objectName", "ул. Мира, 2"}})
                  .status,
              200u);
    auto a = call(bhttp::verb::get, "/tickets/sync?since=" + since, token);
    EXPECT_TRUE(a.obj().at("tickets").as_array().empty());
    ASSERT_EQ(a.obj().at("deletedIds").as_array().size(), 1u);
    EXPECT_EQ(a.obj().at("deletedIds").as_array()[0].as_string(), kId1);
}

// Follows one ticket from new to in_progress to completed. The updatedAt taken at creation is
// stale after the first change, and the one returned by that change is accepted.
TEST_F(TicketsServer, ChangesAreGuardedByTheExpectedUpdateTimeAndTheCallersRights) {
    auto dispatcher = sign_in("dispatcher");
    auto engineer = sign_in("engineer");
    auto admin = sign_in("admin");
    auto created = create(dispatcher, kId1);
    auto path = std::string("/tickets/") + kId1;
    auto updated_at = json::value(created.obj().at("updatedAt"));

    // The engineer accepts the new ticket for himself; a camelCase status is stored normalised.
    // The clock has stepped back meanwhile (as in the same millisecond): the change still gets a
    // later updatedAt, so the token taken before it cannot pass the guard.
    ctx().clock.advance(-std::chrono::milliseconds(60'000));
    auto me = std::to_string(user_id("engineer"));
    auto accept = call(bhttp::verb::patch, path, engineer,
                       json::object{{"status", "inProgress"},
                                    {"assignedMechanicId", me},
                                    {"assignedMechanicName", "Кузнецов Иван Сергеевич"}});
    ASSERT_EQ(accept.status, 200u) << json::serialize(accept.body);
    EXPECT_EQ(accept.obj().at("status").as_string(), "in_progress");
    EXPECT_TRUE(accept.obj().at("acceptedAt").is_string());
    EXPECT_GT(std::string(accept.obj().at("updatedAt").as_string()),
              std::string(updated_at.as_string()));

    // The admin sends this one, so that 409 comes from the outdated time and not from missing
    // rights. The query after it confirms that the refused change wrote nothing.
    auto stale = call(bhttp::verb::patch, path, admin,
                      json::object{{"status", "completed"}, {"expectedUpdatedAt", updated_at}});
    EXPECT_EQ(stale.status, 409u);
    EXPECT_EQ(ctx()
                  .conn()
                  .query_one("SELECT status FROM tickets WHERE id = ?", {std::string(kId1)})
                  ->text("status"),
              "in_progress");

    // Uses the updatedAt from the accepting answer. The engineer is now the assigned mechanic, and
    // completing the ticket must append a matching timeline entry at the end.
    auto fresh = call(bhttp::verb::patch, path, engineer,
                      json::object{{"status", "completed"},
                                   {"completionReport", "Заменен датчик"},
                                   {"expectedUpdatedAt", accept.obj().at("updatedAt")}});
    ASSERT_EQ(fresh.status, 200u) << json::serialize(fresh.body);
    EXPECT_EQ(fresh.obj().at("timeline").as_array().back().as_object().at("type").as_string(),
              "completed");

    // Someone else's ticket: a viewer may neither change nor delete it.
    auto viewer = sign_in("viewer");
    EXPECT_EQ(call(bhttp::verb::patch, path, viewer, json::object{{"description", "x"}}).status,
              403u);
    EXPECT_EQ(call(bhttp::verb::delete_, path, viewer).status, 403u);
    // A user of another company gets 404, whereas the viewer inside the company gets 403.
    EXPECT_EQ(call(bhttp::verb::get, path, sign_in("multi", "demo-north")).status, 404u);
}

// Only ids[2] belongs to obj-b, which leaves exactly one match for the object filter at the end.
TEST_F(TicketsServer, TheListPagesBackwardsByCreationTime) {
    auto token = sign_in("dispatcher");
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "5b0c8f7e-2a31-4c55-9d1e-1000000000%02d", i);
        ids.emplace_back(id);
        ASSERT_EQ(create(token, id, i == 2 ? "obj-b" : "obj-a").status, 201u);
        // Gives each ticket its own creation time, 5 ms apart, so newest first is a definite
        // order.
        ctx().clock.advance(std::chrono::milliseconds(5));
    }
    // The far-future bound lies after every ticket, so this is the newest page: ids[2], then
    // ids[1]. Its nextCursor leads to ids[0] alone, and a null cursor then marks the end.
    auto first = call(bhttp::verb::get, "/tickets?limit=2&before=2999-01-01T00:00:00Z", token);
    ASSERT_EQ(first.status, 200u);
    const auto& items = first.obj().at("items").as_array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].as_object().at("id").as_string(), ids[2]);
    auto cursor = std::string(first.obj().at("nextCursor").as_string());
    auto rest = call(bhttp::verb::get, "/tickets?limit=2&before=" + cursor, token);
    ASSERT_EQ(rest.obj().at("items").as_array().size(), 1u);
    EXPECT_EQ(rest.obj().at("items").as_array()[0].as_object().at("id").as_string(), ids[0]);
    EXPECT_TRUE(rest.obj().at("nextCursor").is_null());
    auto by_object = call(bhttp::verb::get, "/tickets?object_id=obj-b", token);
    ASSERT_EQ(by_object.obj().at("items").as_array().size(), 1u);
}

// Stands for a network failure after the commit: the client sees a closed connection although the
// row is stored. Retrying with the same id must then return 200 and add no second row.
TEST_F(TicketsServer, ALostAnswerIsCommittedAndTheRetryReturnsTheSameTicket) {
    auto token = sign_in("dispatcher");
    ASSERT_EQ(
        call(bhttp::verb::post, "/__test/tickets/lose-answers", {}, json::object{{"times", 1}})
            .status,
        200u);
    auto lost = create(token, kId1);
    EXPECT_TRUE(lost.dropped);
    EXPECT_EQ(rows(kId1), 1);
    auto retry = create(token, kId1);
    EXPECT_EQ(retry.status, 200u);
    EXPECT_EQ(retry.obj().at("id").as_string(), kId1);
    EXPECT_EQ(rows(kId1), 1);
}

// The opposite of a lost answer: the injected 503 comes before anything is stored. It is used up
// by one request, so the same id then gives 201 and not 200.
TEST_F(TicketsServer, InjectedStatusesOnCreationStoreNothing) {
    auto token = sign_in("dispatcher");
    ASSERT_EQ(
        call(bhttp::verb::post, "/__test/inject", {},
             json::object{{"method", "POST"}, {"path", "/tickets"}, {"status", 503}, {"times", 1}})
            .status,
        200u);
    EXPECT_EQ(create(token, kId1).status, 503u);
    EXPECT_EQ(rows(kId1), 0);
    EXPECT_EQ(create(token, kId1).status, 201u);
}

// Without a token the answer is 401. The accountant has a valid session and sends a valid draft,
// so 403 can only come from missing rights.
TEST_F(TicketsServer, ReadingNeedsTheListRightAndASession) {
    EXPECT_EQ(call(bhttp::verb::get, "/tickets/sync").status, 401u);
    EXPECT_EQ(call(bhttp::verb::post, "/tickets", sign_in("accountant"), draft(kId1), kId1).status,
              403u);
}

TEST_F(TicketsServer, TheDemoCompanyHasTickets) {
    // SetUp clears them for the other tests, so look at a fresh data folder.
    std::random_device rd;
    // The random suffix keeps this folder apart from those of other runs, since it is deleted at
    // the end.
    auto fresh =
        std::filesystem::temp_directory_path() / ("orvex-tickets-demo-" + std::to_string(rd()));
    orvex::Config cfg;
    cfg.data_dir = fresh;
    // Port 0 lets the system choose a free port, so this server does not collide with the
    // fixture's server, which is running at the same time.
    cfg.port = 0;
    cfg.demo = true;
    cfg.demo_password = "tickets-test-pass";
    orvex::testing::use_test_database(cfg);
    {
        // The inner block destroys the server before its database is dropped and its folder
        // removed, so neither disappears while still in use.
        orvex::Server other(cfg);
        other.start();
        auto count = other.context().conn().query_one(
            "SELECT COUNT(*) AS n FROM tickets WHERE company_id = 'demo'");
        EXPECT_GE(count->integer("n"), 3);
        other.stop();
    }
    orvex::testing::drop_test_database(cfg);
    std::filesystem::remove_all(fresh);
}

}  // namespace
