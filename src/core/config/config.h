// The product's machine-wide settings record, as config.toml holds it. Keys are declared in the
// order the canonical writer writes them and error messages list them; an absent key or section
// means the default given here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::config {

// The version this program writes into the file and compares files against.
inline constexpr std::string_view PROGRAM_VERSION = "1.1.8";

enum class ThemeChoice : std::uint8_t { System, Light, Dark };
enum class LanguageChoice : std::uint8_t { System, En, Fr, It, De, Es, Pl, Pt, Ja, ZhTw };
enum class OverLimitAction : std::uint8_t { Warn, Prune };

// Written names of the value sets, indexed by ordinal.
std::span<const std::string_view> theme_names();
std::span<const std::string_view> language_choice_names();
std::span<const std::string_view> over_limit_action_names();

std::string_view written_name(ThemeChoice v);
std::string_view written_name(LanguageChoice v);
std::string_view written_name(OverLimitAction v);

// The interface language of a language choice (`Language` index 0 to 8), or 255 for "system".
std::uint8_t language_index(LanguageChoice v);

struct Tracking {
    bool enabled = false;
    bool ever_enabled = false;
    // Absent and empty are different values: an absent list was never set.
    std::optional<std::vector<std::string>> roots;
    std::vector<std::string> exclude;
    std::vector<std::string> alerts;
    std::vector<std::string> locks;
    bool operator==(const Tracking&) const = default;
};

struct History {
    std::uint32_t retention_days = 90;
    bool never_clear = false;
    std::optional<std::string> folder;
    std::optional<std::string> move_to;
    std::vector<std::string> hidden_processes;
    bool operator==(const History&) const = default;
};

struct Database {
    std::optional<std::uint32_t> db_size_warning_mb;
    bool db_size_warning_enabled = true;
    OverLimitAction over_limit_action = OverLimitAction::Warn;
    bool operator==(const Database&) const = default;
};

struct Notifications {
    bool db_size = true;
    bool db_prune = true;
    bool updates = true;
    bool operator==(const Notifications&) const = default;
};

struct Appearance {
    ThemeChoice theme = ThemeChoice::System;
    LanguageChoice language = LanguageChoice::System;
    bool operator==(const Appearance&) const = default;
};

struct Tray {
    bool minimize_to_tray = true;
    bool autostart_at_login = true;
    bool close_to_tray = true;
    bool still_running_shown = false;
    bool operator==(const Tray&) const = default;
};

struct Updates {
    bool automatic = false;
    bool operator==(const Updates&) const = default;
};

struct Popups {
    bool exit = true;
    bool lock = true;
    bool unlock = true;
    bool alerts_on = true;
    bool alerts_off = true;
    bool operator==(const Popups&) const = default;
};

struct Config {
    std::string app_version{PROGRAM_VERSION};
    Tracking tracking;
    History history;
    Database database;
    Notifications notifications;
    Appearance appearance;
    Tray tray;
    Updates updates;
    Popups popups;
    bool operator==(const Config&) const = default;
};

}  // namespace ft::config
