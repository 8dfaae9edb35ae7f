// The launcher's page flow on fixture media with a fake window, fake device
// pages and virtual time: which page follows which, the buttons, the timed
// searches and their sheet, the hand-off file, the installer command, the
// setup wizard's start and the wireless wizard's exit statuses.

#include "LauncherTestSupport.h"

#include "qv/Clock.h"
#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/UserDefaults.h"
#include "qv/setup/QVInstModel.h"
#include "qv/setup/QVLogController.h"
#include "qv/welcomer/WelcomerAppDelegate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::Value;
using namespace qv::welcomer;

namespace {

struct NoPorts : ModelListViewPort, ConnectionTypeViewPort, ConnectionDeviceViewPort, LogAgreementViewPort {
    void setTitle(const std::string&) override {}
    void setDescription(const std::string&) override {}
    void setRows(const std::vector<std::string>&) override {}
    void selectRow(std::optional<std::size_t>) override {}
    void setRows(const std::vector<ConnectionRow>&, const ConnectionLayout&) override {}
    void selectRow(std::size_t) override {}
    void setPicture(const std::string&) override {}
    void setAgreementText(const std::string&) override {}
    void setCheckBox(const std::string&, bool) override {}
};

class FakeView : public WelcomerViewPort {
public:
    LogAgreementView& showLogAgreementView() override {
        reset();
        agreement = std::make_unique<LogAgreementView>(ports);
        agreement->awakeFromNib();
        pages.push_back("LogAgreementView");
        return *agreement;
    }
    ModelListView& showModelListView() override {
        reset();
        modelList = std::make_unique<ModelListView>(ports);
        modelList->awakeFromNib();
        pages.push_back("ModelListView");
        return *modelList;
    }
    ConnectionTypeView& showConnectionTypeView() override {
        reset();
        connection = std::make_unique<ConnectionTypeView>(ports);
        connection->awakeFromNib();
        pages.push_back("ConnectionTypeView");
        return *connection;
    }
    ConnectionDeviceView& showConnectionDeviceView() override {
        reset();
        picture = std::make_unique<ConnectionDeviceView>(ports);
        picture->awakeFromNib();
        pages.push_back("ConnectionDeviceView");
        return *picture;
    }
    void showChooseDeviceView(std::size_t index) override {
        reset();
        pages.push_back(index == 0 ? "ChooseDeviceView:wireless" : "ChooseDeviceView:wired");
    }
    void setWindowTitle(const std::string& t) override { title = t; }
    void setBackGroundView(const fs::path&) override {}
    void setAppMenuTitles(const std::vector<std::string>& t) override { menu = t; }
    void setButton(Button b, const ButtonState& s) override { buttons[static_cast<int>(b)] = s; }
    void setCanWindowClose(bool can) override { canClose = can; }
    void showSheet(const AlertText& sheet, std::function<void(int)> done) override {
        sheets.push_back(sheet);
        sheetDone = std::move(done);
    }
    int runModalAlert(const AlertText& alert) override {
        alerts.push_back(alert);
        return 0;
    }
    void closeWindow() override { closed = true; }
    void hideApplication() override { hidden = true; }
    void unhideApplication() override { hidden = false; }
    void moveAppToFront() override { hidden = false; }
    void quit() override { quitCalls++; }

    std::string lastPage() const { return pages.empty() ? "" : pages.back(); }

    NoPorts ports;
    std::unique_ptr<LogAgreementView> agreement;
    std::unique_ptr<ModelListView> modelList;
    std::unique_ptr<ConnectionTypeView> connection;
    std::unique_ptr<ConnectionDeviceView> picture;
    std::vector<std::string> pages;
    std::string title;
    std::vector<std::string> menu;
    std::array<ButtonState, 4> buttons;
    bool canClose = true, closed = false, hidden = false;
    int quitCalls = 0;
    std::vector<AlertText> sheets, alerts;
    std::function<void(int)> sheetDone;

private:
    void reset() {
        agreement.reset();
        modelList.reset();
        connection.reset();
        picture.reset();
    }
};

// A device page whose machines appear a set time after browsing starts.
class FakeDeviceList : public DeviceListPage {
public:
    FakeDeviceList(qv::Clock& clock, bool wireless) : clock_(clock), wireless(wireless) {}

