/*
 * Keeps one JSON appearance document per user as text in user_appearance and records its changes
 * in the realtime feed. A change passes through apply_patch, which reads with document_of, merges,
 * checks the size and upserts, and then through note_change, which appends the feed updates. Both
 * write on the caller's connection, so one transaction can cover the document and its updates.
 */
#include "appearance/appearance.hpp"

#include "appearance/merge.hpp"
#include "http/errors.hpp"
#include "realtime/feed.hpp"

namespace orvex::appearance {

namespace json = boost::json;

namespace {

constexpr const char* kDocumentOfUser = "SELECT document FROM user_appearance WHERE user_id = ?";
constexpr const char* kStoreDocument =
    "INSERT INTO user_appearance (user_id, document, updated_at) VALUES (?, ?, ?) "
    "ON CONFLICT (user_id) DO UPDATE SET document = excluded.document, "
    "updated_at = excluded.updated_at";
constexpr const char* kCompaniesOfUser =
    "SELECT company_id FROM memberships WHERE user_id = ? AND status = 'active' "
    "ORDER BY company_id";

}  // namespace

// The id is bound as text here and in apply_patch, so both reach the same row. Text that fails to
// parse, or is not an object, reads as {}.
json::object document_of(db::Connection& c, std::int64_t user) {
    auto row = c.query_one(kDocumentOfUser, {std::to_string(user)});
    if (!row) return {};
    boost::system::error_code ec;
    auto v = json::parse(row->text("document"), ec);
    return !ec && v.is_object() ? v.as_object() : json::object{};
}

json::object apply_patch(db::Connection& c, std::int64_t user, const json::object& patch,
                         std::int64_t now_ms) {
    auto document = document_of(c, user);
    merge_patch(document, patch);
    // The limit is tested on the merged document, before the write: 15360 bytes pass, 15361 throw
    // and leave the stored row as it was.
    if (document_bytes(document) > kMaxDocumentBytes)
        throw http::ApiError(413, "appearance_too_large",
                             "Настройки оформления не помещаются: уберите из них часть данных.",
                             json::object{{"limit", kMaxDocumentBytes}});
    c.execute(kStoreDocument, {std::to_string(user), json::serialize(document), now_ms});
    return document;
}

// Without an active membership the list is empty and no update is appended.
std::vector<std::string> note_change(db::Connection& c, std::int64_t user, std::int64_t now_ms) {
    std::vector<std::string> companies;
    for (const auto& r : c.query(kCompaniesOfUser, {user}))
        companies.push_back(r.text("company_id"));
    realtime::NewUpdate update;
    update.kind = "appearance";
    for (const auto& company : companies) realtime::append_update(c, company, user, update, now_ms);
    return companies;
}

}  // namespace orvex::appearance
