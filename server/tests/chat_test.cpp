// The chat area over HTTP: records built per viewer, the unread rule, receipts that only move
// forward, pins, repeats of a message, message times under concurrent posts, company scope and
// bad input.
#include <set>
#include <thread>

#include "harness.hpp"

namespace orvex::testing {
namespace {

class ChatTest : public ServerTest {
protected:
    // The sign-ins come after the base set-up because they use what it prepares. The third user
    // belongs to two companies, so the sign-in has to say which one is meant.
    void SetUp() override {
        ServerTest::SetUp();
        ann = token("ann");
        max = token("max");
        pat = token("pat", "alpha");
    }
    Reply put(const std::string& path, const json::value& body, const std::string& tok) {
        return client().call(bhttp::verb::put, path, tok, body);
    }
    // `members` lists the others only; the user behind `tok` creates the chat and takes part
    // without being named. Ids travel as texts, hence the conversion. A failed creation is
    // recorded here, but the test goes on.
    std::string group(const std::string& tok, std::vector<std::int64_t> members,
                      bool broadcast = false) {
        json::array ids;
        for (auto m : members) ids.emplace_back(std::to_string(m));
        auto r = client().post("/chats",
                               json::object{{"type", "group"},
                                            {"title", "Смена"},
                                            {"participant_ids", ids},
                                            {"broadcast", broadcast}},
                               tok);
        EXPECT_EQ(r.status, 201u) << r.body;
        return r.str("id");
    }
    // Accepts 201 for a new message and 200 for a repeat of a known `temp_id`. The field is left
    // out when empty, so ordinary posts are never treated as repeats of each other. The returned
    // record's "id" is what the receipt calls need.
    json::object post(const std::string& tok, const std::string& chat, const std::string& text,
                      const std::string& temp = {}) {
        json::object body{{"content", text}};
        if (!temp.empty()) body["temp_id"] = temp;
        auto r = client().post("/chats/" + chat + "/messages", body, tok);
        EXPECT_TRUE(r.status == 201u || r.status == 200u) << r.body;
        return r.json().as_object();
    }
    json::object chat(const std::string& tok, const std::string& id) {
        auto r = client().get("/chats/" + id, tok);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json().as_object();
    }
    std::int64_t unread(const std::string& tok, const std::string& id) {
        return chat(tok, id).at("unreadCount").as_int64();
    }
    // The kinds on the user's feed after `from`.
    std::vector<std::string> feed(const std::string& tok, std::int64_t from = 0) {
        auto r = client().get("/updates/difference?pts=" + std::to_string(from), tok);
        EXPECT_EQ(r.status, 200u) << r.body;
        std::vector<std::string> kinds;
        // An error answer has no "updates", so the status failure is recorded and reading stops
        // here instead of throwing.
        if (r.status != 200u) return kinds;
        // The answer needs a name: looping straight over `r.json().at(...)` could leave the loop
        // walking through a temporary that is already destroyed.
        const auto answer = r.json();
        for (const auto& u : answer.at("updates").as_array())
            kinds.emplace_back(u.at("kind").as_string());
        return kinds;
    }
    // The user's current place on the feed. Tests take it just before an action and hand it to
    // `feed`, so that earlier events do not appear in the result.
    std::int64_t pts(const std::string& tok) {
        return client().get("/updates/state", tok).json().at("pts").as_int64();
    }
    // Access tokens. The similar names with a trailing underscore, such as `max_`, are the numeric
    // user ids.
    std::string ann, max, pat;
};

TEST_F(ChatTest, UnreadCountsOnlyOthersVisibleMessages) {
    auto id = group(ann, {max_, pat_});
    post(ann, id, "мой собственный");
    // A writer's own message does not count as unread for them.
    EXPECT_EQ(unread(ann, id), 0);
    auto first = post(max, id, "раз");
    post(max, id, "два");
    auto third = post(pat, id, "три");
    // Two messages from one colleague and one from the other make 3; the viewer's own is left out.
    EXPECT_EQ(unread(ann, id), 3);
    EXPECT_EQ(unread(max, id), 1);  // Павел's message only
    // System lines and deleted or hidden messages do not count.
    auto& c = ctx().conn();
    // The rows are changed directly in the database to reach states these helpers do not produce.
    // Turning "раз" into a system line takes the count from 3 to 2.
    c.execute("UPDATE chat_messages SET type = 'system' WHERE id = ?",
              {std::string(first.at("id").as_string())});
    EXPECT_EQ(unread(ann, id), 2);
    // A hide belongs to one user, here the viewer, and takes the count from 2 to 1. Only "два" is
    // left, which is why the chat list below must show it as the last message although "три" is
    // newer.
    c.execute("INSERT INTO chat_message_hides (company_id, message_id, user_id) VALUES (?, ?, ?)",
              {std::string("alpha"), std::string(third.at("id").as_string()), std::to_string(ann_)});
    EXPECT_EQ(unread(ann, id), 1);
    auto list = client().get("/chats", ann).json().as_array();
    ASSERT_EQ(list.size(), 1u);
    // The list has to give the same count as the single chat.
    EXPECT_EQ(list[0].at("unreadCount"), 1);
    EXPECT_EQ(list[0].at("lastMessageText"), "два");  // the hidden one is not shown as last
    EXPECT_EQ(list[0].at("lastSenderId"), json::value(std::to_string(max_)));
}

TEST_F(ChatTest, ReceiptsOnlyMoveForwardAndTellTheRightPeople) {
    auto id = group(ann, {max_});
    auto m1 = post(ann, id, "1");
    auto m2 = post(ann, id, "2");
    auto m3 = post(ann, id, "3");
    EXPECT_EQ(unread(max, id), 3);
    // Both places are taken after the three posts, so the feeds below hold receipt events only and
    // no "message_new".
    const auto ann_from = pts(ann), max_from = pts(max);

    auto read = [&](const json::object& m) {
        return client().post("/chats/" + id + "/read",
                             json::object{{"message_id", m.at("id")}}, max);
    };
    auto r = read(m2);
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json().at("moved"), true);
    // Reading the second message also covers the first: of three unread messages only the third
    // remains.
    EXPECT_EQ(unread(max, id), 1);
    // The two sides hear different things: the author gets "read_outbox", the reader's own feed
    // gets "read_inbox".
    EXPECT_EQ(feed(ann, ann_from), std::vector<std::string>{"read_outbox"});
    EXPECT_EQ(feed(max, max_from), std::vector<std::string>{"read_inbox"});