    void setSearchModelList(const Value& models) override { searchModels = models; }
    void startBrowsing() override {
        browsing = true;
        browseStart = clock_.now();
        starts++;
    }
    void stopBrowsing() override {
        if (browsing && appearAfter && clock_.now() - browseStart >= *appearAfter) rows = 1;
        browsing = false;
    }
    std::size_t deviceArrayControllerCnt() const override {
        // The wait asks from the main thread only.
        if (std::this_thread::get_id() != mainThread) wrongThread = true;
        countCalls++;
        if (browsing && appearAfter && clock_.now() - browseStart >= *appearAfter) return 1;
        return rows;
    }
    Value choosedDevice() const override {
        if (deviceArrayControllerCnt() == 0) return Value();
        return Value::dict({{"device", Value("KX-420W")},
                            {"qvdevice", Value::dict({{"model name", Value("Quorvel KX-420W")},
                                                      {"IP address list", Value::array({Value("192.0.2.7")})}})}});
    }
    void checkSelectDeviceState() override { checks++; }
    void deviceListPopupButtonEnable(bool enable) override { popup = enable; }
    void progressON(bool on) override { progress.push_back(on); }
    void sendLog() override {}

    qv::Clock& clock_;
    bool wireless;
    Value searchModels;
    bool browsing = false;
    qv::Clock::time_point browseStart{};
    std::optional<qv::Clock::duration> appearAfter;
    std::size_t rows = 0;
    int starts = 0, checks = 0;
    bool popup = true;
    std::vector<bool> progress;
    std::thread::id mainThread = std::this_thread::get_id();
    mutable bool wrongThread = false;
    mutable int countCalls = 0;
};

// Child programs in virtual time: each named program runs for a set time
// and ends with a set status; nothing real is ever started.
class FakeRunner : public ProcessRunnerPort {
public:
    struct Plan {
        qv::Clock::duration runs = 1s;
        int status = 0;
        bool startFails = false;
    };
    explicit FakeRunner(qv::Clock& clock) : clock_(clock) {}

    std::optional<Handle> start(const std::vector<std::string>& argv) override {
        started.push_back(argv);
        startTimes.push_back(clock_.now());
        const Plan plan = planFor(argv.front());
        if (plan.startFails) return std::nullopt;
        running_[next_] = {clock_.now() + plan.runs, plan.status};
        return next_++;
    }
    std::optional<qv::ExitStatus> poll(Handle h) override {
        auto it = running_.find(h);
        if (it == running_.end()) return qv::ExitStatus{-1, 0, ECHILD};
        if (clock_.now() < it->second.first) return std::nullopt;
        qv::ExitStatus s;
        s.exitCode = it->second.second;
        endTimes.push_back(clock_.now());
        running_.erase(it);
        return s;
    }
    bool launch(const std::vector<std::string>& argv) override {
        launched.push_back(argv);
        launchTimes.push_back(clock_.now());
        return true;
    }
    Plan planFor(const std::string& program) const {
        for (const auto& [suffix, plan] : plans)
            if (program.ends_with(suffix)) return plan;
        return {};
    }

    std::map<std::string, Plan> plans;
    std::vector<std::vector<std::string>> started, launched;
    std::vector<qv::Clock::time_point> startTimes, endTimes, launchTimes;

private:
    qv::Clock& clock_;
    std::map<Handle, std::pair<qv::Clock::time_point, int>> running_;
    Handle next_ = 1;
};

class FakeURLs : public URLOpenerPort {
public:
    bool openURL(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    bool openPrinterSettings() override {
        printerSettings++;
        return true;
    }
    std::vector<std::string> urls;
    int printerSettings = 0;
};

void writeExecutable(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    fs::permissions(p, fs::perms(0755));
}

class FlowTest : public LauncherMediaTest {
protected:
    void SetUp() override {
        LauncherMediaTest::SetUp();
        media.commonInfo().set("PkgInfo", Value::dict({{"PkgName", Value("quorvel-driver_0.1.0_amd64.deb")},
                                                       {"PkgLocation", Value("MacPkg")}}));
        media.commonInfo().set("InstallSetupInfo",
                               Value::dict({{"APPName", Value("Onboarder.app")}, {"APPLocation", Value("MacPkg")}}));
        media.commonInfo().set("WLANtool", Value("MacPkg/Airwizard.app"));
    }

    // The programs and the package on the media (their contents never run).
    void addProgramsToMedia() {
        media.writeFile("MacPkg/quorvel-driver_0.1.0_amd64.deb", "!<arch>\n");
        writeExecutable(media.path("MacPkg/Onboarder.app/Contents/MacOS/Onboarder"), "#!/bin/sh\nexit 0\n");
        writeExecutable(media.path("MacPkg/Airwizard.app/Contents/MacOS/Airwizard"), "#!/bin/sh\nexit 0\n");
    }

