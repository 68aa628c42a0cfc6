/*
 * Holds the catalogue of kit elements as constant tables and looks elements up by tag. Each
 * ElementSpec row ties a tag and an identifier to its group, its variant names, a sample function,
 * its UI Automation patterns, its build, set_variant and paint functions, a description and a
 * control type, in the order the BUTTON macro spells out. The v_ and p_ arrays are namespace-scope
 * constexpr, so the rows can hold views of them for the whole run. all_tables joins the twelve
 * group tables. tables() returns them in that order, and find_spec searches a tag map that is
 * filled from them once, on first use.
 */
#include "core/ui/ds/registry.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/data.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/popups.h"
#include "core/ui/ds/elements/feedback.h"
// Menus, tooltips, scroll bars, empty states and the dropdown.
#include "core/ui/ds/elements/dropdown.h"
#include "core/ui/ds/elements/menus.h"
#include "core/ui/ds/elements/scrollbar.h"
#include "core/ui/ds/elements/tooltip.h"
#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/elements/selection.h"
#include "core/ui/ds/elements/choice.h"
#include "core/ui/ds/elements/entry_row.h"
// Tree rows, tables, count rows, detail lists and foundations.
#include "core/ui/ds/elements/count_row.h"
#include "core/ui/ds/elements/details.h"
#include "core/ui/ds/elements/foundations.h"
#include "core/ui/ds/elements/tables.h"
#include "core/ui/ds/elements/tree_row.h"
#include "core/ui/ds/elements/icon.h"
#include "core/ui/ds/elements/slider.h"
#include "core/ui/ds/elements/valuebox.h"
// Cards, headings, the shell pieces and the tray menu.
#include "core/ui/ds/elements/cards.h"
#include "core/ui/ds/elements/data_cards.h"
#include "core/ui/ds/elements/headings.h"
#include "core/ui/ds/elements/shell.h"
#include "core/ui/ds/elements/tray.h"
#include "core/ui/ds/samples.h"
#include "plat/panic.h"

