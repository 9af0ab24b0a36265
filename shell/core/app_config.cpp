/*
 * Decides which windows may use which commands, and builds the configuration the shell ships with.
 * A command needs two matches, both made by labelMatches(): the window label against the set's
 * window patterns, then the command against its grants. The public site host is the one value the
 * caller supplies.
 */
#include "app_config.h"

#include "window_labels.h"

namespace orvex::shell {

// One matching pattern is enough; an empty list applies to no window.
bool PermissionSet::appliesTo(std::string_view windowLabel) const {
    for (const auto& pattern : windows) {
        if (labelMatches(pattern, windowLabel)) return true;
    }
    return false;
}

// Grants count only for windows the set applies to. With the shipped set, "document-2" may call
// "print_current", whereas a label outside the window patterns is refused whatever the command.
bool PermissionSet::allows(std::string_view windowLabel, std::string_view command) const {
    if (!appliesTo(windowLabel)) return false;
    for (const auto& grant : grants) {
        if (labelMatches(grant, command)) return true;
    }
    return false;
}

AppConfig shippedConfig(std::string publicSiteHost) {
    AppConfig c;
    c.productName = "Orvex";
    c.version = "1.0.6";
    c.identifier = "ru.tarnquill.desktop";
    WindowEntry main;
    main.label = "main";
    main.startPath = "/cabinet/";
    main.title = "Orvex";
    main.width = 1440;
    main.height = 900;
    main.minWidth = 1024;
    main.minHeight = 680;
    c.windows.push_back(main);
    c.bundleIcons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                     "icons/icon.icns", "icons/icon.ico"};
    c.publicSiteHost = std::move(publicSiteHost);
    c.permissions.identifier = "orvex-desktop";
    c.permissions.description = "Orvex — рабочий кабинет и штаб (десктоп)";
    c.permissions.windows = {"main", "document-*"};
    c.permissions.grants = {
        // the standard services
        "app:*",
        "window:*",
        "webview:*",
        "event:*",
        "path:*",
        "image:*",
        "resources:*",
        "menu:*",
        "tray:*",
        // every notification operation
        "notification:*",
        // the updater
        "updater:check",
        "updater:download",
        "updater:install",
        "updater:download_and_install",
        // restart only: a page may not end the program
        "process:restart",
        "print_current",
    };
    return c;
}

}  // namespace orvex::shell
