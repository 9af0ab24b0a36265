// Colleagues for the messenger: search by name or login (GET /users/search) and who is online
// with the last time they were seen (GET /users/presence). The system account is never listed.
#include "accounts/auth.hpp"
#include "chat/chats.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "realtime/realtime.hpp"

#include <boost/algorithm/string.hpp>

namespace orvex::chat {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// The order matters to the search, which stops after 50 matches and so keeps the first ones by
// full name.
constexpr const char* kColleaguesSql =
    "SELECT u.id, u.full_name, u.login, u.avatar_url FROM memberships m JOIN users u ON "
    "u.id = m.user_id WHERE m.company_id = ? AND m.status <> 'deactivated' ORDER BY u.full_name";
constexpr const char* kMemberSql =
    "SELECT 1 FROM memberships WHERE company_id = ? AND user_id = ? AND status <> 'deactivated'";
// MAX without GROUP BY yields one row even when there are no sessions; its value is then null,
// which the caller has to test.
constexpr const char* kLastSeenSql =
    "SELECT MAX(last_used_at) AS at FROM sessions WHERE company_id = ? AND user_id = ?";
// Connections that other processes of the database hold.
constexpr const char* kElsewhereSql =
    "SELECT COALESCE(SUM(p.connections), 0) AS n FROM realtime_presence p JOIN realtime_nodes n "
    "ON n.node = p.node WHERE p.company_id = ? AND p.user_id = ? AND n.seen_at > ?";

// Lower case for Latin and Cyrillic letters in UTF-8, enough to match names and logins.
std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The unsigned cast keeps bytes from 0x80 up positive, for the comparisons here and for
        // std::tolower, which must not get negative values.
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(std::tolower(b)));
        } else if ((b == 0xD0 || b == 0xD1) && i + 1 < s.size()) {
            // Joins five bits of the lead byte with six of the next. For "Р", D0 A0 gives 0x420,
            // which becomes 0x440 and is written as D1 80: the lead byte can change too, so both
            // are rebuilt.
            unsigned cp = ((b & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
            // А to Я lie 0x20 below their small letters; Ё is outside that range and needs its own
            // mapping.
            if (cp >= 0x410 && cp <= 0x42F) cp += 0x20;
            else if (cp == 0x401) cp = 0x451;
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            ++i;
        } else {
            // Bytes of other characters, and a lead byte cut off at the end, are copied as they
            // are.
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

void register_user_routes(Router& r, Context& ctx) {
    r.add("GET", "/users/search", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req);
        // The query is lowered like the names below, so both sides compare alike. An empty one
        // matches everybody.
        auto q = lower(boost::trim_copy(req.query("q").value_or("")));
        json::array out;
        for (const auto& row : ctx.conn().query(kColleaguesSql, {who.company_id})) {
            const auto name = row.text("full_name");
            const auto login = row.text("login");
            if (!q.empty() && lower(name).find(q) == std::string::npos &&
                lower(login).find(q) == std::string::npos)
                continue;
            // The raw column keeps a null login as null here, while text() above turned it into ""
            // for matching.
            out.push_back(json::object{{"id", std::to_string(row.integer("id"))},
                                       {"name", name},
                                       {"login", db::to_json(row.at("login"))},
                                       {"avatarUrl", db::to_json(row.at("avatar_url"))}});
            if (out.size() >= 50) break;
        }
        return ok(out);
    });

    r.add("GET", "/users/presence", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req);
        std::vector<std::string> ids;
        boost::split(ids, req.query("user_ids").value_or(""), boost::is_any_of(","));
        // Counts the raw pieces, blanks and repeats included: 500 pass, 501 are refused.
        if (ids.size() > 500) throw invalid_field("user_ids", "Слишком много сотрудников.");
        auto& c = ctx.conn();
        auto hub = realtime::hub_of(ctx);
        // A process counts only if it was seen within the last minute: at 1,000,000 ms its seen_at
        // must be above 940,000.
        const auto fresh = ctx.clock.now_ms() - 60'000;
        json::object out;
        for (auto id : ids) {
            boost::trim(id);
            auto user = feed_user(id);
            // Malformed ids, repeats and people outside the caller's company are left out of the
            // answer without an error.
            if (!user || out.contains(id) || !c.query_one(kMemberSql, {who.company_id, *user}))
                continue;
            // Sockets of this process are checked first; the shared tables are asked only when
            // there are none or there is no hub.
            bool online = hub && hub->socket_count(who.company_id, *user) > 0;
            if (!online) {
                auto n = c.query_one(kElsewhereSql, {who.company_id, *user, fresh});
                online = n && n->integer("n") > 0;
            }
            auto seen = c.query_one(kLastSeenSql, {who.company_id, *user});
            out[id] = json::object{
                {"online", online},
                {"lastSeen", seen && !seen->is_null("at") ? json::value(iso8601(seen->integer("at")))
                                                          : json::value(nullptr)}};
        }
        return ok(out);
    });
}

}  // namespace orvex::chat
