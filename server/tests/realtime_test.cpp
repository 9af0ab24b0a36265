// The realtime channel against a running server: the socket handshake with the "bearer"
// subprotocol, fan-out of change notices, the long poll, the feed's catch-up answers and
// ordering under a burst.
#include "realtime/realtime.hpp"

#include <atomic>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <thread>

#include "accounts/passwords.hpp"
#include "harness.hpp"
#include "ws_client.hpp"

namespace orvex::testing {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;

// Fixture for the realtime tests. It opens sockets as a signed-in user and drives the server's
// /__test hooks, which report socket counts and append updates without going through a product
// feature.
class RealtimeTest : public ServerTest {
protected:
    // The token travels as the second entry of the subprotocol list, after the "bearer" marker. A
    // refused upgrade is recorded with EXPECT because ASSERT cannot be used in a function that
    // returns a value; the caller still gets the client object.
    std::unique_ptr<WsClient> socket(const std::string& token) {
        auto c = std::make_unique<WsClient>(port(), "bearer, " + token);
        EXPECT_TRUE(c->open()) << c->status() << " " << c->body();
        return c;
    }
    // Sockets attach after the upgrade completes; wait until the server counts them.
    void await_sockets(const std::string& company, std::size_t n) {
        // Asks up to 200 times with 10 ms pauses, so it gives up after two seconds or a little
        // more. The count must match exactly, which lets the same helper wait for sockets to go
        // away, as with n = 0. FAIL leaves this helper only, and the test goes on.
        for (int i = 0; i < 200; ++i) {
            auto r = client().request(bhttp::verb::get,
                                      "/__test/realtime/connections?company=" + company);
            if (r.json().at("sockets").as_int64() == static_cast<std::int64_t>(n)) return;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "sockets of " << company << " never reached " << n;
    }
    // Appends to the feed of the user with this login; all updates passed in one call travel in
    // one request.
    Reply append(const std::string& login, json::array updates) {
        return client().request(
            bhttp::verb::post, "/__test/realtime/updates",
            json::serialize(json::object{{"login", login}, {"updates", std::move(updates)}}));
    }
    // ptsCount is how far the update moves the feed's number: after pts 4, an update with count 3
    // gets pts 7.
    static json::object update(const std::string& kind, const std::string& chat,
                               std::int64_t count = 1) {
        return json::object{{"kind", kind}, {"chatId", chat}, {"ptsCount", count}};
    }
};

TEST_F(RealtimeTest, SocketAnswersTheBearerSubprotocolAndPings) {
    auto ws = socket(token("ann"));
    EXPECT_EQ(ws->status(), 101u);
    // The server answers with the marker alone and does not send the token back.
    EXPECT_EQ(ws->protocol(), "bearer");
    ws->send(json::object{{"event", "ping"}, {"payload", {{"id", 7}}}});
    auto pong = ws->next();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->at("event"), "pong");
    EXPECT_EQ(pong->at("payload").at("id"), 7);
    // Unreadable text is dropped without closing the socket.
    ws->send(json::object{{"no", "event"}});
    // Messages are answered in order, so getting id 8 next shows both that the text before it
    // produced no reply and that the socket is still open.
    ws->send(json::object{{"event", "ping"}, {"payload", {{"id", 8}}}});
    EXPECT_EQ(ws->next()->at("payload").at("id"), 8);
}

TEST_F(RealtimeTest, RefusesTheUpgradeWithoutAnAcceptedToken) {
    auto good = token("ann");
    // Pat signs in while beta is still active; the suspension that follows is what the 403 case
    // depends on.
    auto pat_in_beta = token("pat", "beta");
    ctx().conn().execute("UPDATE companies SET status = 'suspended' WHERE id = 'beta'");
    struct Case {
        const char* name;
        std::string protocols;
        unsigned status;
    };
    const Case cases[] = {
        {"no subprotocols", "", 401},
        {"token without the bearer marker", good, 401},
        {"bearer without a token", "bearer", 401},
        {"unknown token", "bearer, not-a-token", 401},
        {"suspended company", "bearer, " + pat_in_beta, 403},
    };
    // A token that is missing, misplaced or unknown gives 401. A valid token whose company is
    // suspended gives 403, because the person is known but not let in.
    for (const auto& c : cases) {
        WsClient ws(port(), c.protocols);
        EXPECT_FALSE(ws.open()) << c.name;
        EXPECT_EQ(ws.status(), c.status) << c.name;
    }
    // The token of a signed-out session is refused too.
    client().post("/auth/logout", json::object{}, good);
    // The same token as in the second case, now with its marker in place, so the refusal comes
    // from the ended session and not from the form of the header.
    WsClient after(port(), "bearer, " + good);
    EXPECT_FALSE(after.open());
    EXPECT_EQ(after.status(), 401u);
}

TEST_F(RealtimeTest, ResourceChangedReachesEveryConnectionOfTheCompanyOnly) {
    auto ann1 = socket(token("ann"));
    auto ann2 = socket(token("ann"));
    auto max = socket(token("max"));
    auto bob = socket(token("bob"));
    // A notice goes to sockets attached at that moment, so the test waits for all of them before
    // publishing. Ann's two and Max's one make three for alpha.
    await_sockets("alpha", 3);
    await_sockets("beta", 1);
    // Alpha's notice is published first, so one that leaked to beta would be the first thing Bob
    // reads. This proves the absence without waiting for a timeout.
    ctx().publish_change("alpha", "tickets");
    ctx().publish_change("beta", "capabilities");
    for (auto* ws : {ann1.get(), ann2.get(), max.get()}) {
        auto f = ws->next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->at("event"), "resource_changed");
        EXPECT_EQ(f->at("payload").at("resource"), "tickets");
    }
    // Beta's first notice is its own: alpha's never reached it.
    auto f = bob->next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->at("payload").at("resource"), "capabilities");
}

