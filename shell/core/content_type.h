#pragma once
// Content types of the embedded site's answers.

#include <optional>
#include <string>
#include <string_view>

namespace orvex::shell {

// The type a known binary signature at the start of `head` announces, or nullopt.
std::optional<std::string_view> sniffContentType(std::string_view head);

// By the text after the last "." of the path; unknown endings and paths without a dot are HTML.
std::string_view contentTypeForExtension(std::string_view path);

// ".svg" by extension; else a known signature (unless it says text/plain); else by extension.
std::string contentTypeFor(std::string_view filePath, std::string_view body);

// The engine takes training subtitle, chapter and thumbnail tracks only as text/vtt: answers for
// WebVTT files under "/media/training-" get that type. nullopt leaves the answer unchanged.
std::optional<std::string_view> subtitleContentTypeFix(std::string_view requestPath,
                                                       std::string_view body);

}  // namespace orvex::shell
