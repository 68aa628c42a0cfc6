// The setup window's element tree: the dialog frame and, in its body, all ten pages stacked on
// each other with only the current one shown. The tree is built whole from the model on every
// change; the node indices the window procedure and the state machine need are kept in a
// `PageRecord`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ui/ds/environment.h"
#include "core/ui/ds/tree.h"
#include "setup/version.h"
#include "setup/wizard/model.h"

namespace ft::wizard::build {

// The ten page builders, numbered as the children of the page stack.
enum class PageKind : std::uint8_t {
    start = 0,
    downgrade = 1,
    progress = 2,
    done = 3,
    error = 4,
    uninstall_confirm = 5,
    uninstalled = 6,
    another_running = 7,
    windows_too_old = 8,
    survey = 9,
};
inline constexpr std::uint32_t page_kind_count = 10;

// The builder that shows a wizard page.
PageKind kind_of(wizard::PageKind page);

// Node indices of the current tree's controls. Fields of pages that are not shown hold the
// indices of their hidden (inert) controls.
struct PageRecord {
    std::optional<std::uint32_t> change, terms_link, default_focus;
    std::uint32_t frame = 0, bar = 0, app_mark = 0, close = 0, body = 0;
    std::uint32_t start = 0, cancel = 0, anyway = 0, down_cancel = 0, progress_cancel = 0;
    std::uint32_t open_app = 0, done = 0, copy = 0, error_close = 0;
    std::uint32_t purge = 0, remove = 0, uninstall_cancel = 0, uninstalled_close = 0, running_close = 0,
                  too_old_close = 0;
    std::uint32_t survey_page = 0, reasons = 0, survey_text = 0, skip = 0, survey_cancel = 0, next = 0, consent = 0;
    std::uint32_t page_stack = 0;
    bool operator==(const PageRecord&) const = default;
};

// Which line and start button the start page shows. The value is the index of the shown
// alternative: the page lists install, update and repair in this order.
enum class StartLine : std::uint8_t { install = 0, update = 1, repair = 2 };

// What the page builders read: the versions, which start line and button to show, the text
// scale and the model; the record they fill.
struct BuildContext {
    version::Version from_version;
    version::Version own_version;
    StartLine start_line = StartLine::install;
    float text_scale = 1;
    const WizardModel& model;
    PageRecord& pages;
};

BuildContext make_context(const WizardModel& model, float text_scale, PageRecord& pages);

// Appends the page's elements under `page` and records its controls.
void build_page(BuildContext& context, ds::Tree& tree, std::uint32_t page, PageKind kind);

// A button labelled by the key, of the style, carrying the element id.
std::uint32_t add_button(ds::Tree& tree, std::uint32_t parent, std::string_view label_key, std::string_view style,
                         std::string_view id);
// A check box labelled (and named) by the key, ticked or not, carrying the element id.
std::uint32_t add_checkbox(ds::Tree& tree, std::uint32_t parent, std::string_view label_key, bool ticked,
                           std::string_view id);
// Shows the n-th child of a stack of alternatives; everything in the others loses its
// interaction, so hidden pages and alternatives can never take the focus or be activated.
void show_alternative(ds::Tree& tree, std::uint32_t stack, std::uint32_t n);

// The terms sentence cut around its link (marked by U+0001): the text before it with trailing
// white space removed, and the text after it. Without the mark, the whole sentence comes before.
std::pair<std::string, std::string> split_at_link(std::string_view sentence);

// The plain text of a key in the current interface language, else English; empty when missing.
std::string plain_text(std::string_view key);
// A version as "major.minor.patch".
std::string version_text(const version::Version& v);

// What "Copy details" puts on the clipboard: empty unless the error page is current; else the
// stopped-at line, the message, the put-back line when put back and the program's version,
// joined with CR LF.
std::string error_details(const WizardModel& model);

// The work area's height in DIPs for the survey's fit: 10000 when unknown (zero or not a number).
float work_area_dips(std::int32_t height_px, std::uint32_t dpi);

// The whole window tree for the model, laid out for the environment: all ten pages, the page
// heights equalised and the survey fitted to a work area of `work_dips` height; the window no
// wider than `work_width_dips`.
struct WindowTree {
    ds::Tree tree;
    PageRecord pages;
    bool scrolls = false;  // the body scrolls (the survey did not fit the work area)
    float width = 0;  // DIPs
    float height = 0;  // DIPs: the frame's laid-out height
};
WindowTree build_window(const WizardModel& model, const ds::Environment& environment, float work_dips,
                        float work_width_dips = 10000);

// The window's size in device pixels for a tree of that many DIPs: rounded up, saturating,
// not-a-number gives 0.
std::int32_t device_size(float dips, std::uint32_t dpi);

}  // namespace ft::wizard::build

namespace ft::wizard::tree {

struct AnswerAlternative {
    ds::NodeText text;
    bool error_icon = false;
};

// A page title: one "alt" per alternative in a stack, only the selected one seen by UI
// Automation and painted, every one counting for the line's room.
std::uint32_t insert_answer_line(ds::Tree& tree, std::uint32_t parent, std::vector<AnswerAlternative> alternatives,
                                 std::uint32_t selected);
// A note line showing one text that wraps at the line's width.
std::uint32_t set_text(ds::Tree& tree, std::uint32_t parent, ds::NodeText text);
// The text of the first "ta-text" below the row, resolved; empty without one.
std::string textarea_text(const ds::Tree& tree, std::uint32_t row);
// The position of the first selected option of a radio group.
std::optional<std::uint32_t> selected_choice(const ds::Tree& tree, std::uint32_t group);
// Selects the survey's "other" (position 6) alone; with fewer options it only clears.
void select_other_choice(ds::Tree& tree, std::uint32_t group);

}  // namespace ft::wizard::tree
