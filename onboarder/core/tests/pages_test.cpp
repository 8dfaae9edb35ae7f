// The offer and closing pages inside the wizard's flow, against the fake
// window and system in virtual time; the firmware page's download against
// a loopback HTTP server of the test's own; the buttons that open an
// address against a recording xdg-open stand-in first on PATH.
#include "Fakes.h"
#include "LoopbackHttp.h"

#include "qv/onboarder/FirmUpdateView.h"
#include "qv/onboarder/Pages.h"
#include "qv/onboarder/SetupCompleteView.h"
#include "qv/onboarder/SystemServices.h"
#include "qvtest/InstallerMedia.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace onbtest;
namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A loopback server answering every GET with `status` and `body`, or, when
// `stall`, with the headers and the first bytes and then nothing until the
// client goes.
qvtest::HttpServer::Handler oneFile(std::string status, std::string body, bool stall = false) {
    return [=](const qvtest::HttpRequest&) { return qvtest::HttpAnswer{status, body, "", false, stall, 100}; };
}

struct OnboarderOtherPages : ::testing::Test {
    qv::ManualClock clock;
    qv::PollRunLoop loop{clock};
    qv::NotificationCenter center;
    FakeView view;
    FakeSystem system;
    FakeWatcher watcher;
    std::unique_ptr<OnboarderAppDelegate> app;
    qvtest::TempDir home;
    std::optional<qvtest::ScopedEnv> homeEnv;

    void SetUp() override { homeEnv.emplace("HOME", home.path().string()); }
    void TearDown() override { app.reset(); }

    void start() {
        app = std::make_unique<OnboarderAppDelegate>(view, system, watcher, loop, center);
        app->start();
    }
    void run(qv::Clock::duration d) { loop.runUntil(clock.now() + d); }
    // Reports of the download come from its worker: the loop is turned in
    // real time until `done`, for at most 20 s; virtual time moves on 50 ms
    // a turn, so the page's own half-second waits pass quickly.
    bool runUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 4000 && !done(); ++i) {
            loop.runUntil(clock.now() + 50ms);
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }
    // A network machine of a model with both offers, no scanner package.
    void offersModel(bool pravik = true, bool disc = true) {
        system.vendor = "Other";
        system.models["Quorvel QV-N"] = Value::dict({{"name", "Quorvel QV-N"},
                                                     {"model type", "MFP"},
                                                     {"QSC model ID", "QVN100"},
                                                     {"support Pravik & Scan", pravik},
                                                     {"URL Pravik & Scan", "https://apps.example/pravik"},
                                                     {"support DiscTagger", disc},
                                                     {"URL DiscTagger", "https://apps.example/disctagger"}});
        system.handOff =
            Value::dict({{"Model", "Quorvel QV-N"}, {"Interface", "LAN"}, {"QVDevice", networkMachine("QV-N")}});
    }
    // From the Add Printer page of such a machine to the firmware page.
    void toFirmwarePage(const std::string& url) {
        system.vendor = "Other";
        system.supportApp = true;
        system.cd.set("Support FirmUpdate Tool", true);
        system.handOff =
            Value::dict({{"Model", "Quorvel QV-N"}, {"Interface", "LAN"}, {"QVDevice", networkMachine("QV-N")}});
        start();
        app->rightMostButtonClicked();  // Add Printer -> Support, check started
        app->rightMostButtonClicked();  // Support -> waits for the check
        system.firmDone(url);
        ASSERT_EQ(view.page(), Page::FirmUpdateView);
    }
    std::vector<Value> eventsWith(const std::string& key) const {
        std::vector<Value> out;
        for (const auto& e : system.events)
            if (e.contains(key)) out.push_back(e);
        return out;
    }
};

