// The system-version rule against the media's range, and its alert.

#include "qv/welcomer/QVInstallerInfo.h"
#include "qv/welcomer/SystemVersionCheck.h"

#include "LauncherTestSupport.h"
#include "qvtest/TempDir.h"

#include <fstream>

using qv::Value;
using qv::welcomer::AlertText;
using qv::welcomer::QVInstallerInfo;
using Check = qv::welcomer::SystemVersionCheck;
using Parts = std::vector<std::string>;

namespace {

Value range(Value major, Value minor, Value bugFix) {
    return Value::dict({{"Major", std::move(major)}, {"Minor", std::move(minor)}, {"BugFix", std::move(bugFix)}});
}

Parts parts(std::string_view version) {
    Parts out;
    while (true) {
        std::size_t dot = version.find('.');
        out.emplace_back(version.substr(0, dot));
        if (dot == std::string_view::npos) return out;
        version.remove_prefix(dot + 1);
    }
}

TEST(SystemVersionCheck, NewestVersion) {
    struct Case {
        const char* running;
        Value max;
        int expected;
    };
    const Case cases[] = {
        {"10.12.6", range(10, 12, "x"), 0},
        {"10.12.0", range(10, 12, "X"), 0},
        {"10.13.0", range(10, 12, "x"), 2},
        {"11.0.0", range(10, 12, "x"), 2},
        // The newest revision is itself refused.
        {"10.12.4", range(10, 12, 4), 2},
        {"10.12.3", range(10, 12, 4), 0},
        {"10.11.9", range(10, 12, 4), 0},
        {"9.99.99", range(10, 12, 4), 0},
        // Numeric texts, and what does not read as a number counts as 0.
        {"10.12.3", range("10", "12", "4"), 0},
        {"10.12.0", range("10", "12", "four"), 2},
        {"10.12.0", Value::dict({{"Major", 10}, {"Minor", 12}}), 2},
        // A two-part version has revision 0; a fourth part drops the third.
        {"10.12", range(10, 12, 1), 0},
        {"10.12.5.1", range(10, 12, 1), 0},
        // Debian's VERSION_ID is one number.
        {"12", range(12, 0, "x"), 0},
        {"13", range(12, 0, "x"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.running);
        EXPECT_EQ(Check::supportedOSMaxCheck(parts(c.running), c.max), c.expected);
    }
}

TEST(SystemVersionCheck, OldestVersion) {
    struct Case {
        const char* running;
        Value min;
        int expected;
    };
    const Case cases[] = {
        {"10.10", range(10, 10, 0), 0},  {"10.10.0", range(10, 10, 0), 0},
        {"10.9.5", range(10, 10, 0), 1}, {"10.10.1", range("10", "10", "2"), 1},
        {"11.0.0", range(10, 10, 9), 0}, {"12", range(12, 0, 0), 0},
        {"11", range(12, 0, 0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.running);
        EXPECT_EQ(Check::supportedOSMinCheck(parts(c.running), c.min), c.expected);
    }
}

class InstallationCheckTest : public LauncherMediaTest {
protected:
    int check(const char* running, std::optional<Value> min, std::optional<Value> max) {
        if (min)
            media.commonInfo().set("SystemMin", *min);
        else
            media.commonInfo().erase("SystemMin");
        if (max)
            media.commonInfo().set("SystemMax", *max);
        else
            media.commonInfo().erase("SystemMax");
        writeMedia();
        return Check::installationCheck(parts(running), QVInstallerInfo(parts(running)));
    }
};

TEST_F(InstallationCheckTest, BothSidesOfTheRange) {
    EXPECT_EQ(check("12", range(12, 0, 0), range(12, 0, "x")), 0);
    EXPECT_EQ(check("11", range(12, 0, 0), range(12, 0, "x")), 1);
    EXPECT_EQ(check("13", range(12, 0, 0), range(12, 0, "x")), 2);
    // A side whose Major is 0 or missing is off: no newer system is refused.
    EXPECT_EQ(check("99.1.1", range(12, 0, 0), range(0, 12, 4)), 0);
    EXPECT_EQ(check("99.1.1", range(12, 0, 0), Value::dict({{"Minor", 1}})), 0);
    EXPECT_EQ(check("1.0", range(0, 10, 0), range(12, 0, "x")), 0);
    // No range at all passes every system.
    EXPECT_EQ(check("1", std::nullopt, std::nullopt), 0);
    // The newest side is looked at first.
    EXPECT_EQ(check("13", range(14, 0, 0), range(12, 0, "x")), 2);
}

TEST(SystemVersionCheck, VersionFromOsRelease) {
    qvtest::TempDir dir;
    struct Case {
        const char* file;
        Parts expected;
    };
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n", {"12"}},
        {"VERSION_ID=22.04\n", {"22", "04"}},
        {"VERSION_ID='3.18.4'\n", {"3", "18", "4"}},
        {"NAME=rolling\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto path = dir.path() / "os-release";
        std::ofstream(path) << c.file;
        EXPECT_EQ(Check::getSystemVersion(path), c.expected);
    }
    EXPECT_EQ(Check::getSystemVersion(dir.path() / "missing"), Parts{});
}

class AlertTest : public LauncherMediaTest {};

struct FakeAlertPort : qv::welcomer::AlertPort {
    int runModalAlert(const AlertText& alert) override {
        shown.push_back(alert);
        return 0;
    }
    std::vector<AlertText> shown;
};

TEST_F(AlertTest, DefaultTexts) {
    writeMedia();
    auto older = Check::systemNotSpecifiedAlert(1, range(10, 10, 0));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->style, AlertText::Style::Critical);
    EXPECT_EQ(older->messageText, "This OS version is not supported.\nSoftware cannot be installed.");
    EXPECT_EQ(older->informativeText,
              "Please check the system requirements for your model and install on proper OS version.\n"
              "Please retry it after updating your system to Mac OS X 10.10 or greater.");
    EXPECT_EQ(older->buttons, std::vector<std::string>{"Close"});

    auto newer = Check::systemNotSpecifiedAlert(2, range(10, 10, 0));
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->informativeText,
              "This software does not contain drivers for your computer operating system.\n"
              "Please visit the Quorvel Solutions Center for the latest update information.");

    EXPECT_FALSE(Check::systemNotSpecifiedAlert(0, range(10, 10, 0)));
    EXPECT_FALSE(Check::systemNotSpecifiedAlert(3, range(10, 10, 0)));
}

TEST_F(AlertTest, MinimumVersionInTheText) {
    struct Case {
        const char* text;
        Value min;
        const char* expected;
    };
    const Case cases[] = {
        {"Update to %@.", range(10, 10, 0), "Update to 10.10."},
        {"Update to %@.", range(10, 9, 5), "Update to 10.9.5."},
        // Only the last ".0" goes.
        {"Update to %@.", range(12, 0, 0), "Update to 12.0."},
        {"%@ or newer (%@)", range(12, 0, 0), "12.0 or newer (12.0)"},
        {"No version here.", range(12, 0, 0), "No version here."},
        {"%@ %@ %@", range(12, 0, 0), "%@ %@ %@"},
        // The bundle's text is never a format.
        {"%d%s%n %@", range(12, 0, 0), "%d%s%n 12.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        media.setMessage("en", "INST_TXT_ALERT_OSMIN", c.text);
        writeMedia();
        auto alert = Check::systemNotSpecifiedAlert(1, c.min);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->informativeText, c.expected);
    }
    EXPECT_EQ(Check::supportSystemMinString(range("10", "10", "0")), "10.10.0");
}

TEST_F(AlertTest, ShownOnlyForARefusedSystem) {
    media.setMessage("en", "BTN_CLOSE", "Quit Installer");
    writeMedia();
    FakeAlertPort port;
    for (int result : {0, 1, 2, 3, -1}) Check::showSystemNotSpecifiedAlert(port, result, range(12, 0, 0));
    ASSERT_EQ(port.shown.size(), 2u);
    EXPECT_EQ(port.shown[0].buttons, std::vector<std::string>{"Quit Installer"});
    EXPECT_NE(port.shown[0].informativeText, port.shown[1].informativeText);
}

TEST(SystemVersionCheck, VersionNumbers) {
    struct Case {
        Value v;
        int expected;
    };
    const Case cases[] = {
        {Value(12), 12},
        {Value("12"), 12},
        {Value(" 7"), 7},
        {Value("+3"), 3},
        {Value("-2"), -2},
        {Value("4b"), 4},
        {Value("x"), 0},
        {Value(""), 0},
        {Value(10.9), 10},
        {Value(true), 1},
        {Value("99999999999999999999"), 2147483647},
        {Value(Value::array()), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Check::versionNumber(&c.v), c.expected) << c.v.asString();
    EXPECT_EQ(Check::versionNumber(nullptr), 0);
}

}  // namespace