    void start(bool programs = true, std::vector<std::string> version = {"12", "0"}) {
        writeMedia();
        if (programs) addProgramsToMedia();
        LauncherMediaInfo info = LauncherMediaInfo::fromMedia();
        info.systemVersion = version;
        info.installerInfo = std::make_shared<QVInstallerInfo>(version);
        info.installerCommand = {"/stand-in/installer", "install"};
        info.languageCode = "en";
        info.countryCode = "US";
        WelcomerPorts ports;
        ports.view = &view;
        ports.loop = &loop;
        ports.processes = &runner;
        ports.handOff = &store;
        ports.urls = &urls;
        ports.defaults = &defaults;
        ports.usage = &usage;
        ports.notifications = &center;
        ports.log = [this](std::string_view l) { logs.emplace_back(l); };
        ports.makeDeviceListPage = [this] {
            firstFlags.push_back(defaults.get("IsFirstFlag").asBool());
            auto page = std::make_unique<FakeDeviceList>(clock, firstFlags.size() == 1);
            devicePages.push_back(page.get());
            return page;
        };
        t0 = clock.now();
        flow = std::make_unique<WelcomerAppDelegate>(std::move(ports), std::move(info));
        flow->awakeFromNib();
        if (flow->applicationWillFinishLaunching()) flow->applicationDidFinishLaunching();
    }

    // Runs the loop until `done` or an hour of virtual time.
    bool runUntil(const std::function<bool()>& done) {
        return loop.runUntil(done, clock.now() + std::chrono::hours(1));
    }
    void runFor(qv::Clock::duration d) { loop.runUntil(clock.now() + d); }
    bool runToEnd() {
        return runUntil([&] { return flow->isFinished(); });
    }

