/*
 * Checks the design-system registry against a hand-written catalogue of seventy element specs. The
 * comparison covers the twelve tables in order and, for each spec, its tag, id, category, role,
 * patterns and variant count. It also confirms that find_spec returns the very spec stored in its
 * table. The tests require tags and ids to be unique and lookups to be exact and case-sensitive.
 * They also require the lookup map to be built once, and only when a real lookup needs it. A death
 * test runs in its own process to show that an empty tag builds no map.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/ui/ds/registry.h"
#include "paint/fixture.h"

namespace ft::ds {
namespace {

// One row per spec. role and patterns are compared as raw uint8 values. table names the table
// holding the spec, which can differ from its category: data_b specs have category data, and
// textarea has category inputs.
struct Expected {
    std::string_view table, category, tag, id;
    std::uint8_t role;
    std::vector<std::uint8_t> patterns;
    std::size_t variant_count;
};

// The catalogue as the design lists it: table, category, tag, id, control type, patterns and the
// number of named variants.
const Expected kCatalogue[] = {
    {"foundations", "foundations", "type-specimen", "TY-01", 22, {}, 7},
    {"foundations", "foundations", "name-in-text", "TY-02", 22, {}, 4},
    {"foundations", "foundations", "radius", "RS-01", 22, {}, 4},
    {"foundations", "foundations", "shadow", "RS-03", 22, {}, 3},
    {"foundations", "foundations", "spacing", "RS-02", 22, {}, 8},
    {"foundations", "foundations", "effect", "FX-01", 22, {}, 6},
    {"foundations", "foundations", "logo-form", "LG-01", 23, {}, 7},
    {"foundations", "foundations", "figure", "LG-03", 23, {}, 3},
    {"data", "data", "setting-card", "DA-09", 22, {}, 12},
    {"data", "data", "featured-card", "DA-10", 22, {}, 1},
    {"data", "data", "stat-tile", "DA-11", 22, {}, 4},
    {"data", "data", "usage-bar", "DA-12", 24, {}, 6},
    {"data", "data", "identity-card", "DA-18", 22, {}, 2},
    {"data", "data", "help-links", "DA-19", 22, {}, 4},
    {"data", "data", "badge", "DA-20", 21, {}, 4},
    {"data", "data", "section-heading", "DA-01", 21, {}, 1},
    {"data", "data", "view-heading", "DA-06", 21, {}, 3},
    {"data", "data", "note-line", "DA-07", 21, {}, 4},
    {"tray", "tray", "tray-menu", "TR-01", 17, {}, 6},
    {"icons", "icons", "icon", "IC-01", 23, {}, 3},
    {"shell", "shell", "rail-item", "SH-01", 0, {0}, 4},
    {"shell", "shell", "logo", "SH-02", 23, {}, 1},
    {"shell", "shell", "winbtn-min", "SH-03", 0, {0}, 3},
    {"shell", "shell", "winbtn-max", "SH-04", 0, {0}, 3},
    {"shell", "shell", "winbtn-restore", "SH-05", 0, {0}, 3},
    {"shell", "shell", "winbtn-close", "SH-06", 0, {0}, 3},
    {"shell", "shell", "monitoring", "SH-07", 22, {}, 4},
    {"shell", "shell", "status-orb", "SH-08", 23, {}, 5},
    {"data_b", "data", "table-header", "DA-13", 22, {}, 6},
    {"data_b", "data", "table-row", "DA-14", 16, {2}, 8},
    {"data_b", "data", "table-empty", "DA-15", 22, {}, 1},
    {"data_b", "data", "tree-row", "DA-16", 13, {4, 1, 2}, 23},
    {"data_b", "data", "entry-row", "DA-17", 11, {}, 8},
    {"data_b", "data", "count-row", "DA-22", 11, {0}, 4},
    {"data_b", "data", "results-bar", "DA-08", 22, {}, 9},
    {"data_b", "data", "answer-line", "DA-03", 21, {}, 3},
    {"data_b", "data", "detail-list", "DA-04", 10, {}, 4},
    {"data_b", "data", "item-row", "DA-05", 11, {2}, 8},
    {"inputs", "inputs", "input-text", "IN-01", 7, {5}, 6},
    {"inputs", "inputs", "dropdown", "IN-02", 6, {4, 5}, 5},
    {"inputs", "inputs", "valuebox", "IN-03", 8, {6}, 10},
    {"popups", "popups", "popup-window", "PO-04", 19, {13}, 6},
    {"popups", "popups", "ctx-menu", "PO-01", 17, {}, 6},
    {"popups", "popups", "edit-menu", "PO-06", 17, {}, 4},
    {"popups", "popups", "dropdown-menu", "PO-02", 10, {3}, 3},
    {"popups", "popups", "scrim", "PO-05", 20, {}, 1},
    {"popups", "popups", "dialog-confirm", "PO-03", 19, {13}, 11},
    {"buttons", "buttons", "btn-primary", "BT-01", 0, {0}, 5},
    {"buttons", "buttons", "btn-secondary", "BT-02", 0, {0}, 5},
    {"buttons", "buttons", "btn-ghost", "BT-03", 0, {0}, 5},
    {"buttons", "buttons", "btn-danger", "BT-04", 0, {0}, 5},
    {"buttons", "buttons", "btn-icon", "BT-05", 0, {0}, 7},
    {"buttons", "buttons", "btn-small", "BT-06", 0, {0}, 6},
    {"buttons", "buttons", "btn-link", "BT-07", 0, {0}, 5},
    {"buttons", "buttons", "btn-primary-icon", "BT-08", 0, {0}, 2},
    {"buttons", "buttons", "btn-secondary-icon", "BT-09", 0, {0}, 2},
    {"feedback", "feedback", "tooltip", "FB-01", 21, {}, 4},
    {"feedback", "feedback", "banner", "FB-02", 21, {}, 7},
    {"feedback", "feedback", "scrollbar", "FB-05", 22, {}, 3},
    {"feedback", "feedback", "empty-state", "FB-06", 22, {}, 4},
    {"feedback", "feedback", "inline-message", "FB-03", 21, {}, 5},
    {"feedback", "feedback", "slot", "FB-04", 21, {}, 6},
    {"textarea", "inputs", "textarea", "IN-04", 7, {5}, 7},
    {"selection", "selection", "toggle", "SE-01", 0, {1}, 8},
    {"selection", "selection", "checkbox", "SE-02", 2, {1}, 6},
    {"selection", "selection", "segmented", "SE-03", 22, {3}, 4},
    {"selection", "selection", "slider", "SE-04", 9, {6}, 6},
    {"selection", "selection", "tabs", "SE-05", 5, {3}, 4},
    {"selection", "selection", "chip", "SE-06", 0, {0}, 5},
    {"selection", "selection", "radio", "SE-07", 22, {3}, 7},
};

TEST(Registry, TheSeventyRecords) {
    // The names are listed in the order registry::tables() returns the tables, so index t pairs
    // each table with its name.
    const std::string_view table_names[] = {"foundations", "data",   "tray",    "icons",    "shell",    "data_b",
                                            "inputs",      "popups", "buttons", "feedback", "textarea", "selection"};
    const auto tables = registry::tables();
    ASSERT_EQ(tables.size(), 12u);
    // k runs through kCatalogue across all tables, so the catalogue rows must follow table order
    // first, then spec order within each table.
    std::size_t k = 0;
    std::set<std::string_view> tags, ids;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        for (const ElementSpec& spec : tables[t]) {
            // Stops the test before indexing if the registry holds more specs than the catalogue
            // has rows.
            ASSERT_LT(k, std::size(kCatalogue));
            const Expected& e = kCatalogue[k++];
            SCOPED_TRACE(e.tag);
            EXPECT_EQ(table_names[t], e.table);
            EXPECT_EQ(spec.tag, e.tag);
            EXPECT_EQ(spec.id, e.id);
            EXPECT_EQ(spec.category, e.category);
            EXPECT_EQ(static_cast<std::uint8_t>(spec.role), e.role);
            // The patterns are copied into a vector so they can be compared whatever container the
            // spec uses.
            EXPECT_EQ(std::vector<std::uint8_t>(spec.patterns.begin(), spec.patterns.end()), e.patterns);
            EXPECT_EQ(spec.variants.size(), e.variant_count);
            // Pointer equality: the lookup must hand back the entry inside the table itself, not a
            // copy.
            EXPECT_EQ(registry::find_spec(e.tag), &spec);
            // Each spec must set all four function hooks.
            EXPECT_TRUE(spec.build && spec.set_variant && spec.paint && spec.sample_for);
            tags.insert(spec.tag);
            ids.insert(spec.id);
        }
    }
    // A count of 70 means no catalogue row went unmatched. The two set sizes of 70 show that no
    // tag or id repeats.
    EXPECT_EQ(k, 70u);
    EXPECT_EQ(tags.size(), 70u);
    EXPECT_EQ(ids.size(), 70u);
    EXPECT_EQ(registry::find_spec("tooltip")->id, "FB-01");
    // "btn" is only a prefix of the btn-* tags, and "Tooltip" differs only in case. Neither
    // matches, so lookup is exact.
    EXPECT_EQ(registry::find_spec("btn"), nullptr);
    EXPECT_EQ(registry::find_spec("Tooltip"), nullptr);
    // Variants keep their listed order: "collapsed" is the first of tree-row's 23.
    EXPECT_EQ(registry::find_spec("tree-row")->variants.front(), "collapsed");
    // After more than seventy lookups the map has been built only once.
    EXPECT_EQ(registry::map_builds(), 1);
}

TEST(RegistryDeathTest, AnEmptyTagBuildsNoMap) {
    // A fresh process of its own, so that no earlier lookup has built the map.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 only if the empty tag returns nullptr and the build counter is still 0.
    // Anything else exits 1 and fails ExitedWithCode(0). The empty pattern places no requirement
    // on stderr.
    EXPECT_EXIT(
        {
            const bool none = registry::find_spec("") == nullptr;
            std::exit(none && registry::map_builds() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ft::ds
