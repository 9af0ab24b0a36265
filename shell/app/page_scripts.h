#pragma once

namespace orvex::shell {

class ShellPage;

// Adds the shell's injected scripts to the page: the same-origin fetch route and the bridge.
void installPageScripts(ShellPage& page);

}  // namespace orvex::shell
