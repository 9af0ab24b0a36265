#pragma once
// One answer of the local origin: resolve the path, decompress the file, set its headers.

#include <optional>
#include <string>
#include <string_view>

#include "content_type.h"
#include "site_resolve.h"
#include "site_table.h"

namespace orvex::shell {

template <class Buffer>
struct BasicSiteAnswer {
    std::string filePath;  // the key that was served
    std::string contentType;
    Buffer body;
    bool fellBackToRoot = false;
};
using SiteAnswer = BasicSiteAnswer<std::string>;

// Splits an address path from its query ("?...") and fragment ("#...").
std::string_view pathWithoutQuery(std::string_view pathAndQuery);

// `requestPath` may carry a query. nullopt when nothing (not even the root page) can be served or
// the stored bytes are damaged. Nothing is cached: every answer is decompressed anew, straight
// into the caller's buffer type (std::string, QByteArray: anything with resize() and data()).
template <class Buffer = std::string>
std::optional<BasicSiteAnswer<Buffer>> serveSitePath(const SiteTable& table,
                                                     std::string_view requestPath) {
    requestPath = pathWithoutQuery(requestPath);
    auto resolved = resolveSitePath(table, requestPath);
    if (!resolved) return std::nullopt;
    BasicSiteAnswer<Buffer> answer;
    answer.filePath = std::string(resolved->file.path());
    answer.fellBackToRoot = resolved->fellBackToRoot;
    answer.body.resize(resolved->file.size());
    if (!resolved->file.decodeInto(answer.body.data())) return std::nullopt;
    const std::string_view body(answer.body.data(), resolved->file.size());
    answer.contentType = contentTypeFor(answer.filePath, body);
    if (auto fixed = subtitleContentTypeFix(requestPath, body)) {
        answer.contentType = std::string(*fixed);
    }
    return answer;
}

}  // namespace orvex::shell
