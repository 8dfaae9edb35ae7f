#pragma once
// A fixture media per test with the launcher as the running application,
// its texts resolved from the media root, a private library root and a
// chosen locale.

#include "qv/Value.h"
#include "qv/media/CommonMessage.h"
#include "qv/welcomer/LauncherMedia.h"
#include "qvtest/InstallerMedia.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace qv {
inline void PrintTo(const Value& v, std::ostream* os) {
    auto xml = v.toXmlPlist();
    *os << (xml ? *xml : std::string("<value with none>"));
}
}  // namespace qv

class LauncherMediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::welcomer::useLauncherMediaPaths();
        media.write();
    }
    void TearDown() override { qv::CommonMessage::setPathForm(qv::MediaPathForm::MacPkg); }

    // Writes the media and starts a new scope for the launcher's bundle.
    void writeMedia() {
        app_.reset();
        media.write();
        app_ = std::make_unique<qvtest::ScopedMainBundle>(media.launcherPath());
    }
    std::string root() const { return media.root().string(); }

    qvtest::InstallerMedia media;
    qvtest::TempFolder library;
    qvtest::ScopedEnv libraryRoot{"QV_LIBRARY_ROOT", library.path().string()};
    qvtest::ScopedLocale locale{"en_US"};

private:
    std::unique_ptr<qvtest::ScopedMainBundle> app_;
};