    FakeDeviceList& wireless() { return *devicePages.at(0); }
    FakeDeviceList& wired() { return *devicePages.at(1); }
    Value handOff() const {
        auto v = Value::readPlistFile(qv::QVWLCPkgInfo::instmodelPlistPath("Quorvel"));
        return v ? *v : Value();
    }
    double secondsSince(qv::Clock::time_point t) const {
        return std::chrono::duration<double>(clock.now() - t).count();
    }
    static double seconds(qv::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

    void next() { flow->rightMostButtonClicked(); }
    void back() { flow->rightButtonClicked(); }
    // Chooses a connection row by its kind.
    void chooseConnection(Connection c) {
        ConnectionTypeView* page = flow->connectionTypeView();
        ASSERT_NE(page, nullptr);
        for (std::size_t i = 0; i < page->rows().size(); ++i)
            if (page->rows()[i].connection == c) page->rowChosen(i);
        ASSERT_EQ(page->chooseDeviceType(), static_cast<int>(c));
    }

    qvtest::TempFolder caches, config;
    qvtest::ScopedEnv cacheEnv{"XDG_CACHE_HOME", caches.path().string()};
    qvtest::ScopedEnv configEnv{"XDG_CONFIG_HOME", config.path().string()};
    qv::ManualClock clock;
    qv::PollRunLoop loop{clock};
    FakeView view;
    FakeRunner runner{clock};
    VendorHandOffStore store{"Quorvel"};
    FakeURLs urls;
    qv::UserDefaults defaults{"com.Quorvel.Welcomer"};
    qv::QVLogController usage;
    qv::NotificationCenter center;
    std::vector<std::string> logs;
    std::vector<bool> firstFlags;
    std::vector<FakeDeviceList*> devicePages;
    std::unique_ptr<WelcomerAppDelegate> flow;
    qv::Clock::time_point t0;
};

qvtest::ModelSpec usbOnly() { return {}; }
qvtest::ModelSpec usbWired() { return {.usb = true, .wiredLAN = true}; }
qvtest::ModelSpec allButBluetooth() { return {.usb = true, .wiredLAN = true, .wirelessLAN = true}; }
qvtest::ModelSpec wirelessOnly() { return {.usb = false, .wiredLAN = false, .wirelessLAN = true}; }
qvtest::ModelSpec all4() { return {.usb = true, .wiredLAN = true, .wirelessLAN = true, .bluetooth = true}; }

// ---- start

TEST_F(FlowTest, DevicePagesAreMadeWirelessFirstAndWindowIsSetUp) {
    media.addModel("KX-420W", allButBluetooth());
    start();
    EXPECT_EQ(firstFlags, (std::vector<bool>{true, false}));
    EXPECT_EQ(view.title, "Welcomer");
    EXPECT_EQ(view.menu, (std::vector<std::string>{"About", "Hide", "Hide Others", "Show All", "Quit"}));
    EXPECT_TRUE(view.canClose);
}

struct StartCase {
    const char* name;
    std::vector<std::pair<std::string, qvtest::ModelSpec>> models;
    const char* vendor;
    std::vector<std::string> pagesAfterAgreement;
};

TEST_F(FlowTest, FirstDecisionByTheMediasModels) {
    const std::vector<StartCase> cases = {
        {"two models, same code 4: connection page",
         {{"KX-1", usbWired()}, {"KX-2", usbWired()}},
         "Quorvel",
         {"ConnectionTypeView"}},
        {"models differ: model list", {{"KX-1", usbOnly()}, {"KX-2", allButBluetooth()}}, "Quorvel", {"ModelListView"}},
        {"another vendor never sees the agreement",
         {{"KX-1", usbWired()}, {"KX-2", usbWired()}},
         "Quorvel Labs",
         {"ConnectionTypeView"}},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        media.cdInfo().set("ContainedModel", Value::dict());
        for (const auto& [name, spec] : c.models) media.addModel(name, spec);
        media.commonInfo().set("VenderName", Value(c.vendor));
        view = FakeView();
        flow.reset();
        devicePages.clear();
        firstFlags.clear();
        start();
        const bool agreement = std::string(c.vendor) == "Quorvel";
        if (agreement) {
            ASSERT_EQ(view.pages, std::vector<std::string>{"LogAgreementView"});
            EXPECT_EQ(view.buttons[2], (ButtonState{true, "Cancel", true}));
            EXPECT_FALSE(view.buttons[1].shown);
            next();
        }
        std::vector<std::string> expected = c.pagesAfterAgreement;
        if (agreement) expected.insert(expected.begin(), "LogAgreementView");
        EXPECT_EQ(view.pages, expected);
    }
}

TEST_F(FlowTest, TwoModelsWithCode4ShowCancelAsRightButtonAndNoLeftButton) {
    media.addModel("KX-1", usbWired()).addModel("KX-2", usbWired());
    start();
    next();
    ASSERT_EQ(view.lastPage(), "ConnectionTypeView");
    EXPECT_FALSE(view.buttons[0].shown);
    EXPECT_FALSE(view.buttons[1].shown);
    EXPECT_EQ(view.buttons[2].title, "Cancel");
    EXPECT_EQ(view.buttons[3].title, localized("BTN_NEXT", "Next"));
    // Both models are searched for.
    EXPECT_EQ(wired().searchModels, Value::array({Value("KX-1"), Value("KX-2")}));
}

TEST_F(FlowTest, OneUsbOnlyModelInstallsAtOnceAndHandsOver) {
    media.addModel("KX-410", usbOnly());
    start();
    next();  // agreement
    EXPECT_EQ(view.pages, std::vector<std::string>{"LogAgreementView"});
    EXPECT_EQ(handOff(), Value::dict({{"Model", Value("KX-410")}, {"Interface", Value("USB")}}));
    EXPECT_TRUE(view.hidden);
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(runner.started.size(), 1u);
    EXPECT_EQ(runner.started[0], (std::vector<std::string>{
                                     "/stand-in/installer", "install",
                                     media.path("MacPkg/quorvel-driver_0.1.0_amd64.deb").lexically_normal().string()}));
    // The installer 0.5 s after Next, the wizard 0.5 s after it ended, the
    // quit 1.0 s after it ended.
    EXPECT_DOUBLE_EQ(seconds(runner.startTimes[0] - t0), 0.5);
    ASSERT_EQ(runner.launched.size(), 1u);
    EXPECT_EQ(
        runner.launched[0],
        (std::vector<std::string>{media.path("MacPkg/Onboarder.app/Contents/MacOS/Onboarder").string(), "-installer"}));
    EXPECT_NEAR(seconds(runner.launchTimes[0] - runner.endTimes[0]), 0.5, 0.11);
    EXPECT_NEAR(secondsSince(runner.endTimes[0]), 1.0, 0.11);
    EXPECT_EQ(view.quitCalls, 1);
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(),
                            [](const std::string& l) { return l == "installer command exited with status 0"; }));
}

struct InstallCase {
    const char* name;
    bool package, onboarder;
    FakeRunner::Plan installer;
    std::size_t started, launched;
    const char* log;
};

TEST_F(FlowTest, InstallationEndsWithTheQuitWhateverIsMissingOrFails) {
    const std::vector<InstallCase> cases = {
        {"installer fails: logged, wizard still starts",
         true,
         true,
         {2s, 100, false},
         1,
         1,
         "! installer command exited with status 100"},
        {"installer cannot start",
         true,
         true,
         {1s, 0, true},
         1,
         1,
         "! the installer command could not be started: /stand-in/installer"},
        {"no package on the media", false, true, {}, 0, 1, "no driver package on the media: nothing to install"},
        {"no setup wizard on the media", true, false, {}, 1, 0, "no setup wizard on the media"},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.name);
        flow.reset();
        devicePages.clear();
        firstFlags.clear();
        runner.started.clear();
        runner.launched.clear();
        logs.clear();
        view = FakeView();
        media.cdInfo().set("ContainedModel", Value::dict());
        media.addModel("KX-410", usbOnly());
        fs::remove_all(media.path("MacPkg"));
        start(false);
        if (c.package) media.writeFile("MacPkg/quorvel-driver_0.1.0_amd64.deb", "!<arch>\n");
        if (c.onboarder) writeExecutable(media.path("MacPkg/Onboarder.app/Contents/MacOS/Onboarder"), "#!/bin/sh\n");
        runner.plans = {{"installer", c.installer}};
        next();
        ASSERT_TRUE(runToEnd());
        EXPECT_EQ(runner.started.size(), c.started);
        EXPECT_EQ(runner.launched.size(), c.launched);
        EXPECT_TRUE(std::find(logs.begin(), logs.end(), c.log) != logs.end()) << c.log;
        EXPECT_EQ(view.quitCalls, 1);
    }
}

