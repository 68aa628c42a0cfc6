// What the shipped catalogs hold: the registry, the English source texts, and every language file
// checked against English. A language whose file is not in assets/i18n yet fails its own case.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/i18n/catalog.h"
#include "core/i18n/message.h"

namespace ft {
namespace {

using catalog::Message;
using i18n::PluralCategory;

// Parsed once through a function-local static; a parse failure is recorded as a test failure and
// leaves the registry empty, so the count checks fail rather than crash.
const catalog::KeyRegistry& registry() {
    static const catalog::KeyRegistry r = [] {
        catalog::KeyRegistry out;
        Result<toml::table> keys = catalog::parse_toml(catalog::key_registry_text());
        EXPECT_TRUE(keys.ok());
        if (keys.ok()) catalog::read_key_registry(*keys, "", out);
        return out;
    }();
    return r;
}

// Collects only Argument pieces; the set counts a placeholder used twice once.
std::set<std::string> placeholders(std::string_view text) {
    std::set<std::string> names;
    i18n::scan_template(text, [&](const i18n::TemplatePiece& p) {
        if (p.kind == i18n::TemplatePiece::Kind::Argument) names.emplace(p.text);
    });
    return names;
}

// A Text gives its own placeholders; anything else is read as Plural, whose result is the union
// over its present forms.
std::set<std::string> placeholders(const Message& m) {
    if (const auto* t = std::get_if<Message::Text>(&m.value)) return placeholders(t->text);
    std::set<std::string> names;
    for (const auto& form : std::get<Message::Plural>(m.value).forms) {
        // merge moves names out of the temporary set, dropping names already found in an earlier
        // form.
        if (form) names.merge(placeholders(*form));
    }
    return names;
}

// Null when the loaded list holds no catalog for the language.
const catalog::Catalog* loaded(i18n::Language language) { return catalog::catalog_of(catalog::catalogs(), language); }

TEST(KeyRegistryContents, SectionsCountsArgsAndPlurals) {
    // The section is the key text before its first dot, e.g. "history.export.done.body" counts
    // toward history; the thirteen counts add up to 556, the total checked below.
    const std::map<std::string, int> sections = {
        {"common", 48}, {"rail", 6},  {"tracked", 78}, {"history", 68}, {"options", 152}, {"help", 27},  {"toast", 28},
        {"dialog", 4},  {"tray", 10}, {"lookup", 29},  {"using", 23},   {"explorer", 19}, {"setup", 64},
    };
    std::map<std::string, int> found;
    int plural = 0, with_args = 0;
    for (const auto& [key, info] : registry()) {
        // A key without a dot counts as a section of its own, since find returns npos and substr
        // then takes the whole key.
        ++found[key.substr(0, key.find('.'))];
        // The bool flag adds 0 or 1.
        plural += info.plural;
        with_args += !info.args.empty();
    }
    EXPECT_EQ(found, sections);
    EXPECT_EQ(registry().size(), 556u);
    EXPECT_EQ(plural, 23);
    EXPECT_EQ(with_args, 119);
    EXPECT_EQ(registry().at("history.export.done.body").args, std::vector<std::string>{"file"});
    EXPECT_TRUE(registry().at("history.export.done.body").plural);
    // The vector comparison checks argument order as well as names.
    EXPECT_EQ(registry().at("setup.survey.counter.label").args, (std::vector<std::string>{"count", "max"}));
}

TEST(EnglishCatalog, EveryKeyWithExactlyItsArguments) {
    const catalog::Catalog* en = loaded(i18n::ENGLISH);
    ASSERT_NE(en, nullptr);
    EXPECT_TRUE(en->problems.empty());
    // Equal sizes plus every registry key being found means English holds no extra keys.
    EXPECT_EQ(en->messages.size(), registry().size());
    for (const auto& [key, info] : registry()) {
        auto it = en->messages.find(key);
        ASSERT_NE(it, en->messages.end()) << key;
        // Compared as sets, so order and repeats in the template do not matter, only which names
        // appear.
        std::set<std::string> expected(info.args.begin(), info.args.end());
        std::set<std::string> got = placeholders(it->second);
        if (info.plural) got.erase("count");  // count is implicit for plural keys
        EXPECT_EQ(got, expected) << key;
        // A non-plural key has one text, and it must not be empty.
        EXPECT_FALSE(it->second.raw_text().empty()) << key;
    }
}

TEST(EnglishCatalog, SetupTextsAreTheWizardsOwn) {
    const std::pair<const char*, const char*> setup[] = {
        {"window.title.label", "{app} Setup"},
        {"intro.line.body", "Find out which program created any file on this PC."},
        {"folder.field.label", "Install folder"},
        {"folder.change.label", "Change"},
        {"terms.line.body", "By installing, you agree to the {terms}."},
        {"install.action.label", "Install"},
        {"update.line.body", "Update from {from} to {to}"},
        {"update.action.label", "Update"},
        {"repair.line.body", "Ferntracker {version} is installed."},
        {"repair.action.label", "Repair"},
        {"downgrade.question.title", "A newer version ({installed}) is installed. Install {version} anyway?"},
        {"downgrade.question.body", "Your settings stay as they are."},
        {"downgrade.action.label", "Install anyway"},
        {"rights.refused.body", "Setup needs administrator rights to install."},
        {"worker.failed.body", "Setup couldn't finish. Try again."},
        {"folder.refused.body",
         "Files in this folder can't be renamed or deleted, so setup can't put Ferntracker here."},
        {"folder.not_local.body", "This folder isn't on a local drive, so setup can't put Ferntracker here."},
        {"folder.replaceable.body",
         "Other users can replace a folder on this path, so setup can't put Ferntracker here."},
        {"folder.not_ours.body",
         "This folder already exists and isn't Ferntracker's, so setup can't put Ferntracker here."},
        {"folder.link.body",
         "This path goes through a link or a short folder name, so setup can't put Ferntracker here."},
        {"folder.owners.body",
         "This folder or files in it belong to someone other than the Administrators group and the system, so setup "
         "can't put Ferntracker here."},
        {"folder.slash.body",
         "This path has a slash (/) in it, so setup can't put Ferntracker here. Use a backslash (\\) instead."},
        {"folder.not_folder.body",
         "There's a file where this path needs a folder, so setup can't put Ferntracker here."},
        {"step.backup.label", "Backing up your settings"},
        {"step.close.label", "Closing Ferntracker"},
        {"step.stop.label", "Stopping the service"},
        {"step.copy.label", "Copying files"},
        {"step.start.label", "Starting the service"},
        {"step.menu.label", "Adding the menu item"},
        {"step.finish.label", "Finishing"},
        {"step.remove.label", "Removing Ferntracker"},
        {"done.installed.title", "Ferntracker is installed."},
        {"done.updated.title", "Ferntracker is updated."},
        {"done.repaired.title", "Ferntracker is repaired."},
        {"done.downgraded.title", "Ferntracker {version} is installed."},
        {"done.open.label", "Open Ferntracker"},
        {"error.stopped.title", "Setup stopped at: {step}"},
        {"error.rolled_back.body", "Your previous version was put back."},
        {"error.copy.label", "Copy details"},
        {"uninstall.confirm.title", "Remove Ferntracker from this PC?"},
        {"uninstall.purge.label", "Also delete my settings and history"},
        {"uninstall.action.label", "Remove"},
        {"uninstall.done.title", "Ferntracker is removed."},
        {"uninstall.kept.body", "Your settings and history stay in {path}."},
        {"survey.heading.title", "I'm sorry to see you go"},
        {"survey.intro.body", "I'd be grateful for any feedback that helps me make Ferntracker better."},
        {"survey.question.label", "Why are you uninstalling it?"},
        {"survey.reason_one_problem.label", "I only needed it for one problem"},
        {"survey.reason_price.label", "It costs too much"},
        {"survey.reason_missing.label", "It's missing something I need"},
        {"survey.reason_broken.label", "Something didn't work right"},
        {"survey.reason_hard.label", "It was hard to use"},
        {"survey.reason_other_app.label", "I switched to another app"},
        {"survey.reason_other.label", "Other"},
        {"survey.text.placeholder", "Tell me more (optional)"},
        {"survey.text.name", "Your reason in your own words"},
        {"survey.counter.label", "{count} / {max}"},
        {"survey.limit.body", "You've reached the limit of {max} characters."},
        {"survey.skip.label", "Skip"},
        {"survey.next.label", "Next"},
        {"survey.consent.body", "By selecting Next, you agree to send your answer and this PC's ID to Ferntracker."},
        {"running.already.title", "Setup is already running."},
        {"windows.too_old.title", "This Windows is too old for Ferntracker."},
        {"windows.too_old.body", "Ferntracker needs Windows 10 version 1803 or later, 64-bit."},
    };
    // Counting every "setup." key in English first makes the table exhaustive: a new setup key
    // without a row here fails the size check.
    const catalog::Catalog* en = loaded(i18n::ENGLISH);
    ASSERT_NE(en, nullptr);
    std::size_t setup_keys = 0;
    for (const auto& [key, info] : en->messages) setup_keys += key.starts_with("setup.");
    EXPECT_EQ(setup_keys, std::size(setup));
    for (const auto& [key, text] : setup) {
        auto it = en->messages.find("setup." + std::string(key));
        ASSERT_NE(it, en->messages.end()) << key;
        // Every setup text must be a plain text, not a plural.
        EXPECT_TRUE(std::holds_alternative<Message::Text>(it->second.value)) << key;
        EXPECT_EQ(it->second.raw_text(), text) << key;
    }
}

// The values of each language's [fmt] table that formatting relies on.
struct FmtRow {
    const char* decimal;
    const char* group;
    // Apparently the fewest digits a number needs before it is grouped: es has 5 here, and the
    // count test expects 1234 ungrouped in es but grouped in en and de, which have 4.
    std::uint64_t group_min;
    const char* unit_space;
    std::vector<std::string> units;
    const char* date;
    const char* date_time;
};

// The UTF-8 bytes of U+00A0, the no-break space.
#define NBSP "\xC2\xA0"

FmtRow expected_fmt(std::string_view code) {
    const std::vector<std::string> b{"B", "KB", "MB", "GB", "TB"};
    if (code == "en") return {".", ",", 4, NBSP, b, "{MMM} {d}, {yyyy}", "{date}, {time}"};
    if (code == "fr") return {",", NBSP, 4, NBSP, {"o", "Ko", "Mo", "Go", "To"}, "{d} {MMM} {yyyy}", "{date}, {time}"};
    if (code == "it" || code == "pt") return {",", ".", 4, NBSP, b, "{d} {MMM} {yyyy}", "{date}, {time}"};
    if (code == "de") return {",", ".", 4, NBSP, b, "{d}. {MMM} {yyyy}", "{date}, {time}"};
    if (code == "es") return {",", ".", 5, NBSP, b, "{d} {MMM} {yyyy}", "{date}, {time}"};
    if (code == "pl") return {",", NBSP, 5, NBSP, b, "{d} {MMM} {yyyy}", "{date}, {time}"};
    if (code == "ja") return {".", ",", 4, NBSP, b, "{yyyy}年{MMM}{d}日", "{date} {time}"};
    // Of the nine languages tested, only zh-tw reaches this row; it differs from ja only in using
    // a plain space between number and unit.
    return {".", ",", 4, " ", b, "{yyyy}年{MMM}{d}日", "{date} {time}"};
}

// The forms a plural key holds in each language.
std::set<std::string_view> expected_forms(std::string_view code, std::string_view key) {
    // Polish needs one, few and many but no other; Japanese and Chinese have only other; French
    // and Italian add many for the two toast units.
    if (code == "pl") return {"one", "few", "many"};
    if (code == "ja" || code == "zh-tw") return {"other"};
    if ((code == "fr" || code == "it") && (key == "toast.deleted.files.unit" || key == "toast.deleted.seconds.unit")) {
        return {"one", "many", "other"};
    }
    return {"one", "other"};
}

class LanguageFileContents : public ::testing::TestWithParam<std::string_view> {};

TEST_P(LanguageFileContents, MatchesTheEnglishSource) {
    const std::string_view code = GetParam();
    // A missing file fails only this language's case, with its own message, while the other
    // languages still run.
    const auto files = catalog::language_files();
    const bool present =
        std::any_of(files.begin(), files.end(), [&](const catalog::LanguageFile& f) { return f.code == code; });
    ASSERT_TRUE(present) << code << ".toml is not in assets/i18n yet";

    const i18n::Language language = i18n::language_index(code);
    const catalog::Catalog* c = loaded(language);
    const catalog::Catalog* en = loaded(i18n::ENGLISH);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(en, nullptr);
    // gtest evaluates the streamed message only when the expectation fails, so front() is read
    // only when problems is non-empty.
    EXPECT_TRUE(c->problems.empty()) << c->problems.front();
    // Every language holds exactly as many messages as the registry lists.
    EXPECT_EQ(c->messages.size(), registry().size());

    const FmtRow want = expected_fmt(code);
    EXPECT_EQ(c->fmt.decimal, want.decimal);
    EXPECT_EQ(c->fmt.group, want.group);
    EXPECT_EQ(c->fmt.group_min, want.group_min);
    EXPECT_EQ(c->fmt.unit_space, want.unit_space);
    EXPECT_EQ(c->fmt.size_units, want.units);
    // One name for each of the twelve months.
    EXPECT_EQ(c->fmt.months.size(), 12u);
    EXPECT_EQ(c->fmt.date, want.date);
    EXPECT_EQ(c->fmt.date_time, want.date_time);

    for (const auto& [key, info] : registry()) {
        auto it = c->messages.find(key);
        if (it == c->messages.end()) {
            ADD_FAILURE() << code << ": no text for " << key;
            continue;
        }
        const Message& m = it->second;
        // Compared with the English text rather than the registry, so a translation can neither
        // drop nor add an argument; plurals compare the union of their forms.
        EXPECT_EQ(placeholders(m), placeholders(en->messages.at(key))) << code << ": " << key;
        if (info.plural) {
            const auto* p = std::get_if<Message::Plural>(&m.value);
            if (p == nullptr) {
                ADD_FAILURE() << code << ": " << key << " is plural";
                continue;
            }
            std::set<std::string_view> forms;
            // Position i in forms is PluralCategory i, and only present forms are named.
            for (std::size_t i = 0; i < p->forms.size(); ++i) {
                if (p->forms[i]) forms.insert(i18n::plural_category_name(static_cast<PluralCategory>(i)));
            }
            // The set must match exactly, e.g. a Polish key with an extra other form or without
            // few fails.
            EXPECT_EQ(forms, expected_forms(code, key)) << code << ": " << key;
        } else {
            EXPECT_TRUE(std::holds_alternative<Message::Text>(m.value)) << code << ": " << key;
            EXPECT_FALSE(m.raw_text().empty()) << code << ": " << key;
        }
    }

    // Texts that are the same in every language.
    const std::pair<const char*, const char*> shared[] = {
        {"common.app.name.label", "Ferntracker"},
        {"lookup.window.title.label", "Ferntracker"},
        {"history.table.pid.label", "PID"},
        {"help.links.x.label", "X"},
        {"help.about.copy_text.body", "{app} {version}"},
        {"lookup.copy.time.body", "{date_time} (UTC{offset})"},
        {"setup.survey.counter.label", "{count} / {max}"},
    };
    // Each fixed text must be present and exactly the same as in English.
    for (const auto& [key, text] : shared) {
        auto it = c->messages.find(key);
        ASSERT_NE(it, c->messages.end()) << key;
        EXPECT_EQ(it->second.raw_text(), text) << code << ": " << key;
    }
}

// gtest parameter names allow only letters, digits and underscores, so "zh-tw" becomes "zh_tw".
INSTANTIATE_TEST_SUITE_P(AllNine, LanguageFileContents,
                         ::testing::Values("en", "fr", "it", "de", "es", "pl", "pt", "ja", "zh-tw"),
                         [](const auto& info) {
                             std::string name(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// True when `text` begins, after any blanks, with a letter of the Latin alphabets.
bool starts_with_word(std::string_view text) {
    // Skips plain, no-break and narrow no-break spaces, which take 1, 2 and 3 bytes in UTF-8.
    std::size_t i = 0;
    while (true) {
        if (text.substr(i).starts_with(" ")) {
            i += 1;
        } else if (text.substr(i).starts_with("\xC2\xA0")) {  // no-break space
            i += 2;
        } else if (text.substr(i).starts_with("\xE2\x80\xAF")) {  // narrow no-break space
            i += 3;
        } else {
            break;
        }
    }
    // Empty or blank-only text has no word.
    if (i >= text.size()) return false;
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) return (b0 >= 'A' && b0 <= 'Z') || (b0 >= 'a' && b0 <= 'z');
    // Only two-byte UTF-8 sequences (lead byte 110xxxxx) are decoded; longer sequences, such as
    // CJK characters, and stray bytes count as no word.
    if (i + 1 >= text.size() || (b0 & 0xE0) != 0xC0) return false;
    // U+00C0 to U+024F: the accented and extended Latin letters, less × and ÷.
    const unsigned cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
    return cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7;
}

// A key without plural forms has one text for every number, so a number placed straight before a
// word that agrees with it ("{created} créés", "the first {count} programs") reads wrong at 0, 1 or
// 2. In these six languages any word that follows a number agrees with it. German is left out
// because a participle after a number does not inflect ("{created} erstellt" is right), and
// Japanese and Chinese because their counters never do.
TEST(ShippedCatalogs, NoNumberStraightBeforeAWordInKeysWithoutPluralForms) {
    // The arguments that are bare numbers. "max" is not among them: it is only ever the survey
    // box's fixed limit of 2,000.
    const std::set<std::string_view> numbers = {"count", "created", "deleted", "percent"};
    // Collects which of the number arguments occur in keys without plural forms.
    std::set<std::string_view> seen;
    for (const auto& [key, info] : registry()) {
        if (info.plural) continue;
        for (const std::string& arg : info.args) {
            if (numbers.contains(arg)) seen.insert(arg);  // the registry lives as long as the process
        }
    }
    // Each number name must still occur somewhere, or the scan below would silently check nothing
    // for it.
    EXPECT_EQ(seen, numbers) << "an argument renamed: the check below no longer finds it";

    const catalog::CatalogList& list = catalog::catalogs();
    for (const std::string_view code : {"en", "fr", "it", "es", "pl", "pt"}) {
        const catalog::Catalog* c = catalog::catalog_of(list, i18n::language_index(code));
        ASSERT_NE(c, nullptr) << code;
        for (const auto& entry : registry()) {
            const std::string& key = entry.first;  // named, not bound: the lambda below captures it
            auto it = c->messages.find(key);
            // Plural keys are skipped because each of their forms agrees with its own number;
            // missing keys are reported by the per-language test.
            if (entry.second.plural || it == c->messages.end()) continue;
            const std::string_view text = it->second.raw_text();
            std::string_view after_number;  // the argument just passed, when it is a number
            // Pieces arrive in order, and after_number carries over exactly one piece: "{count}
            // files" fails, while "{count}: files" passes because the literal starts with a colon.
            i18n::scan_template(text, [&](const i18n::TemplatePiece& p) {
                if (!after_number.empty() && p.kind == i18n::TemplatePiece::Kind::Literal) {
                    EXPECT_FALSE(starts_with_word(p.text))
                        << code << ": " << key << " puts {" << after_number << "} before a word: " << text;
                }
                const bool number = p.kind == i18n::TemplatePiece::Kind::Argument && numbers.contains(p.text);
                // Any piece that is not a number argument clears the state, so only the literal
                // directly after a number is checked.
                after_number = number ? p.text : std::string_view{};
            });
        }
    }
}

TEST(ShippedCatalogs, LoadInLanguageOrder) {
    const catalog::CatalogList& list = catalog::catalogs();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().language, i18n::ENGLISH);
    // Strictly increasing, so each language appears once, and English, checked above, comes first.
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].language, list[i].language);
    EXPECT_EQ(list.size(), catalog::language_files().size());
    // The setup window title must come out with the app argument filled in.
    EXPECT_EQ(
        i18n::t_args_names(list, 0, "setup.window.title.label", {{i18n::TextArg::text("app", "Ferntracker")}}).text,
        "Ferntracker Setup");
}

TEST(ShippedCatalogs, CountsFollowTheRequestedLanguagesConventions) {
    const catalog::CatalogList& list = catalog::catalogs();
    // 1234 has four digits, so the result shows each language's grouping: en and de group from
    // four digits, es only from five, and fr groups with a no-break space.
    const i18n::TextArg count[] = {i18n::TextArg::integer("count", 1234)};
    const auto mb = [&](std::string_view code) {
        return i18n::t_args_names(list, i18n::language_index(code), "common.unit.mb_count.label", count).text;
    };
    EXPECT_EQ(mb("en"), "1,234 MB");
    EXPECT_THAT(mb("de"), ::testing::StartsWith("1.234"));
    EXPECT_THAT(mb("es"), ::testing::StartsWith("1234"));  // grouped from five digits
    // Split into two literals because "\xC2\xA0234" would be read as one hex escape that runs on
    // through 234.
    EXPECT_THAT(mb("fr"),
                ::testing::StartsWith("1\xC2\xA0"
                                      "234"));
}

TEST(ShippedCatalogsDeathTest, SixteenFirstUsersShareOneLoad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, catalogs not yet loaded
    // The child exits with 0 only if all 16 threads got the same list address, initialisation ran
    // exactly once and the list is not empty; std::_Exit ends it at once, skipping static
    // destructors.
    EXPECT_EXIT(
        {
            std::atomic<int> ready{0};
            std::vector<const catalog::CatalogList*> seen(16);
            std::vector<std::thread> threads;
            for (int i = 0; i < 16; ++i) {
                threads.emplace_back([&, i] {
                    // Each thread waits until all 16 have started, so their first calls to
                    // catalogs() overlap as closely as possible.
                    ready.fetch_add(1);
                    while (ready.load() < 16) std::this_thread::yield();
                    seen[static_cast<std::size_t>(i)] = &catalog::catalogs();
                });
            }
            for (auto& t : threads) t.join();
            const bool one_list = std::all_of(seen.begin(), seen.end(), [&](auto* p) { return p == seen[0]; });
            std::_Exit(one_list && catalog::init_count() == 1 && !seen[0]->empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ft
