// The demo company's tickets: each one in a state the server itself could have written, and
// work on the proposed tab.
#include "accounts/demo.hpp"
#include "harness.hpp"

#include <set>

namespace {

using namespace orvex::testing;
namespace json = boost::json;

// Seeds the demo company, signs in over HTTP as its dispatcher and checks that the fields and
// history of each ticket agree with its status. The helpers read the ticket JSON the server
// returns, so the checks see what a client sees and not the rows of the store. The test walks the
// sync answer first and the proposed queue second. Seeding has to come before the login, which
// names the demo company.
class DemoTickets : public ServerTest {};

std::set<std::string> event_types(const json::object& t) {
    std::set<std::string> out;
    for (const auto& e : t.at("timeline").as_array())
        out.insert(std::string(e.as_object().at("type").as_string()));
    return out;
}

// Type and title must match on the same event. A missing or non-string title is no match rather
// than an error, since not every event carries one.
bool has_event(const json::object& t, const std::string& type, const std::string& title) {
    for (const auto& e : t.at("timeline").as_array()) {
        const auto& o = e.as_object();
        auto* tt = o.if_contains("title");
        if (o.at("type").as_string() == type && tt && tt->is_string() && tt->as_string() == title)
            return true;
    }
    return false;
}

// Present and not null is enough: an empty string would count as set too.
bool set(const json::object& t, const char* field) {
    auto* v = t.if_contains(field);
    return v && !v->is_null();
}

TEST_F(DemoTickets, EverySeededTicketIsOneTheServerCouldHaveReached) {
    orvex::accounts::seed_demo(ctx());
    json::object login{
        {"login", "dispatcher"}, {"password", ctx().config.demo_password}, {"company", "demo"}};
    auto signed_in = client().post("/auth/login", login);
    ASSERT_EQ(signed_in.status, 200u) << signed_in.body;
    auto tok = signed_in.str("access_token");

    auto sync = client().get("/tickets/sync", tok);
    ASSERT_EQ(sync.status, 200u);
    // The named value keeps the parsed document alive, because tickets below is a reference into
    // it.
    const auto answer = sync.json();
    const auto& tickets = answer.as_object().at("tickets").as_array();
    ASSERT_GE(tickets.size(), 5u);
    // Without this flag the enRoute checks in the loop would pass unnoticed if no seeded ticket
    // were on the way.
    bool on_the_way = false;
    for (const auto& v : tickets) {
        const auto& t = v.as_object();
        const std::string status(t.at("status").as_string());
        const std::string number(t.at("shortId").as_string());
        EXPECT_TRUE(event_types(t).count("created")) << number;
        // Every other status, "waiting" and "completed" included, falls through and must show the
        // traces of an acceptance.
        if (status == "new") {
            EXPECT_FALSE(set(t, "acceptedAt")) << number;
            continue;
        }
        // Accepted: the acceptance's events, the engineer and the time.
        EXPECT_TRUE(set(t, "acceptedAt")) << number;
        EXPECT_TRUE(set(t, "assignedMechanicId")) << number;
        EXPECT_TRUE(has_event(t, "statusChanged", "В работе")) << number;
        EXPECT_TRUE(event_types(t).count("mechanicAssigned")) << number;
        if (auto* stage = t.if_contains("fieldStage"); stage && *stage == "enRoute") {
            on_the_way = true;
            EXPECT_EQ(status, "in_progress") << number;
            EXPECT_TRUE(set(t, "enRouteAt")) << number;
            EXPECT_FALSE(set(t, "arrivedAt")) << number;
        }
        if (status == "waiting")
            EXPECT_TRUE(has_event(t, "statusChanged", "Работы приостановлены")) << number;
        if (status == "completed") {
            EXPECT_TRUE(event_types(t).count("completed")) << number;
            EXPECT_TRUE(set(t, "completionReport")) << number;
        }
        const std::string type(t.at("ticketType").as_string());
        // New tickets have left the loop by now, so eventTime is asked only of accepted ones.
        if (type == "stuck" || type == "stopped") EXPECT_TRUE(set(t, "eventTime")) << number;
    }
    EXPECT_TRUE(on_the_way);

    // The proposed tab has work, one ticket of them without an object.
    auto proposed = client().get("/tickets/proposed", tok);
    ASSERT_EQ(proposed.status, 200u);
    const auto proposed_answer = proposed.json();
    const auto& queue = proposed_answer.as_array();
    ASSERT_GE(queue.size(), 2u);
    bool without_object = false;
    for (const auto& v : queue) {
        const auto& t = v.as_object();
        EXPECT_EQ(t.at("status"), "proposed");
        EXPECT_NE(t.at("source"), "manual");
        if (t.at("objectId").as_string().empty()) without_object = true;
    }
    EXPECT_TRUE(without_object);
}

}  // namespace
