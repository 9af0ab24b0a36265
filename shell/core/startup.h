#pragma once
// Start-up steps that need no window system: building the application context on a thread with
// a large stack, and the private web-view runtime folder rule.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app_config.h"
#include "site_table.h"

namespace orvex::shell {

inline constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;
inline constexpr int kContextFailedExitCode = 101;

struct AppContext {
    AppConfig config;
    SiteTable site;
};

// Checks the configuration and the embedded table; throws std::runtime_error on a fault.
AppContext buildAppContext(AppConfig config, const SiteTableData& site);

struct StartupFailure {
    std::string message;  // one line for standard error
    int exitCode;
};

// Runs `build` on a new thread with a stack of `stackBytes` and waits for it.
std::optional<StartupFailure> runOnContextThread(const std::function<void()>& build,
                                                 std::size_t stackBytes = kContextStackBytes);

// The value for WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, or nullopt to leave the variable alone.
std::optional<std::string> privateRuntimeFolderValue(
    const std::optional<std::string>& configuredFolder,
    const std::optional<std::filesystem::path>& executablePath);

}  // namespace orvex::shell
