/*
 * Caps a requested window size and its minimum at the screen room left inside the frame, using
 * integer arithmetic alone and keeping no state.
 */
#include "window_size.h"

#include <algorithm>

namespace orvex::shell {

FittedWindow fitFirstWindow(Size configured, Size minimum, Size available, Size frame) {
    if (available.width <= 0 || available.height <= 0) return {configured, minimum};
    const Size room{std::max(1, available.width - frame.width),
                    std::max(1, available.height - frame.height)};
    // Lowering the minimum first keeps the clamp's low bound from passing its high one, which
    // std::clamp requires.
    const Size lowest{std::min(minimum.width, room.width), std::min(minimum.height, room.height)};
    const Size size{std::clamp(configured.width, lowest.width, room.width),
                    std::clamp(configured.height, lowest.height, room.height)};
    return {size, lowest};
}

}  // namespace orvex::shell