TEST_F(RealtimeTest, TypingGoesToColleaguesWithTheSenderTakenFromTheToken) {
    auto ann = socket(token("ann"));
    auto max = socket(token("max"));
    auto bob = socket(token("bob"));
    await_sockets("alpha", 2);
    await_sockets("beta", 1);
    // The payload claims Bob's user id on purpose; colleagues must see Ann's, taken from the token
    // of the socket.
    ann->send(json::object{
        {"event", "typing"},
        {"payload",
         {{"chat_id", "c1"}, {"typing", true}, {"action", "typing"}, {"user_id", bob_}}}});
    auto f = max->next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->at("event"), "typing");
    EXPECT_EQ(f->at("payload").at("user_id"), ann_);
    EXPECT_EQ(f->at("payload").at("chat_id"), "c1");
    // A notice for beta serves as a marker: when it is the next thing Bob reads, the typing event
    // did not cross companies. The one for alpha below shows in the same way that Ann got no echo
    // of her own typing.
    ctx().publish_change("beta", "stories");
    EXPECT_EQ(bob->next()->at("payload").at("resource"), "stories");
    ctx().publish_change("alpha", "stories");
    EXPECT_EQ(ann->next()->at("event"), "resource_changed");
}

TEST_F(RealtimeTest, LongPollHoldsUntilSomethingArrivesAndKeepsAQueuePerPage) {
    auto t = token("ann");
    // A quick check answers at once with the state.
    auto quick = client().get("/updates/poll?timeout=0&session=p1", t);
    ASSERT_EQ(quick.status, 200u) << quick.body;
    EXPECT_EQ(quick.json().at("state").at("pts"), 0);
    // The first poll of a session name sets up its queue, so the second page collects events from
    // here on. The reply itself is not needed.
    client().get("/updates/poll?timeout=0&session=p2", t);

    std::optional<Reply> held;
    auto started = std::chrono::steady_clock::now();
    // The held request blocks its caller, so it runs in a thread with a client of its own while
    // the test goes on.
    std::thread poller(
        [&] { held = Client(port()).get("/updates/poll?timeout=20&session=p1", t); });
    std::this_thread::sleep_for(300ms);
    // Still no answer after 300 ms, so the poll is waiting and did not return an empty result at
    // once.
    EXPECT_FALSE(held.has_value());
    ctx().publish_change("alpha", "tickets");
    poller.join();
    // The poll may last 20 seconds; an end within 10 shows that the notice released it and not the
    // timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_EQ(held->status, 200u);
    auto events = held->json().at("events").as_array();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("payload").at("resource"), "tickets");
    // The other page's queue kept its own copy.
    auto other = client().get("/updates/poll?timeout=0&session=p2", t);
    // The notice was delivered to the first page already, yet it is still here: taking events from
    // one queue leaves the other alone.
    EXPECT_EQ(other.json().at("events").as_array().size(), 1u);
    // And p1's was drained.
    EXPECT_TRUE(client()
                    .get("/updates/poll?timeout=0&session=p1", t)
                    .json()
                    .at("events")
                    .as_array()
                    .empty());

    // The session name alone does not identify anyone; without a token the poll is refused.
    EXPECT_EQ(client().get("/updates/poll?timeout=0").status, 401u);
}

