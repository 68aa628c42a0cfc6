// Why an install folder was refused. Each reason has its own closing line in the setup log, its
// own word on the worker pipe (after "REFUSED folder") and its own notice in the setup window, so
// that none of them is told as another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ft::engine {

enum class FolderRefusal : std::uint8_t {
    files,  // files cannot be made, renamed or deleted there (the file test, or the folder not made)
    not_local,  // not a full path on a local fixed drive: a network share or a mapped network drive
    replaceable,  // a folder on the way that someone other than the system and the administrators may replace
    not_ours,  // an existing folder that is not this product's
    link,  // a short name or a link on the way, or a link in the folder
    owners,  // the folder or something in it belongs to someone other than the administrators and the system
    slash,  // a '/' in the path, which Windows takes for a separator
    not_folder,  // a file where the path needs a folder: the install folder itself or one on the way
};

struct FolderRefusalText {
    FolderRefusal kind;
    std::string_view word;  // on the pipe: "REFUSED folder <word>"
    std::string_view log_reason;  // in the log: "folder refused: <reason>"
    std::string_view notice_key;  // the setup window's notice
};

inline constexpr std::array<FolderRefusalText, 8> folder_refusal_texts = {{
    {FolderRefusal::files, "files", "files can't be renamed or deleted there", "setup.folder.refused.body"},
    {FolderRefusal::not_local, "not-local", "not on a local fixed drive", "setup.folder.not_local.body"},
    {FolderRefusal::replaceable, "replaceable", "others may replace a folder on the way",
     "setup.folder.replaceable.body"},
    {FolderRefusal::not_ours, "not-ours", "an existing folder that isn't Ferntracker's", "setup.folder.not_ours.body"},
    {FolderRefusal::link, "link", "a link or a short name on the way", "setup.folder.link.body"},
    {FolderRefusal::owners, "owners",
     "the folder or what is in it belongs to someone other than the administrators and the system",
     "setup.folder.owners.body"},
    {FolderRefusal::slash, "slash", "a '/' in the path", "setup.folder.slash.body"},
    {FolderRefusal::not_folder, "not-folder", "a file is there, not a folder", "setup.folder.not_folder.body"},
}};

// The table is looked up by the kind's value: each row stands at its kind's place.
constexpr bool folder_refusal_rows_in_order() {
    for (std::size_t i = 0; i < folder_refusal_texts.size(); ++i)
        if (static_cast<std::size_t>(folder_refusal_texts[i].kind) != i) return false;
    return true;
}
static_assert(folder_refusal_rows_in_order());

inline const FolderRefusalText& folder_refusal_text(FolderRefusal kind) {
    return folder_refusal_texts[static_cast<std::size_t>(kind)];
}

// The kind a pipe word names; nothing for a word this program does not know (a reader takes that
// for the file test's refusal, as a reader older than the word does).
inline std::optional<FolderRefusal> folder_refusal_from_word(std::string_view word) {
    for (const FolderRefusalText& t : folder_refusal_texts)
        if (t.word == word) return t.kind;
    return std::nullopt;
}

}  // namespace ft::engine
