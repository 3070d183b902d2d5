/*
 * Turns a page's monitor number into an index only if it is whole and below the count, so 1.0 of 2
 * passes but 1.5 fails.
 */
#include "core/window_placement.h"

#include <cmath>

namespace qv {

MonitorChoice chooseMonitor(std::optional<double> requested, int count) {
    MonitorChoice c;
    if (!requested) return c;
    double v = *requested;
    if (!std::isfinite(v) || v != std::floor(v) || v < 0 || v >= count) {
        c.error = count == 1 ? "This computer has one monitor, numbered 0."
                             : "This computer has " + std::to_string(count) + " monitors, numbered 0 to " +
                                   std::to_string(count - 1) + ".";
        // With a count of 0 the text above would end "0 to -1", so this replaces it.
        if (count < 1) c.error = "No monitor is connected.";
        return c;
    }
    c.index = static_cast<int>(v);
    return c;
}

}  // namespace qv
