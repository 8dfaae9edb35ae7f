// The helper programs the wizard starts, with recording stand-ins on PATH
// and in the printers folder: argument vectors only, never a shell.
#include "qv/onboarder/DeviceSetup.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qv::onboarder::DeviceSetup;
namespace fs = std::filesystem;

struct OnboarderLaunch : ::testing::Test {
    qvtest::TempDir dir;
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";

    void SetUp() override {
        fs::create_directories(dir / "bin");
        ::setenv("QV_LIBRARY_ROOT", (dir / "root").c_str(), 1);
        // Only our stand-ins and the shell they are written in.
        ::setenv("PATH", ((dir / "bin").string() + ":/bin:/usr/bin").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", oldPath.c_str(), 1); }
    void standIn(const fs::path& path, const std::string& tag) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\nprintf '%s' \"" << tag << "\" >> " << (dir / "calls").string()
                            << "\nfor a in \"$@\"; do printf ' [%s]' \"$a\" >> " << (dir / "calls").string()
                            << "; done\necho >> " << (dir / "calls").string() << "\n";
        fs::permissions(path, fs::perms::owner_all);
    }
    std::string calls(std::size_t lines) {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(dir / "calls");
            std::string all((std::istreambuf_iterator<char>(in)), {});
            if (std::count(all.begin(), all.end(), '\n') >= static_cast<long>(lines)) return all;
            std::this_thread::sleep_for(10ms);
        }
        return "(timed out)";
    }
    void app(const std::string& folder, const std::string& name) {
        const fs::path bundle = dir / "root/Printers/Quorvel/Utilities" / folder / (name + ".app");
        fs::create_directories(bundle / "Contents/MacOS");
        std::ofstream(bundle / "Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
               "<string>"
            << name << "</string></dict></plist>\n";
        standIn(bundle / "Contents/MacOS" / name, name);
    }
};

TEST_F(OnboarderLaunch, PrinterBrowserIsTheSystemToolWhenThere) {
    standIn(dir / "bin/system-config-printer", "scp");
    standIn(dir / "bin/xdg-open", "xdg-open");
    DeviceSetup::launchPrinterBrowser();
    EXPECT_EQ(calls(1), "scp\n");
}

TEST_F(OnboarderLaunch, PrinterBrowserFallsBackToTheCupsWebInterface) {
    standIn(dir / "bin/xdg-open", "xdg-open");
    DeviceSetup::launchPrinterBrowser();
    EXPECT_EQ(calls(1), "xdg-open [http://localhost:631/admin?op=add-printer]\n");
    DeviceSetup::customSetupPrinter();
    EXPECT_EQ(calls(2),
              "xdg-open [http://localhost:631/admin?op=add-printer]\nxdg-open [http://localhost:631/printers/]\n");
}

TEST_F(OnboarderLaunch, HelperApplicationsFromThePrintersFolder) {
    EXPECT_FALSE(DeviceSetup::doesExistScannerSetupTool());
    DeviceSetup::customSetupScanner();  // missing: nothing happens
    DeviceSetup::launchDoorkeep();
    app("Pickwell", "Pickwell");
    app("Server", "Doorkeep");
    EXPECT_TRUE(DeviceSetup::doesExistScannerSetupTool());
    DeviceSetup::customSetupScanner();
    EXPECT_EQ(calls(1), "Pickwell\n") << "started without arguments";
    DeviceSetup::launchDoorkeep();
    EXPECT_EQ(calls(2), "Pickwell\nDoorkeep\n");
}

TEST_F(OnboarderLaunch, BundleExecutableNameCannotLeaveTheBundle) {
    const fs::path bundle = dir / "root/Printers/Quorvel/Utilities/Pickwell/Pickwell.app";
    fs::create_directories(bundle / "Contents/MacOS");
    standIn(dir / "evil", "evil");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
           "<string>../../../../../../../evil</string></dict></plist>\n";
    DeviceSetup::customSetupScanner();
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(dir / "calls"));
}

}  // namespace