TEST_F(OnboarderOtherPages, AppPageKeepsNextDisabledUntilItsButtonWhichOpensTheStorePageAndLogs) {
    offersModel();
    start();
    app->rightMostButtonClicked();  // Add Printer -> app page
    ASSERT_EQ(view.page(), Page::AppStoreView);
    EXPECT_EQ(view.pages.back().title, "Quorvel Pravik&Scan");
    EXPECT_EQ(view.pages.back().buttonTitle, "Download from App Store");
    EXPECT_EQ(view.titles[Button::Right], "Cancel") << "the Add Printer page's layout stays";
    EXPECT_FALSE(view.isEnabled(Button::RightMost));
    EXPECT_TRUE(system.calls.empty()) << "nothing is opened or downloaded before the button";

    app->pageButtonClicked(0);
    EXPECT_TRUE(view.isEnabled(Button::RightMost));
    EXPECT_EQ(system.calls, std::vector<std::string>{"openURL https://apps.example/pravik"});
    ASSERT_EQ(eventsWith("Installer.Onbdr.AppStore").size(), 1u);
    EXPECT_EQ(eventsWith("Installer.Onbdr.AppStore")[0], Value::dict({{"Installer.Onbdr.AppStore", "Yes"}}));

    app->rightMostButtonClicked();
    EXPECT_EQ(view.page(), Page::DiscTaggerView);
    // Back from the disc-label page returns to the app page with Next left as it is.
    app->rightButtonClicked();
    EXPECT_EQ(view.page(), Page::AppStoreView);
    EXPECT_TRUE(view.isEnabled(Button::RightMost));
}

