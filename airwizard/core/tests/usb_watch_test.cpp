// The wizard's USB watch on the simulated bus in virtual time (the 3-s wait
// before a release jumps), and the mass-storage release against temporary
// volume folders with links.

#include "qv/Clock.h"
#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/airwizard/QVWirelessUSBUtility.h"
#include "qv/usb/QVUSBWatcher.h"
#include "qv/usb/SimBus.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::Value;
using qv::airwizard::massStorageController;
using qv::airwizard::QVUSBDeviceIDNamesFromText;
using qv::airwizard::QVWirelessUSBUtility;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string releaseCommand() {
    const auto c = massStorageController::getReleaseCommand();
    return std::string(c.begin(), c.end());
}

Value list(std::initializer_list<const char*> names) {
    Value v = Value::array();
    for (const char* n : names) v.append(Value(n));
    return v;
}

qv::usb::SimMachineSpec printer(const std::string& model, std::uint8_t port,
                                std::optional<std::string> deviceId = std::nullopt,
                                std::uint16_t vendor = qv::QVUSBMakerVendorID(), std::uint16_t product = 0x1000) {
    auto spec = qv::usb::simPrinterSpec(vendor, product, "Quorvel", model, "E1",
                                        deviceId ? *deviceId : "MFG:Quorvel;CMD:PJL;MDL:" + model + ";");
    spec.ports = {port};
    spec.address = static_cast<std::uint8_t>(port + 1);
    return spec;
}

// A device of another class on interface 0: 3 a keyboard, 8 a disk.
qv::usb::SimMachineSpec otherDevice(std::uint16_t vendor, std::uint16_t product, std::uint8_t interfaceClass,
                                    std::uint8_t port) {
    auto spec = printer("none", port, std::nullopt, vendor, product);
    spec.deviceId.reset();
    spec.config.interfaces.at(0).altSettings.at(0).interfaceClass = interfaceClass;
    return spec;
}

TEST(QVUSBDeviceIDNames, FromTheIdentifier) {
    struct Case {
        std::string id;
        std::optional<std::string> model, combined;
    };
    const std::vector<Case> cases = {
        {"MFG:Quorvel;CMD:PJL;MDL:XY-100;", "XY-100", "Quorvel XY-100"},
        {"CMD:PJL;MDL:XY-100;MFG:Quorvel;", "XY-100", "Quorvel XY-100"},
        {"MFG:Quorvel\";MDL:XY-100\"", "XY-100", "Quorvel XY-100"},
        {"MDL:XY-100;", "XY-100", std::nullopt},
        {"MFG:Quorvel;", std::nullopt, std::nullopt},
        {"MFG:Quorvel;MDL:XY-100", std::nullopt, std::nullopt},   // no end
        {"mfg:Quorvel;mdl:XY-100;", std::nullopt, std::nullopt},  // the keys' case counts
        {"MFG:Quorvel;MDL:" + std::string(256, 'x') + ";", std::nullopt, std::nullopt},
        {"MFG:Quorvel;MDL:" + std::string(255, 'x') + ";", std::string(255, 'x'), std::nullopt},  // combined > 255
        {"MFG:Qu\xc3\xb6rvel;MDL:XY-100;", "XY-100", std::nullopt},                               // not ASCII
    };
    for (const Case& c : cases) {
        const auto names = QVUSBDeviceIDNamesFromText(c.id);
        EXPECT_EQ(names.modelText, c.model) << c.id;
        EXPECT_EQ(names.combinedName, c.combined) << c.id;
    }
}

struct WizardUSBWatch : ::testing::Test {
    qv::ManualClock clock;
    qv::PollRunLoop loop{clock};
    qv::NotificationCenter center;
    std::shared_ptr<qv::usb::SimBus> bus = std::make_shared<qv::usb::SimBus>(clock);
    qvtest::TempDir volumes;
    std::vector<std::pair<std::string, std::string>> notices;  // name, model text ("" for none)
    std::unique_ptr<QVWirelessUSBUtility> watch;
    qv::NotificationCenter::Token online = 0, offline = 0;

