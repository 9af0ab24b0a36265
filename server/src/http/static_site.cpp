/*
 * Answers site requests from files under one root folder. serve() hands the raw request target to
 * resolve(), which decodes it with percent_decode() and tries a few file names before settling for
 * the root page. The chosen file is read whole, and content_type_for() picks its type from the
 * leading bytes and the name. Root folder and security policy are fixed in the constructor, while
 * the files themselves are read from disk on every request.
 */
#include "http/static_site.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "http/response.hpp"

namespace orvex::http {

namespace fs = std::filesystem;

std::string percent_decode(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A '%' without two hex digits after it is no error and stays as it is: "100%" comes out
        // unchanged, "%41" becomes "A".
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            bytes += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            bytes += s[i];
        }
    }
    // Replace invalid UTF-8 with U+FFFD.
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        // The lead byte tells the sequence length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14,
        // so three. A stray continuation byte such as 0x80 matches nothing and gets 0, which marks
        // it invalid.
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
        bool valid = len > 0 && i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k) valid = (p[i + k] & 0xC0) == 0x80;
        // 0xC0 and 0xC1 could only start overlong forms of ASCII, such as C0 AF for '/'.
        if (valid && len == 2 && c < 0xC2) valid = false;
        if (valid) {
            out.append(bytes, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Skips just the one bad byte, so what follows is judged afresh: C3 41 gives U+FFFD
            // and then "A".
            ++i;
        }
    }
    return out;
}

std::string content_type_for(std::string_view path, std::string_view b) {
    auto dot = path.rfind('.');
    std::string ext;
    // A dot before the last slash belongs to a folder: "/v1.2/about" has no extension.
    if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
        ext = std::string(path.substr(dot + 1));
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    // Signatures win over the extension, so a PNG named "x.jpg" is sent as image/png. An "svg"
    // name skips them and goes straight to the table.
    if (ext != "svg") {
        auto starts = [&](std::string_view sig) { return b.substr(0, sig.size()) == sig; };
        if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
        if (starts("\xFF\xD8\xFF")) return "image/jpeg";
        if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
        // Bytes 4 to 7 of a RIFF file hold its size, so the format name is compared at 8. The
        // length test must come first, because substr(8) throws on a shorter view.
        if (b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
        if (starts("wOF2")) return "font/woff2";
        if (starts("wOFF")) return "font/woff";
        if (starts("%PDF-")) return "application/pdf";
        // MP3 without an ID3 tag starts with a frame sync of eleven set bits: FF FB passes, since
        // FB & E0 is E0. JPEG's FF D8 would not, as D8 & E0 is C0.
        if (starts("ID3") || (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF &&
                              (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0))
            return "audio/mpeg";
        if (starts("OggS")) return "audio/ogg";
        // The length is given because the literal starts with a NUL, where a plain C string would
        // end.
        if (starts(std::string_view("\0asm", 4))) return "application/wasm";
    }
    static const std::pair<const char*, const char*> table[] = {
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
        {"bin", "application/octet-stream"},
        // Beyond the shell's table: what a browser needs to load the site's own media.
        {"wasm", "application/wasm"},
        {"webmanifest", "application/manifest+json"},
        {"map", "application/json"},
        {"vtt", "text/vtt; charset=utf-8"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"webp", "image/webp"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"mp3", "audio/mpeg"},
        {"ogg", "audio/ogg"},
        {"webm", "video/webm"},
        {"pdf", "application/pdf"},
        {"xml", "application/xml"},
    };
    for (const auto& [e, t] : table)
        if (ext == e) return t;
    return "text/html";
}

namespace {
constexpr const char* kSelfOnlyPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data: blob:; media-src 'self' blob:; font-src 'self' data:; connect-src 'self'; worker-src "
    "'self' blob:; frame-src 'self' blob:; object-src 'none'; base-uri 'self'; form-action "
    "'self'; frame-ancestors 'none'";
}

// The root is made canonical because resolve() compares canonical file paths with it; with a
// symlinked root left as given, no file would appear to be inside. The policy file is read only
// here, so a changed one needs a new StaticSite.
StaticSite::StaticSite(fs::path root)
    : root_(fs::weakly_canonical(root)), policy_(kSelfOnlyPolicy) {
    std::ifstream in(root_ / "content-security-policy.txt");
    std::string line;
    if (in && std::getline(in, line)) {
        // A header value: one line of printable text.
        bool printable = !line.empty() && std::all_of(line.begin(), line.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
        });
        if (printable) policy_ = line;
    }
}

std::optional<fs::path> StaticSite::resolve(std::string_view raw_path) const {
    // Cut before decoding, so that an encoded "%3F" stays part of the file name.
    auto q = raw_path.find_first_of("?#");
    std::string_view p = raw_path.substr(0, q);
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string candidate = percent_decode(p);
    // "/" is empty by now and means the root page; "/docs/" has become "docs". Only one leading
    // slash goes: "//etc" leaves "/etc", which replaces the root when joined to it and is then
    // turned down by inside().
    if (candidate.empty())
        candidate = "index.html";
    else if (candidate.front() == '/')
        candidate.erase(0, 1);
    auto inside = [&](const fs::path& f) -> std::optional<fs::path> {
        std::error_code ec;
        // Canonicalising also works for a path that does not exist; the regular-file test below
        // rejects that one, and folders too.
        auto canon = fs::weakly_canonical(f, ec);
        if (ec) return std::nullopt;
        // Never leave the site folder ("..", symlinks out of it).
        auto rel = canon.lexically_relative(root_);
        if (rel.empty() || rel.native().starts_with("..")) return std::nullopt;
        if (!fs::is_regular_file(canon, ec)) return std::nullopt;
        return canon;
    };
    // "%00" decodes to a NUL, at which the system's file calls would cut the name short, so such a
    // path goes directly to the root page.
    bool has_nul = candidate.find('\0') != std::string::npos;
    if (!has_nul) {
        for (const auto& c : {candidate, candidate + ".html", candidate + "/index.html"})
            if (auto f = inside(root_ / c)) return f;
    }
    // Unknown paths get the root page with status 200 rather than a 404.
    return inside(root_ / "index.html");
}

std::optional<Response> StaticSite::serve(const Request& req) const {
    auto file = resolve(req.raw.target());
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string body = std::move(ss).str();
    // Built from the file found, not the path asked for: a missing "/assets/x.js" falls back to
    // "/index.html" and so is not cached as immutable.
    auto rel = "/" + file->lexically_relative(root_).generic_string();
    Response res{bhttp::status::ok, 11};
    // Sixteen bytes are enough, as the longest signature check ends at byte 12. The view points
    // into `body`, so this has to run before the body is moved into the response.
    res.set(bhttp::field::content_type,
            content_type_for(rel, std::string_view(body).substr(0, 16)));
    res.set("X-Content-Type-Options", "nosniff");
    // Site pages only: stored files of the API keep their own sandboxing policy and may be
    // framed by the document viewers.
    res.set("Content-Security-Policy", policy_);
    res.set("Referrer-Policy", "same-origin");
    // Hashed asset names never change; pages must be re-read to pick up a new build.
    if (rel.starts_with("/assets/"))
        res.set(bhttp::field::cache_control, "public, max-age=31536000, immutable");
    else
        res.set(bhttp::field::cache_control, "no-cache");
    res.body() = std::move(body);
    return res;
}

}  // namespace orvex::http
