// Finding and loading the settings file, with the conversion of files written by older versions
// of the product (the numbered scheme before the version key existed, and a table of versioned
// steps). Loading never writes: no change, backup, lock or log line.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/config/document.h"
#include "plat/result.h"

namespace ft::config {

struct SettingsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    auto operator<=>(const SettingsVersion&) const = default;
    // "1.1.8": decimal, no leading zeros.
    std::string text() const;
};

// The result of a load; `config` is meaningful for Loaded, `text` holds the newer version for
// Newer and the reason for Corrupt.
struct LoadOutcome {
    enum class Kind { Missing, Loaded, Newer, Corrupt };
    static constexpr Kind Missing = Kind::Missing;
    static constexpr Kind Loaded = Kind::Loaded;
    static constexpr Kind Newer = Kind::Newer;
    static constexpr Kind Corrupt = Kind::Corrupt;

    Kind kind = Kind::Missing;
    Config config;
    std::string text;
};

// The settings file's name in the product's data folder.
inline constexpr std::string_view settings_file_name = "config.toml";

// %ProgramData%\Ferntracker\config.toml; fails with "ProgramData not set".
Result<std::string> config_path();

// Loads the settings file. `disk_total_bytes` is the size of the volume that holds the product's
// data folder, used only to convert a file of an older version.
LoadOutcome load(std::string_view path, std::optional<std::uint64_t> disk_total_bytes);

// The load's steps after the file has been read as UTF-8 text.
LoadOutcome load_text(std::string_view text, std::optional<std::uint64_t> disk_total_bytes);

// Converts a file of the numbered scheme in place and returns the document's version, or the
// error text.
Result<SettingsVersion> read_document_version(Document& doc);

// PROGRAM_VERSION as a version: (1, 1, 8).
SettingsVersion workspace_version();

// Takes the next segment of a text split at full stops: nothing when there is none, when it is
// empty, holds anything but ASCII digits, or exceeds the 32-bit range; leading zeros are fine.
std::optional<std::uint32_t> parse_version_segment(std::span<const std::string_view>& segments);

// The conversion steps; each returns nothing or the error text.
Status migrate_v1_to_v2(Document& doc);
Status migrate_v2_to_v3(Document& doc);
Status migrate_v3_to_v4(Document& doc);
Status migrate_0_19_1(Document& doc, std::optional<std::uint64_t> disk_total_bytes);

// The size warning the 0.19.1 step gives a volume: 5 % in whole GiB expressed in MB, at least 1 GiB
// where the volume allows, never below 50; 500 without a size.
std::uint32_t default_size_warning_mb(std::optional<std::uint64_t> disk_total_bytes);

using LegacyStep = Status (*)(Document&);
// Entry n (1 to 3) converts scheme n to n + 1.
inline constexpr std::array<LegacyStep, 3> LEGACY_STEPS{migrate_v1_to_v2, migrate_v2_to_v3, migrate_v3_to_v4};

struct Migration {
    SettingsVersion version;
    Status (*step)(Document&, std::optional<std::uint64_t>);
};
inline constexpr std::array<Migration, 1> MIGRATIONS{Migration{{0, 19, 1}, migrate_0_19_1}};

}  // namespace ft::config