    // Reading an older message again changes nothing and tells nobody.
    EXPECT_EQ(read(m1).json().at("moved"), false);
    EXPECT_EQ(unread(max, id), 1);
    // Still the single event from before, so a receipt that does not move sends nothing.
    EXPECT_EQ(feed(ann, ann_from).size(), 1u);

    // Delivery below the read pointer does not move it back either; past it, authors hear.
    auto d = client().post("/chats/" + id + "/delivered", json::object{{"message_id", m3.at("id")}}, max);
    EXPECT_EQ(d.json().at("moved"), true);
    // Delivery has a pointer of its own. The third message is past what was read, so delivery
    // moves and the author's feed grows by one event.
    EXPECT_EQ(feed(ann, ann_from), (std::vector<std::string>{"read_outbox", "delivered"}));
    auto page = client().get("/chats/" + id + "/messages?limit=10", ann).json().as_array();
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0].at("deliveredBy").as_array().size(), 1u);  // newest first: m3
    // Being delivered does not make the message read: the read pointer stays on the second
    // message, which is `page[1]` here.
    EXPECT_EQ(page[0].at("readBy").as_array().size(), 0u);
    EXPECT_EQ(page[1].at("readBy").as_array()[0], json::value(std::to_string(max_)));

    // An unknown message and a caller from outside the chat both get 404, so an outsider cannot
    // tell from the status that the chat exists.
    EXPECT_EQ(client().post("/chats/" + id + "/read", json::object{{"message_id", "nope"}}, max).status, 404u);
    EXPECT_EQ(client().post("/chats/" + id + "/read", json::object{{"message_id", m3.at("id")}}, token("bob")).status,
              404u);
}

