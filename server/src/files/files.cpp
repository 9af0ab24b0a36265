/*
 * Puts a company's bytes on disk, records them in the `files` table and reads those records back.
 * store_file tidies the name and type, picks a key, writes the bytes through a temporary file and
 * inserts the row last; file_path turns a key back into its place on disk, so the two must agree
 * on the layout. Because bytes come before the row, a crash can leave files that no row names, and
 * sweep_unreferenced deletes those at start. A process-wide table of hooks, one per context, lets
 * other code rule on who may read a file.
 */
#include "files/files.hpp"

#include <fstream>
#include <iostream>
#include <map>

#include "http/errors.hpp"
#include "http/router.hpp"

namespace orvex::files {

namespace fs = std::filesystem;

namespace {

// Content types are stored as sent only when they look like one ("type/subtype").
std::string clean_content_type(std::string t) {
    // Parameters are dropped before the test: "Text/HTML; charset=utf-8" is kept as "text/html",
    // while a space before the semicolon makes the whole type fall back.
    auto semi = t.find(';');
    std::string base = t.substr(0, semi);
    bool okay = !base.empty() && base.size() < 100 && base.find('/') != std::string::npos;
    for (char c : base)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '+' ||
              c == '.' || c == '_'))
            okay = false;
    if (!okay) return "application/octet-stream";
    // Lower case matters because extension_of and inline_safe in the routes compare types exactly.
    for (auto& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return base;
}

std::string clean_filename(std::string name) {
    // Only the last path part, no control characters.
    auto slash = name.find_last_of("/\\");
    // Both separators count, so "C:\docs\plan.pdf" becomes "plan.pdf"; a name that ends in a
    // separator is left empty and is stored as "file".
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::string out;
    // The cast keeps bytes from 0x80 up, which non-ASCII UTF-8 letters are made of; as signed
    // chars they would be negative and fail the comparison.
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
    if (out.size() > 255) out.resize(255);
    return out.empty() ? "file" : out;
}

// The file's extension from its name, else from its type; only short alphanumeric ones.
std::string extension_of(const std::string& filename, const std::string& content_type) {
    std::string ext;
    // "scan.tar.GZ" gives "gz"; "scan." has nothing after its dot and goes on to the type, as does
    // an ending with a space in it or more than 8 characters.
    if (auto dot = filename.find_last_of('.');
        dot != std::string::npos && dot + 1 < filename.size())
        ext = filename.substr(dot + 1);
    bool plain = !ext.empty() && ext.size() <= 8;
    for (auto& c : ext) {
        if (!std::isalnum(static_cast<unsigned char>(c))) plain = false;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (plain) return ext;
    static const std::pair<const char*, const char*> by_type[] = {
        {"image/jpeg", "jpg"}, {"image/png", "png"},       {"image/webp", "webp"},
        {"image/gif", "gif"},  {"application/pdf", "pdf"}, {"video/mp4", "mp4"}};
    for (const auto& [type, e] : by_type)
        if (content_type == type) return e;
    return "bin";
}

}  // namespace

// The folder depends on the company id alone, so it can be recomputed at any time; another hash or
// length would cut off the files already stored under the old name.
std::string storage_name(const std::string& company_id) {
    return sha256_hex(company_id).substr(0, 16);
}

fs::path file_path(Context& ctx, const StoredFile& f) {
    // Ticket files carry their company's folder in the key; older keys are bare.
    if (f.key.find('/') != std::string::npos) return ctx.config.files_dir() / f.key;
    return ctx.config.files_dir() / storage_name(f.company_id) / f.key;
}

// Checks neither rights nor quota: the upload routes run check_upload first. The name and type are
// tidied before the key is made, since a ticket key takes its extension from them.
StoredFile store_file(Context& ctx, const std::string& company_id, std::int64_t user_id,
                      std::string_view bytes, std::string filename, std::string content_type,
                      std::string context) {
    StoredFile f;
    f.company_id = company_id;
    f.filename = clean_filename(std::move(filename));
    f.content_type = clean_content_type(std::move(content_type));
    f.context = context.empty() ? "file" : context.substr(0, 64);
    // Ticket files are addressed as "<storage>/ticket-files/<id>.<ext>", the form the report
    // for the management company recognises as the company's own ticket photos.
    f.key = f.context == "ticket"
                ? storage_name(company_id) + "/" + std::string(kTicketFiles) + "/" +
                      random_token(18) + "." + extension_of(f.filename, f.content_type)
                : random_token(18);
    f.size = static_cast<std::int64_t>(bytes.size());
    f.sha256 = sha256_hex(bytes);
    auto path = file_path(ctx, f);
    fs::create_directories(path.parent_path());
    // The temporary name lies in the same folder, so the rename below moves the file within one
    // directory and the final name never shows half-written bytes.
    auto tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may leave the stream only here, so a failed write may not show until
        // after the flush.
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(tmp, ec);
            throw http::ApiError(503, "storage_unavailable",
                                 "Хранилище файлов временно недоступно. Повторите позже.");
        }
    }
    // The bytes are in place before the row exists, so no row ever names missing bytes; bytes
    // whose row never committed are removed by the sweep at the next start.
    fs::rename(tmp, path);
    // A user_id of 0 is stored as NULL.
    ctx.conn().execute(
        "INSERT INTO files (key, company_id, sha256, size, content_type, filename, context, "
        "uploaded_by, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {f.key, f.company_id, f.sha256, f.size, f.content_type, f.filename, f.context,
         user_id ? db::Value(user_id) : db::Value(nullptr), ctx.clock.now_ms()});
    return f;
}