TEST_F(RealtimeTest, LongPollWithANumberAnswersWithTheUpdatesAboveIt) {
    auto t = token("ann");
    std::optional<Reply> held;
    // The feed stands at 0 and the page says it has 0, so there is nothing above its number and
    // the request is held.
    std::thread poller(
        [&] { held = Client(port()).get("/updates/poll?pts=0&timeout=20&session=p1", t); });
    std::this_thread::sleep_for(300ms);
    // Both updates go in with one request, so the released poll returns them together with the
    // state at 2.
    ASSERT_EQ(
        append("ann", json::array{update("message_new", "c1"), update("read_inbox", "c1")}).status,
        200u);
    poller.join();
    auto body = held->json().as_object();
    EXPECT_EQ(body.at("updates").as_array().size(), 2u);
    EXPECT_EQ(body.at("state").at("pts"), 2);
    EXPECT_EQ(body.at("tooLong"), false);
    // Behind the feed: answered at once.
    auto again = client().get("/updates/poll?pts=1&timeout=20&session=p1", t);
    // With the feed at 2, a page that holds 1 lacks one update, and the 20-second timeout is not
    // waited out.
    EXPECT_EQ(again.json().at("updates").as_array().size(), 1u);
}

TEST_F(RealtimeTest, EventsPostAnswersPingAndRequiresAToken) {
    auto t = token("ann");
    // A page without a socket sends its events this way, and the answer to the ping comes back in
    // the body of the same reply.
    auto r = client().post("/updates/events?session=p1",
                           json::object{{"event", "ping"}, {"payload", {{"id", 3}}}}, t);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json().at("events").at(0).at("event"), "pong");
    EXPECT_EQ(client().post("/updates/events?session=p1", json::object{{"event", "ping"}}).status,
              401u);
}