TEST_F(FlowTest, UnsupportedSystemShowsTheAlertAndQuitsBeforeAnyPage) {
    media.addModel("KX-410", usbOnly());
    media.commonInfo().set("SystemMin",
                           Value::dict({{"Major", Value("12")}, {"Minor", Value("0")}, {"BugFix", Value("0")}}));
    start(true, {"11", "4"});
    EXPECT_TRUE(view.closed);
    ASSERT_EQ(view.alerts.size(), 1u);
    EXPECT_EQ(view.alerts[0].style, AlertText::Style::Critical);
    EXPECT_TRUE(view.pages.empty());
    EXPECT_TRUE(flow->isFinished());
    EXPECT_EQ(view.quitCalls, 1);
}

TEST_F(FlowTest, StaleFilesGoAtStartAndNoMissingFolderIsMade) {
    media.addModel("KX-420W", allButBluetooth());
    // A stale hand-off file; no computer-wide Caches folder at all.
    ASSERT_TRUE(qv::QVWLCPkgInfo::writeInstmodelPlist("Quorvel", Value::dict({{"Model", Value("old")}})));
    start();
    EXPECT_FALSE(fs::exists(qv::QVWLCPkgInfo::instmodelPlistPath("Quorvel")));
    EXPECT_FALSE(fs::exists(library.path() / "Caches"));
}

// ---- connection page, Back and the model list

struct BackCase {
    const char* name;
    qvtest::ModelSpec spec;
    Connection secondRow;
};

TEST_F(FlowTest, BackFromTheConnectionPictureSelectsTheSecondRow) {
    const std::vector<BackCase> cases = {
        {"rows wired LAN, USB: the second is USB", usbWired(), Connection::USB},
        {"three rows: the second is wired LAN", allButBluetooth(), Connection::WiredLAN},
        {"four rows: the second is wired LAN", all4(), Connection::WiredLAN},
    };
    for (const BackCase& c : cases) {
        SCOPED_TRACE(c.name);
        flow.reset();
        devicePages.clear();
        firstFlags.clear();
        view = FakeView();
        media.cdInfo().set("ContainedModel", Value::dict());
        media.addModel("KX-1", c.spec).addModel("KX-2", c.spec);
        start();
        next();
        chooseConnection(Connection::WiredLAN);
        next();
        ASSERT_EQ(view.lastPage(), "ConnectionDeviceView");
        EXPECT_EQ(view.buttons[2].title, "Back");
        EXPECT_TRUE(view.buttons[3].enabled);
        back();
        ASSERT_EQ(view.lastPage(), "ConnectionTypeView");
        EXPECT_EQ(flow->connectionTypeView()->chooseDeviceType(), static_cast<int>(c.secondRow));
        EXPECT_TRUE(view.buttons[3].enabled);
    }
}

TEST_F(FlowTest, ModelListNextThenBackReturnsWithThatModelSelected) {
    media.addModel("KX-410", usbOnly()).addModel("KX-420W", allButBluetooth());
    start();
    next();
    ASSERT_EQ(view.lastPage(), "ModelListView");
    ASSERT_TRUE(flow->modelListView()->setChoosedModel("KX-420W"));
    next();
    ASSERT_EQ(view.lastPage(), "ConnectionTypeView");
    EXPECT_TRUE(view.buttons[1].shown);
    EXPECT_EQ(view.buttons[2].title, "Back");
    EXPECT_EQ(wireless().searchModels, Value::array({Value("KX-420W")}));
    back();
    ASSERT_EQ(view.lastPage(), "ModelListView");
    EXPECT_EQ(flow->modelListView()->choosedModelName(), "KX-420W");
    // A USB-only choice installs at once.
    ASSERT_TRUE(flow->modelListView()->setChoosedModel("KX-410"));
    next();
    EXPECT_EQ(handOff(), Value::dict({{"Model", Value("KX-410")}, {"Interface", Value("USB")}}));
}

