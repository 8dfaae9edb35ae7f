// The PPD as installed names programs CUPS can run, and its command line still
// leads the filter to the status messages' bundle where the package puts it.
#include <gtest/gtest.h>

#include <cups/ppd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qvtest/TempDir.h"
#include "status.h"

using namespace rasterfilter;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> FilterLines(const char* path) {
    std::vector<std::string> lines;
    ppd_file_t* ppd = ppdOpenFile(path);
    if (ppd == nullptr) return lines;
    for (int i = 0; i < ppd->num_filters; ++i) lines.emplace_back(ppd->filters[i]);
    ppdClose(ppd);
    return lines;
}

TEST(InstalledPpd, FilterLinesNameTheInstalledPrograms) {
    unsetenv("QV_LIBRARY_ROOT");
    std::vector<std::string> lines = FilterLines(QV_INSTALLED_PPD);
    ASSERT_EQ(lines.size(), 2u);
    // CUPS looks for a bare name in its filter folder, where RasterFilter goes.
    EXPECT_EQ(lines[0], "application/vnd.cups-raster 0 RasterFilter");
    const std::string bundle = QV_INSTALLED_BUNDLE;
    EXPECT_EQ(lines[1], "application/vnd.cups-command 0 " + bundle + "/Contents/MacOS/commandtoquorvel");
    // With no root given, the filter maps that line to the same installed bundle.
    EXPECT_EQ(CommandFilterBundlePath(lines[1].c_str()), bundle);
}

TEST(InstalledPpd, StatusMessagesFoundThroughTheInstalledPpd) {
    qvtest::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const fs::path root = tmp.path();
    fs::path bundle = root / "Printers/Quorvel/Filter/commandtoquorvel.bundle";
    fs::create_directories(bundle.parent_path());
    fs::copy(QV_BUNDLE_SOURCE, bundle, fs::copy_options::recursive);
    setenv("QV_LIBRARY_ROOT", root.c_str(), 1);
    setenv("PPD", QV_INSTALLED_PPD, 1);

    std::shared_ptr<qv::Bundle> found = copyCommandFilterBundle();
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(copyPlistfromBundle(found, "StatusMessage").has_value());
    EXPECT_TRUE(copyPlistfromBundle(found, "StandardStatus").has_value());

    unsetenv("QV_LIBRARY_ROOT");
    unsetenv("PPD");
}

}  // namespace