// Checks the feed's arithmetic. Four updates of count 1 take the numbers 1 to 4, and a fifth with
// count 3 moves the feed to 7, so it holds five updates but stands at 7.
TEST_F(RealtimeTest, StateAndDifferenceAnswerSlicesAndTooLong) {
    auto t = token("ann");
    auto state = client().get("/updates/state", t).json();
    EXPECT_EQ(state.at("pts"), 0);
    EXPECT_TRUE(state.at("boxes").as_object().empty());
    json::array updates;
    for (int i = 0; i < 4; ++i) updates.push_back(update("message_new", "c1"));
    updates.push_back(update("chat_updated", "c2", 3));
    ASSERT_EQ(append("ann", updates).status, 200u);
    EXPECT_EQ(client().get("/updates/state", t).json().at("pts"), 7);
    // Bob's feed is his own.
    EXPECT_EQ(client().get("/updates/state", token("bob")).json().at("pts"), 0);

    // One query and the answer expected for it; pts is the number the client holds after applying
    // that answer.
    struct Case {
        const char* query;
        std::size_t updates;
        std::int64_t pts;
        bool slice;
        bool too_long;
    };
    // With limit=2 from 0 the client gets two updates, state 2 and slice set, and asks again from
    // 2. From 4 one update leads straight to 7. A gap of 7 over a total limit of 3 gives no
    // updates but tooLong with the current state, and so does pts=50, which lies ahead of the
    // feed.
    const Case cases[] = {
        {"pts=0&pts_total_limit=100000", 5, 7, false, false},
        {"pts=0&limit=2", 2, 2, true, false},
        {"pts=2&limit=2", 2, 4, true, false},
        {"pts=4", 1, 7, false, false},
        {"pts=7", 0, 7, false, false},
        {"pts=0&pts_total_limit=3", 0, 7, false, true},
        {"pts=50", 0, 7, false, true},
    };
    for (const auto& c : cases) {
        auto r = client().get(std::string("/updates/difference?") + c.query, t);
        ASSERT_EQ(r.status, 200u) << c.query << r.body;
        auto o = r.json().as_object();
        EXPECT_EQ(o.at("updates").as_array().size(), c.updates) << c.query;
        EXPECT_EQ(o.at("state").at("pts"), c.pts) << c.query;
        EXPECT_EQ(o.at("slice"), c.slice) << c.query;
        EXPECT_EQ(o.at("tooLong"), c.too_long) << c.query;
    }
    // An update carries the number reached after it: pts 7 with ptsCount 3 covers 5 to 7 and so
    // joins on directly to a client that holds 4.
    auto last = client().get("/updates/difference?pts=4", t).json().at("updates").at(0);
    EXPECT_EQ(last.at("pts"), 7);
    EXPECT_EQ(last.at("ptsCount"), 3);
    EXPECT_EQ(last.at("chatId"), "c2");
    // The number is required: leaving it out and sending text both count as invalid input, not as
    // 0.
    EXPECT_EQ(client().get("/updates/difference", t).status, 422u);
    EXPECT_EQ(client().get("/updates/difference?pts=abc", t).status, 422u);
}