    void SetUp() override {
        auto record = [this](const qv::Notification& n) {
            const auto* model = std::any_cast<std::string>(&n.object);
            notices.emplace_back(n.name, model ? *model : std::string());
        };
        online = center.addObserver(QVWirelessUSBUtility::kOnlineNotification, record);
        offline = center.addObserver(QVWirelessUSBUtility::kOfflineNotification, record);
        watch = std::make_unique<QVWirelessUSBUtility>(loop, center, bus,
                                                       std::vector<fs::path>{volumes / "media", volumes / "run-media"});
    }
    void TearDown() override {
        watch.reset();
        center.removeObserver(online);
        center.removeObserver(offline);
    }
    void settle(qv::Clock::duration d = 0s) { loop.runUntil(clock.now() + d); }
    using Notices = std::vector<std::pair<std::string, std::string>>;
    static std::pair<std::string, std::string> on(const std::string& model) { return {"USBTargetDeviceOnline", model}; }
    static std::pair<std::string, std::string> off() { return {"USBTargetDeviceOffline", ""}; }
    fs::path controlFile(const std::string& volume) {
        fs::create_directories(volumes / "media" / volume);
        const fs::path f = volumes / "media" / volume / "SVLITE.PRN";
        std::ofstream(f) << std::string(2048, 'o');
        return f;
    }
};

TEST_F(WizardUSBWatch, ReportsMachinesOfTheListPresentAndArriving) {
    auto present = bus->plug(printer("XY-100", 1));
    ASSERT_EQ(watch->startMonitoringUSBDevice(list({"Quorvel AB-1", "Quorvel XY-100"})), 0);
    EXPECT_EQ(notices, (Notices{on("XY-100")}));  // before start returned
    bus->plug(printer("AB-1", 2));
    bus->plug(printer("ZZ-9", 3));  // not in the list
    settle();
    EXPECT_EQ(notices, (Notices{on("XY-100"), on("AB-1")}));

    // Asked once, device form, with interface 0 claimed, and let go again.
    const auto controls = present->controls();
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].requestType, 0xA1);
    EXPECT_EQ(controls[0].request, 0);
    EXPECT_EQ(controls[0].value, 0);
    EXPECT_EQ(controls[0].index, 0);
    EXPECT_EQ(present->claims(), 1);
    EXPECT_EQ(present->releases(), 1);
    EXPECT_EQ(present->openHandles(), 0);
}

TEST_F(WizardUSBWatch, TheCombinedNameMatchesExactly) {
    bus->plug(printer("XY-100", 1, "MFG:Quorvel;CMD:PJL;MDL:XY-100;"));
    ASSERT_EQ(watch->startMonitoringUSBDevice(list({"quorvel xy-100", "Quorvel XY-10", "XY-100"})), 0);
    settle();
    EXPECT_TRUE(notices.empty());
}

TEST_F(WizardUSBWatch, NeverOpensWhatIsNotTheMakersPrinter) {
    const auto massPid = qv::airwizard::QVLabelPrinterMassStorageProductID();
    controlFile("XY-100");
    const std::vector<std::shared_ptr<qv::usb::SimMachine>> others = {
        bus->plug(otherDevice(0x05AC, 0x0250, 3, 1)),                    // a keyboard
        bus->plug(otherDevice(0x05AC, massPid, 9, 2)),                   // a hub with the label printer's product id
        bus->plug(printer("XY-100", 3, std::nullopt, 0xFB17)),           // another vendor's printer with our name
        bus->plug(otherDevice(qv::QVUSBMakerVendorID(), 0x1234, 8, 4)),  // our disk of another product
    };
    ASSERT_EQ(watch->startMonitoringUSBDevice(list({"Quorvel XY-100"})), 0);
    settle(10s);
    EXPECT_TRUE(notices.empty());
    for (const auto& m : others) EXPECT_EQ(m->opens(), 0);
    EXPECT_EQ(readFile(volumes / "media/XY-100/SVLITE.PRN"), std::string(2048, 'o'));
}

TEST_F(WizardUSBWatch, AMachineThatCannotBeAsked) {
    // Held by another program: the identifier the kernel's printer driver
    // published is read instead; without one, and for a stalled request,
    // there are no names.
    auto held = printer("XY-100", 1);
    held.sysDeviceId = "MFG:Quorvel;CMD:PJL;MDL:XY-100;";
    bus->plug(held)->setBusy(true);
    auto unpublished = printer("AB-1", 2);
    unpublished.sysDeviceId.reset();  // no printer driver bound
    bus->plug(unpublished)->setBusy(true);
    bus->plug(printer("CD-2", 3))->stallNext(0);
    auto stalled = printer("EF-3", 4);
    stalled.deviceId.reset();
    stalled.sysDeviceId.reset();
    bus->plug(stalled);
    ASSERT_EQ(watch->startMonitoringUSBDevice(list({"Quorvel XY-100", "Quorvel AB-1", "Quorvel EF-3"})), 0);
    EXPECT_EQ(notices, (Notices{on("XY-100")}));
}