TEST_F(ChatTest, ASixthPinInOneListIsRefused) {
    std::vector<std::string> ids;
    // Seven chats: the first five fill the pinned list, the next one is refused, and the last is
    // pinned by another member.
    for (int i = 0; i < 7; ++i) ids.push_back(group(ann, {max_}));
    for (int i = 0; i < 5; ++i) {
        auto r = put("/chats/" + ids[i] + "/pin", json::object{{"pinned", true}}, ann);
        ASSERT_EQ(r.status, 200u) << r.body;
        // Each answer carries the whole pinned list, so it grows from 1 to 5 with the loop.
        EXPECT_EQ(r.json().at("pinnedChatIds").as_array().size(), static_cast<std::size_t>(i + 1));
    }
    auto sixth = put("/chats/" + ids[5] + "/pin", json::object{{"pinned", true}}, ann);
    EXPECT_EQ(sixth.status, 409u);
    EXPECT_EQ(sixth.str("message"), "Не больше 5 закрепленных");
    // The refusal must leave the chat unpinned, not merely answer 409.
    EXPECT_FALSE(chat(ann, ids[5]).at("pinned").as_bool());
    // The archive is a list of its own; archiving clears the pin.
    ASSERT_EQ(put("/chats/" + ids[0] + "/archive", json::object{{"archived", true}}, ann).status, 200u);
    EXPECT_FALSE(chat(ann, ids[0]).at("pinned").as_bool());
    // Archiving the first chat left four pins, so the chat refused before now takes the fifth
    // place.
    EXPECT_EQ(put("/chats/" + ids[5] + "/pin", json::object{{"pinned", true}}, ann).status, 200u);
    // Another member's pins are their own.
    EXPECT_EQ(put("/chats/" + ids[6] + "/pin", json::object{{"pinned", true}}, max).status, 200u);
    // Reordering takes the whole list.
    auto order = put("/chats/pins", json::object{{"chatIds", {ids[5], ids[1]}}, {"archived", false}}, ann);
    ASSERT_EQ(order.status, 200u) << order.body;
    // The order sent is the order stored: the sixth chat comes before the second.
    EXPECT_EQ(order.json().at("pinnedChatIds"), (json::array{json::value(ids[5]), json::value(ids[1])}));
    // A chat that was pinned but is not named in the new order loses its pin.
    EXPECT_FALSE(chat(ann, ids[2]).at("pinned").as_bool());
}

TEST_F(ChatTest, ARepeatedTempIdAnswersTheStoredMessage) {
    auto id = group(ann, {max_});
    // Taken after the group is made, so that its "chat_new" event is not counted below.
    const auto before = pts(max);
    auto first = client().post("/chats/" + id + "/messages",
                               json::object{{"content", "привет"}, {"temp_id", "t-1"}}, ann);
    auto again = client().post("/chats/" + id + "/messages",
                               json::object{{"content", "привет"}, {"temp_id", "t-1"}}, ann);
    EXPECT_EQ(first.status, 201u);
    // The status tells the two apart: 201 for a stored message, 200 for a repeat that only returns
    // the stored one.
    EXPECT_EQ(again.status, 200u);
    EXPECT_EQ(first.str("id"), again.str("id"));
    EXPECT_EQ(client().get("/chats/" + id + "/messages", ann).json().as_array().size(), 1u);
    // One event for two posts: the repeat must not tell the other member again.
    EXPECT_EQ(feed(max, before), std::vector<std::string>{"message_new"});
}

TEST_F(ChatTest, ConcurrentPostsGetUniqueRisingTimesAndGaplessPlaces) {
    auto id = group(ann, {max_, pat_});
    // The last message stands an hour ahead, so every post ties with it and must step past.
    ctx().conn().execute("UPDATE chats SET last_created_at = ? WHERE id = ?",
                         {ctx().clock.now_ms() + 3'600'000, id});
    std::vector<std::thread> threads;
    // `tok` is captured by value because the loop variable changes while the threads start. It
    // points at a fixture member, which outlives the threads.
    for (const auto* tok : {&ann, &max, &pat})
        threads.emplace_back([&, tok] {
            // Three users with eight posts each give the 24 messages expected below.
            for (int i = 0; i < 8; ++i) post(*tok, id, "m" + std::to_string(i));
        });
    // All threads must finish before the page is read, or the counts would depend on timing.
    for (auto& t : threads) t.join();
    auto page = client().get("/chats/" + id + "/messages?limit=100", ann).json().as_array();
    ASSERT_EQ(page.size(), 24u);
    std::set<std::string> times;
    // One above the highest place expected. Each step wants the previous place minus one, so the
    // page must run from 24 down to 1; a gap or a repeat fails at once.
    std::int64_t last_place = 25;
    for (const auto& m : page) {
        times.insert(std::string(m.at("createdAt").as_string()));
        EXPECT_EQ(m.at("chatSeq").as_int64(), last_place - 1);  // newest first, no gaps
        last_place = m.at("chatSeq").as_int64();
    }
    // The set drops equal times, so two messages sharing one time would leave fewer than 24.
    EXPECT_EQ(times.size(), 24u);
    // The times are compared as text, which follows time order because they share one ISO 8601
    // shape. The greatest must belong to the newest message, so times and places agree.
    EXPECT_EQ(*times.rbegin(), std::string(page[0].at("createdAt").as_string()));
    // Strictly older than `before`.
    auto older = client().get("/chats/" + id + "/messages?limit=5&before=" +
                                  std::string(page[3].at("createdAt").as_string()),
                              ann).json().as_array();
    ASSERT_EQ(older.size(), 5u);
    // The message whose time was sent is itself left out: asking before `page[3]` starts at
    // `page[4]`. This works as a page marker only because no two times are equal.
    EXPECT_EQ(older[0].at("id"), page[4].at("id"));
    // 100 was accepted above, so 101 is the first limit refused.
    EXPECT_EQ(client().get("/chats/" + id + "/messages?limit=101", ann).status, 422u);
}