TEST_F(FlowTest, UsbAndBluetoothRowsHandOverWithoutSearch) {
    struct Case {
        Connection row;
        Value handOff;
    };
    const std::vector<Case> cases = {
        {Connection::USB, Value::dict({{"Model", Value("KX-9")}, {"Interface", Value("USB")}})},
        {Connection::Bluetooth, Value::dict({{"Model", Value("KX-9")}, {"Interface", Value("Bluetooth")}})},
    };
    for (const Case& c : cases) {
        flow.reset();
        devicePages.clear();
        firstFlags.clear();
        view = FakeView();
        media.cdInfo().set("ContainedModel", Value::dict());
        media.addModel("KX-9", all4());
        start();
        next();
        chooseConnection(c.row);
        next();
        EXPECT_EQ(handOff(), c.handOff);
        EXPECT_EQ(wireless().starts + wired().starts, 0);
    }
}

// ---- searches

TEST_F(FlowTest, WiredSearchWaitsUpTo20sShowsTheSheetAndKeepsNextDisabled) {
    media.addModel("KX-1", usbWired()).addModel("KX-2", usbWired());
    start();
    next();
    chooseConnection(Connection::WiredLAN);
    next();
    next();  // connection picture
    ASSERT_EQ(view.lastPage(), "ChooseDeviceView:wired");
    EXPECT_TRUE(flow->isWaiting());
    EXPECT_FALSE(view.canClose);
    EXPECT_FALSE(wired().popup);
    for (const ButtonState& b : view.buttons) EXPECT_FALSE(b.enabled);
    // No button reacts meanwhile.
    const auto pagesBefore = view.pages;
    back();
    flow->leftButtonClicked();
    EXPECT_EQ(view.pages, pagesBefore);
    EXPECT_EQ(view.quitCalls, 0);

    const auto t = clock.now();
    ASSERT_TRUE(runUntil([&] { return !flow->isWaiting(); }));
    EXPECT_DOUBLE_EQ(secondsSince(t), 20.0);
    EXPECT_TRUE(view.canClose);
    EXPECT_TRUE(wired().popup);
    EXPECT_FALSE(wired().browsing);
    EXPECT_EQ(wired().progress, (std::vector<bool>{true, false}));
    ASSERT_EQ(view.sheets.size(), 1u);
    EXPECT_FALSE(view.buttons[3].enabled);
    EXPECT_TRUE(view.buttons[0].shown);
    EXPECT_EQ(view.buttons[0].title, "Custom");
    EXPECT_FALSE(wired().wrongThread);
    EXPECT_GT(wired().countCalls, 0);
}

TEST_F(FlowTest, MachineFoundDuringTheWaitEndsItAtTheNextStepAndNextHandsItOver) {
    media.addModel("KX-1", usbWired()).addModel("KX-2", usbWired());
    start();
    next();
    chooseConnection(Connection::WiredLAN);
    next();
    wired().appearAfter = 5s;
    const auto t = clock.now();
    next();
    ASSERT_TRUE(runUntil([&] { return !flow->isWaiting(); }));
    EXPECT_DOUBLE_EQ(secondsSince(t), 8.0);  // steps of 4 s
    EXPECT_TRUE(view.sheets.empty());
    EXPECT_TRUE(view.buttons[3].enabled);
    next();
    const Value written = handOff();
    EXPECT_EQ(written.getString("Model"), "Quorvel KX-420W");
    EXPECT_EQ(written.getString("Interface"), "LAN");
    EXPECT_EQ(written["QVDevice"].getString("model name"), "Quorvel KX-420W");
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(runner.launched.size(), 1u);
}

TEST_F(FlowTest, RefreshWaitsAtMost15s) {
    media.addModel("KX-1", usbWired()).addModel("KX-2", usbWired());
    start();
    next();
    chooseConnection(Connection::WiredLAN);
    next();
    next();
    ASSERT_TRUE(runUntil([&] { return !flow->isWaiting(); }));
    view.sheetDone(0);
    const auto t = clock.now();
    center.post("notificationDeviceWait", {}, {{"WAIT_TIME", 3}});
    EXPECT_TRUE(flow->isWaiting());
    ASSERT_TRUE(runUntil([&] { return !flow->isWaiting(); }));
    EXPECT_DOUBLE_EQ(secondsSince(t), 15.0);
    EXPECT_EQ(view.sheets.size(), 2u);
    EXPECT_FALSE(view.buttons[3].enabled);

    // The page tells Next's state by its selection.
    center.post("notificationNextButtonEnable");
    EXPECT_TRUE(view.buttons[3].enabled);
    center.post("notificationNextButtonDisable");
    EXPECT_FALSE(view.buttons[3].enabled);
    // The wireless wizard from the page's menu.
    center.post("addNotificationLaunchWLANTool");
    EXPECT_TRUE(view.hidden);
    runFor(1s);
    ASSERT_EQ(runner.started.size(), 1u);
    EXPECT_TRUE(runner.started[0][0].ends_with("Airwizard"));
}