TEST_F(WizardUSBWatch, UnpluggingTheMachineStopsTheWatch) {
    auto machine = bus->plug(printer("XY-100", 1));
    auto other = bus->plug(printer("ZZ-9", 2));
    ASSERT_EQ(watch->startMonitoringUSBDevice(list({"Quorvel XY-100"})), 0);
    bus->unplug(other);  // never reported: no notice
    settle();
    EXPECT_EQ(notices, (Notices{on("XY-100")}));
    EXPECT_TRUE(watch->isMonitoring());

    bus->unplug(machine);
    settle();
    EXPECT_EQ(notices, (Notices{on("XY-100"), off()}));
    EXPECT_FALSE(watch->isMonitoring());
    bus->plug(machine);  // back in: nothing until the watch starts again
    settle();
    EXPECT_EQ(notices.size(), 2u);
    ASSERT_EQ(watch->startMonitoringUSBDevice(list({"Quorvel XY-100"})), 0);
    EXPECT_EQ(notices.back(), on("XY-100"));
}

TEST_F(WizardUSBWatch, StoppingAndStartingAgain) {
    watch->QVUSBStopMonitoring();  // not running: nothing
    ASSERT_EQ(watch->startMonitoringUSBDevice(list({"Quorvel XY-100"})), 0);
    // A second start replaces the first watch.
    ASSERT_EQ(watch->startMonitoringUSBDevice(list({"Quorvel AB-1"})), 0);
    bus->plug(printer("AB-1", 1));
    settle();
    EXPECT_EQ(notices, (Notices{on("AB-1")}));
    watch->QVUSBStopMonitoring();
    watch->QVUSBStopMonitoring();
    bus->plug(printer("XY-100", 2));
    settle();
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(WizardUSBWatch, AWatchThatCannotBeInstalled) {
    bus->setWatchResult(qv::usb::UsbResult::Error);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(watch->startMonitoringUSBDevice(list({"Quorvel XY-100"})), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Can't create a USB matching dictionary\n");
    EXPECT_FALSE(watch->isMonitoring());
}

TEST_F(WizardUSBWatch, AnInterruptStopsTheWatchAndTheProcessGoesOn) {
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    ASSERT_EQ(watch->startMonitoringUSBDevice(list({"Quorvel XY-100"})), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(watch->isMonitoring());  // not stopped inside the handler
    settle();
    EXPECT_FALSE(watch->isMonitoring());
    bus->plug(printer("XY-100", 1));
    settle();
    EXPECT_TRUE(notices.empty());
    // The handler that was there before is back.
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(WizardUSBWatch, ALabelPrinterIsReleasedAfterThreeSeconds) {
    const auto massPid = qv::airwizard::QVLabelPrinterMassStorageProductID();
    const fs::path file = controlFile("CD-2");
    ASSERT_EQ(watch->startMonitoringUSBDevice(list({"Quorvel AB-1", "Quorvel CD-2"})), 0);
    auto label = bus->plug(otherDevice(qv::QVUSBMakerVendorID(), massPid, 8, 1));
    settle(2900ms);
    EXPECT_EQ(readFile(file), std::string(2048, 'o'));
    settle(200ms);
    EXPECT_EQ(readFile(file), releaseCommand());
    EXPECT_EQ(label->opens(), 0);  // a disk is never opened
    EXPECT_TRUE(notices.empty());
}

TEST_F(WizardUSBWatch, AReleaseStillWaitingEndsWithTheWatch) {
    const fs::path file = controlFile("CD-2");
    ASSERT_EQ(watch->startMonitoringUSBDevice(list({"Quorvel CD-2"})), 0);
    bus->plug(otherDevice(qv::QVUSBMakerVendorID(), qv::airwizard::QVLabelPrinterMassStorageProductID(), 8, 1));
    settle(1s);
    watch->QVUSBStopMonitoring();
    settle(10s);
    EXPECT_EQ(readFile(file), std::string(2048, 'o'));
}

// ---------------------------------------------------------------- release

struct MassStorageRelease : ::testing::Test {
    qvtest::TempDir dir, elsewhere;
    massStorageController::Folders volumes{dir / "media", dir / "run-media"};
    void SetUp() override {
        fs::create_directories(dir / "media");
        fs::create_directories(dir / "run-media");
    }
    fs::path volume(const std::string& name, const fs::path& under = {}) {
        const fs::path v = (under.empty() ? dir / "media" : under) / name;
        fs::create_directories(v);
        return v;
    }
    fs::path control(const std::string& name, const fs::path& under = {}) {
        const fs::path f = volume(name, under) / "SVLITE.PRN";
        std::ofstream(f) << std::string(1000, 'o');
        return f;
    }
};

TEST_F(MassStorageRelease, TheReleaseCommand) {
    const auto c = massStorageController::getReleaseCommand();
    const std::uint8_t tail[] = {0x1B, 0x69, 0x61, 0x01, 0x1B, 0x69, 0x55, 0x66};
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (i >= 502 && i < 510)
            EXPECT_EQ(c[i], tail[i - 502]) << i;
        else
            EXPECT_EQ(c[i], 0) << i;
    }
}

TEST_F(MassStorageRelease, NamesAndPaths) {
    using O = std::optional<std::string>;
    for (const auto& [in, out] : std::vector<std::pair<O, O>>{{"Quorvel CD-2", "CD-2"},
                                                              {"Quorvel Quorvel X", "X"},
                                                              {"QuorvelX", "QuorvelX"},
                                                              {"X Quorvel ", "X "},
                                                              {std::nullopt, std::nullopt}})
        EXPECT_EQ(massStorageController::deleteVendorModelName(in), out) << in.value_or("(none)");

    EXPECT_EQ(massStorageController::massStorageControlFilePath(std::string("Quorvel CD-2"), volumes),
              dir / "media/CD-2/SVLITE.PRN");
    control("CD-2", dir / "run-media");
    EXPECT_EQ(massStorageController::massStorageControlFilePath(std::string("Quorvel CD-2"), volumes),
              dir / "run-media/CD-2/SVLITE.PRN");
    for (const char* bad : {"Quorvel ..", "Quorvel a/b", "Quorvel ", "Quorvel ."})
        EXPECT_EQ(massStorageController::massStorageControlFilePath(std::string(bad), volumes), std::nullopt) << bad;
    EXPECT_EQ(massStorageController::massStorageControlFilePath(std::string("Quorvel CD-2"), {}), std::nullopt);
}

TEST_F(MassStorageRelease, OnlyTheVolumesThatAreThereAreWritten) {
    const fs::path cd2 = control("CD-2");
    const fs::path ab1 = volume("AB-1") / "SVLITE.PRN";  // a volume without the file
    EXPECT_TRUE(massStorageController::isDetectMassStorageDevices(list({"Quorvel AB-1", "Quorvel CD-2"}), volumes));
    EXPECT_FALSE(massStorageController::isDetectMassStorageDevices(list({"Quorvel AB-1"}), volumes));
    EXPECT_TRUE(massStorageController::releaseMassStorageModes(list({"Quorvel AB-1", "Quorvel CD-2"}), volumes));
    EXPECT_EQ(readFile(cd2), releaseCommand());  // cut to the command's length
    EXPECT_FALSE(fs::exists(ab1));               // never made

    EXPECT_FALSE(massStorageController::releaseMassStorageModes(Value(), volumes));
    EXPECT_TRUE(massStorageController::releaseMassStorageModes(Value::array(), volumes));
    EXPECT_FALSE(massStorageController::releaseMassStorageMode(std::nullopt, volumes));
}

TEST_F(MassStorageRelease, LinksAndOddFilesAreNotWritten) {
    const fs::path outside = elsewhere / "victim";
    std::ofstream(outside) << "untouched";
    fs::create_directories(elsewhere / "folder");
    std::ofstream(elsewhere / "folder/SVLITE.PRN") << "untouched";

    fs::create_symlink(outside, volume("EF-3") / "SVLITE.PRN");                // the file a link
    fs::create_symlink(elsewhere / "folder", dir / "media/GH-4");              // the volume a link
    fs::create_directories(volume("IJ-5") / "SVLITE.PRN");                     // a folder
    ASSERT_EQ(::mkfifo((volume("KL-6") / "SVLITE.PRN").c_str(), 0600), 0);     // a pipe: never blocks
    fs::create_symlink(elsewhere / "missing", volume("MN-7") / "SVLITE.PRN");  // dangling
    for (const char* name : {"Quorvel EF-3", "Quorvel GH-4", "Quorvel IJ-5", "Quorvel KL-6", "Quorvel MN-7"}) {
        EXPECT_TRUE(massStorageController::isDetectMassStorageDevice(std::string(name), volumes)) << name;
        EXPECT_FALSE(massStorageController::releaseMassStorageMode(std::string(name), volumes)) << name;
    }
    EXPECT_EQ(readFile(outside), "untouched");
    EXPECT_EQ(readFile(elsewhere / "folder/SVLITE.PRN"), "untouched");
    EXPECT_FALSE(fs::exists(elsewhere / "missing"));

    // The first failure ends the walk.
    const fs::path cd2 = control("CD-2");
    EXPECT_FALSE(massStorageController::releaseMassStorageModes(list({"Quorvel EF-3", "Quorvel CD-2"}), volumes));
    EXPECT_EQ(readFile(cd2), std::string(1000, 'o'));
}

}  // namespace