TEST_F(OnboarderOtherPages, DiscLabelPageOpensItsAddressAndLogsEvenWithoutOne) {
    struct Case {
        const char* name;
        const char* url;
        std::vector<std::string> calls;
    } cases[] = {
        {"with an address", "https://apps.example/disctagger", {"openURL https://apps.example/disctagger"}},
        {"without an address", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view = FakeView();
        system.calls.clear();
        system.events.clear();
        offersModel(false, true);
        system.models["Quorvel QV-N"].set("URL DiscTagger", c.url);
        start();
        app->rightMostButtonClicked();
        ASSERT_EQ(view.page(), Page::DiscTaggerView);
        EXPECT_EQ(view.pages.back().title, "DiscTagger");
        EXPECT_EQ(view.pages.back().description, "Download DiscTagger");
        EXPECT_EQ(view.pages.back().buttonTitle, "Download DiscTagger");
        app->pageButtonClicked(0);
        EXPECT_EQ(system.calls, c.calls);
        EXPECT_EQ(eventsWith("Installer.Onbdr.DiscTagger").size(), 1u);
        app->rightMostButtonClicked();
        EXPECT_EQ(view.page(), Page::SetupCompleteView);
        app.reset();
    }
}

TEST_F(OnboarderOtherPages, BluetoothPageFaqAddressWithAndWithoutModelCode) {
    struct Case {
        const char* name;
        std::optional<std::string> code;
        std::string opened;
    } cases[] = {
        {"a model code", std::string("QVB200"), "openURL https://support.example/g/d/bt01/QVB200/en/US"},
        {"no model code", std::nullopt, "openURL https://support.example/g/d/bt01"},
        {"an empty model code", std::string(), "openURL https://support.example/g/d/bt01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        system.calls.clear();
        SetupBTView page({view, system, loop, center});
        page.setModelCode(c.code);
        const PageContent content = page.content();
        EXPECT_EQ(content.title, "Set up a Bluetooth Printer");
        EXPECT_EQ(content.description, "BLUETOOTHSETUP_DISC1TXT\nBLUETOOTHSETUP_DISC2TXT");
        page.buttonClicked(0);
        EXPECT_EQ(system.calls, std::vector<std::string>{c.opened});
        EXPECT_TRUE(system.events.empty()) << "the Bluetooth page logs nothing";
    }
}

TEST_F(OnboarderOtherPages, BluetoothHandOffGivesThePageNoModelCode) {
    system.handOff = Value::dict({{"Model", "Quorvel QV-B"}, {"Interface", "Bluetooth"}});
    start();
    ASSERT_EQ(view.page(), Page::SetupBTView);
    EXPECT_EQ(view.pages.back().value, "");
    app->pageButtonClicked(0);
    EXPECT_EQ(system.calls, std::vector<std::string>{"openURL https://support.example/g/d/bt01"});
}

TEST_F(OnboarderOtherPages, CustomSetupButtonsStartTheirToolsAndCloseEnds) {
    system.cd.set("CD Model Type", "LPRT");
    system.cd.set("support Scanner Package", true);
    system.scannerTool = true;
    watcher.connected = {usbMachine("QV-L1000")};
    start();
    run(6s);
    app->leftMostButtonClicked();
    ASSERT_EQ(view.page(), Page::CustomSetupView);
    EXPECT_EQ(view.pages.back().title, "Custom Setup");
    EXPECT_EQ(view.pages.back().description, "Click \"Printer Setup\" or \"Scanner Setup\" to configure your device.");
    EXPECT_EQ(view.pages.back().buttonTitle, "Printer Setup");
    EXPECT_EQ(view.pages.back().secondButtonTitle, "Scanner Setup");
    EXPECT_EQ(view.titles[Button::RightMost], "Close");
    system.calls.clear();
    app->pageButtonClicked(0);
    app->pageButtonClicked(1);
    EXPECT_EQ(system.calls, (std::vector<std::string>{"customSetupPrinter", "customSetupScanner"}));
    EXPECT_EQ(view.terminated, 0) << "the wizard stays on its custom page";
    app->rightMostButtonClicked();
    EXPECT_EQ(view.terminated, 1);
}

TEST_F(OnboarderOtherPages, CompletionPageTextsAndItsUnsentEvent) {
    offersModel(false, false);
    start();
    app->rightMostButtonClicked();
    ASSERT_EQ(view.page(), Page::SetupCompleteView);
    EXPECT_EQ(view.pages.back().title, "Setup Complete");
    EXPECT_EQ(view.pages.back().description, "Driver installation is finished!");
    EXPECT_TRUE(eventsWith("Installer.Onbdr.kQFSetupComplete").empty()) << "the flow does not send it";
    app->currentPageModel()->sendLog();
    EXPECT_EQ(eventsWith("Installer.Onbdr.kQFSetupComplete").size(), 1u);
}

TEST_F(OnboarderOtherPages, FailedFirmwareDownloadShowsTheSheetAndTheFlowGoesOn) {
    struct Case {
        const char* name;
        std::function<std::string(std::optional<qvtest::HttpServer>&)> url;
    } cases[] = {{"no server", [](auto&) { return std::string("http://127.0.0.1:1/fw/update.dmg"); }},
                 {"server error",
                  [](auto& s) {
                      s.emplace(oneFile("404 Not Found", "gone"));
                      return s->url("/fw/update.dmg");
                  }},
                 {"a name that is no file", [](auto& s) {
                      s.emplace(oneFile("200 OK", "firmware"));
                      return s->url("/fw/");
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view = FakeView();
        system.events.clear();
        std::optional<qvtest::HttpServer> server;
        toFirmwarePage(c.url(server));
        EXPECT_EQ(view.pages.back().title, "Update Firmware");
        EXPECT_EQ(view.pages.back().buttonTitle, "Update");
        app->pageButtonClicked(0);
        EXPECT_FALSE(view.isEnabled(Button::RightMost)) << "Next waits for the download";
        EXPECT_FALSE(view.pageButton);
        EXPECT_TRUE(view.downloadShown);
        EXPECT_EQ(eventsWith("Installer.Onbdr.FirmUpdateButton").size(), 1u);
        ASSERT_TRUE(runUntil([&] { return !view.sheets.empty(); }));
        EXPECT_EQ(view.sheets.back(), "Update Firmware|Update Firmware");
        EXPECT_TRUE(view.isEnabled(Button::RightMost));
        EXPECT_TRUE(view.pageButton) << "Update may be tried again";
        EXPECT_FALSE(view.downloadShown);
        app->sheetEnded(0);
        app->rightMostButtonClicked();
        EXPECT_EQ(view.page(), Page::SetupCompleteView);
        app.reset();
    }
    EXPECT_FALSE(fs::exists(home.path() / "Downloads/update.dmg"));
}

TEST_F(OnboarderOtherPages, FirmwareDownloadIsSavedToDownloadsAndNeverRun) {
    const std::string image = "#!/bin/sh\ntouch " + (home.path() / "ran").string() + "\n";
    qvtest::HttpServer server(oneFile("200 OK", image));
    toFirmwarePage(server.url("/fw/QV-N%20fw.dmg?lang=en"));
    app->pageButtonClicked(0);
    ASSERT_TRUE(runUntil([&] { return view.isEnabled(Button::RightMost); }));
    EXPECT_TRUE(view.sheets.empty());
    EXPECT_FALSE(view.downloadShown);
    ASSERT_FALSE(view.progressValues.empty());
    EXPECT_EQ(view.progressValues.back(), 100);
    const fs::path saved = home.path() / "Downloads/QV-N%20fw.dmg";
    EXPECT_EQ(readFile(saved), image);
    struct stat st {};
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "saved, not made a program";
    run(2s);
    EXPECT_FALSE(fs::exists(home.path() / "ran"));
    app->rightMostButtonClicked();
    EXPECT_EQ(view.page(), Page::SetupCompleteView);
}

TEST_F(OnboarderOtherPages, FirmwareDownloadEndsWithThePage) {
    qvtest::HttpServer server(oneFile("200 OK", std::string(100000, 'x'), true));
    toFirmwarePage(server.url("/fw/update.dmg"));
    app->pageButtonClicked(0);
    runUntil([&] { return !view.progressValues.empty() && view.progressValues.back() > 0; });
    app->rightButtonClicked();  // Cancel
    EXPECT_EQ(view.terminated, 1);
    for (int i = 0; i < 200 && server.abandoned() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.abandoned(), 1) << "the transfer was cancelled";
    run(1s);
    EXPECT_TRUE(view.sheets.empty()) << "no report after the cancel";
    EXPECT_FALSE(fs::exists(home.path() / "Downloads/update.dmg"));
}

TEST_F(OnboarderOtherPages, MenuEntryIsAskedOnceAtStartOnlyForMediaWithAScannerPackage) {
    for (bool scanner : {true, false}) {
        SCOPED_TRACE(scanner);
        system.calls.clear();
        system.cd.set("support Scanner Package", scanner);
        offersModel(false, false);
        start();
        app->rightMostButtonClicked();
        app->rightMostButtonClicked();  // Close on the completion page
        EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "addToDock"), scanner ? 1 : 0);
        app.reset();
    }
}

TEST(OnboarderFirmwareFile, NameFromTheAddress) {
    qvtest::TempDir home;
    qvtest::ScopedEnv env("HOME", home.path().string());
    struct Case {
        const char* url;
        std::optional<std::string> name;
    } cases[] = {
        {"https://h.example/a/fw.dmg", "fw.dmg"},
        {"https://h.example/a/fw.dmg?x=1#y", "fw.dmg"},
        {"https://h.example/fw.dmg/", std::nullopt},
        {"https://h.example", std::nullopt},
        {"https://h.example/a/..", std::nullopt},
        {"https://h.example/a/.hidden", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto path = FirmUpdateView::filePath(c.url);
        ASSERT_EQ(path.has_value(), c.name.has_value());
        if (path) EXPECT_EQ(*path, home.path() / "Downloads" / *c.name);
    }
}

TEST(OnboarderFirmwareCheck, OffersNoUpdate) {
    qv::PollRunLoop loop;
    EXPECT_EQ(FirmUpdateView::shouldFirmUpdate(networkMachine("QV-N"), loop), std::nullopt);
}

// The real system's openURL is xdg-open: a stand-in first on PATH records
// what the app and disc-label buttons hand it.
TEST(OnboarderOpenAddress, AppAndDiscLabelButtonsHandTheirAddressToXdgOpen) {
    qvtest::TempDir dir;
    const fs::path record = dir.path() / "xdg-open.args";
    { std::ofstream(dir.path() / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\n"; }
    fs::permissions(dir.path() / "xdg-open", fs::perms(0755));
    const char* oldPath = std::getenv("PATH");
    qvtest::ScopedEnv path("PATH", dir.path().string() + ":" + (oldPath ? oldPath : "/usr/bin:/bin"));

    qv::PollRunLoop loop;
    qv::NotificationCenter center;
    FakeView view;
    OnboarderRealSystem system(loop);
    const PageContext context{view, system, loop, center};
    int nextEnabled = 0;
    auto token = center.addObserver(kNotificationNextButtonEnable, [&](const qv::Notification&) { ++nextEnabled; });

    AppStoreView appPage(context);
    appPage.setURL("https://apps.example/pravik?lang=en&x=$(id)");
    appPage.buttonClicked(0);
    EXPECT_EQ(nextEnabled, 1);
    DiscTaggerView discPage(context);
    discPage.setURL("https://apps.example/disc tagger");
    discPage.buttonClicked(0);
    DiscTaggerView noAddress(context);
    noAddress.setURL(std::nullopt);
    noAddress.buttonClicked(0);
    center.removeObserver(token);

    EXPECT_EQ(readFile(record), "https://apps.example/pravik?lang=en&x=$(id)\nhttps://apps.example/disc tagger\n")
        << "one argument each, as given, nothing for the page without an address";
}

}  // namespace

namespace {

// The Bluetooth page over the real system: the parameter from the media's
// common list, the support site's FAQ address, handed to xdg-open.
TEST(OnboarderOpenAddress, BluetoothButtonOpensTheMediaFaqAddress) {
    qvtest::TempDir dir;
    const fs::path record = dir.path() / "xdg-open.args";
    { std::ofstream(dir.path() / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\n"; }
    fs::permissions(dir.path() / "xdg-open", fs::perms(0755));
    const char* oldPath = std::getenv("PATH");
    qvtest::ScopedEnv path("PATH", dir.path().string() + ":" + (oldPath ? oldPath : "/usr/bin:/bin"));
    qvtest::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
    qvtest::ScopedLocale locale("en_US");
    struct Case {
        const char* name;
        std::optional<std::string> param;
        std::optional<std::string> code;
        std::string endsWith;
    } cases[] = {
        {"no model code", std::string("bt01"), std::nullopt, "/g/d/bt01"},
        {"a model code", std::string("bt01"), std::string("QVB200"), "/g/d/bt01/QVB200/en/US"},
        {"no parameter on the media", std::nullopt, std::string("QVB200"), "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(record);
        qvtest::InstallerMedia media;
        if (c.param) media.commonInfo().set("BluetoothFAQParam", *c.param);
        media.write();
        qvtest::ScopedMainBundle app(media.wizardPath());
        qv::PollRunLoop loop;
        qv::NotificationCenter center;
        FakeView view;
        OnboarderRealSystem system(loop);
        SetupBTView page({view, system, loop, center});
        page.setModelCode(c.code);
        page.buttonClicked(0);
        std::string opened = readFile(record);
        ASSERT_FALSE(opened.empty());
        ASSERT_EQ(opened.back(), '\n');
        opened.pop_back();
        EXPECT_EQ(opened.find('\n'), std::string::npos) << "one argument: " << opened;
        EXPECT_TRUE(opened.starts_with("https://")) << opened;
        EXPECT_TRUE(opened.ends_with(c.endsWith)) << opened;
    }
}

}  // namespace
