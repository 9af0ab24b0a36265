// Uploads (one-shot and resumable in parts) and file downloads with byte ranges.
#include <fstream>
#include <sstream>

#include "accounts/auth.hpp"
#include "files/files.hpp"
#include "http/body.hpp"
#include "files/fields.hpp"
#include "files/test_switches.hpp"
#include "http/multipart.hpp"
#include "http/response.hpp"
#include "http/router.hpp"

namespace orvex {

namespace json = boost::json;
namespace fs = std::filesystem;
namespace fields = files::fields;
using namespace orvex::http;
using accounts::authenticate;

namespace {

// The body limit of the /upload route is built from this, so a chat file above 64 MiB has to come
// through the resumable route even though its context allows 4 GiB.
constexpr std::size_t kOneShotLimit = 64u << 20;       // bytes of one multipart upload
constexpr std::int64_t kMaxChunk = 16 << 20;           // bytes of one resumable part
constexpr std::int64_t kMaxResumableSize = 4ll << 30;  // bytes of one resumable file
// Bounds the rows and part files of one session. A 4 GiB file in 8 MiB parts needs 512 of them;
// with 10000 parts the smallest chunk that still fits is 429497 bytes.
constexpr std::int64_t kMaxParts = 10000;
// Counted from the start of the upload; sending a part does not extend it.
constexpr std::int64_t kSessionLifetimeMs = 24ll * 3600 * 1000;

// Who may upload for what, and how large one file of it may be. A context no row names is
// refused: every stored file belongs to something a right covers.
struct UploadContext {
    std::string_view name;
    std::vector<std::string_view> rights;  // any one of them; none: any member (chat)
    std::int64_t max_size;
};
// Adding a row here is what opens a context for uploads. The views point at string literals, so
// they stay valid for the life of the process.
const std::vector<UploadContext>& upload_contexts() {
    static const std::vector<UploadContext> table{
        {"ticket",
         {"tickets.create", "tickets.update.any", "tickets.action.accept",
          "tickets.action.complete"},
         64ll << 20},
        {"object",
         {"objects.create", "objects.update", "objects.room.manage", "objects.blueprint.manage",
          "objects.lift.update"},
         64ll << 20},
        {"object_document", {"documents.upload", "documents.manage"}, 512ll << 20},
        {"lift_document", {"documents.upload", "documents.manage"}, 512ll << 20},
        {"document", {"documents.manage"}, 512ll << 20},
        {"chat", {}, kMaxResumableSize},
        // Photos of maintenance works and inspections.
        {"maintenance",
         {"maintenance.create", "maintenance.update", "maintenance.update.any",
          "maintenance.complete.any", "inspection.create", "inspection.update",
          "inspection.update.any", "inspection.complete.any"},
         64ll << 20},
    };
    return table;
}

// The right and the size limit of the context, and the company's storage quota.
void check_upload(Context& ctx, const accounts::Caller& p, const std::string& context,
                  std::int64_t size) {
    const UploadContext* found = nullptr;
    for (const auto& c : upload_contexts())
        if (c.name == context) found = &c;
    // Only the upload routes refuse unknown contexts; store_file itself takes any, so other code
    // can store files under contexts that clients cannot name here.
    if (!found) throw invalid_field("context", "Неизвестное назначение файла.");
    // An empty list skips the test entirely; run through the loop below it would leave allowed
    // false and refuse everybody.
    if (!found->rights.empty()) {
        bool allowed = false;
        for (auto right : found->rights) allowed = allowed || p.can(right);
        if (!allowed) throw forbidden("forbidden", "Недостаточно прав для этого действия.");
    }
    // A file of exactly max_size passes. The shift turns bytes into whole MiB for the message:
    // 64ll << 20 reads as 64, and the 4 GiB of chat as 4096.
    if (size > found->max_size)
        throw ApiError(
            413, "file_too_large",
            "Файл слишком большой: не более " + std::to_string(found->max_size >> 20) + " МБ.");
    // The sum is taken from the rows on each call, so a second copy of the same bytes counts again
    // and unfinished sessions do not count at all. Filling the quota to the last byte is allowed.
    auto used = ctx.conn().query_one(
        "SELECT COALESCE(SUM(size), 0) AS used FROM files WHERE company_id = ?", {p.company_id});
    if (used && used->integer("used") + size > ctx.config.storage_quota)
        throw ApiError(507, "storage_quota_exceeded",
                       "Хранилище компании заполнено. Удалите ненужные файлы или обратитесь к "
                       "администратору.");
}

// Types a browser may show inline from the API origin; anything else is a download, so a
// stored HTML or SVG file can never run script in the site's origin.
bool inline_safe(const std::string& t) {
    static const char* safe[] = {"image/png",  "image/jpeg",      "image/gif",  "image/webp",
                                 "image/bmp",  "application/pdf", "audio/mpeg", "audio/ogg",
                                 "audio/wav",  "audio/webm",      "audio/mp4",  "video/mp4",
                                 "video/webm", "text/plain",      "text/csv"};
    for (auto s : safe)
        if (t == s) return true;
    return false;
}

// The name is percent-encoded byte by byte, so quotes, spaces and line breaks cannot end or split
// the header: "a b.pdf" becomes "a%20b.pdf".
std::string content_disposition(const files::StoredFile& f, bool attachment) {
    std::string enc;
    static const char* hex = "0123456789ABCDEF";
    // Unsigned matters here: the byte 0xD0 gives indexes 13 and 0, hence "%D0", while a negative
    // char would index outside the hex digits.
    for (unsigned char c : f.filename) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_')
            enc += static_cast<char>(c);
        else {
            enc += '%';
            enc += hex[c >> 4];
            enc += hex[c & 15];
        }
    }
    return std::string(attachment ? "attachment" : "inline") + "; filename*=UTF-8''" + enc;
}

// Holds the whole range in memory. The caller keeps from and len within the size in the file's
// row.
std::string read_range(const fs::path& p, std::int64_t from, std::int64_t len) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw ApiError(503, "storage_unavailable",
                       "Хранилище файлов временно недоступно. Повторите позже.");
    in.seekg(from);
    std::string out(static_cast<std::size_t>(len), '\0');
    in.read(out.data(), len);
    // Fewer bytes than asked for means the file on disk is shorter than its row says; failing here
    // avoids sending a body that contradicts the announced length.
    if (in.gcount() != len)
        throw ApiError(503, "storage_unavailable",
                       "Хранилище файлов временно недоступно. Повторите позже.");
    return out;
}

