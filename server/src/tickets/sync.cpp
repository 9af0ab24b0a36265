// The sync answer is written as the rows come, tickets and tombstones merged in stamp order.
#include "tickets/sync.hpp"

#include "app/context.hpp"
#include "tickets/tickets.hpp"
#include "tickets/writer.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace orvex::tickets {

std::string sync_answer(db::Connection& c, const Caller& who, std::optional<std::int64_t> since,
                        const std::optional<std::string>& since_id, std::size_t page_size) {
    page_size = std::max<std::size_t>(page_size, 1);
    const auto limit = static_cast<std::int64_t>(page_size) + 1;
    const std::int64_t from = since.value_or(-1);
    // Without a continuation id the cursor itself is already answered: strictly after it.
    const bool tie = since && since_id && !since_id->empty();
    const std::string after_id = tie ? *since_id : std::string();
    // The lowest stamp a row of the answer can have: a range the stamp index can seek to, so a
    // page costs its own rows and not every change before the cursor.
    const std::int64_t lowest = tie ? from : from + 1;
    db::ReadSnapshot snapshot(c);

    // Keyset: (stamp, id) strictly after the cursor. Stamps are unique per company, the id only
    // breaks ties for a cursor that a client built by hand.
    std::vector<db::Row> gone;
    if (since) {
        gone = c.query(
            "SELECT ticket_id, change_stamp FROM ticket_tombstones WHERE company_id = ? AND "
            "change_stamp >= ? AND (change_stamp > ? OR ticket_id > ?) ORDER BY change_stamp, "
            "ticket_id LIMIT ?",
            {who.company_id, lowest, from, after_id, limit});
    }
    auto counter = c.query_one("SELECT last_stamp FROM ticket_counters WHERE company_id = ?",
                               {who.company_id});

    // The answer is written as the rows come: no row list, no JSON tree.
    std::string out;
    out.reserve(page_size * 1600 + 256);
    out += "{\"tickets\":[";
    const std::size_t first_ticket = out.size();
    std::vector<std::string> deleted;
    TicketWriter writer;
    std::size_t j = 0, taken = 0;
    bool truncated = false;
    std::int64_t last_stamp = from;
    std::string last_id;

    // Where the columns the loop reads stand in the rows of the query, found once.
    struct Columns {
        std::size_t status, stamp, id;
    };
    std::optional<Columns> cols;
    auto columns_of = [&](const db::Row& row) -> const Columns& {
        if (!cols) {
            const auto& names = row.columns();
            auto index = [&](std::string_view name) {
                const auto at = std::find(names.begin(), names.end(), name);
                if (at == names.end()) throw std::out_of_range("no column " + std::string(name));
                return static_cast<std::size_t>(at - names.begin());
            };
            cols = Columns{index("status"), index("change_stamp"), index("id")};
        }
        return *cols;
    };
    std::string scratch;
    auto stamp_of = [&](const db::Row& row) {
        const auto& v = row.at(columns_of(row).stamp);
        if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
        return row.integer("change_stamp");
    };
    auto id_of = [&](const db::Row& row) { return text_of(row.at(columns_of(row).id), scratch); };

    // Tombstones that come before the live row (stamp, id), or all that are left.
    auto take_gone = [&](const db::Row* live) {
        while (j < gone.size()) {
            const auto& row = gone[j];
            const auto stamp = row.integer("change_stamp");
            if (live) {
                const auto a = stamp_of(*live);
                if (a < stamp || (a == stamp && id_of(*live) < row.text("ticket_id"))) break;
            }
            if (taken == page_size) {
                truncated = true;
                return false;
            }
            ++taken;
            ++j;
            last_stamp = stamp;
            last_id = row.text("ticket_id");
            deleted.push_back(last_id);
        }
        return true;
    };
    c.each(
        "SELECT * FROM tickets WHERE company_id = ? AND change_stamp >= ? AND (change_stamp > ? OR "
        "id > ?) ORDER BY change_stamp, id LIMIT ?",
        {who.company_id, lowest, from, after_id, limit}, [&](const db::Row& row) {
            if (!take_gone(&row)) return false;
            if (taken == page_size) {
                truncated = true;
                return false;
            }
            ++taken;
            last_stamp = stamp_of(row);
            last_id = id_of(row);
            if (text_of(row.at(columns_of(row).status), scratch) != "proposed" &&
                sees_ticket(who, row)) {
                if (out.size() != first_ticket) out.push_back(',');
                writer.append(out, row);
            } else if (since) {
                deleted.push_back(last_id);
            }
            return true;
        });
    if (!truncated) take_gone(nullptr);

    out += "],\"deletedIds\":[";
    for (std::size_t k = 0; k < deleted.size(); ++k) {
        if (k) out.push_back(',');
        append_string(out, deleted[k]);
    }
    out += "],\"serverTime\":";
    if (truncated) {
        append_string(out, iso8601(last_stamp));
        out += ",\"nextSinceId\":";
        append_string(out, last_id);
        out += ",\"truncated\":true}";
    } else {
        // Everything up to the company's last change is in this answer.
        std::int64_t upto = std::max(last_stamp, counter ? counter->integer("last_stamp") : 0);
        append_string(out, iso8601(std::max<std::int64_t>(upto, 0)));
        out += ",\"nextSinceId\":null,\"truncated\":false}";
    }
    return out;
}

}  // namespace orvex::tickets