TEST_F(ChatTest, AnotherCompanysChatIsNotFound) {
    auto bob = token("bob");
    auto r = client().post("/chats", json::object{{"type", "group"}, {"title", "Бета"}}, bob);
    ASSERT_EQ(r.status, 201u);
    auto id = r.str("id");
    // Павел belongs to both companies: signed in to alpha, the beta chat does not exist for him.
    EXPECT_EQ(client().get("/chats/" + id, pat).status, 404u);
    EXPECT_EQ(client().get("/chats/" + id + "/messages", pat).status, 404u);
    EXPECT_EQ(client().post("/chats/" + id + "/messages", json::object{{"content", "x"}}, pat).status, 404u);
    EXPECT_EQ(put("/chats/" + id + "/pin", json::object{{"pinned", true}}, pat).status, 404u);
    // Reading, posting, pinning and deleting all give the same 404; a 403 on one of them would
    // reveal that the chat exists.
    EXPECT_EQ(client().call(bhttp::verb::delete_, "/chats/" + id, pat).status, 404u);
    // Nor can a beta member be added to an alpha chat, nor the system account be chosen.
    EXPECT_EQ(client().post("/chats", json::object{{"type", "direct"}, {"participant_id", std::to_string(bob_)}}, ann).status,
              422u);
    EXPECT_EQ(client().post("/chats", json::object{{"type", "direct"},
                                                   {"participant_id", "00000000-0000-0000-0000-0000000000b7"}},
                            ann).status,
              422u);
}

TEST_F(ChatTest, BadMessagesAreRefusedAndNothingIsStored) {
    auto id = group(ann, {max_});
    struct Case {
        json::object body;
        const char* field;
    };
    // The outer braces of a row make the Case and the next pair its JSON object. `field` is the
    // input the 422 must name. Blank content and missing content are both refused under "content".
    const Case cases[] = {
        {{{"type", "telegram"}, {"content", "x"}}, "type"},
        {{{"content", "   "}}, "content"},
        {{{"type", "text"}}, "content"},
        {{{"content", "x"}, {"reply_to_id", "missing"}}, "reply_to_id"},
    };
    for (const auto& c : cases) {
        auto r = client().post("/chats/" + id + "/messages", c.body, ann);
        EXPECT_EQ(r.status, 422u) << json::serialize(c.body);
        EXPECT_EQ(r.str("field"), c.field);
    }
    // Counted after all the cases. The last one has valid content and fails only on its reply, so
    // this also shows that the reply is checked before anything is kept.
    EXPECT_EQ(client().get("/chats/" + id + "/messages", ann).json().as_array().size(), 0u);
    EXPECT_EQ(client().post("/chats", json::object{{"type", "channel"}}, ann).status, 422u);
}