// A single "bytes=a-b" / "bytes=a-" / "bytes=-n" range; several ranges are answered whole.
struct Range {
    bool valid = true;  // false → 416
    // The default value means "send everything with 200", which serve_file also uses when ranges
    // are switched off.
    bool whole = true;
    // Both ends are inclusive and count only when whole is false.
    std::int64_t from = 0, to = 0;
};
// A header that cannot be understood is ignored and the whole file is sent. Only a well-formed
// range that reaches no byte of the file gives valid = false. For a 1000-byte file,
// "bytes=900-2000" becomes 900-999, "bytes=500-" becomes 500-999, and "bytes=1000-" is answered
// with 416.
Range parse_range(std::string_view h, std::int64_t size) {
    Range r;
    if (h.empty() || !h.starts_with("bytes=") || h.find(',') != std::string_view::npos) return r;
    auto bounds = h.substr(6);
    auto dash = bounds.find('-');
    if (dash == std::string_view::npos) return r;
    auto a = bounds.substr(0, dash), b = bounds.substr(dash + 1);
    // At most 18 digits are taken, which always fits in 64 signed bits, so the multiplication
    // cannot overflow. Signs and spaces are refused as well.
    auto num = [](std::string_view s, std::int64_t& out) {
        if (s.empty() || s.size() > 18) return false;
        out = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    std::int64_t x = 0, y = 0;
    // Suffix form, the last y bytes: "bytes=-200" of 1000 gives 800-999, and "bytes=-5000" is cut
    // to 0-999. The last zero bytes, or any suffix of an empty file, cannot be satisfied.
    if (a.empty()) {
        if (!num(b, y)) return r;
        if (y == 0 || size == 0) return Range{false, false, 0, 0};
        r.whole = false;
        r.from = std::max<std::int64_t>(0, size - y);
        r.to = size - 1;
        return r;
    }
    if (!num(a, x)) return r;
    // An end before the start is a malformed range, not an unsatisfiable one, so "bytes=9-5" gets
    // the whole file.
    if (!b.empty() && (!num(b, y) || y < x)) return r;
    if (x >= size) return Range{false, false, 0, 0};
    r.whole = false;
    r.from = x;
    r.to = b.empty() ? size - 1 : std::min(y, size - 1);
    return r;
}

// The file when the caller may have it: its own company's, unless the owning area's hook says
// otherwise; another company's only when that hook grants it (the others see a 404).
files::StoredFile readable_file(Context& ctx, const accounts::Caller& p, const std::string& key) {
    // Looked up without the company, because a hook may grant a file to a viewer from elsewhere;
    // the company is compared further down.
    auto f = files::find_file_by_key(ctx, key);
    if (!f) throw not_found("file_not_found");
    auto verdict = files::FileAccess::unchanged;
    // The hook runs before the company test, so it is also called for viewers from other companies
    // and has to look at the caller itself before it answers allow.
    if (const auto* hook = files::access_hook(f->context)) verdict = (*hook)(ctx, p, *f);
    // For an outsider, forbidden and gone end in the same 404 as an unknown key, so the answer
    // does not reveal that the file exists. Only the file's own company sees the 403 and 410
    // below.
    if (f->company_id != p.company_id) {
        if (verdict != files::FileAccess::allow) throw not_found("file_not_found");
        return *f;
    }
    if (verdict == files::FileAccess::forbidden)
        throw forbidden("forbidden", "Недостаточно прав для этого действия.");
    if (verdict == files::FileAccess::gone)
        throw ApiError(410, "file_gone", "Файл больше недоступен.");
    return *f;
}

// Order matters: the caller is identified first, readable_file then decides on access, and only
// after that are ranges judged, so a 416 that gives the size goes only to somebody who may read
// the file.
Response serve_file(Context& ctx, Request& req, const std::string& key) {
    // Filled only while the test surface is on, hence the checks before each release.
    std::optional<files::DownloadCount> counted;
    files::DownloadSwitches sw;
    if (files::download_test_surface()) {
        counted.emplace(key);
        sw = files::download_switches(key);
    }
    auto p = authenticate(ctx, req, accounts::Access::standard, true);
    auto f = readable_file(ctx, p, key);
    auto path = files::file_path(ctx, f);
    bool asked_range = !req.header(bhttp::field::range).empty();
    // Comes before parse_range, so any Range header takes this path, even one that would be
    // ignored or refused.
    if (sw.drop_ranges && asked_range) {
        Response dropped;
        dropped.set(kDropConnectionHeader, "1");
        if (counted) dropped.set(kWrittenHeader, counted->release());
        return dropped;
    }
    auto range = sw.ranges_off ? Range{} : parse_range(req.header(bhttp::field::range), f.size);
    Response res;
    if (!range.valid) {
        res = error_response(416, "range_not_satisfiable");
        res.set(bhttp::field::content_range, "bytes */" + std::to_string(f.size));
        return res;
    }
    std::int64_t from = range.whole ? 0 : range.from;
    // Inclusive ends need the + 1: "bytes=0-0" is one byte, and 800-999 is 200.
    std::int64_t len = range.whole ? f.size : range.to - range.from + 1;
    // The type is replaced under the same test that later chooses attachment, so a type outside
    // the inline list is never announced to the browser under its own name.
    res = bytes_response(
        range.whole ? 200 : 206,
        inline_safe(f.content_type) ? f.content_type : "application/octet-stream",
        req.method() == bhttp::verb::head ? std::string() : read_range(path, from, len));
    // HEAD reads nothing from disk and has an empty body, so the length a GET would carry is set
    // by hand.
    if (req.method() == bhttp::verb::head) res.content_length(static_cast<std::uint64_t>(len));
    if (!range.whole) {
        res.set(bhttp::field::content_range, "bytes " + std::to_string(range.from) + "-" +
                                                 std::to_string(range.to) + "/" +
                                                 std::to_string(f.size));
        // This server answers any part of a file on its own: clients may fetch parts in parallel.
        if (!sw.segmented_off) res.set("X-Orvex-Segmented", "1");
    }
    res.set(bhttp::field::accept_ranges, "bytes");
    // Stops browsers from guessing a type of their own, for instance treating a text/plain upload
    // as HTML, which would undo the choice made by inline_safe.
    res.set("X-Content-Type-Options", "nosniff");
    // A second barrier for files opened as a page: sandbox without allowances blocks scripts and
    // gives the page an origin of its own.
    res.set("Content-Security-Policy",
            "sandbox; default-src 'none'; img-src 'self'; media-src 'self'");
    res.set(bhttp::field::content_disposition,
            content_disposition(f, !inline_safe(f.content_type)));
    // Access depends on the caller, so shared caches must not keep the answer; the viewer's own
    // browser may reuse it for an hour.
    res.set(bhttp::field::cache_control, "private, max-age=3600");
    // Taken from the content, so two stored copies of the same bytes carry the same tag.
    res.set(bhttp::field::etag, "\"" + f.sha256.substr(0, 32) + "\"");
    // A cut alone also writes the chunk and delay fields. With a chunk of 1000, a delay of 50 and
    // a cut at 5000 the value is "chunk=1000;delay=50;cut=5000".
    if (sw.slow_ms > 0 || sw.cut_at) {
        std::string pace =
            "chunk=" + std::to_string(sw.slow_chunk) + ";delay=" + std::to_string(sw.slow_ms);
        if (sw.cut_at) pace += ";cut=" + std::to_string(*sw.cut_at);
        res.set(kPaceHeader, pace);
    }
    if (counted) res.set(kWrittenHeader, counted->release());
    return res;
}

Response upload(Context& ctx, Request& req) {
    auto p = accounts::caller_of(ctx, req);
    auto parts = parse_multipart(req.header(bhttp::field::content_type), req.body());
    const auto* file = find_part(parts, "file");
    if (!file || !file->is_file) throw invalid_field("file", "Выберите файл.");
    // The context comes from the "context" part, then from "type", then falls back to "ticket". An
    // empty part counts as absent. The resumable route falls back to "chat" instead.
    std::string context;
    if (const auto* c = find_part(parts, "context")) context = std::string(c->data);
    if (context.empty())
        if (const auto* t = find_part(parts, "type")) context = std::string(t->data);
    if (context.empty()) context = "ticket";
    // Must come before store_file, which checks nothing. The size is that of the received bytes,
    // not a number the client states.
    check_upload(ctx, p, context, static_cast<std::int64_t>(file->data.size()));
    auto stored = files::store_file(
        ctx, p.company_id, p.user_id, file->data, file->filename,
        file->content_type.empty() ? "application/octet-stream" : file->content_type, context);
    return ok(files::file_json(stored));
}

// One row of upload_sessions. resumable_init guarantees a size and a chunk_size of at least 1,
// which the divisions below rely on.
struct UploadSession {
    std::string id;
    std::string company_id;
    std::int64_t user_id;
    std::string filename, context, content_type, status, file_key;
    std::int64_t size, chunk_size, expires_at;
    // Rounds up: 20 bytes in chunks of 8 give (20 + 7) / 8 = 3 parts.
    std::int64_t part_count() const {
        return std::max<std::int64_t>(1, (size + chunk_size - 1) / chunk_size);
    }
    // Parts are numbered from 1 and all but the last are full: 20 bytes in chunks of 8 are 8, 8
    // and 20 - 2 * 8 = 4. A number outside the range is not caught here, so resumable_part tests
    // it first.
    std::int64_t part_size(std::int64_t n) const {
        return n < part_count() ? chunk_size : size - (part_count() - 1) * chunk_size;
    }
};

// The id becomes part of a path, so callers pass one read from the session's row or freshly
// generated, never the text of the request.
fs::path session_dir(Context& ctx, const std::string& id) { return ctx.config.uploads_dir() / id; }

// Only the company and person who started the upload see it.
UploadSession load_session(Context& ctx, const accounts::Caller& p, const std::string& id) {
    auto row = ctx.conn().query_one(
        "SELECT * FROM upload_sessions WHERE id = ? AND company_id = ? AND user_id = ?",
        {id, p.company_id, p.user_id});
    if (!row) throw not_found("upload_not_found");
    // The values follow the order in which the fields are declared; swapping two strings would
    // still compile and silently mix them up.
    UploadSession s{row->text("id"),           row->text("company_id"),
                    row->integer("user_id"),   row->text("filename"),
                    row->text("context"),      row->text("content_type"),
                    row->text("status"),       row->text("file_key"),
                    row->integer("size"),      row->integer("chunk_size"),
                    row->integer("expires_at")};
    // A completed session stays readable after its expiry, so a client that lost the final answer
    // can still fetch the file's key.
    if (s.status != "completed" && s.expires_at <= ctx.clock.now_ms())
        throw ApiError(410, "upload_expired");
    return s;
}

// The ascending order is part of the contract: resumable_complete walks this list in step with the
// part numbers.
std::vector<std::int64_t> present_parts(Context& ctx, const std::string& id) {
    std::vector<std::int64_t> out;
    for (const auto& row : ctx.conn().query(
             "SELECT part_number FROM upload_parts WHERE session_id = ? ORDER BY part_number",
             {id}))
        out.push_back(row.integer("part_number"));
    return out;
}

// Errors are swallowed because the database has already been changed when this runs, and a
// leftover folder should not turn a finished request into a failure.
void drop_session_files(Context& ctx, const std::string& id) {
    std::error_code ec;
    fs::remove_all(session_dir(ctx, id), ec);
}

Response resumable_init(Context& ctx, Request& req) {
    auto p = accounts::caller_of(ctx, req);
    const http::Body body(req.json_object());
    auto filename = body.text(fields::filename).value_or("file");
    auto context = body.text(fields::context).value_or("chat");
    auto content_type = body.text(fields::content_type).value_or("application/octet-stream");
    // A missing size becomes -1 and fails the next test, which makes the field required.
    auto size = body.integer(fields::size).value_or(-1);
    if (size <= 0 || size > kMaxResumableSize)
        throw invalid_field("size", "Размер файла — от 1 байта до 4 ГиБ.");
    // Refuses a hopeless upload before the client sends any part. The quota is not reserved, so
    // resumable_complete checks it again.
    check_upload(ctx, p, context, size);
    // Without a wish the chunk is 8 MiB; a wish of 64 MiB is lowered to 16 MiB. The client must
    // cut the file by the chunkSize in the answer, not by the one it asked for.
    auto chunk =
        std::clamp<std::int64_t>(body.integer(fields::chunk_size).value_or(8 << 20), 1, kMaxChunk);
    if ((size + chunk - 1) / chunk > kMaxParts)
        throw invalid_field("chunkSize", "Слишком много частей файла.");
    // With the content's SHA-256 the server can tell that it already holds these bytes.
    if (auto hash = body.text(fields::sha256)) {
        // Searches the caller's own company only, so the answer cannot tell whether another
        // company holds the same bytes.
        auto row = ctx.conn().query_one(
            "SELECT key FROM files WHERE company_id = ? AND sha256 = ? AND size = ? LIMIT 1",
            {p.company_id, *hash, size});
        if (row) {
            auto src = files::find_file(ctx, p.company_id, row->text("key"));
            std::ifstream in(files::file_path(ctx, *src), std::ios::binary);
            std::ostringstream ss;
            ss << in.rdbuf();
            auto bytes = std::move(ss).str();
            // The copy on disk is read and hashed again before it is used. A missing file reads as
            // empty, fails the size test and leads to an ordinary upload.
            if (static_cast<std::int64_t>(bytes.size()) == size && sha256_hex(bytes) == *hash) {
                // Stores a separate copy with its own key and row, so the new file has its own
                // name and context and counts towards the quota.
                auto stored = files::store_file(ctx, p.company_id, p.user_id, bytes, filename,
                                                content_type, context);
                auto out = files::file_json(stored);
                // This answer has no sessionId; the flag tells the client that there are no parts
                // to send.
                out["instant"] = true;
                return ok(out);
            }
        }
    }
    auto id = random_token(18);
    auto now = ctx.clock.now_ms();
    // Sets neither status nor file_key; both are written when the upload completes.
    ctx.conn().execute(
        "INSERT INTO upload_sessions (id, company_id, user_id, filename, context, content_type, "
        "size, chunk_size, "
        "created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, p.company_id, p.user_id, filename.substr(0, 255), context.substr(0, 64),
         content_type.substr(0, 100), size, chunk, now, now + kSessionLifetimeMs});
    fs::create_directories(session_dir(ctx, id));
    return ok(json::object{{"sessionId", id},
                           {"chunkSize", chunk},
                           {"uploadedParts", json::array{}},
                           {"partCount", (size + chunk - 1) / chunk},
                           {"expiresAt", iso8601(now + kSessionLifetimeMs)}});
}

