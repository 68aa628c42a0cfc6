#include "setup/wizard/host.h"

namespace ft::wizard::host {

WizardModel decide_mode(bool uninstall, bool another_running) {
    WizardModel model;
    model.uninstall = uninstall;
    bool folder_set = false;
    if (another_running) {
        model.page.kind = PageKind::another_running;
    } else if (uninstall) {
        // The survey comes first in the uninstall flow.
        model.page.kind = PageKind::survey;
    } else if (auto state = engine::installed_state()) {
        const auto own = version::own();
        if (state->version > own) {
            model.page.kind = PageKind::downgrade;
            model.page.installed_version = state->version;
        } else if (state->version == own) {
            model.page.kind = PageKind::repair;
        } else {
            model.page.kind = PageKind::update;
            model.page.installed_version = state->version;
        }
        model.installed = true;
        model.done_kind = static_cast<DoneKind>(model.page.number());
        model.folder = std::move(state->folder);
        folder_set = true;
    } else {
        model.page.kind = PageKind::install;
    }
    // The uninstall and another-setup pages show the registered folder even when the service
    // program is missing.
    if (!folder_set) model.folder = engine::registered_install_dir().value_or(std::string(engine::default_install_dir));
    return model;
}

Status run_window(WizardModel /*model*/) { return Error::msg("the setup window is not part of this build"); }

}  // namespace ft::wizard::host
