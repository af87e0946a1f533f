#include "core/config.hpp"

namespace zembrio {

std::string_view name(MonitorChoice v) {
    switch (v) {
        case MonitorChoice::Cursor:
            return "cursor";
        case MonitorChoice::Primary:
            return "primary";
    }
    return "cursor";
}

std::string_view name(HintCorner v) {
    switch (v) {
        case HintCorner::BottomLeft:
            return "bottom-left";
        case HintCorner::BottomRight:
            return "bottom-right";
    }
    return "bottom-right";
}

std::string_view name(MessagePosition v) {
    switch (v) {
        case MessagePosition::AboveGrass:
            return "above_grass";
        case MessagePosition::BottomLeft:
            return "bottom_left";
        case MessagePosition::BottomRight:
            return "bottom_right";
    }
    return "above_grass";
}

std::string_view name(WeatherMode v) {
    switch (v) {
        case WeatherMode::Off:
            return "off";
        case WeatherMode::Auto:
            return "auto";
        case WeatherMode::Rain:
            return "rain";
        case WeatherMode::Snow:
            return "snow";
        case WeatherMode::Wind:
            return "wind";
        case WeatherMode::Lightning:
            return "lightning";
    }
    return "off";
}

HotkeyConfig HotkeyConfig::defaults() { return HotkeyConfig{}; }

Config Config::defaults() { return Config{}; }

}  // namespace zembrio