// Lets a client see which parts have arrived and send the rest. Once completed the part rows are
// gone, so the list is empty and key and url appear instead.
json::object session_json(Context& ctx, const UploadSession& s) {
    json::array parts;
    for (auto n : present_parts(ctx, s.id))
        parts.push_back(json::object{{"partNumber", n}, {"size", s.part_size(n)}});
    json::object o{
        {"sessionId", s.id},         {"status", s.status},          {"size", s.size},
        {"chunkSize", s.chunk_size}, {"partCount", s.part_count()}, {"parts", std::move(parts)}};
    if (s.status == "completed") {
        o["key"] = s.file_key;
        o["url"] = std::string(kApiPrefix) + "/files/" + s.file_key;
    }
    return o;
}

Response resumable_part(Context& ctx, Request& req) {
    auto p = accounts::caller_of(ctx, req);
    auto s = load_session(ctx, p, req.param("id"));
    if (s.status == "completed") throw conflict("upload_completed");
    std::int64_t n = 0;
    try {
        n = std::stoll(req.param("n"));
    } catch (...) {
        throw bad_request("invalid_part", "part number must be a number");
    }
    // Keeps n within the parts of this session before part_size and the file name use it.
    if (n < 1 || n > s.part_count()) throw bad_request("invalid_part", "no such part");
    // Each part must have its exact size, so the joined file can only come out right: for 20 bytes
    // in chunks of 8, part 3 must be 4 bytes.
    if (static_cast<std::int64_t>(req.body().size()) != s.part_size(n))
        throw bad_request("invalid_part_size", "part " + std::to_string(n) + " must be " +
                                                   std::to_string(s.part_size(n)) + " bytes");
    auto dir = session_dir(ctx, s.id);
    fs::create_directories(dir);
    auto path = dir / (std::to_string(n) + ".part");
    // The random suffix keeps two requests that send the same part at once out of each other's
    // file; whichever is renamed last stays.
    auto tmp = dir / (std::to_string(n) + ".part." + random_token(6));
    {
        std::ofstream out(tmp, std::ios::binary);
        out.write(req.body().data(), static_cast<std::streamsize>(req.body().size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(tmp, ec);
            throw ApiError(503, "storage_unavailable",
                           "Хранилище файлов временно недоступно. Повторите позже.");
        }
    }
    fs::rename(tmp, path);
    // Recorded after the rename, so a row stands for a part that was fully written. Sending a part
    // again replaces the file and updates the same row.
    ctx.conn().execute(
        "INSERT INTO upload_parts (session_id, part_number, size) VALUES (?, ?, ?) "
        "ON CONFLICT (session_id, part_number) DO UPDATE SET size = excluded.size",
        {s.id, n, s.part_size(n)});
    return ok(json::object{{"partNumber", n}, {"size", s.part_size(n)}});
}

Response resumable_complete(Context& ctx, Request& req) {
    auto p = accounts::caller_of(ctx, req);
    auto s = load_session(ctx, p, req.param("id"));
    // Makes a repeated call harmless: it returns the session with the key and url of the file
    // already stored instead of storing a second one.
    if (s.status == "completed") return ok(session_json(ctx, s));
    auto have = present_parts(ctx, s.id);
    json::array missing;
    std::size_t j = 0;
    // Walks the wanted numbers and the sorted list together. With rows 1 and 3 out of 3 parts, n =
    // 2 moves j on to the 3, finds no match and is reported missing. A row whose file has vanished
    // counts as missing too.
    for (std::int64_t n = 1; n <= s.part_count(); ++n) {
        while (j < have.size() && have[j] < n) ++j;
        bool present = j < have.size() && have[j] == n &&
                       fs::exists(session_dir(ctx, s.id) / (std::to_string(n) + ".part"));
        if (!present) missing.push_back(n);
    }
    if (!missing.empty())
        throw ApiError(400, "parts incomplete", "", json::object{{"missing", std::move(missing)}});
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(s.size));
    // Joins by part number, so the order in which the parts arrived does not matter. The complete
    // file is held in memory, up to the 4 GiB limit.
    for (std::int64_t n = 1; n <= s.part_count(); ++n) {
        std::ifstream in(session_dir(ctx, s.id) / (std::to_string(n) + ".part"), std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        bytes += ss.str();
    }
    if (static_cast<std::int64_t>(bytes.size()) != s.size) {
        // A part on disk no longer matches what was recorded: the whole upload must start over.
        throw ApiError(400, "parts incomplete", "", json::object{{"missing", json::array{-1}}});
    }
    auto& c = ctx.conn();
    // The file's row, the completed status and the removal of the part rows take effect with one
    // commit, so a session is not marked completed without its file.
    db::Transaction tx(c);
    // The quota may have filled up while the parts came in.
    check_upload(ctx, p, s.context, s.size);
    auto stored = files::store_file(ctx, p.company_id, p.user_id, bytes, s.filename, s.content_type,
                                    s.context);
    c.execute("UPDATE upload_sessions SET status = 'completed', file_key = ? WHERE id = ?",
              {stored.key, s.id});
    c.execute("DELETE FROM upload_parts WHERE session_id = ?", {s.id});
    tx.commit();
    // Only after the commit: if anything above fails, the parts are still on disk and the client
    // can call complete again.
    drop_session_files(ctx, s.id);
    return ok(files::file_json(stored));
}

}  // namespace

