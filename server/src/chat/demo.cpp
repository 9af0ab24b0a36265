/*
 * Fills the demo company with group chats, direct chats and a chat with the system account, all
 * dated within the past few hours. Chats are created through the functions of chats.hpp and filled
 * by say, with times counted from one start point. The last statement marks everything as read by
 * copying each chat's chat_seq into its members' pointers, so new messages have to be added before
 * it.
 */
#include "chat/demo.hpp"

#include "chat/chats.hpp"
#include "chat/messages.hpp"
#include "realtime/feed.hpp"

namespace orvex::chat {

namespace {

constexpr std::int64_t kMinute = 60'000;

// Inserts a message with a chosen time instead of the current one, which lets the seed lay out a
// past conversation.
void say(db::Connection& c, const std::string& company, const std::string& chat,
         const std::string& sender, const std::string& text, std::int64_t at,
         const std::string& type = "text") {
    NewMessage m;
    m.type = type;
    m.content = text;
    insert_message(c, company, chat, sender, m, at);
}

}  // namespace

void seed_demo_chats(Context& ctx, const DemoCompany& demo) {
    auto& c = ctx.conn();
    const auto& company = demo.company_id;
    // Gives the user id as text, or an empty string when the demo company has nobody in that role.
    // Note that engineer below is the "mechanic" role and manager the "director" role.
    auto user = [&](const char* role) {
        auto it = demo.users_by_role.find(role);
        return it == demo.users_by_role.end() ? std::string() : std::to_string(it->second);
    };
    const auto admin = user("admin"), dispatcher = user("dispatcher"), engineer = user("mechanic"),
               manager = user("director");
    // These three take part in the chats below, so without any of them nothing is seeded. The
    // manager is optional and is checked where needed.
    if (admin.empty() || dispatcher.empty() || engineer.empty()) return;
    // Six hours back, or 21,600,000 ms. The latest message is at start + 240 minutes, two hours
    // before now, so offsets must stay under 360 minutes to keep messages out of the future.
    const auto start = ctx.clock.now_ms() - 6 * 60 * kMinute;

    // Includes the admin, whom group_chat skips as the creator.
    std::vector<std::string> everyone;
    for (const auto& row : c.query("SELECT user_id FROM memberships WHERE company_id = ?", {company}))
        everyone.push_back(std::to_string(row.integer("user_id")));

    auto room = group_chat(c, company, admin, "Диспетчерская", everyone, false, std::nullopt, start);
    say(c, company, room.id, dispatcher, "Доброе утро! Заявки на сегодня в журнале.", start + 10 * kMinute);
    say(c, company, room.id, engineer, "Принял, выезжаю на Ленина, 12.", start + 25 * kMinute);
    say(c, company, room.id, admin, "Не забудьте отметить осмотры до конца недели.", start + 90 * kMinute);

    // The true argument makes this a broadcast chat, where chat_for lets admins alone send.
    auto news = group_chat(c, company, admin, "Объявления", everyone, true, std::nullopt, start);
    say(c, company, news.id, admin, "В пятницу плановое обучение по охране труда.", start + 30 * kMinute);
    // The box takes integer feed ids, so the text ids are converted back. A box with members makes
    // Fanout::message_new append one shared update in place of one per person.
    std::vector<std::int64_t> feed;
    for (const auto& u : everyone)
        if (auto id = feed_user(u)) feed.push_back(*id);
    realtime::ensure_box(c, company, news.id, feed);

    auto pair = direct_chat(c, company, dispatcher, engineer, start);
    say(c, company, pair.id, dispatcher, "Иван, заявка по застреванию на Садовой — срочно.", start + 120 * kMinute);
    say(c, company, pair.id, engineer, "Буду через 20 минут.", start + 125 * kMinute);

    auto boss = direct_chat(c, company, admin, dispatcher, start);
    say(c, company, boss.id, admin, "Ольга, пришлите отчёт за месяц.", start + 200 * kMinute);
    say(c, company, boss.id, dispatcher, "Отправила на почту.", start + 210 * kMinute);
    if (!manager.empty()) {
        auto m = direct_chat(c, company, manager, admin, start);
        say(c, company, m.id, manager, "Договор с УК продлён.", start + 240 * kMinute);
    }

    // The welcome text comes from the system account, so chat_for reports canSendMessages as false
    // here.
    auto system = direct_chat(c, company, kSystemUser, dispatcher, start);
    say(c, company, system.id, kSystemUser, "Добро пожаловать в Orvex Chat.", start + 5 * kMinute);

    // The demo starts with everything read, so new messages stand out.
    c.execute("UPDATE chat_members SET read_seq = (SELECT chat_seq FROM chats WHERE "
              "chats.company_id = chat_members.company_id AND chats.id = chat_members.chat_id), "
              "delivered_seq = (SELECT chat_seq FROM chats WHERE chats.company_id = "
              "chat_members.company_id AND chats.id = chat_members.chat_id) WHERE company_id = ?",
              {company});
}

}  // namespace orvex::chat
