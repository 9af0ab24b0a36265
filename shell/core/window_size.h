#pragma once
// The first size of the main window: the configured inner size, made to fit the screen's
// available area (the screen less its panels), so a window never opens larger than the screen.

namespace orvex::shell {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct FittedWindow {
    Size size;     // inner size
    Size minimum;  // inner minimum, lowered only where the screen is smaller than it
    bool operator==(const FittedWindow&) const = default;
};

// `frame` is what the window's frame and title bar add around the inner size. An empty
// `available` area (no screen known) leaves the configured sizes as they are.
FittedWindow fitFirstWindow(Size configured, Size minimum, Size available, Size frame);

}  // namespace orvex::shell