void register_files_routes(Router& r, Context& ctx) {
    files::register_download_test_routes(r);
    // The handlers keep a reference to ctx, so it must outlive the router. The extra 64 KiB leave
    // room for the multipart boundaries, part headers and small fields around a file of the full
    // size.
    r.add("POST", "/upload", [&ctx](Request& req) { return upload(ctx, req); },
          {kOneShotLimit + (1 << 16)});
    r.add("GET", "/files/{key}",
          [&ctx](Request& req) { return serve_file(ctx, req, req.param("key")); });
    // Ticket keys contain slashes and do not fit the single {key} segment, so this route puts the
    // key together again in the form store_file gave it.
    r.add("GET", "/files/{storage}/ticket-files/{name}", [&ctx](Request& req) {
        return serve_file(ctx, req,
                          req.param("storage") + "/" + std::string(files::kTicketFiles) + "/" +
                              req.param("name"));
    });
    r.add("POST", "/upload/resumable/init",
          [&ctx](Request& req) { return resumable_init(ctx, req); });
    r.add("GET", "/upload/resumable/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        return ok(session_json(ctx, load_session(ctx, p, req.param("id"))));
    });
    // The body limit equals the largest chunk that resumable_init hands out, so a full part still
    // fits.
    r.add("PUT", "/upload/resumable/{id}/parts/{n}",
          [&ctx](Request& req) { return resumable_part(ctx, req); },
          {static_cast<std::size_t>(kMaxChunk)});
    r.add("POST", "/upload/resumable/{id}/complete",
          [&ctx](Request& req) { return resumable_complete(ctx, req); });
    // Does its own lookup instead of calling load_session, which would answer 410 for an expired
    // session; this way expired uploads can still be removed. For a completed one only the session
    // goes, and the stored file stays.
    r.add("DELETE", "/upload/resumable/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        auto row = ctx.conn().query_one(
            "SELECT id FROM upload_sessions WHERE id = ? AND company_id = ? AND user_id = ?",
            {req.param("id"), p.company_id, p.user_id});
        if (!row) throw not_found("upload_not_found");
        ctx.conn().execute("DELETE FROM upload_sessions WHERE id = ?", {row->text("id")});
        drop_session_files(ctx, row->text("id"));
        return no_content();
    });
}

}  // namespace orvex