struct SheetCase {
    const char* name;
    const char* seriesCode;
    std::size_t buttons;
    const char* text;
};

TEST_F(FlowTest, DeviceNotFoundSheetByTheSeriesCode) {
    const std::vector<SheetCase> cases = {
        {"no series code: no WEB, texts joined directly", "", 1,
         "No device could be found over the networkPush the gear button"},
        {"series code: WEB and a blank line", "kx", 2,
         "No device could be found over the networkClick \"WEB\" to check the details.\n\nPush the gear button"},
    };
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.name);
        flow.reset();
        devicePages.clear();
        firstFlags.clear();
        view = FakeView();
        urls.urls.clear();
        media.cdInfo().set("ContainedModel", Value::dict());
        media.cdInfo().set("QSCSeriesCode", Value(c.seriesCode));
        media.addModel("KX-1", usbWired()).addModel("KX-2", usbWired());
        start();
        next();
        chooseConnection(Connection::WiredLAN);
        next();
        next();
        ASSERT_TRUE(runUntil([&] { return !flow->isWaiting(); }));
        ASSERT_EQ(view.sheets.size(), 1u);
        EXPECT_EQ(view.sheets[0].messageText, "Device not found");
        EXPECT_EQ(view.sheets[0].informativeText, c.text);
        ASSERT_EQ(view.sheets[0].buttons.size(), c.buttons);
        view.sheetDone(static_cast<int>(c.buttons) - 1);
        if (c.buttons == 2)
            EXPECT_EQ(urls.urls, std::vector<std::string>{"https://support.quorvel.example/g/d/c2f2/kx/en/us/"});
        else
            EXPECT_TRUE(urls.urls.empty());
    }
}

// ---- wireless search and the wireless wizard

struct WizardCase {
    const char* name;
    int status;  // -1: the wizard is missing from the media
    std::string pageAfter;
    bool quits;
    bool sheetSearch;
};

TEST_F(FlowTest, WirelessNothingFoundIn10sStartsTheWizardWhoseStatusDecides) {
    const std::vector<WizardCase> cases = {
        {"exit 1: connection page, first row", 1, "ConnectionTypeView", false, false},
        {"exit 2: quit", 2, "ChooseDeviceView:wireless", true, false},
        {"exit 0: device list, 20 s search with the sheet", 0, "ChooseDeviceView:wireless", false, true},
        {"missing wizard: as any other status", -1, "ChooseDeviceView:wireless", false, true},
    };
    for (const WizardCase& c : cases) {
        SCOPED_TRACE(c.name);
        flow.reset();
        devicePages.clear();
        firstFlags.clear();
        view = FakeView();
        runner.started.clear();
        runner.endTimes.clear();
        media.cdInfo().set("ContainedModel", Value::dict());
        media.addModel("KX-1", allButBluetooth()).addModel("KX-2", allButBluetooth());
        start();
        if (c.status < 0) fs::remove_all(media.path("MacPkg/Airwizard.app"));
        runner.plans = {{"Airwizard", {30s, c.status < 0 ? 0 : c.status, false}}};
        next();
        chooseConnection(Connection::WirelessLAN);
        const auto t = clock.now();
        next();
        ASSERT_EQ(view.lastPage(), "ChooseDeviceView:wireless");
        EXPECT_TRUE(wireless().browsing);
        ASSERT_TRUE(runUntil([&] { return !flow->isSearching(); }));
        EXPECT_DOUBLE_EQ(secondsSince(t), 10.0);  // five steps of 2 s
        EXPECT_TRUE(view.sheets.empty());
        EXPECT_TRUE(flow->isWLANTool());
        EXPECT_TRUE(view.hidden);
        // The wizard runs 0.5 s later and is waited for.
        runFor(501ms);
        if (c.status >= 0) {
            ASSERT_EQ(runner.started.size(), 1u);
            EXPECT_EQ(runner.started[0],
                      (std::vector<std::string>{media.path("MacPkg/Airwizard.app/Contents/MacOS/Airwizard").string(),
                                                "-installer"}));
            EXPECT_TRUE(flow->isWaiting());
            EXPECT_FALSE(flow->isSearching());
            ASSERT_TRUE(runUntil([&] { return !runner.endTimes.empty(); }));
        } else {
            EXPECT_TRUE(runner.started.empty());
        }
        EXPECT_EQ(view.lastPage(), c.pageAfter);
        EXPECT_EQ(flow->isFinished(), c.quits);
        if (c.status == 1) {
            EXPECT_FALSE(flow->isWLANTool());
            EXPECT_EQ(flow->connectionTypeView()->chooseDeviceType(), static_cast<int>(Connection::WirelessLAN));
            EXPECT_FALSE(view.hidden);
        }
        if (c.sheetSearch) {
            EXPECT_TRUE(flow->isWaiting());
            // After the wizard: Cancel only.
            EXPECT_FALSE(view.buttons[1].shown);
            EXPECT_EQ(view.buttons[2].title, "Cancel");
            const auto s = clock.now();
            ASSERT_TRUE(runUntil([&] { return !flow->isWaiting(); }));
            EXPECT_NEAR(secondsSince(s), 20.0, 0.01);
            EXPECT_EQ(view.sheets.size(), 1u);
        }
    }
}

