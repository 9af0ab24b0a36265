#pragma once
// The shell's configuration, fixed at build time and read once at start.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::shell {

// The local origin that serves the embedded site (scheme registered by the shell).
inline constexpr std::string_view kLocalScheme = "orvex";
inline constexpr std::string_view kLocalHost = "app";
inline constexpr std::string_view kLocalOrigin = "orvex://app";

struct WindowEntry {
    std::string label;
    std::string startPath;  // on the local origin
    std::string title;
    int width = 0;  // inner size, logical pixels
    int height = 0;
    int minWidth = 0;
    int minHeight = 0;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool maximized = false;
    bool fullscreen = false;
    bool alwaysOnTop = false;
};

// What pages of the matching windows may ask of the shell. Commands are "<service>:<operation>"
// (the page command "print_current" has no service); a grant may end in "*".
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> windows;  // label patterns
    std::vector<std::string> grants;

    bool appliesTo(std::string_view windowLabel) const;
    bool allows(std::string_view windowLabel, std::string_view command) const;
};

struct AppConfig {
    std::string productName;
    std::string version;
    std::string identifier;
    std::vector<WindowEntry> windows;
    // Relative to the executable's folder; the shipped configuration names none.
    std::optional<std::string> privateRuntimeFolder;
    std::vector<std::string> bundleIcons;
    std::string publicSiteHost;
    PermissionSet permissions;
};

AppConfig shippedConfig(std::string publicSiteHost);

}  // namespace orvex::shell