// Must not run beside uploads: it would take the temporary file of a running store_file, or bytes
// whose row is not yet committed, for leftovers.
void sweep_unreferenced(Context& ctx) {
    std::error_code ec;
    auto& c = ctx.conn();
    // Paths are collected first and removed after both walks, so no directory changes while an
    // iterator stands in it. A walk that fails to advance ends early and leaves the files it did
    // not reach.
    std::vector<fs::path> doomed;
    for (auto it = fs::recursive_directory_iterator(ctx.config.files_dir(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const auto& p = it->path();
        // Bare keys are the file's name in its company's folder; ticket files are keyed by
        // their path under the files folder ("<storage>/ticket-files/<id>.<ext>").
        const auto name = p.filename().string();
        const auto under = p.lexically_relative(ctx.config.files_dir()).generic_string();
        if (p.extension() == ".tmp" ||
            !c.query_one("SELECT 1 FROM files WHERE key = ? OR key = ?", {name, under}))
            doomed.push_back(p);
    }
    // Finished parts end in ".part" and are kept, so an upload can go on after a restart; a part
    // in progress is named "3.part.<random>", whose extension is the random piece.
    for (auto it = fs::recursive_directory_iterator(ctx.config.uploads_dir(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() != ".part")
            doomed.push_back(it->path());  // a part that was still being written
    for (const auto& p : doomed) fs::remove(p, ec);
    if (!doomed.empty())
        std::cerr << "orvex-api: removed " << doomed.size()
                  << " stored file(s) left without a record by an earlier stop\n";
}

namespace {
StoredFile stored_of(const db::Row& row_) {
    const auto* row = &row_;
    StoredFile f;
    f.key = row->text("key");
    f.company_id = row->text("company_id");
    f.filename = row->text("filename");
    f.content_type = row->text("content_type");
    f.context = row->text("context");
    f.size = row->integer("size");
    f.sha256 = row->text("sha256");
    return f;
}

// Built on first use. Nothing locks the table, which is why hooks must be set before requests read
// it.
std::map<std::string, FileAccessHook>& hooks() {
    static std::map<std::string, FileAccessHook> table;
    return table;
}
}  // namespace

std::optional<StoredFile> find_file(Context& ctx, const std::string& company_id,
                                    const std::string& key) {
    auto row = ctx.conn().query_one("SELECT * FROM files WHERE key = ? AND company_id = ?",
                                    {key, company_id});
    if (!row) return std::nullopt;
    return stored_of(*row);
}

std::optional<StoredFile> find_file_by_key(Context& ctx, const std::string& key) {
    auto row = ctx.conn().query_one("SELECT * FROM files WHERE key = ?", {key});
    if (!row) return std::nullopt;
    return stored_of(*row);
}

void set_access_hook(std::string context, FileAccessHook hook) {
    if (!hook)
        hooks().erase(context);
    else
        hooks()[std::move(context)] = std::move(hook);
}

// The pointer stays good until this context's hook is erased; later inserts into a std::map do not
// move it.
const FileAccessHook* access_hook(const std::string& context) {
    auto it = hooks().find(context);
    return it == hooks().end() ? nullptr : &it->second;
}

boost::json::object file_json(const StoredFile& f) {
    return boost::json::object{
        {"key", f.key},        {"url", std::string(http::kApiPrefix) + "/files/" + f.key},
        {"name", f.filename},  {"filename", f.filename},
        {"size", f.size},      {"contentType", f.content_type},
        {"context", f.context}};
}

}  // namespace orvex::files