TEST_F(ChatTest, DirectChatsAreFoundAgainAndBroadcastGroupsHaveABox) {
    auto r = client().post("/chats", json::object{{"type", "direct"}, {"participant_id", std::to_string(max_)}}, ann);
    ASSERT_EQ(r.status, 201u) << r.body;
    // The title of a direct chat depends on the viewer: each side sees the other person's name, as
    // the second call from the other side confirms.
    EXPECT_EQ(r.json().at("title"), "Максим Механик");
    auto again = client().post("/chats", json::object{{"type", "direct"}, {"participant_id", std::to_string(ann_)}}, max);
    EXPECT_EQ(again.status, 200u);
    // The pair decides which chat is meant, not who asks first, so the other side gets the same
    // chat with 200 instead of a new one.
    EXPECT_EQ(again.str("id"), r.str("id"));
    EXPECT_EQ(again.json().at("title"), "Анна Админ");
    EXPECT_EQ(client().get("/chats/direct?participant_id=" + std::to_string(max_), ann).str("id"), r.str("id"));
    // Looking up a direct chat does not create it: with no chat between the two, the answer is
    // 404.
    EXPECT_EQ(client().get("/chats/direct?participant_id=" + std::to_string(ulla_), ann).status, 404u);

    const auto max_from = pts(max);
    auto news = group(ann, {max_}, true);
    auto kinds = feed(max, max_from);
    EXPECT_EQ(kinds, std::vector<std::string>{"chat_new"});
    auto diff = client().get("/updates/difference?pts=" + std::to_string(max_from), max).json();
    // The "chat_new" event carries `boxPts`, the chat's own numbering, which is separate from the
    // user's feed.
    EXPECT_TRUE(diff.at("updates").as_array()[0].at("payload").as_object().contains("boxPts"));
    // The flag and the refusal belong together: the record says the member may not write, and the
    // post below is answered with 403.
    EXPECT_FALSE(chat(max, news).at("canSendMessages").as_bool());
    EXPECT_EQ(client().post("/chats/" + news + "/messages", json::object{{"content", "x"}}, max).status, 403u);
    post(ann, news, "объявление");
    // The message is numbered in the box, not on the members' common feeds.
    EXPECT_EQ(feed(max, max_from).size(), 1u);
    // Reading the box from 0 returns everything in it, which is the one announcement.
    auto box = client().get("/updates/channel_difference?chat_id=" + news + "&pts=0", max).json();
    EXPECT_EQ(box.at("updates").as_array().size(), 1u);

    auto saved = client().post("/chats/saved", json::object{}, ann);
    EXPECT_EQ(saved.json().at("title"), "Избранное");
    EXPECT_EQ(saved.json().at("isSaved"), true);
    // A second call opens the same saved chat and does not make another.
    EXPECT_EQ(client().post("/chats/saved", json::object{}, ann).str("id"), saved.str("id"));

    // Leaving: the chat goes from the list and the user's devices hear "chat_deleted".
    const auto ann_from = pts(ann);
    EXPECT_EQ(client().call(bhttp::verb::delete_, "/chats/" + r.str("id"), ann).status, 204u);
    EXPECT_EQ(feed(ann, ann_from), std::vector<std::string>{"chat_deleted"});
    // Leaving affects one side only: the chat is gone for the user who left, while the other
    // person can still open it.
    EXPECT_EQ(client().get("/chats/" + r.str("id"), ann).status, 404u);
    EXPECT_EQ(client().get("/chats/" + r.str("id"), max).status, 200u);
}

TEST_F(ChatTest, ColleaguesAreSearchedAndTheirPresenceRead) {
    auto found = client().get("/users/search?q=%D0%BC%D0%B0%D0%BA%D1%81", ann).json().as_array();  // "макс"
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].at("id"), json::value(std::to_string(max_)));
    // Asks about a colleague, a person of another company and the system account in one call. The
    // foreign id does not fail the request; it is simply missing from the answer.
    auto presence = client().get("/users/presence?user_ids=" + std::to_string(max_) + "," +
                                     std::to_string(bob_) + ",00000000-0000-0000-0000-0000000000b7",
                                 ann).json().as_object();
    ASSERT_TRUE(presence.contains(std::to_string(max_)));
    EXPECT_FALSE(presence.contains(std::to_string(bob_)));  // another company's person
    // This user holds a token from the set-up and still counts as offline, so signing in alone
    // does not make someone online.
    EXPECT_EQ(presence.at(std::to_string(max_)).at("online"), false);
    EXPECT_TRUE(presence.at(std::to_string(max_)).at("lastSeen").is_string());
}

}  // namespace
}  // namespace orvex::testing