TEST_F(FlowTest, WirelessMachineFoundStaysOnTheListAndHandsOverAsWiFi) {
    media.addModel("KX-420W", wirelessOnly());
    start();
    next();
    ASSERT_EQ(view.lastPage(), "ConnectionTypeView");
    chooseConnection(Connection::WirelessLAN);
    wireless().appearAfter = 3s;
    next();
    ASSERT_TRUE(runUntil([&] { return !flow->isWaiting(); }));
    EXPECT_TRUE(runner.started.empty());
    EXPECT_FALSE(flow->isWLANTool());
    EXPECT_EQ(defaults.get("IsFromWifi"), Value(true));
    next();
    EXPECT_EQ(handOff().getString("Interface"), "WiFi");
}

TEST_F(FlowTest, ManualWizardExit1KeepsTheDeviceListAndBackReturnsToConnections) {
    media.addModel("KX-420W", wirelessOnly());
    start();
    next();
    chooseConnection(Connection::WirelessLAN);
    wireless().appearAfter = 1s;
    next();
    ASSERT_TRUE(runUntil([&] { return !flow->isWaiting(); }));
    const auto buttonsBefore = view.buttons;
    runner.plans = {{"Airwizard", {5s, 1, false}}};
    flow->launchWLANToolManually();
    EXPECT_TRUE(view.hidden);
    ASSERT_TRUE(runUntil([&] { return !flow->isWaiting(); }));
    ASSERT_EQ(runner.started.size(), 1u);
    EXPECT_EQ(view.lastPage(), "ChooseDeviceView:wireless");
    EXPECT_FALSE(view.hidden);
    EXPECT_EQ(view.buttons, buttonsBefore);
    back();
    EXPECT_EQ(view.lastPage(), "ConnectionTypeView");
}

TEST_F(FlowTest, CustomRepostsTheSelectionStateAndOpensThePrinterSettings) {
    media.addModel("KX-1", usbWired()).addModel("KX-2", usbWired());
    start();
    next();
    chooseConnection(Connection::WiredLAN);
    next();
    next();
    ASSERT_TRUE(runUntil([&] { return !flow->isWaiting(); }));
    flow->leftMostButtonClicked();
    EXPECT_EQ(wired().checks, 1);
    EXPECT_EQ(urls.printerSettings, 1);
    EXPECT_EQ(view.lastPage(), "ChooseDeviceView:wired");
}

// ---- installer command setting

TEST_F(FlowTest, InstallerCommandSettingFallsBackToTheDefaultUnlessItIsAListOfTexts) {
    struct Case {
        const char* name;
        std::optional<Value> setting;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> def = {"pkexec", "apt-get", "install", "-y"};
    const std::vector<Case> cases = {
        {"none", std::nullopt, def},
        {"a list of texts", Value::array({Value("/opt/stand-in"), Value("--record")}), {"/opt/stand-in", "--record"}},
        {"a text", Value("rm -rf /"), def},
        {"an empty list", Value::array(), def},
        {"a list with a number", Value::array({Value("x"), Value(1)}), def},
        {"a list with an empty text", Value::array({Value("")}), def},
    };
    EXPECT_EQ(defaultInstallerCommand(), def);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = config.path() / "com.Quorvel.Welcomer.plist";
        fs::remove(file);
        if (c.setting) ASSERT_TRUE(Value::writePlistFile(file, Value::dict({{"InstallerCommand", *c.setting}})));
        EXPECT_EQ(installerCommandSetting(), c.expected);
    }
}

TEST(ServiceType, TheMediasTypeIsBrowsedFullyQualified) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"_pdl-datastream._tcp", "_pdl-datastream._tcp."},
        {"_pdl-datastream._tcp.", "_pdl-datastream._tcp."},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(fullyQualifiedServiceType(in), out) << in;
}

}  // namespace
