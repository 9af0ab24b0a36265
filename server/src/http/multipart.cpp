/*
 * Splits a multipart/form-data body into its parts for upload handlers. parse_multipart takes the
 * boundary from the Content-Type header, then walks the body from delimiter to delimiter, reading
 * each part's headers and cutting out its data. The header helpers above it return owned strings,
 * but each part's data stays a view, so the body must outlive the returned parts. Structural
 * errors throw a 400 instead of returning the parts read so far.
 */
#include "http/multipart.hpp"

#include <algorithm>
#include <cctype>

#include "http/errors.hpp"

namespace orvex::http {

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    // std::tolower needs a value in unsigned char range, so a negative char from a non-ASCII byte
    // must be converted first.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}
// Reads `key=value` or `key="value"` out of a header's parameter list.
std::string header_param(std::string_view header, std::string_view key) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        auto semi = header.find(';', pos);
        if (semi == std::string_view::npos) return {};
        pos = semi + 1;
        auto rest = trim(header.substr(pos));
        auto eq = rest.find('=');
        if (eq == std::string_view::npos) continue;
        if (lower(trim(rest.substr(0, eq))) != key) continue;
        auto v = rest.substr(eq + 1);
        if (!v.empty() && v.front() == '"') {
            std::string out;
            for (std::size_t i = 1; i < v.size() && v[i] != '"'; ++i) {
                // A backslash keeps the next character as it is, so `a\"b` reads as `a"b` and that
                // quote does not end the value.
                if (v[i] == '\\' && i + 1 < v.size()) ++i;
                out += v[i];
            }
            return out;
        }
        auto end = v.find(';');
        return std::string(trim(v.substr(0, end)));
    }
    return {};
}
}  // namespace

std::vector<FormPart> parse_multipart(std::string_view content_type, std::string_view body) {
    if (!lower(content_type).starts_with("multipart/form-data"))
        throw bad_request("invalid_request", "expected multipart/form-data");
    auto boundary = header_param(content_type, "boundary");
    if (boundary.empty() || boundary.size() > 200)
        throw bad_request("invalid_request", "multipart boundary missing");
    const std::string delim = "--" + boundary;
    std::vector<FormPart> parts;
    // Anything before the first delimiter is skipped.
    auto pos = body.find(delim);
    if (pos == std::string_view::npos)
        throw bad_request("invalid_request", "malformed multipart body");
    pos += delim.size();
    for (;;) {
        // At this point `pos` is just past a delimiter: "--" ends the body, CRLF opens another
        // part, and anything else is refused.
        if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
        if (body.substr(pos, 2) != "\r\n")
            throw bad_request("invalid_request", "malformed multipart body");
        pos += 2;
        auto head_end = body.find("\r\n\r\n", pos);
        if (head_end == std::string_view::npos)
            throw bad_request("invalid_request", "malformed multipart body");
        FormPart part;
        auto headers = body.substr(pos, head_end - pos);
        std::size_t hp = 0;
        while (hp <= headers.size()) {
            auto eol = headers.find("\r\n", hp);
            if (eol == std::string_view::npos) eol = headers.size();
            auto line = headers.substr(hp, eol - hp);
            auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                auto name = lower(trim(line.substr(0, colon)));
                auto value = trim(line.substr(colon + 1));
                if (name == "content-disposition") {
                    part.name = header_param(value, "name");
                    auto fn_pos = lower(value).find("filename=");
                    // The mere presence of `filename=` marks a file, so an upload with an empty
                    // filename still has is_file set.
                    if (fn_pos != std::string::npos) {
                        part.is_file = true;
                        part.filename = header_param(value, "filename");
                    }
                } else if (name == "content-type") {
                    part.content_type = std::string(value);
                }
            }
            // For the last line eol equals headers.size(), so this step goes past the end and
            // stops the loop.
            hp = eol + 2;
        }
        auto data_start = head_end + 4;
        // The CRLF before a delimiter belongs to the delimiter, so it is searched for with it and
        // stays out of the data.
        auto next = body.find("\r\n" + delim, data_start);
        if (next == std::string_view::npos)
            throw bad_request("invalid_request", "malformed multipart body");
        part.data = body.substr(data_start, next - data_start);
        parts.push_back(std::move(part));
        // With boundary "XY" the delimiter is 4 characters, so this moves 6 past `next`, to where
        // the loop's first check expects to be.
        pos = next + 2 + delim.size();
    }
}

// With repeated names the first part wins; the pointer is valid only while `parts` is unchanged.
const FormPart* find_part(const std::vector<FormPart>& parts, std::string_view name) {
    for (const auto& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace orvex::http
