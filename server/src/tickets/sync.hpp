#pragma once
// The incremental sync of the tickets collection from a keyset cursor.
#include "accounts/caller.hpp"
#include "db/database.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvex::tickets {

// The JSON text of a sync answer (tickets, deletedIds, serverTime, nextSinceId, truncated):
// changes after the cursor (`since` = the previous `serverTime`), at most `page_size` rows.
// Without `since` it is a full read of the live tickets. Proposed tickets are left out, and
// tickets outside the caller's scope are reported as deleted.
std::string sync_answer(db::Connection& c, const accounts::Caller& who,
                        std::optional<std::int64_t> since,
                        const std::optional<std::string>& since_id, std::size_t page_size);

}  // namespace orvex::tickets
