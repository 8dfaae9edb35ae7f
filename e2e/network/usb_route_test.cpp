// The USB route as a user meets it: a machine on USB (emulated by umockdev
// for the real libusb, here and in the applications the test starts), the
// real launcher on the installer media inside a throwaway root, the USB
// connection chosen, the media's driver package installed into the root,
// and the setup wizard the launcher hands over to finding the machine on
// USB and registering its scanner. Every window is saved under
// $QV_SCREENSHOT_DIR/e2e-usb/.

#include "RouteChecks.h"
#include "qv/Value.h"
#include "qve2e/Launcher.h"
#include "qve2e/ThrowawayRoot.h"
#include "qvtest/usb/EmulatedBus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::Value;

namespace {

const char* const kModel = QV_E2E_USB_MODEL;
const char* const kMdl = QV_E2E_USB_MDL;

qvtest::usb::MachineModel usbMachine() {
    qvtest::usb::MachineModel m;
    m.vendorId = qvtest::usb::kMakerVendorId;
    m.productId = 0x1042;
    m.manufacturer = "Quorvel";
    m.product = kMdl;
    m.serial = "E2E000042";
    m.deviceId = std::string("MFG:Quorvel;CMD:PJL,PCL;MDL:") + kMdl + ";CLS:PRINTER;";
    m.layout = qvtest::usb::Layout::BulkPairAndInterrupt;
    return m;
}

class UsbRoute : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = qve2enet::whyNotHere(QV_E2E_MEDIA); !why.empty()) GTEST_SKIP() << why;
        shots_ = qve2enet::freshShotFolder("e2e-usb", QV_SHOTS_FALLBACK);
        // The root first: its holder starts before the testbed exists.
        root_ = std::make_unique<qve2e::ThrowawayRoot>();
        ASSERT_TRUE(root_->ok()) << root_->error();
        // Plugged before any program starts, so each finds it when it
        // enumerates and none depends on hot-plug events reaching it.
        bus_ = std::make_unique<qvtest::usb::EmulatedBus>();
        machine_ = &bus_->plug(usbMachine());
        launcher_ = std::make_unique<qve2e::Launcher>(*root_);
        ASSERT_TRUE(launcher_->ok());
        // apt-get is no USB client: it runs without umockdev's preload,
        // which would answer its terminal's ioctls.
        auto install = qve2e::Launcher::aptInstallCommand();
        install.insert(install.begin() + 1, {"-u", "LD_PRELOAD", "-u", "UMOCKDEV_DIR"});
        ASSERT_TRUE(launcher_->setInstallerCommand(install));
    }

    void TearDown() override {
        if (launcher_) {
            std::error_code ec;
            fs::create_directories(QV_E2E_LOGS, ec);
            std::ofstream(fs::path(QV_E2E_LOGS) / "usb-launcher.log") << launcher_->log();
        }
        launcher_.reset();
        root_.reset();
        bus_.reset();
    }

    fs::path shots_;
    std::unique_ptr<qve2e::ThrowawayRoot> root_;
    std::unique_ptr<qvtest::usb::EmulatedBus> bus_;
    qvtest::usb::EmulatedMachine* machine_ = nullptr;
    std::unique_ptr<qve2e::Launcher> launcher_;
};

TEST_F(UsbRoute, MachineOnUsbIsInstalledForAndItsScannerRegistered) {
    const std::string machineBefore = qve2enet::machinePackages();
    qve2e::LauncherRun r;
    r.media = QV_E2E_MEDIA;
    r.shots = shots_;
    const char* preload = std::getenv("LD_PRELOAD");
    r.env = {"UMOCKDEV_DIR=" + bus_->rootDir(), std::string("LD_PRELOAD=") + (preload ? preload : "")};
    r.script = std::string("wait-page LogAgreementView 30\nshot welcomer-01-agreement\nclick next\n") +
               "wait-page ModelListView\nselect-model " + kModel + "\nshot welcomer-02-modellist\nclick next\n" +
               "wait-page ConnectionTypeView\nchoose-connection usb\nshot welcomer-03-connectiontype\nclick next\n";
    // The wizard: its own connection page, whose Next searches and finds
    // the machine on USB (registering its scanner), then on to its end.
    r.wizardScript =
        "wait-page ConnectionTypeView 60\nclick next\n"
        "wait-page PrinterAddView 60\nclick next\n"
        "wait-page AppStoreView 60\nclick-page appStoreButton\nclick next\n"
        "wait-page SupportStepView 60\nwait-support-rows 1 60\nshot onboarder-support-rows\nclick next\n"
        "wait-page SetupCompleteView 60\nclick next\n";
    r.limit = 240s;
    const auto status = launcher_->run(r);
    ASSERT_TRUE(status.has_value()) << launcher_->log();
    EXPECT_EQ(*status, 0) << launcher_->log();
    qve2enet::expectPackageInstalled(*root_, launcher_->log(), machineBefore);

    const pid_t wizard = launcher_->waitForWizard(shots_, 60s);
    ASSERT_GT(wizard, 0) << launcher_->log();
    const auto wizardStatus = launcher_->waitForWizardEnd(180s);
    ASSERT_TRUE(wizardStatus.has_value()) << "the setup wizard did not reach its end\n" << launcher_->log();
    EXPECT_EQ(*wizardStatus, 0) << launcher_->log();

    // The wizard found the machine on USB and registered its scanner.
    const fs::path lists = launcher_->configHome() / "Quorvel";
    const auto twain = Value::readPlistFile(lists / "com.quorvel.twain.plist");
    const auto registered = Value::readPlistFile(lists / "com.quorvel.twain.RegisteredDevice.plist");
    ASSERT_TRUE(twain.has_value()) << launcher_->log();
    ASSERT_TRUE(registered.has_value()) << launcher_->log();
    const Value& pull = (*twain)["Pull"];
    EXPECT_EQ(pull.getString("sDev"), kMdl) << twain->toXmlPlist().value_or("");
    EXPECT_EQ(pull.getString("sDeviceURI").rfind("usb://", 0), 0u) << pull.getString("sDeviceURI");
    EXPECT_FALSE(pull.getBool("bNet", true));
    ASSERT_TRUE(registered->isArray()) << registered->toXmlPlist().value_or("");
    bool listed = false;
    for (const Value& entry : registered->asArray())
        listed = listed ||
                 (entry.getString("sDev") == kMdl && entry.getString("sDeviceURI") == pull.getString("sDeviceURI"));
    EXPECT_TRUE(listed) << registered->toXmlPlist().value_or("");
    // It asked the machine itself, over the emulated bus.
    EXPECT_GT(machine_->observed().opens, 0);
}

}  // namespace
