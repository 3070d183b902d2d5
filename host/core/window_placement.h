#pragma once
// Where a new window goes: the monitor a page asked for, checked against the monitors there are.
#include <optional>
#include <string>

namespace qv {

struct MonitorChoice {
    std::optional<int> index;  // none: the window manager places it
    std::string error;         // one sentence when the request cannot be met
};

// `requested` is the page's number (absent when it asked for none); `count` the monitors now
// connected.
MonitorChoice chooseMonitor(std::optional<double> requested, int count);

}  // namespace qv