TEST_F(RealtimeTest, ChatBoxesAnswerTheirMembersOnly) {
    auto t = token("ann");
    // Creates the box for chat g1 with Ann and Max as members. Ulla belongs to the same company
    // but not to the chat, which separates membership from company in the checks below.
    auto box =
        client().request(bhttp::verb::post, "/__test/realtime/box",
                         json::serialize(json::object{
                             {"company", "alpha"}, {"chatId", "g1"}, {"members", {ann_, max_}}}));
    ASSERT_EQ(box.status, 200u) << box.body;
    auto ann_ws = socket(t);
    auto max_ws = socket(token("max"));
    auto ulla_ws = socket(token("ulla"));
    // All three sockets must be attached first, or Ulla's silence would prove nothing.
    await_sockets("alpha", 3);
    auto r = client().request(
        bhttp::verb::post, "/__test/realtime/box_updates",
        json::serialize(
            json::object{{"company", "alpha"},
                         {"chatId", "g1"},
                         {"updates", {update("message_new", "g1"), update("message_new", "g1")}}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    for (auto* ws : {ann_ws.get(), max_ws.get()}) {
        auto f = ws->next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->at("event"), "chat_updates");
        EXPECT_EQ(f->at("chatId"), "g1");
        // The box has numbering of its own, so two updates of count 1 bring it to 2. The chat id
        // stands at the top level of this frame and not inside a payload.
        EXPECT_EQ(f->at("updates").as_array().back().at("pts"), 2);
    }
    // A notice for the whole company as marker: Ulla reads it first, so the chat's updates were
    // not sent to her.
    ctx().publish_change("alpha", "tickets");
    EXPECT_EQ(ulla_ws->next()->at("event"), "resource_changed");

    // The state lists each box with its own number beside the personal feed, so a client can see
    // which chat it has fallen behind in.
    EXPECT_EQ(client().get("/updates/state", t).json().at("boxes").at("g1"), 2);
    // One of two updates fits the limit, so the answer is a slice and its state stops at 1, from
    // where the next request would continue.
    auto diff = client().get("/updates/channel_difference?chat_id=g1&pts=0&limit=1", t).json();
    EXPECT_EQ(diff.at("updates").as_array().size(), 1u);
    EXPECT_EQ(diff.at("slice"), true);
    EXPECT_EQ(diff.at("state").at("pts"), 1);
    // A chat that exists but is closed to the caller gives 403, while an unknown chat gives 404.
    EXPECT_EQ(client().get("/updates/channel_difference?chat_id=g1&pts=0", token("ulla")).status,
              403u);
    EXPECT_EQ(client().get("/updates/channel_difference?chat_id=nope&pts=0", t).status, 404u);
}

// Updates appended from several threads at once reach every connection of the user in pts
// order, each number exactly once.
TEST_F(RealtimeTest, BurstOfUpdatesArrivesInOrderOnEveryConnection) {
    auto t = token("ann");
    auto first = socket(t);
    auto second = socket(t);
    await_sockets("alpha", 2);
    // 160 updates in all, each of count 1, so the feed must end at 160.
    constexpr int kThreads = 4, kEach = 40;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < kThreads; ++w)
        writers.emplace_back([&, w] {
            Client c(port());
            for (int i = 0; i < kEach; ++i) {
                // All threads append to Ann's one feed and so compete for its numbers; the chat id
                // differs by thread.
                auto body =
                    json::object{{"login", "ann"},
                                 {"updates", {update("message_new", "c" + std::to_string(w))}}};
                if (c.request(bhttp::verb::post, "/__test/realtime/updates", json::serialize(body))
                        .status != 200)
                    ++failures;
                // Sends a notice at i = 0, 10, 20 and 30 of each thread, so other frames are mixed
                // in among the updates.
                if (i % 10 == 0) ctx().publish_change("alpha", "tickets");
            }
        });
    // Everything is appended before the first read, so the frames have to wait for the reader in
    // order.
    for (auto& w : writers) w.join();
    ASSERT_EQ(failures.load(), 0);
    for (auto* ws : {first.get(), second.get()}) {
        // The number reached so far on this socket. Each update must start exactly there: with 41
        // held, the next has pts 42 and count 1, and 42 - 1 = 41. A gap, a repeat or a swap breaks
        // the equality.
        std::int64_t held = 0;
        // Counts by feed number and not by frames, since one frame can carry several updates.
        while (held < kThreads * kEach) {
            auto f = ws->until("updates");
            ASSERT_TRUE(f) << "stopped at " << held;
            for (const auto& u : f->at("updates").as_array()) {
                EXPECT_EQ(u.at("pts").as_int64() - u.at("ptsCount").as_int64(), held);
                held = u.at("pts").as_int64();
            }
        }
        EXPECT_EQ(held, kThreads * kEach);
    }
}

TEST_F(RealtimeTest, ClosesASocketThatStopsAnswering) {
    // Set before the socket opens, so that the short limit is in force for it.
    client().request(bhttp::verb::post, "/__test/realtime/idle_timeout", R"({"seconds":1})");
    auto ws = socket(token("ann"));
    await_sockets("alpha", 1);
    // Not reading means not answering the server's pings.
    std::this_thread::sleep_for(2500ms);
    // The client library answers a ping only while a read is running, so this socket has stayed
    // silent beyond the limit and the server must have let go of it.
    await_sockets("alpha", 0);
    client().request(bhttp::verb::post, "/__test/realtime/idle_timeout", R"({"seconds":60})");
}

}  // namespace
}  // namespace orvex::testing

