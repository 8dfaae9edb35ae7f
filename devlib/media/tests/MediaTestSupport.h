#pragma once
// A fixture media per test, a private library root (so no installed trial
// counts) and a chosen locale.

#include "qv/Bundle.h"
#include "qv/Value.h"
#include "qvtest/InstallerMedia.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>

namespace qv {
inline void PrintTo(const Value& v, std::ostream* os) {
    auto xml = v.toXmlPlist();
    *os << (xml ? *xml : std::string("<value with none>"));
}
}  // namespace qv

class MediaTest : public ::testing::Test {
protected:
    // The running application: the wizard in MacPkg unless a test says otherwise.
    void runAsWizard() { runAs(media.wizardPath()); }
    void runAsLauncher() { runAs(media.launcherPath()); }
    void useLocale(const std::string& id) {
        locale_.reset();
        locale_ = std::make_unique<qvtest::ScopedLocale>(id);
    }

    void SetUp() override {
        useLocale("en_US");
        runAsWizard();
    }

    qvtest::InstallerMedia media;
    qvtest::TempFolder library;
    qvtest::ScopedEnv libraryRoot{"QV_LIBRARY_ROOT", library.path().string()};

private:
    void runAs(const std::filesystem::path& app) {
        app_.reset();  // the old scope's end would undo the new one
        app_ = std::make_unique<qvtest::ScopedMainBundle>(app);
    }

    std::unique_ptr<qvtest::ScopedLocale> locale_;
    std::unique_ptr<qvtest::ScopedMainBundle> app_;
};