namespace ft::ds::registry {

namespace {

// Each v_ array is the variant list of exactly one row below, which holds it in its variants slot.
// The name after v_ follows the row's tag, with dashes turned into underscores.
constexpr std::string_view v_type_specimen[] = {"caption",       "body",          "body-strong", "label",
                                                "section-title", "view-subtitle", "page-title"};
// These are variant names of name-in-text. "tooltip" here is only a variant, so
// find_spec("tooltip") still reaches the tooltip row of t_feedback and not this one.
constexpr std::string_view v_name_in_text[] = {"message", "tooltip", "dialog-title", "dialog-text"};
// radius and shadow both pass their variant to token_specimen::set_variant, so that one setter
// receives the names in this list and in v_shadow.
constexpr std::string_view v_radius[] = {"r6", "r10", "r14", "r999"};
constexpr std::string_view v_shadow[] = {"sh-1", "sh-2", "sh-3"};
constexpr std::string_view v_spacing[] = {"s4", "s8", "s12", "s16", "s20", "s24", "s32", "s48"};
constexpr std::string_view v_effect[] = {"e1", "e2", "e4", "e6", "e7", "e9"};
// The seven logo forms belong to logo-form only. The shell's logo row has its own single-name
// list, v_logo.
constexpr std::string_view v_logo_form[] = {"mark-dark", "mark-light", "small-dark", "small-light",
                                            "plate",     "mono",       "ladder"};
constexpr std::string_view v_figure[] = {"dark", "light", "high-contrast"};
// setting-card has twelve names, the most of any data row. It passes them to
// setting_card::set_variant, not to the default setter.
constexpr std::string_view v_setting_card[] = {
    "default", "hover",          "disabled",     "switch-slider", "dependency-disabled", "title-only",
    "slider",  "segmented-wide", "text-actions", "folder",        "folder-moving",       "folder-disabled"};
// A one-name list still gives the row a non-empty variant list. featured-card hands its single
// name to set_variant_default, which forwards it to the tree unchanged.
constexpr std::string_view v_featured_card[] = {"default"};
constexpr std::string_view v_stat_tile[] = {"default", "hover", "missed", "row-of-three"};
constexpr std::string_view v_usage_bar[] = {"normal", "warning", "over", "limit-off", "unavailable", "drive-free"};
constexpr std::string_view v_identity_card[] = {"default", "copied"};
constexpr std::string_view v_help_links[] = {"placeholder", "live", "link-focus", "error"};
constexpr std::string_view v_badge[] = {"update", "running", "unavailable", "not-running"};
// section-heading shares heading::paint with view-heading, but it keeps its own one-name list and
// uses the default setter.
constexpr std::string_view v_section_heading[] = {"default"};
constexpr std::string_view v_view_heading[] = {"default", "notice", "action"};
constexpr std::string_view v_note_line[] = {"default", "with-link", "over-limit", "with-copy"};
constexpr std::string_view v_tray_menu[] = {"on", "off", "stopped", "hover", "pressed", "focus"};
constexpr std::string_view v_icon[] = {"default", "hover", "accent"};
constexpr std::string_view v_rail_item[] = {"default", "hover", "active", "focus"};
// The p_ arrays are pattern lists, each made of pattern:: constants. A row with {} in that slot
// lists no pattern. p_invoke is the list used most: by rail-item, the four caption buttons,
// count-row, chip and every BUTTON row.
constexpr std::uint8_t p_invoke[] = {pattern::Invoke};
constexpr std::string_view v_logo[] = {"default"};
// The four caption-button lists hold the same three names but stay separate arrays. One button's
// variants can therefore change without touching the others, and all four rows still use
// set_variant_default.
constexpr std::string_view v_winbtn_min[] = {"default", "hover", "pressed"};
constexpr std::string_view v_winbtn_max[] = {"default", "hover", "pressed"};
constexpr std::string_view v_winbtn_restore[] = {"default", "hover", "pressed"};
constexpr std::string_view v_winbtn_close[] = {"default", "hover", "pressed"};
constexpr std::string_view v_monitoring[] = {"on", "off", "hover", "focus"};
constexpr std::string_view v_status_orb[] = {"live", "orbiting", "off", "small-live", "small-off"};
constexpr std::string_view v_table_header[] = {"default", "hover", "sorted-asc", "sorted-desc", "focus", "pressed"};
constexpr std::string_view v_table_row[] = {"default", "hover",         "selected",       "removed",
                                            "focus",   "with-overflow", "path-shortened", "loading-more"};
// table-row and item-row both use this one-pattern list.
constexpr std::uint8_t p_selectionitem[] = {pattern::SelectionItem};
constexpr std::string_view v_table_empty[] = {"default"};
// tree-row has 23 variant names, the longest list here. They all go to tree_row::set_variant.
constexpr std::string_view v_tree_row[] = {
    "collapsed",     "expanded",     "leaf",          "hover",         "focus",        "checked",
    "indeterminate", "disabled",     "locked",        "loading",       "with-count",   "pressed",
    "buttons",       "buttons-on",   "lock-parent",   "alerts-parent", "button-hover", "button-pressed",
    "button-focus",  "lock-refused", "network-drive", "shared-folder", "lock-network"};
// tree-row is the only row that lists three patterns. They stay in the order written here:
// ExpandCollapse, Toggle, SelectionItem.
constexpr std::uint8_t p_expandcollapse_toggle_selectionitem[] = {pattern::ExpandCollapse, pattern::Toggle,
                                                                  pattern::SelectionItem};
constexpr std::string_view v_entry_row[] = {"default", "hover",    "focus", "button-focus",
                                            "pressed", "disabled", "shown", "two-lines"};
constexpr std::string_view v_count_row[] = {"default", "hover", "focus", "pressed"};
constexpr std::string_view v_results_bar[] = {"default",      "filtered",         "searching",
                                              "exporting",    "export-disabled",  "export-message",
                                              "hide-message", "hidden-processes", "no-count"};
constexpr std::string_view v_answer_line[] = {"found", "miss", "error"};
constexpr std::string_view v_detail_list[] = {"default", "unknown", "path-shortened", "with-explanation"};
constexpr std::string_view v_item_row[] = {"default", "hover",  "pressed",     "focus",
                                           "found",   "before", "not-tracked", "no-record"};
constexpr std::string_view v_input_text[] = {"empty", "filled", "hover", "focus", "error", "disabled"};
// input-text and textarea both use this list.
constexpr std::uint8_t p_value[] = {pattern::Value};
constexpr std::string_view v_dropdown[] = {"default", "hover", "focus", "open", "disabled"};
// dropdown is the only row that lists ExpandCollapse together with Value.
constexpr std::uint8_t p_expandcollapse_value[] = {pattern::ExpandCollapse, pattern::Value};
constexpr std::string_view v_valuebox[] = {"default", "hover",    "step-hover", "step-pressed",   "focus",
                                           "at-max",  "disabled", "with-unit",  "with-unit-open", "decimal"};
// valuebox and slider both use this list.
constexpr std::uint8_t p_rangevalue[] = {pattern::RangeValue};
constexpr std::string_view v_popup_window[] = {"default",  "close-hover", "close-pressed",
                                               "inactive", "dialog",      "dialog-off"};
// popup-window and dialog-confirm both use this list.
constexpr std::uint8_t p_modalwindow[] = {pattern::ModalWindow};
constexpr std::string_view v_ctx_menu[] = {"default", "hover", "focus", "disabled", "removed", "read-only"};
constexpr std::string_view v_edit_menu[] = {"default", "no-selection", "no-clipboard", "empty"};
constexpr std::string_view v_dropdown_menu[] = {"open", "with-counts", "long-name"};
// dropdown-menu, segmented, tabs and radio all use this list.
constexpr std::uint8_t p_selection[] = {pattern::Selection};
constexpr std::string_view v_scrim[] = {"default"};
constexpr std::string_view v_dialog_confirm[] = {"default",        "focus-cancel",   "move",       "lock",
                                                 "unlock",         "alerts-on",      "alerts-off", "warning",
                                                 "warning-alerts", "remove-records", "with-list"};
// The seven button lists overlap in names but stay separate arrays, one per BUTTON row. btn-icon
// and btn-small add their own extra states.
constexpr std::string_view v_btn_primary[] = {"default", "hover", "pressed", "focus", "disabled"};
constexpr std::string_view v_btn_secondary[] = {"default", "hover", "pressed", "focus", "disabled"};
constexpr std::string_view v_btn_ghost[] = {"default", "hover", "pressed", "focus", "disabled"};
constexpr std::string_view v_btn_danger[] = {"default", "hover", "pressed", "focus", "disabled"};
constexpr std::string_view v_btn_icon[] = {"default", "hover", "pressed", "focus", "disabled", "checking", "back"};
constexpr std::string_view v_btn_small[] = {"default", "hover", "pressed", "focus", "disabled", "done"};
constexpr std::string_view v_btn_link[] = {"default", "hover", "pressed", "focus", "disabled"};
constexpr std::string_view v_btn_primary_icon[] = {"default", "loading"};
constexpr std::string_view v_btn_secondary_icon[] = {"default", "loading"};
// These four names go to tooltip::set_variant for the tooltip row of t_feedback.
constexpr std::string_view v_tooltip[] = {"above", "below", "below-wrapped", "error"};
constexpr std::string_view v_banner[] = {"info",        "warning",     "error",  "not-running",
                                         "info-action", "error-plain", "success"};
constexpr std::string_view v_scrollbar[] = {"idle", "hover", "dragging"};
constexpr std::string_view v_empty_state[] = {"default", "nothing-recorded", "error", "error-again"};
constexpr std::string_view v_inline_message[] = {"success", "success-with-link", "error", "dismissible",
                                                 "warning-with-link"};
constexpr std::string_view v_slot[] = {"default", "success", "error", "warning-link", "live", "buttons"};
constexpr std::string_view v_textarea[] = {"empty", "filled", "hover", "focus", "near-limit", "at-limit", "disabled"};
constexpr std::string_view v_toggle[] = {"off",     "on",    "hover-off",    "hover-on",
                                         "pressed", "focus", "disabled-off", "disabled-on"};
// toggle and checkbox both use this list.
constexpr std::uint8_t p_toggle[] = {pattern::Toggle};
constexpr std::string_view v_checkbox[] = {"unchecked", "checked", "indeterminate", "hover", "focus", "disabled"};
constexpr std::string_view v_segmented[] = {"default", "hover", "focus", "disabled"};
constexpr std::string_view v_slider[] = {"default", "hover", "dragging", "focus", "disabled", "stepped"};
constexpr std::string_view v_tabs[] = {"default", "hover", "active", "focus"};
constexpr std::string_view v_chip[] = {"default", "hover", "selected", "focus", "removable"};
constexpr std::string_view v_radio[] = {"unchecked", "checked",  "hover",           "pressed",
                                        "focus",     "disabled", "disabled-checked"};

// t_foundations has no pattern list in any of its rows. Every row except name-in-text takes its
// sample from foundations::sample_for, and radius and shadow share token_specimen::set_variant
// while each keeps its own paint.
constexpr ElementSpec t_foundations[] = {
    {"type-specimen",
     "TY-01",
     "foundations",
     v_type_specimen,
     &foundations::sample_for,
     {},
     &type_specimen::build,
     &type_specimen::set_variant,
     &type_specimen::paint,
     "DWRITE_LINE_SPACING_METHOD_UNIFORM with the baseline at half-leading + 0.95 em (ds line 5), text::Style",
     ControlType::Group},
    {"name-in-text",
     "TY-02",
     "foundations",
     v_name_in_text,
     &name_in_text::sample_for,
     {},
     &name_in_text::build,
     &name_in_text::set_variant,
     &name_in_text::paint,
     "the text layer's name ranges: SetFontWeight and the wght axis at 600 on each name's range (800 in a text of 600)",
     ControlType::Group},
    {"radius",
     "RS-01",
     "foundations",
     v_radius,
     &foundations::sample_for,
     {},
     &radius::build,
     &token_specimen::set_variant,
     &radius::paint,
     "tokens::R6, R10, R14, R999, ID2D1RoundedRectangle",
     ControlType::Group},
    {"shadow",
     "RS-03",
     "foundations",
     v_shadow,
     &foundations::sample_for,
     {},
     &shadow::build,
     &token_specimen::set_variant,
     &shadow::paint,
     "Palette::sh_1 to sh_3, the D2D1 Shadow effect",
     ControlType::Group},
    {"spacing",
     "RS-02",
     "foundations",
     v_spacing,
     &foundations::sample_for,
     {},
     &spacing::build,
     &spacing::set_variant,
     &spacing::paint,
     "tokens::S4 to S48",
     ControlType::Group},
    {"effect",
     "FX-01",
     "foundations",
     v_effect,
     &foundations::sample_for,
     {},
     &effect::build,
     &effect::set_variant,
     &effect::paint,
     "the motion clock with the effects glow border (held), sweep (held, on the pill), view reveal (replay) and orbit "
     "(open and enter), E6 and E7 static, none in high contrast or with animations off",
     ControlType::Group},
    {"logo-form",
     "LG-01",
     "foundations",
     v_logo_form,
     &foundations::sample_for,
     {},
     &logo_form::build,
     &logo_form::set_variant,
     &logo_form::paint,
     "Painter::logo with LogoForm, the brand kit's SVG files, the high-contrast mark in the window text colour; no "
     "logo animation",
     ControlType::Image},
    {"figure",
     "LG-03",
     "foundations",
     v_figure,
     &foundations::sample_for,
     {},
     &figure::build,
     &figure::set_variant,
     &figure::paint,
     "Painter::figure: the floor light by Painter::radial (glow-hot at 36 %, closest side, glow-alpha, none in high "
     "contrast), then the figure's SVG document, 160 px, no focus, no UI Automation element",
     ControlType::Image},
};
// t_data and t_data_b both use the group "data". Splitting the rows over two tables changes only
// where they come in the order of tables(), not their group. featured-card, usage-bar,
// identity-card and section-heading use sample_none, so their sample is empty. section-heading and
// view-heading share heading::paint.
constexpr ElementSpec t_data[] = {
    {"setting-card",
     "DA-09",
     "data",
     v_setting_card,
     &data::sample_for,
     {},
     &setting_card::build,
     &setting_card::set_variant,
     &setting_card::paint,
     "a Direct2D card painter, the texts on the left and the control on the right, a stacked card lays out two rows "
     "(ds line 892), UIA Group named by its title",
     ControlType::Group},
    {"featured-card",
     "DA-10",
     "data",
     v_featured_card,
     &sample_none,
     {},
     &featured_card::build,
     &set_variant_default,
     &featured_card::paint,
     "the card painter with the E1 glow ring, an icon tile, a badge and a Secondary button, UIA Group",
     ControlType::Group},
    {"stat-tile",
     "DA-11",
     "data",
     v_stat_tile,
     &stat_tile::sample_for,
     {},
     &stat_tile::build,
     &stat_tile::set_variant,
     &stat_tile::paint,
     "a Direct2D tile in the E1 ring, the caption in the warning brush when files were missed (ds line 931), UIA "
     "Group",
     ControlType::Group},
    {"usage-bar",
     "DA-12",
     "data",
     v_usage_bar,
     &sample_none,
     {},
     &usage_bar::build,
     &usage_bar::set_variant,
     &usage_bar::paint,
     "DirectWrite lines above and below the Direct2D bar (ds line 530), the track always painted, the note a Slot, "
     "UIA ProgressBar",
     ControlType::ProgressBar},
    {"identity-card",
     "DA-18",
     "data",
     v_identity_card,
     &sample_none,
     {},
     &identity_card::build,
     &identity_card::set_variant,
     &identity_card::paint,
     "Direct2D card painter, DirectWrite 600 for the name, UIA Group named by the name (ds line 615)",
     ControlType::Group},
    {"help-links",
     "DA-19",
     "data",
     v_help_links,
     &data::sample_for,
     {},
     &help_links::build,
     &help_links::set_variant,
     &help_links::paint,
     "Direct2D card painters in a flow layout, owner-drawn links (UIA Hyperlink with Invoke, HelpText from the hint), "
     "ds line 601",
     ControlType::Group},
    {"badge",
     "DA-20",
     "data",
     v_badge,
     &data::sample_for,
     {},
     &badge::build,
     &badge::set_variant,
     &badge::paint,
     "a Direct2D pill with a DirectWrite label, the running badge with the status orb, UIA Text",
     ControlType::Text},
    {"section-heading",
     "DA-01",
     "data",
     v_section_heading,
     &sample_none,
     {},
     &section_heading::build,
     &set_variant_default,
     &heading::paint,
     "DirectWrite 600 20 px, UIA Group named by the heading, heading level 2 (ds line 836)",
     ControlType::Text},
    {"view-heading",
     "DA-06",
     "data",
     v_view_heading,
     &data::sample_for,
     {},
     &view_heading::build,
     &view_heading::set_variant,
     &heading::paint,
     "DirectWrite 600 32 px, UIA heading level 1, the notice drawn on the right with the row height from both (ds "
     "lines 936, 938), or a BT-02 at the right end that wraps under the title (.view-head.has-action)",
     ControlType::Text},
    {"note-line",
     "DA-07",
     "data",
     v_note_line,
     &data::sample_for,
     {},
     &note_line::build,
     &note_line::set_variant,
     &note_line::paint,
     "DirectWrite 400 12 px, UIA Text, a Link button at the trailing edge or the Small button control (ds lines 944, "
     "1006, 1015)",
     ControlType::Text},
};
// t_tray is a one-row table with no sample and no patterns. Its row is the only one in the group
// "tray".
constexpr ElementSpec t_tray[] = {
    {"tray-menu",
     "TR-01",
     "tray",
     v_tray_menu,
     &sample_none,
     {},
     &tray_menu::build,
     &tray_menu::set_variant,
     &tray_menu::paint,
     "the kit's Menu popup (popup::open) at the tray icon on WM_CONTEXTMENU from Shell_NotifyIconW, Open drawn bold as "
     "the SetMenuDefaultItem look (ds line 768), UIA Menu with MenuItem children",
     ControlType::Menu},
};
// t_icons is a one-row table in the group "icons", with no sample and no patterns.
constexpr ElementSpec t_icons[] = {
    {"icon",
     "IC-01",
     "icons",
     v_icon,
     &sample_none,
     {},
     &icon::build,
     &icon::set_variant,
     &icon::paint,
     "Painter::icon (the SVG rasterized at device size, tinted), the tile a rounded fill, color and background "
     "through motion::Transitions (.15s ease)",
     ControlType::Image},
};
// One description shared by the four caption-button rows, so all of them return the same view.
constexpr std::string_view winbtn_description =
    "a caption button drawn by the kit, WM_NCHITTEST answers HTMINBUTTON, HTMAXBUTTON or HTCLOSE so Windows 11 snap "
    "layouts work, UIA Button";
// In t_shell, rail-item and the four caption buttons list Invoke, while monitoring, logo and
// status-orb list no patterns. status-orb is the only shell row with a sample function of its own.
// The four caption buttons differ only in tag, identifier, variant list and builder.
constexpr ElementSpec t_shell[] = {
    {"rail-item", "SH-01", "shell", v_rail_item, &sample_none, p_invoke, &rail_item::build, &rail_item::set_variant,
     &rail_item::paint,
     "a rail item painter: FX-01 / Glow border on the active view, FX-01 / Sweep on hover and focus, UIA Button (the "
     "active one's SelectionItem in a2's rail)",
     ControlType::Button},
    {"logo",
     "SH-02",
     "shell",
     v_logo,
     &sample_none,
     {},
     &logo::build,
     &set_variant_default,
     &logo::paint,
     "Painter::logo (the dark mark animates on open and Replay) and a DirectWrite 600 13 px name",
     ControlType::Image},
    {"winbtn-min", "SH-03", "shell", v_winbtn_min, &sample_none, p_invoke, &winbtn::build_min, &set_variant_default,
     &winbtn::paint, winbtn_description, ControlType::Button},
    {"winbtn-max", "SH-04", "shell", v_winbtn_max, &sample_none, p_invoke, &winbtn::build_max, &set_variant_default,
     &winbtn::paint, winbtn_description, ControlType::Button},
    {"winbtn-restore", "SH-05", "shell", v_winbtn_restore, &sample_none, p_invoke, &winbtn::build_restore,
     &set_variant_default, &winbtn::paint, winbtn_description, ControlType::Button},
    {"winbtn-close", "SH-06", "shell", v_winbtn_close, &sample_none, p_invoke, &winbtn::build_close,
     &set_variant_default, &winbtn::paint, winbtn_description, ControlType::Button},
    {"monitoring",
     "SH-07",
     "shell",
     v_monitoring,
     &sample_none,
     {},
     &monitoring::build,
     &monitoring::set_variant,
     &monitoring::paint,
     "the rail's Monitoring card: the status orb, a DirectWrite title and the switch, UIA Group holding a Button with "
     "Toggle",
     ControlType::Group},
    {"status-orb",
     "SH-08",
     "shell",
     v_status_orb,
     &status_orb::sample_for,
     {},
     &status_orb::build,
     &status_orb::set_variant,
     &status_orb::paint,
     "ID2D1RadialGradientBrush orb, ellipse stroke ring, dashed arc comet with a dash offset per frame (ds line 522), "
     "hidden from UIA",
     ControlType::Image},
};
// In t_data_b, results-bar paints with name_in_text::paint from the foundations row and has a
// setter of its own. results-bar and detail-list take their samples from data_b::sample_for, and
// entry-row from entry_row::sample_for. The other rows use sample_none.
constexpr ElementSpec t_data_b[] = {
    {"table-header",
     "DA-13",
     "data",
     v_table_header,
     &sample_none,
     {},
     &table_header::build,
     &table_header::set_variant,
     &table_header::paint,
     "Direct2D header cells, the arrow glyph turned for ascending, UIA HeaderItem with the sort in ItemStatus (ds line "
     "982)",
     ControlType::Group},
    {"table-row", "DA-14", "data", v_table_row, &sample_none, p_selectionitem, &table_row::build,
     &table_row::set_variant, &table_row::paint,
     "ring and glow drawn once per row over the cells (E1 for the glow, a rounded-rect stroke for the ring, ds line "
     "556), the file cell a cell_path, UIA DataItem",
     ControlType::DataItem},
    {"table-empty",
     "DA-15",
     "data",
     v_table_empty,
     &sample_none,
     {},
     &table_empty::build,
     &set_variant_default,
     &table_empty::paint,
     "a Direct2D text block in the table body, UIA Group",
     ControlType::Group},
    {"tree-row", "DA-16", "data", v_tree_row, &sample_none, p_expandcollapse_toggle_selectionitem, &tree_row::build,
     &tree_row::set_variant, &tree_row::paint,
     "the same Direct2D row for every level, muted text brush and UIA IsEnabled false when disabled (ds line 588), "
     "UIA TreeItem with ExpandCollapse and a tri-state Toggle",
     ControlType::TreeItem},
    {"entry-row",
     "DA-17",
     "data",
     v_entry_row,
     &entry_row::sample_for,
     {},
     &entry_row::build,
     &entry_row::set_variant,
     &entry_row::paint,
     "Direct2D row plus the small-button painter, UIA ListItem (ds line 593)",
     ControlType::ListItem},
    {"count-row", "DA-22", "data", v_count_row, &sample_none, p_invoke, &count_row::build, &count_row::set_variant,
     &count_row::paint,
     "a Direct2D row in the entry list's frame, the path cut as a path is and each number column as wide as its "
     "widest text, UIA ListItem with Invoke, one tab stop with arrow keys",
     ControlType::ListItem},
    {"results-bar",
     "DA-08",
     "data",
     v_results_bar,
     &data_b::sample_for,
     {},
     &results_bar::build,
     &results_bar::set_variant,
     &name_in_text::paint,
     "a DirectWrite count that raises UIA LiveRegionChanged, then the Export and Refresh buttons, the message drawn in "
     "the count's place (ds lines 1017, 1021)",
     ControlType::Group},
    {"answer-line",
     "DA-03",
     "data",
     v_answer_line,
     &sample_none,
     {},
     &answer_line::build,
     &answer_line::set_variant,
     &answer_line::paint,
     "DirectWrite in the title style, one slot of every answer as tall as the tallest, UIA Text with LiveSetting "
     "polite (ds line 1070)",
     ControlType::Text},
    {"detail-list",
     "DA-04",
     "data",
     v_detail_list,
     &data_b::sample_for,
     {},
     &detail_list::build,
     &detail_list::set_variant,
     &detail_list::paint,
     "DirectWrite two-column layout, the label column as wide as the widest label, UIA List named Details (ds line "
     "1074)",
     ControlType::List},
    {"item-row", "DA-05", "data", v_item_row, &sample_none, p_selectionitem, &item_row::build, &item_row::set_variant,
     &item_row::paint, "a Direct2D list row, UIA List with ListItem children, one tab stop (ds line 1092)",
     ControlType::ListItem},
};
// The group "inputs" is spread over two tables: these three rows and the textarea row of
// t_textarea. valuebox is the only one of the three with a sample function.
constexpr ElementSpec t_inputs[] = {
    {"input-text", "IN-01", "inputs", v_input_text, &sample_none, p_value, &input_text::build, &input_text::set_variant,
     &input_text::paint,
     "a kit-drawn text field: DirectWrite text, caret and selection from HitTestTextPosition, the clipboard and IME "
     "result text, UIA Edit with Value; the clear button keeps its room (ds line 395). The caret is SPI_GETCARETWIDTH "
     "wide (at least 2 px at 100 %, scaled) and the line's height, in --accent-ink; it blinks at GetCaretBlinkTime "
     "(none when INFINITE), shows solid after each keystroke and stays shown after 5 s without typing. While focused "
     "the text shifts so the caret stays in view (Node.scroll_x); a press places the caret by HitTestPoint, a drag "
     "selects to the pointer, Shift+click extends, a double click selects a word, a triple click the whole text "
     "(27zxu §2.2)",
     ControlType::Edit},
    {"dropdown", "IN-02", "inputs", v_dropdown, &sample_none, p_expandcollapse_value, &dropdown::build,
     &dropdown::set_variant, &dropdown::paint,
     "a select-only combo box painter, as wide as its widest option, the list in a Menu popup, UIA ComboBox with "
     "ExpandCollapse and Value",
     ControlType::ComboBox},
    {"valuebox", "IN-03", "inputs", v_valuebox, &valuebox::sample_for, p_rangevalue, &valuebox::build,
     &valuebox::set_variant, &valuebox::paint,
     "Edit plus two owner-drawn 24 x 24 step buttons, UIA Spinner with RangeValue, the step buttons Button with "
     "Invoke (ds line 418)",
     ControlType::Spinner},
};
// In t_popups, every row takes its sample from popups::sample_for. ctx-menu, edit-menu and
// dropdown-menu share menu::paint while keeping separate builders and setters. scrim alone uses
// set_variant_default, with its single name.
constexpr ElementSpec t_popups[] = {
    {"popup-window", "PO-04", "popups", v_popup_window, &popups::sample_for, p_modalwindow, &popup_window::build,
     &popup_window::set_variant, &popup_window::paint,
     "WS_POPUP | WS_CAPTION | WS_SYSMENU with WS_EX_TOOLWINDOW, DwmSetWindowAttribute rounded corners, the kit draws "
     "the bar and the Close button (ds line 1058), UIA Window",
     ControlType::Window},
    {"ctx-menu",
     "PO-01",
     "popups",
     v_ctx_menu,
     &popups::sample_for,
     {},
     &ctx_menu::build,
     &ctx_menu::set_variant,
     &menu::paint,
     "the kit's Menu popup (popup::open), UIA Menu with MenuItem children, one tab stop with roving arrows",
     ControlType::Menu},
    {"edit-menu",
     "PO-06",
     "popups",
     v_edit_menu,
     &popups::sample_for,
     {},
     &edit_menu::build,
     &edit_menu::set_variant,
     &menu::paint,
     "the kit's Menu popup (popup::open) at the pointer, UIA Menu with MenuItem children, one tab stop with roving "
     "arrows",
     ControlType::Menu},
    {"dropdown-menu", "PO-02", "popups", v_dropdown_menu, &popups::sample_for, p_selection, &dropdown_menu::build,
     &dropdown_menu::set_variant, &menu::paint,
     "owner-drawn popup list under the dropdown, the count a second run (ds line 976), UIA List with ListItem "
     "children",
     ControlType::List},
    {"scrim",
     "PO-05",
     "popups",
     v_scrim,
     &popups::sample_for,
     {},
     &scrim::build,
     &set_variant_default,
     &scrim::paint,
     "a --scrim fill over the owner window while a dialog is open",
     ControlType::Pane},
    {"dialog-confirm", "PO-03", "popups", v_dialog_confirm, &popups::sample_for, p_modalwindow, &dialog_confirm::build,
     &dialog_confirm::set_variant, &dialog_confirm::paint,
     "owned popup window, UIA Window with IsModal, the buttons wrap to a second row at large Text sizes (ds lines "
     "740, 890)",
     ControlType::Window},
};
// The buttons bring their own builders, state words and painter.
#define BUTTON(TAG, ID, VARIANTS, SAMPLE, BUILD, DESCRIPTION)                                                 \
    ElementSpec {                                                                                             \
        TAG, ID, "buttons", VARIANTS, SAMPLE, p_invoke, &button::BUILD, &button::set_variant, &button::paint, \
            DESCRIPTION, ControlType::Button                                                                  \
    }
// One description shared by the BT-08 and BT-09 rows.
constexpr std::string_view button_with_icon =
    "Direct2D button painter with an icon, the spinner while the service works";
// Through BUTTON, every row here gets the group "buttons", the p_invoke list, button::set_variant,
// button::paint and ControlType::Button. Only the tag, identifier, variants, sample, builder and
// description differ. The builder name is pasted after button::, so build_small becomes
// &button::build_small.
constexpr ElementSpec t_buttons[] = {
    BUTTON("btn-primary", "BT-01", v_btn_primary, &sample_none, build_primary,
           "Direct2D button painter: --pf gradient in the E1 glow ring, E2 sweep, UIA Button with Invoke"),
    BUTTON("btn-secondary", "BT-02", v_btn_secondary, &sample_none, build_secondary,
           "Direct2D button painter: --surface-2 fill, --btn2-border, E2 sweep on hover, UIA Button with Invoke"),
    BUTTON("btn-ghost", "BT-03", v_btn_ghost, &sample_none, build_ghost,
           "Direct2D button painter: no fill, --hover-tint on hover, E2 sweep, UIA Button with Invoke"),
    BUTTON("btn-danger", "BT-04", v_btn_danger, &sample_none, build_danger,
           "Direct2D button painter: --danger fill, red focus ring, UIA Button with Invoke"),
    BUTTON("btn-icon", "BT-05", v_btn_icon, &button::sample_for, build_icon,
           "Direct2D button painter, 40 x 40 growing with --hs, a 16 px icon growing with Text size, UIA Button named "
           "by its .name key"),
    BUTTON("btn-small", "BT-06", v_btn_small, &button::sample_for, build_small,
           "the small-button painter, SetTimer 2 s for done, width = the wider DirectWrite label (ds line 347)"),
    BUTTON("btn-link", "BT-07", v_btn_link, &sample_none, build_link,
           "owner-drawn link: the light link brush, underline on hover, UIA Hyperlink look with Invoke"),
    BUTTON("btn-primary-icon", "BT-08", v_btn_primary_icon, &button::sample_for, build_primary_icon, button_with_icon),
    BUTTON("btn-secondary-icon", "BT-09", v_btn_secondary_icon, &button::sample_for, build_secondary_icon,
           button_with_icon),
};
#undef BUTTON
// In t_feedback, scrollbar is the only row with sample_none. The other five take their samples
// from feedback::sample_for. No row in this table lists a pattern.
constexpr ElementSpec t_feedback[] = {
    {"tooltip",
     "FB-01",
     "feedback",
     v_tooltip,
     &feedback::sample_for,
     {},
     &tooltip::build,
     &tooltip::set_variant,
     &tooltip::paint,
     "the tooltip popup window: Direct2D box with --sh-2 and the arrow, DirectWrite text wrapping at 360 px; the "
     "error style with the x-circle and UiaRaiseNotificationEvent",
     ControlType::Text},
    {"banner",
     "FB-02",
     "feedback",
     v_banner,
     &feedback::sample_for,
     {},
     &banner::build,
     &banner::set_variant,
     &banner::paint,
     "the banner painter: color-mix fill and the tone's ID2D1SolidColorBrush, 18 px icon, DirectWrite title, an "
     "optional Small button, UIA Text with LiveSetting polite",
     ControlType::Text},
    {"scrollbar",
     "FB-05",
     "feedback",
     v_scrollbar,
     &sample_none,
     {},
     &scrollbar::build,
     &scrollbar::set_variant,
     &scrollbar::paint,
     "custom scrollbar (spec §6.7): paint_scrollbar draws the 10 px track and the round thumb, --accent with its "
     "glow while dragged",
     ControlType::Group},
    {"empty-state",
     "FB-06",
     "feedback",
     v_empty_state,
     &feedback::sample_for,
     {},
     &empty_state::build,
     &empty_state::set_variant,
     &empty_state::paint,
     "Direct2D text block plus a Secondary button: dashed box, icon tile, centered DirectWrite title and text",
     ControlType::Group},
    {"inline-message",
     "FB-03",
     "feedback",
     v_inline_message,
     &feedback::sample_for,
     {},
     &inline_message::build,
     &inline_message::set_variant,
     &inline_message::paint,
     "DirectWrite line, icon glyph, UIA polite live region; the icon and the Link button on the first line, an "
     "optional Icon button to dismiss",
     ControlType::Text},
    {"slot",
     "FB-04",
     "feedback",
     v_slot,
     &feedback::sample_for,
     {},
     &slot::build,
     &slot::set_variant,
     &slot::paint,
     "the layout pass measures every alternative (a stack of them) and reserves the tallest, the painter draws the "
     "one in use, UIA Text with LiveSetting",
     ControlType::Text},
};
// textarea is in a table of its own, but its group is "inputs", like the rows of t_inputs.
constexpr ElementSpec t_textarea[] = {
    {"textarea", "IN-04", "inputs", v_textarea, &sample_none, p_value, &textarea::build, &textarea::set_variant,
     &textarea::paint,
     "owner-drawn multi-line edit: DirectWrite wraps the text (inside a word that doesn't fit), IN-01's caret, "
     "selection, clipboard, IME result and PO-06 on its lines, at most 2,000 chars, scrolled to its caret with FB-05 "
     "inside, its counter and DA-14 under it, UIA Edit with Value",
     ControlType::Edit},
};
// In t_selection, toggle and tabs use sample_none, and the other five rows have sample functions
// of their own. Every row lists exactly one pattern.
constexpr ElementSpec t_selection[] = {
    {"toggle", "SE-01", "selection", v_toggle, &sample_none, p_toggle, &toggle::build, &toggle::set_variant,
     &toggle::paint,
     "owner-drawn switch, 40 x 22 in a 24 px target, UIA Button with Toggle, the name without its state",
     ControlType::Button},
    {"checkbox", "SE-02", "selection", v_checkbox, &checkbox::sample_for, p_toggle, &checkbox::build,
     &checkbox::set_variant, &checkbox::paint,
     "owner-drawn tri-state checkbox with its label, UIA CheckBox with Toggle (Indeterminate for mixed)",
     ControlType::CheckBox},
    {"segmented", "SE-03", "selection", v_segmented, &segmented::sample_for, p_selection, &segmented::build,
     &segmented::set_variant, &segmented::paint,
     "owner-drawn segmented control, one tab stop with roving arrows, UIA Group with RadioButton items",
     ControlType::Group},
    {"slider", "SE-04", "selection", v_slider, &slider::sample_for, p_rangevalue, &slider::build, &slider::set_variant,
     &slider::paint,
     "owner-drawn trackbar with the value box, stepped: stop ticks painted on the channel and the stop list mapped "
     "to positions, UIA Slider with RangeValue (ds line 915)",
     ControlType::Slider},
    {"tabs", "SE-05", "selection", v_tabs, &sample_none, p_selection, &tabs::build, &tabs::set_variant, &tabs::paint,
     "owner-drawn tab list, one tab stop with roving arrows, UIA Tab with TabItem items", ControlType::Tab},
    {"chip", "SE-06", "selection", v_chip, &chip::sample_for, p_invoke, &chip::build, &chip::set_variant, &chip::paint,
     "owner-drawn filter chip, label and count on one DirectWrite baseline (ds line 491), UIA Button, a removable "
     "chip a Group with its remove Button",
     ControlType::Button},
    {"radio", "SE-07", "selection", v_radio, &radio::sample_for, p_selection, &radio::build, &radio::set_variant,
     &radio::paint,
     "owner-drawn radio group, one tab stop, arrows move and select (wrapping), Space, Enter and a click select, UIA "
     "Group named by its question with RadioButton items and SelectionItem",
     ControlType::Group},
};

// The order here is the order tables() reports and the order in which map() inserts rows. Each
// entry is a span sized from its constexpr array, so adding a row to a table needs no change here,
// while a new table must be added to this list.
constexpr std::span<const ElementSpec> all_tables[] = {t_foundations, t_data,     t_tray,     t_icons,
                                                       t_shell,       t_data_b,   t_inputs,   t_popups,
                                                       t_buttons,     t_feedback, t_textarea, t_selection};

using Map = std::unordered_map<std::string_view, const ElementSpec*>;

// The number of times the tag map has been built. It is 0 until the first find_spec with a
// non-empty tag, and 1 after that.
int builds = 0;

// The map is a function-local static, so it is built on the first call only. The language runs
// that initialization once even with concurrent callers, which keeps builds at most 1. Its keys
// are views of the row tags, and its values point into the constexpr tables, so both stay valid
// for the whole run.
const Map& map() {
    static const Map m = [] {
        ++builds;
        Map out;
        for (const auto& table : all_tables)
            for (const ElementSpec& spec : table) out.emplace(spec.tag, &spec);
        return out;
    }();
    return m;
}

}  // namespace

// This returns a view of all_tables without building the map.
std::span<const std::span<const ElementSpec>> tables() { return all_tables; }

// For example, find_spec("btn-small") gives the BT-06 row. find_spec("BT-06") and
// find_spec("hover") give nullptr, because only tags are keys.
const ElementSpec* find_spec(std::string_view tag) {
    // An empty tag returns before map() is called, so it never causes the map to be built.
    if (tag.empty()) return nullptr;
    const Map& m = map();
    const auto it = m.find(tag);
    return it == m.end() ? nullptr : it->second;
}

// This reports 0 before any lookup and 1 after, which lets a caller check that repeated lookups
// reuse one map.
int map_builds() { return builds; }

// This ignores its argument and returns an empty view for every input. Rows with no sample use it.
std::string_view sample_none(std::string_view) { return {}; }

// The result of set_state_variant is thrown away, so a name the tree refuses is dropped with no
// report to the caller.
void set_variant_default(Tree& tree, std::uint32_t node, std::string_view variant) {
    (void)tree.set_state_variant(node, variant);
}

}  // namespace ft::ds::registry