namespace orvex::testing {
namespace {

// Reads until the socket closes; the close code, or 0 when it stayed open past the deadline.
std::uint16_t close_code_of(WsClient& ws, std::chrono::milliseconds deadline = 5s) {
    // The deadline covers the whole wait: the time left is worked out again before each read, so
    // frames that keep arriving cannot stretch it.
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // Frames that arrive before the close are thrown away. The cast above rounds down and can
        // give 0, so the extra millisecond keeps the read's timeout above zero.
        if (!ws.read(left + 1ms)) return ws.close_code();
    }
    return 0;
}

// Each case ends a session of Ann in its own way while that session holds a socket and a long
// poll. The socket must close with the case's code, and the poll must end or be refused at its
// next request.
TEST_F(RealtimeTest, SocketsAndPollsEndWithTheirSession) {
    struct Case {
        const char* what;
        // 4000 is expected when the session itself is ended and 4001 when its access token runs
        // out.
        std::uint16_t code;
        // Ends the session of `victim` (signed in as ann); `other` is a second session of ann.
        std::function<void(Client&, const json::object& victim, const std::string& other)> end;
    };
    const Case cases[] = {
        {"logout", 4000,
         [](Client& http, const json::object& v, const std::string&) {
             EXPECT_EQ(http.post("/auth/logout", json::object{},
                                 std::string(v.at("access_token").as_string()))
                           .status,
                       204u);
         }},
        {"password changed on another device", 4000,
         [](Client& http, const json::object&, const std::string& other) {
             EXPECT_EQ(http.post("/users/me/change-password",
                                 json::object{{"oldPassword", kPassword},
                                              {"newPassword", "changed-pass-1"}},
                                 other)
                           .status,
                       200u);
         }},
        {"device revoked from another", 4000,
         [](Client& http, const json::object& v, const std::string& other) {
             EXPECT_EQ(
                 http.send(bhttp::verb::delete_,
                           "/users/me/sessions/" + std::to_string(v.at("session_id").as_int64()),
                           {}, other)
                     .status,
                 204u);
         }},
        {"password reset", 4000,
         [](Client& http, const json::object&, const std::string&) {
             http.post("/auth/forgot-password", json::object{{"email", "ann@example.test"}});
             // The reset token is not in any reply, so it is read from the mail the server sent,
             // the latest one to this address.
             auto mail = http.request(bhttp::verb::get, "/__test/mail?to=ann@example.test");
             auto body =
                 std::string(mail.json().at("mail").as_array().back().at("body").as_string());
             auto at = body.find("token=");
             ASSERT_NE(at, std::string::npos) << body;
             // The token starts six characters after the place found, the length of "token=", and
             // runs to the next space or newline. If neither follows, the length works out larger
             // than the text and substr takes all that is left.
             auto end = body.find_first_of(" \n", at);
             auto token = body.substr(at + 6, end - at - 6);
             auto r = http.post("/auth/reset-password",
                                json::object{{"token", token}, {"newPassword", "Reset-pass-71"}});
             EXPECT_EQ(r.status, 200u) << r.body;
         }},
        {"access token expired", 4001,
         [](Client& http, const json::object&, const std::string&) {
             // Moves the server's clock 16 minutes, 960000 ms, ahead, so the token expires without
             // a real wait.
             http.request(bhttp::verb::post, "/__test/clock",
                          json::serialize(json::object{{"advance_ms", 16 * 60 * 1000}}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the clock back before signing in, so that a case which moved it does not affect the
        // tokens of the next.
        client().request(bhttp::verb::post, "/__test/clock",
                         json::serialize(json::object{{"reset", true}}));
        // Two sessions of the same person: the one to be ended, and a second one from which some
        // cases end it.
        auto victim = login("ann");
        const std::string token(victim.at("access_token").as_string());
        // The local variable above hides the fixture's method of the same name, hence this->.
        auto other = this->token("ann");
        auto ws = socket(token);
        await_sockets("alpha", 1);
        // A held long poll of the same session (its first poll takes what it caught up on).
        client().get("/updates/poll?timeout=0&session=page-x", token);
        std::optional<Reply> held;
        std::thread poller(
            [&] { held = Client(port()).get("/updates/poll?timeout=20&session=page-x", token); });
        // Lets the poll reach the server and be held there before the session ends; otherwise it
        // would merely be refused on arrival.
        std::this_thread::sleep_for(200ms);
        c.end(client(), victim, other);
        EXPECT_EQ(close_code_of(*ws), c.code);
        // Ending the session releases the held poll with 401, so the join does not last the 20
        // seconds.
        if (c.code == 4000) {
            poller.join();
            ASSERT_TRUE(held);
            EXPECT_EQ(held->status, 401u) << held->body;
        } else {
            // The expired token's poll simply ends with its time; its next poll is refused.
            ctx().publish_change("alpha", "tickets");
            // The notice just published gives the poll something to return, so the thread ends
            // early here too.
            poller.join();
            EXPECT_EQ(client().get("/updates/poll?timeout=0&session=page-x", token).status, 401u);
        }
        // Nothing of the company reaches an ended socket; a new session's socket still works.
        await_sockets("alpha", 0);
        // Signing in again uses the usual password, which the two password cases have just
        // replaced, so they are left out of this check. The expiry case is left out by its code.
        if (c.code == 4000 && std::string_view(c.what) != "password reset" &&
            std::string_view(c.what) != "password changed on another device") {
            auto fresh = socket(this->token("ann"));
            await_sockets("alpha", 1);
            ctx().publish_change("alpha", "tickets");
            EXPECT_TRUE(fresh->until("resource_changed"));
        }
        // Passwords changed by a case are put back for the next one.
        accounts::add_member(ctx(), "alpha", ann_, {"admin"});
        // Writes the hash directly, without a session or the old password, so the next round can
        // sign in as usual whatever the case changed.
        ctx().conn().execute("UPDATE users SET password_hash = ? WHERE id = ?",
                             {accounts::hash_password(kPassword), ann_});
        // Clears recorded sign-in failures so that they do not add up from one case to the next.
        ctx().conn().execute("DELETE FROM login_failures");
    }
}

TEST_F(RealtimeTest, APagesFirstPollGetsTheNoticePublishedJustBeforeIt) {
    auto t = token("ann");
    // The page started to poll, but its request reaches the server after the notice.
    ctx().publish_change("alpha", "capabilities");
    // No queue exists for this page yet, so the notice can only come from what the server
    // remembers of the recent past. The poll asks for 20 seconds but has something to return at
    // once.
    auto first = client().get("/updates/poll?timeout=20&session=late-page", t);
    ASSERT_EQ(first.status, 200u) << first.body;
    auto events = first.json().at("events").as_array();
    ASSERT_EQ(events.size(), 1u) << first.body;
    EXPECT_EQ(events[0].at("payload").at("resource"), "capabilities");
    // Only once: the queue now exists and was drained.
    EXPECT_TRUE(client()
                    .get("/updates/poll?timeout=0&session=late-page", t)
                    .json()
                    .at("events")
                    .as_array()
                    .empty());
    // A second page of the same person catches up on the same recent notice, but never on
    // another company's.
    ctx().publish_change("beta", "tickets");
    auto second = client().get("/updates/poll?timeout=0&session=another-page", t);
    auto seen = second.json().at("events").as_array();
    // Exactly one event: both notices are recent, but beta's is kept from Ann, and her own is
    // still there although another page has taken it.
    ASSERT_EQ(seen.size(), 1u) << second.body;
    EXPECT_EQ(seen[0].at("payload").at("resource"), "capabilities");
}

// A second server process on the same PostgreSQL database (another Context, hub and notice
// listener, as a second orvex-api would have) sharing the data folder.
class TwoProcessRealtime : public RealtimeTest {
protected:
    void SetUp() override {
        if (!on_postgresql()) GTEST_SKIP() << "several processes share a PostgreSQL database";
        RealtimeTest::SetUp();
        // Built from the same config_ as the first server, which gives it the same database and
        // data folder but a port of its own.
        other_ = std::make_unique<Server>(config_);
        other_port_ = other_->start();
    }
    // Stops the second server before the base fixture takes down the first. Both pointers are
    // checked because a skipped SetUp leaves them empty.
    void TearDown() override {
        if (other_) other_->stop();
        other_.reset();
        if (server_) RealtimeTest::TearDown();
    }
    // The counterpart of socket() for the second server; the token may come from a sign-in through
    // the first, since sessions are kept in the database.
    std::unique_ptr<WsClient> other_socket(const std::string& token) {
        auto c = std::make_unique<WsClient>(other_port_, "bearer, " + token);
        EXPECT_TRUE(c->open()) << c->status() << " " << c->body();
        return c;
    }
    // Reads the count straight from the second server's hub instead of over HTTP. A missing hub
    // counts as not ready yet and is tried again, within the same limit of about two seconds.
    void await_other_sockets(const std::string& company, std::size_t n) {
        for (int i = 0; i < 200; ++i) {
            if (auto h = realtime::hub_of(other_->context()); h && h->socket_count(company) == n)
                return;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "sockets of " << company << " on the second process never reached " << n;
    }
    std::unique_ptr<Server> other_;
    std::uint16_t other_port_ = 0;
};

TEST_F(TwoProcessRealtime, NoticesFeedAndTypingReachSocketsHeldByTheOtherProcess) {
    auto ann_there = other_socket(token("ann"));
    auto max_here = socket(token("max"));
    // Each server counts just the sockets it holds, so alpha has one on each side and not two on
    // either.
    await_other_sockets("alpha", 1);
    await_sockets("alpha", 1);

    // A change committed through this process reaches the socket of the other one.
    ctx().publish_change("alpha", "tickets");
    auto notice = ann_there->next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->at("event"), "resource_changed");
    EXPECT_EQ(notice->at("payload").at("resource"), "tickets");

    // The feed stays in the database: the other process sends what this one stored.
    ASSERT_EQ(append("ann", json::array{update("message_new", "c1")}).status, 200u);
    auto updates = ann_there->next();
    ASSERT_TRUE(updates);
    EXPECT_EQ(updates->at("event"), "updates") << json::serialize(*updates);

    // Typing goes from a socket here to colleagues there, never back to the sender.
    max_here->send(json::object{{"event", "typing"}, {"payload", {{"chat_id", "c1"}}}});
    auto typing = ann_there->until("typing");
    ASSERT_TRUE(typing);
    EXPECT_EQ(typing->at("payload").at("user_id"), max_);

    // Another company hears nothing of it.
    auto bob_there = other_socket(token("bob"));
    await_other_sockets("beta", 1);
    ctx().publish_change("alpha", "objects");
    EXPECT_EQ(ann_there->next()->at("payload").at("resource"), "objects");
    // Nothing is published for beta that could serve as a marker, so silence for 300 ms stands for
    // the absence here.
    EXPECT_FALSE(bob_there->next(300ms));
}


// Follows Ann through two connections on two servers. Colleagues should hear of her twice: when
// the first connection opens and when the last one closes. The steps in between must stay silent.
TEST_F(TwoProcessRealtime, AColleagueIsOnlineWhileAnyProcessHoldsAConnectionOfTheirs) {
    auto watcher = socket(token("max"));
    await_sockets("alpha", 1);
    // Taken off the socket first, so that the next presence event has to be Ann's.
    ASSERT_TRUE(watcher->until("presence_update"));  // its own
    auto ann_here = socket(token("ann"));
    auto online = watcher->until("presence_update");
    ASSERT_TRUE(online);
    EXPECT_EQ(online->at("payload").at("user_id"), ann_);
    EXPECT_TRUE(online->at("payload").at("online").as_bool());

    // The next frame the watcher gets after `via` publishes a marker notice; a presence
    // notice before the marker is one too many.
    auto next_after_marker = [&](Server& via) {
        std::this_thread::sleep_for(200ms);
        via.context().publish_change("alpha", "marker");
        return watcher->read(5s);
    };
    // A second connection through the other process changes nothing for colleagues...
    auto ann_there = other_socket(token("ann"));
    await_other_sockets("alpha", 1);
    auto first = next_after_marker(*other_);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->at("event"), "resource_changed") << "no presence notice while ann stays online";
    // ...nor does closing the first one while the other process still holds ann.
    ann_here.reset();
    // The one socket left on this server is the watcher's, so the server has noticed that Ann's is
    // gone before the check begins.
    await_sockets("alpha", 1);
    auto second = next_after_marker(*server_);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->at("event"), "resource_changed") << "ann is still online elsewhere";
    // The last connection anywhere going away says offline.
    ann_there.reset();
    // With no connection left on either server, the notice has to cross from the second one to the
    // watcher on the first.
    auto offline = watcher->until("presence_update");
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->at("payload").at("user_id"), ann_);
    EXPECT_FALSE(offline->at("payload").at("online").as_bool());
}

}  // namespace
}  // namespace orvex::testing
