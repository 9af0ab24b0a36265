#pragma once
// Stored files of a company: bytes under DATA/files/<company>/<key>, one row in `files`.
#include <boost/json.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/caller.hpp"
#include "app/context.hpp"

namespace orvex::files {

struct StoredFile {
    std::string key;
    std::string company_id;
    std::string filename;
    std::string content_type;
    std::string context;
    std::int64_t size = 0;
    std::string sha256;
};

// The folder segment of ticket file keys: "<storage>/ticket-files/<id>.<ext>".
inline constexpr std::string_view kTicketFiles = "ticket-files";
// The company's folder among the stored files; the first segment of its ticket file keys.
std::string storage_name(const std::string& company_id);

// Stores bytes for a company and returns the new file. Other areas use this for files they
// make themselves (generated PDFs, imports).
StoredFile store_file(Context& ctx, const std::string& company_id, std::int64_t user_id,
                      std::string_view bytes, std::string filename, std::string content_type,
                      std::string context);
// The file only when it belongs to the company.
std::optional<StoredFile> find_file(Context& ctx, const std::string& company_id,
                                    const std::string& key);
std::filesystem::path file_path(Context& ctx, const StoredFile& f);
// At start, before any request: removes stored files that no row names (a crash between writing
// the bytes and committing the row) and half-written ".tmp" files and upload parts.
void sweep_unreferenced(Context& ctx);
// The file by its key in whichever company holds it (for access hooks that grant files of
// another company, such as official stories).
std::optional<StoredFile> find_file_by_key(Context& ctx, const std::string& key);

// What the area that owns a kind of file says about one of them for a viewer.
enum class FileAccess {
    unchanged,  // no opinion: the file is served to its own company only
    allow,      // served, also to a viewer of another company
    forbidden,  // 403
    gone,       // 410: the file is gone for this viewer (a view-once file already seen)
};
using FileAccessHook =
    std::function<FileAccess(Context&, const accounts::Caller&, const StoredFile&)>;
// One hook per upload context ("chat", "story"); GET /files/{key} asks it for every file of
// that context. Set at registration, before the server answers.
void set_access_hook(std::string context, FileAccessHook hook);
const FileAccessHook* access_hook(const std::string& context);

// {key, url, name, filename, size, contentType, context}
boost::json::object file_json(const StoredFile& f);

}  // namespace orvex::files
