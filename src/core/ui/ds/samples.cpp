/*
 * Maps a specimen variant word to the name of its sample data for three families of kinds. Each
 * lookup searches a fixed list of string literals and returns the list's own copy of the word, or
 * an empty view when the word is absent. The data family first folds its three folder words into
 * "folder".
 */
#include "core/ui/ds/samples.h"

#include <algorithm>
#include <span>

namespace ft::ds {

namespace {

// The static copy of `word` in the list, so that the result outlives the caller's text.
std::string_view own_name(std::span<const std::string_view> names, std::string_view word) {
    const auto it = std::find(names.begin(), names.end(), word);
    // Returning the list element rather than `word` gives a view into static storage; a word not
    // in the list yields the empty view.
    return it == names.end() ? std::string_view{} : *it;
}

constexpr std::string_view data_names[] = {
    "hover",         "error",          "slider",
    "missed",        "notice",         "action",
    "running",       "disabled",       "with-link",
    "with-copy",     "title-only",     "link-focus",
    "over-limit",    "placeholder",    "unavailable",
    "not-running",   "text-actions",   "row-of-three",
    "switch-slider", "segmented-wide", "dependency-disabled",
};
constexpr std::string_view folder_words[] = {"folder", "folder-moving", "folder-disabled"};

constexpr std::string_view feedback_names[] = {
    "info",
    "live",
    "above",
    "below",
    "error",
    "warning",
    "success",
    "default",
    "buttons",
    "not-running",
    "info-action",
    "error-plain",
    "error-again",
    "dismissible",
    "warning-link",
    "below-wrapped",
    "nothing-recorded",
    "success-with-link",
    "warning-with-link",
};

constexpr std::string_view popup_names[] = {
    "move",       "lock",      "unlock",    "dialog",    "dialog-off",  "alerts-on",
    "alerts-off", "with-list", "read-only", "long-name", "with-counts", "remove-records",
};

}  // namespace

std::string_view data::sample_for(std::string_view word) {
    // E.g. "folder-moving" gives "folder", "hover" gives "hover", and an unlisted word gives
    // empty.
    if (!own_name(folder_words, word).empty()) return "folder";
    return own_name(data_names, word);
}

std::string_view feedback::sample_for(std::string_view word) { return own_name(feedback_names, word); }

std::string_view popups::sample_for(std::string_view word) { return own_name(popup_names, word); }

}  // namespace ft::ds
