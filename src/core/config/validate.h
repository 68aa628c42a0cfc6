// Values a settings record can hold that the product cannot use, and the path-text rules the
// settings share. Paths are compared as texts, never through the file system.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/config/config.h"

namespace ft::config {

// Nothing, or the message of the first rule the record breaks.
std::optional<std::string> validate(const Config& config);

// Nothing, or the message for a path that is empty or not absolute; `key` is the dotted key the
// path came from ("tracking.roots").
std::optional<std::string> check_absolute_path(std::string_view path, std::string_view key);

// Trimmed, without surrounding double quotes, without a device or verbatim prefix and without
// trailing backslashes (a drive root such as C:\ keeps its own).
std::string normalize_path_text(std::string_view path);

// The text without \\?\ or \\.\ in front; \\?\UNC\server becomes \\server.
std::string strip_verbatim_prefix(std::string_view path);

// Whether `path` is `folder` or lies inside it, compared in lower case; callers normalise first.
bool path_is_inside(std::string_view path, std::string_view folder);

// `path_is_inside` for texts already in lower case (comparison forms), without mapping them again.
bool form_is_inside(std::string_view path_form, std::string_view folder_form);

// The comparison form of a path: normalised, then lower-cased.
std::string comparison_form(std::string_view path);

// Whether any folder of the list contains `path` (a comparison form), and the greatest byte length
// of the comparison forms of those that do.
std::optional<std::size_t> longest_containing_folder(std::span<const std::string> folders, std::string_view path);

// `longest_containing_folder` for folders already in comparison form.
std::optional<std::size_t> longest_containing_form(std::span<const std::string> folder_forms,
                                                   std::string_view path_form);

}  // namespace ft::config
