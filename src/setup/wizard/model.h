// The wizard's data: which page the setup window shows, with what it carries, and the choices
// and notices the pages show.
#pragma once

#include "setup/engine.h"
#include "setup/survey_answer.h"
#include "setup/version.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ft::wizard {

// What the done page says: 0 installed, 1 updated, 2 repaired, 3 downgraded.
enum class DoneKind : std::uint8_t { installed = 0, updated = 1, repaired = 2, downgraded = 3 };

enum class PageKind : std::uint8_t {
    install = 0,
    update = 1,
    repair = 2,
    downgrade = 3,
    progress = 4,
    done = 5,
    error = 6,
    survey = 7,
    uninstall_confirm = 8,
    uninstalled = 9,
    another_running = 10,
    windows_too_old = 11,
};

// A page of the setup window with the data it carries; fields a page does not carry keep their
// defaults.
struct WizardPage {
    PageKind kind = PageKind::install;
    version::Version installed_version;  // update, downgrade
    SetupStep step = SetupStep::backup;  // progress, error
    DoneKind done_kind = DoneKind::installed;  // done
    std::string message;  // error
    bool put_back = false;  // error
    bool data_kept = false;  // uninstalled

    std::uint8_t number() const { return static_cast<std::uint8_t>(kind); }
    bool operator==(const WizardPage&) const = default;
};

struct WizardModel {
    std::string folder;
    std::string survey_text;
    WizardPage page;
    std::optional<WizardPage> saved_page;
    bool installed = false;
    bool rights_refused = false;
    bool folder_refused = false;
    // Why the folder was refused: the notice says that reason.
    engine::FolderRefusal folder_refusal = engine::FolderRefusal::files;
    bool worker_failed = false;
    bool open_app = true;
    bool purge = false;
    bool uninstall = false;
    bool allow_downgrade = false;
    bool app_closed = false;
    DoneKind done_kind = DoneKind::installed;
    survey::SurveyReason survey_reason = survey::no_reason;
};

// The step the progress page shows before the worker reports one: the first of the job's order.
inline SetupStep first_step(const WizardModel& model) {
    return model.uninstall ? engine::uninstall_order.front() : engine::install_order.front();
}

}  // namespace ft::wizard
