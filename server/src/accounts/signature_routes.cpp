// The user's handwritten signature for printed journals: GET, PUT and DELETE
// "/users/me/signature" with `signaturePng` (a PNG image in Base64). Only a PNG that decodes and
// stays within the size limit is stored; anything else is 400 and changes nothing.
#include <boost/beast/core/detail/base64.hpp>

#include "accounts/caller.hpp"
#include "accounts/signature.hpp"
#include "http/body.hpp"
#include "http/errors.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "pdf/pdf.hpp"

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// The bound is on the Base64 text and lies far above what a permitted image needs: 512 KB, or
// 524,288 bytes, encode to 699,052 characters. A moderately oversized image therefore reaches the
// size check and gets its own message.
const TextField kSignaturePng{"signaturePng", 4'000'000, "Передайте подпись в формате PNG."};

// Accepts bare Base64 or a whole data URL. The text is taken by value because the URL header is
// cut off in place.
std::string decode_base64(std::string text) {
    namespace b64 = boost::beast::detail::base64;
    if (auto comma = text.find(','); text.rfind("data:", 0) == 0 && comma != std::string::npos)
        text.erase(0, comma + 1);  // a data URL's header
    // decoded_size is an upper bound, so the buffer is shrunk to what was written. "TWE=" reserves
    // 3 bytes and yields the 2 bytes "Ma".
    std::string out(b64::decoded_size(text.size()), '\0');
    // Decoding stops at the first character outside the alphabet; what follows it is dropped and
    // the PNG check refuses the rest.
    auto written = b64::decode(out.data(), text.data(), text.size()).first;
    out.resize(written);
    return out;
}

// Allocates the full padded length first, four characters for each started group of three bytes,
// then trims to the count encode reports.
std::string encode_base64(const std::string& bytes) {
    namespace b64 = boost::beast::detail::base64;
    std::string out(b64::encoded_size(bytes.size()), '\0');
    out.resize(b64::encode(out.data(), bytes.data(), bytes.size()));
    return out;
}

}  // namespace

namespace accounts {

// The column holds Base64 text, which is decoded here. A missing row and a value that decodes to
// no bytes both give nothing, so callers have one case to handle.
std::optional<std::string> user_signature(db::Connection& c, const std::string& user_id) {
    auto row = c.query_one("SELECT png FROM user_signatures WHERE user_id = ?", {user_id});
    if (!row) return std::nullopt;
    auto png = decode_base64(row->text("png"));
    if (png.empty()) return std::nullopt;
    return png;
}

}  // namespace accounts

void register_signature_routes(Router& r, Context& ctx);

void register_signature_routes(Router& r, Context& ctx) {
    r.add("GET", "/users/me/signature", [&ctx](Request& req) {
        auto a = accounts::caller_of(ctx, req, {}, accounts::Access::allow_read_only);
        auto png = accounts::user_signature(ctx.conn(), a.user_key());
        // No signature is sent as an explicit null, the same shape DELETE answers with.
        return ok(
            json::object{{"signaturePng", png ? json::value(encode_base64(*png)) : json::value()}});
    });
    r.add("PUT", "/users/me/signature", [&ctx](Request& req) {
        auto a = accounts::caller_of(ctx, req, {}, accounts::Access::allow_read_only);
        const Body body(req.json_object());
        auto text = body.text(kSignaturePng).value_or("");
        // The checks run from cheap to costly: empty, then size, then the PNG reader, which thus
        // never gets more than kMaxSignatureBytes.
        auto png = decode_base64(text);
        if (png.empty())
            throw bad_request("invalid_signature", "Подпись должна быть изображением PNG.");
        if (png.size() > accounts::kMaxSignatureBytes)
            throw bad_request("signature_too_large", "Подпись больше 512 КБ.");
        if (!pdf::readable_png(png))
            throw bad_request("invalid_signature", "Подпись должна быть изображением PNG.");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        // One row per user: a new signature overwrites the old. The decoded bytes are encoded
        // afresh, so a data URL header or dropped trailing text is not stored.
        c.execute(
            "INSERT INTO user_signatures (user_id, png, updated_at) VALUES (?, ?, ?) ON CONFLICT "
            "(user_id) DO UPDATE SET png = excluded.png, updated_at = excluded.updated_at",
            {a.user_key(), encode_base64(png), ctx.clock.now_ms()});
        tx.commit();
        return ok(json::object{{"signaturePng", encode_base64(png)}});
    });
    r.add("DELETE", "/users/me/signature", [&ctx](Request& req) {
        auto a = accounts::caller_of(ctx, req, {}, accounts::Access::allow_read_only);
        auto& c = ctx.conn();
        db::Transaction tx(c);
        // Deleting when nothing is stored succeeds with the same answer.
        c.execute("DELETE FROM user_signatures WHERE user_id = ?", {a.user_key()});
        tx.commit();
        return ok(json::object{{"signaturePng", nullptr}});
    });
}

}  // namespace orvex
