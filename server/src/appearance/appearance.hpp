#pragma once
// The user's appearance document: read it, and apply a merge patch inside the caller's
// transaction. The document is the user's own, the same in every company they belong to.
#include <boost/json.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "db/database.hpp"

namespace orvex::appearance {

// The stored document; {} when the user has none.
boost::json::object document_of(db::Connection& c, std::int64_t user);

// Merges the patch into the stored document and stores the result; 413 "appearance_too_large"
// (nothing stored) when the result is over kMaxDocumentBytes. Call inside a transaction.
boost::json::object apply_patch(db::Connection& c, std::int64_t user,
                                const boost::json::object& patch, std::int64_t now_ms);

// Appends an "appearance" update to the user's feed in each of their companies; returns those
// companies (for delivery after commit). Call inside the same transaction.
std::vector<std::string> note_change(db::Connection& c, std::int64_t user, std::int64_t now_ms);

}  // namespace orvex::appearance
