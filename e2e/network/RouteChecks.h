#pragma once
// What both routes check once the launcher has run its installer command in
// the throwaway root, and where their pictures go.

#include "qve2e/ThrowawayRoot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qve2enet {

inline const char* const kPackage = "quorvel-driver";
inline const char* const kInstalledPpd = "/usr/share/ppd/quorvel/QuorvelMonoLaser.ppd";
inline const char* const kInstalledFilter = "/usr/lib/cups/filter/RasterFilter";

// Why a route cannot run here (it needs root and the built media), or "".
inline std::string whyNotHere(const std::filesystem::path& media) {
    if (::geteuid() != 0) return "needs root for mount and network namespaces";
    if (!std::filesystem::exists(media / "Welcomer.app/Contents/MacOS/Welcomer"))
        return "no installer media at " + media.string() + " (the media.build test makes it)";
    return {};
}

// "$QV_SCREENSHOT_DIR/<route>", else the fallback folder of the build;
// emptied, so its pictures are this run's.
inline std::filesystem::path freshShotFolder(const std::string& route, const std::filesystem::path& fallback) {
    const char* dir = std::getenv("QV_SCREENSHOT_DIR");
    const auto folder = (dir && *dir ? std::filesystem::path(dir) : fallback) / route;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    return folder;
}

// The machine's own package list, to compare after a run.
inline std::string machinePackages() { return qve2e::readFile("/var/lib/dpkg/status"); }

// The package the launcher's installer command installed, as dpkg and the
// file system of the root see it; the machine's list as it was before.
inline void expectPackageInstalled(const qve2e::ThrowawayRoot& root, const std::string& launcherLog,
                                   const std::string& machineBefore) {
    const auto status = root.run({"dpkg-query", "-W", "-f=${Status}", kPackage});
    EXPECT_EQ(status.output, "install ok installed") << launcherLog;
    EXPECT_TRUE(root.run({"test", "-x", kInstalledFilter}).ok()) << "no filter in the root";
    EXPECT_TRUE(root.run({"test", "-f", kInstalledPpd}).ok()) << "no PPD in the root";
    // Nothing reached the machine running the test.
    EXPECT_TRUE(machinePackages() == machineBefore) << "the machine's own package list changed";
}

}  // namespace qve2enet
