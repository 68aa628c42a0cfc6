/*
 * Fills a type specimen with one catalogue row. A static table maps each style name to the name
 * shown, the font line and one or more sample runs. `append_row` writes these into the "meta" and
 * "sample" parts it finds below the specimen. The meta lines are overwritten in place, but the
 * sample's children are detached and rebuilt, so a second call for another style leaves none of
 * the first style's runs behind.
 */
#include "core/ui/ds/elements/type_rows.h"

#include <array>
#include <vector>

#include "core/ui/ds/elements/parts.h"
#include "plat/panic.h"

namespace ft::ds::type_specimen {

namespace {

// One run of a sample line. The page title's sample has two runs, a serif half and a sans half,
// and each run has its own style and variant.
struct SampleRun {
    std::string_view text;
    std::string_view variant;  // "em": the serif half of the page title
    text::Style style;
};

struct Row {
    std::string_view style;
    std::string_view shown;
    std::string_view font_line;
    std::vector<SampleRun> samples;
};

// The custom sizes here never follow the text scale: the sample shows the size its line names.
text::Style exact(std::uint16_t size, std::uint16_t line_height, std::uint16_t weight) {
    return text::Style::custom(size, line_height, weight, false, true);
}

const std::vector<Row>& rows() {
    // The table is a function-local static, built once on the first call. Its string views point
    // into literals, so they stay valid for the life of the program.
    static const std::vector<Row> table = {
        {"body", "Body", "Manrope 400 · 14px", {{"Who created report-final.xlsx?", {}, exact(130, 145, 400)}}},
        {"label", "Label", "Manrope 500 · 14px", {{"Start with Windows", {}, exact(130, 130, 500)}}},
        {"caption",
         "Caption",
         "Manrope 400 · 11px",
         {{"Minimizing hides the window to the tray.", {}, exact(110, 130, 400)}}},
        {"body-strong",
         "Body strong",
         "Manrope 600 · 14px",
         {{"Who created report-final.xlsx?", {}, exact(130, 140, 600)}}},
        {"section-title", "Section title", "Manrope 600 · 20px", {{"History and storage", {}, exact(200, 120, 600)}}},
        {"view-subtitle",
         "View subtitle",
         "Manrope 400 · 16px",
         {{"Every file created in the folders you track.", {}, exact(160, 140, 400)}}},
        {"page-title",
         "Page title",
         "Instrument Serif italic 32 + Manrope 600 32",
         {{"Design", "em", text::Style::named(text::Style::Kind::PageTitleSerif)},
          {" System", {}, text::Style::named(text::Style::Kind::PageTitle)}}},
    };
    return table;
}

const Row& row_of(std::string_view style) {
    for (const Row& r : rows())
        if (r.style == style) return r;
    // An unknown style name falls back to the first row, which is the body row.
    return rows().front();
}

std::uint32_t part(const Tree& tree, std::uint32_t specimen, std::string_view tag) {
    const std::optional<std::uint32_t> found = tree.find_descendant(specimen, tag);
    // The search covers only nodes below the specimen. A missing part panics instead of returning,
    // so callers never receive an unusable index.
    if (!found) panic("a type specimen without its part");
    return *found;
}

}  // namespace

void append_row(Tree& tree, std::uint32_t specimen, std::string_view style) {
    const Row& row = row_of(style);
    const std::uint32_t meta = part(tree, specimen, "meta");
    const std::vector<std::uint32_t>& lines = tree.at(meta).children;
    // Only the meta lines that exist are filled. With one child only the shown name is written;
    // with two or more the font line is written too, and any further lines are left alone.
    if (lines.size() >= 1) tree.at(lines[0]).text = NodeText{NodeText::Static{row.shown}};
    if (lines.size() >= 2) tree.at(lines[1]).text = NodeText{NodeText::Static{row.font_line}};

    const std::uint32_t sample = part(tree, specimen, "sample");
    // The old runs are detached before the new ones are pushed, so the sample holds exactly this
    // row's runs, for example two for the page title.
    parts::detach_children(tree, sample);
    for (const SampleRun& run : row.samples) {
        Node t = parts::text("txt", NodeText{NodeText::Static{run.text}}, run.style, false);
        t.variant = run.variant;
        tree.push_node(sample, std::move(t));
    }
    // Caption rows get a bottom padding of 14; every other row gets 15.
    tree.at(specimen).layout.padding.bottom = row.style == "caption" ? 14 : 15;
}

}  // namespace ft::ds::type_specimen
