#pragma once
// The user's handwritten signature (PNG bytes), which printed journals draw beside the rows
// the user performed.
#include <cstddef>
#include <optional>
#include <string>

#include "db/database.hpp"

namespace orvex::accounts {

inline constexpr std::size_t kMaxSignatureBytes = 512 * 1024;

// The stored PNG of a user (by the user id as text columns carry it), or nothing.
std::optional<std::string> user_signature(db::Connection& c, const std::string& user_id);

}  // namespace orvex::accounts
