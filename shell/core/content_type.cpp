/*
 * Picks the content type of a site file from its first bytes and, failing that, from its
 * extension. contentTypeFor() joins the two: SVG goes straight to the extension table, other files
 * are sniffed first, and unknown ones end up as HTML. subtitleContentTypeFix() stands apart from
 * this and names a replacement type for certain WebVTT answers.
 */
#include "content_type.h"

#include <array>
#include <utility>

namespace orvex::shell {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view s, std::string_view suffix) {
    // The length test has to come first: for a shorter `s` the subtraction would wrap around and
    // substr() would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool at(std::string_view s, std::size_t offset, std::string_view what) {
    // Guards substr(), which throws when the offset lies past the end of a short input.
    return s.size() >= offset + what.size() && s.substr(offset, what.size()) == what;
}

using namespace std::string_view_literals;

}  // namespace

std::optional<std::string_view> sniffContentType(std::string_view h) {
    if (startsWith(h, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (startsWith(h, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (startsWith(h, "GIF87a"sv) || startsWith(h, "GIF89a"sv)) return "image/gif";
    // RIFF is a shared container: four size bytes follow the tag, so the actual kind is read at
    // offset 8.
    if (startsWith(h, "RIFF"sv) && at(h, 8, "WEBP"sv)) return "image/webp";
    if (startsWith(h, "RIFF"sv) && at(h, 8, "WAVE"sv)) return "audio/x-wav";
    if (startsWith(h, "wOF2"sv)) return "font/woff2";
    if (startsWith(h, "wOFF"sv)) return "font/woff";
    if (startsWith(h, "ID3"sv)) return "audio/mpeg";
    if (h.size() >= 2 && h[0] == '\xFF' && (h[1] == '\xFB' || h[1] == '\xF3' || h[1] == '\xF2')) {
        return "audio/mpeg";
    }
    if (startsWith(h, "OggS"sv)) return "audio/ogg";
    if (startsWith(h, "%PDF"sv)) return "application/pdf";
    // AVIF files carry "ftyp" as well, so this test must stay above the MP4 one, which would
    // otherwise claim them.
    if (at(h, 4, "ftypavif"sv)) return "image/avif";
    if (at(h, 4, "ftyp"sv)) return "video/mp4";
    // The sv suffix keeps the zero bytes. As a plain C string this literal would convert to an
    // empty view, and every input would match.
    if (startsWith(h, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
    if (startsWith(h, "PK\x03\x04"sv)) return "application/zip";
    if (startsWith(h, "\x1F\x8B"sv)) return "application/gzip";
    return std::nullopt;
}

std::string_view contentTypeForExtension(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTable{{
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
        {"", "text/html"},
    }};
    // The last dot of the whole path counts, even one in a folder name: "/v1.2/page" gives the
    // ending "2/page", which is not in the table and so yields HTML.
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return "text/html";
    const std::string_view ext = path.substr(dot + 1);
    for (const auto& [name, type] : kTable) {
        if (!name.empty() && name == ext) return type;
    }
    return "text/html";
}

std::string contentTypeFor(std::string_view filePath, std::string_view body) {
    if (endsWith(filePath, ".svg")) return std::string(contentTypeForExtension(filePath));
    // 16 bytes cover every signature, as the furthest ones end at byte 12 ("ftypavif" at offset 4,
    // "WEBP" at offset 8). A longer signature would need a larger slice.
    if (auto sniffed = sniffContentType(body.substr(0, 16)); sniffed && *sniffed != "text/plain") {
        return std::string(*sniffed);
    }
    return std::string(contentTypeForExtension(filePath));
}

std::optional<std::string_view> subtitleContentTypeFix(std::string_view requestPath,
                                                       std::string_view body) {
    // Name and content must agree: a ".vtt" path answered with something that does not begin with
    // "WEBVTT" keeps its type.
    if (requestPath.size() > 15 && startsWith(requestPath, "/media/training-") &&
        endsWith(requestPath, ".vtt") && body.size() >= 6 && startsWith(body, "WEBVTT")) {
        return "text/vtt; charset=utf-8";
    }
    return std::nullopt;
}

}  // namespace orvex::shell
