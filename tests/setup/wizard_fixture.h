// Shared by the wizard's tests: models of each page, reading a built tree by element id, and a
// fixture on a fresh simulated machine with English as the interface language.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/i18n/languages.h"
#include "core/i18n/message.h"
#include "plat/testing/sim_machine.h"
#include "setup/wizard/build.h"

namespace ft::wizard::testing {

inline WizardModel model_on(PageKind kind) {
    WizardModel m;
    m.folder = "C:\\Program Files\\Ferntracker";
    m.page.kind = kind;
    if (kind == PageKind::survey || kind == PageKind::uninstall_confirm || kind == PageKind::uninstalled)
        m.uninstall = true;
    return m;
}

inline std::optional<std::uint32_t> find_id(const ds::Tree& tree, std::string_view id) {
    for (std::uint32_t i = 0; i < tree.size(); ++i)
        if (tree.at(i).key && *tree.at(i).key == id) return i;
    return std::nullopt;
}

inline std::string id_of(const ds::Tree& tree, std::optional<std::uint32_t> node) {
    if (!node || *node >= tree.size() || !tree.at(*node).key) return {};
    return *tree.at(*node).key;
}

// The shown page's node.
inline std::uint32_t shown_page(const build::WindowTree& w) {
    for (std::uint32_t child : w.tree.at(w.pages.page_stack).children)
        if (!w.tree.at(child).hidden) return child;
    return 0;
}

// The resolved text of the shown page's title ("answer-line"); empty without one.
inline std::string title_of(const build::WindowTree& w) {
    const auto line = w.tree.find_descendant(shown_page(w), "answer-line");
    return line ? i18n::resolve_text(w.tree.at(*line).text) : std::string();
}

inline ds::Environment environment(std::uint32_t dpi = 96, float text_scale = 1.0f) {
    ds::Environment e;
    e.dpi = dpi;
    e.text_scale = text_scale;
    e.generation = i18n::language_generation.load();
    return e;
}

class WizardTest : public ft::testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        i18n::write_current_language(i18n::ENGLISH);
    }
    void TearDown() override {
        i18n::write_current_language(i18n::ENGLISH);
        SimMachine::TearDown();
    }
};

}  // namespace ft::wizard::testing
