#pragma once
// How a request path of the local origin is turned into a file of the embedded site.

#include <optional>
#include <string>
#include <string_view>

#include "site_table.h"

namespace orvex::shell {

// %XX sequences become bytes (malformed ones stay as they are); the result is read as UTF-8 and
// every ill-formed sequence becomes U+FFFD.
std::string percentDecodeUtf8Lossy(std::string_view text);

struct ResolvedFile {
    SiteFile file;
    bool fellBackToRoot;  // nothing matched and the root page stands in
};

// `path` is the request path without its query. nullopt only when not even the root page exists.
std::optional<ResolvedFile> resolveSitePath(const SiteTable& table, std::string_view path);

}  // namespace orvex::shell
