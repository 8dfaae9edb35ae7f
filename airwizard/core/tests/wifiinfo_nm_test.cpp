// The wizard's settings reader on a computer whose NetworkManager has no
// wireless device: NetworkManager itself, in a namespace of the test's own.
#include "NetworkManagerPeer.h"

#include "qv/airwizard/QVWiFiInfoController.h"
#include "qv/wlan/NmcliWlan.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace qv;
using namespace qv::airwizard;
namespace fs = std::filesystem;

namespace {

class ExistsOnly final : public QVWiFiInfoFileWriter {
public:
    explicit ExistsOnly(fs::path p) : path_(std::move(p)) {}
    bool checkExistWiFiInfoFile() override { return fs::exists(path_); }
    bool removeWiFiInfoFile() override { return fs::remove(path_); }
    bool saveWiFiInfoFile(const Value&, bool) override {
        ++saves;
        return false;
    }
    int saves = 0;

private:
    fs::path path_;
};

}  // namespace

TEST(WiFiInfoOnNetworkManager, NoWirelessDeviceRunsTheChecker) {
    if (auto why = qvwlantest::NetworkManagerPeer::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    qvwlantest::NetworkManagerPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.log();
    qvwlantest::UsePeerBus bus(peer);

    qvtest::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const fs::path dir = tmp.path(), info = dir / "apsetting.xml", checker = dir / "apchecker";
    std::ofstream(checker) << "#!/bin/sh\necho checked > '" << info.string() << "'\n";
    fs::permissions(checker, fs::perms::owner_all);

    auto file = std::make_shared<ExistsOnly>(info);
    auto ctl = QVWiFiInfoController::initWithWirelessWizInfo(QVWiFiInfoConfig{info.string(), checker.string()}, file,
                                                             std::make_shared<wlan::NmcliWlan>());
    ASSERT_NE(ctl, nullptr);
    EXPECT_FALSE(ctl->isWiFiOfMacEnable());
    EXPECT_TRUE(ctl->getWiFiSettingsForNJU().isNone());
    EXPECT_TRUE(ctl->getWiFiSettingsForKTRV(false));
    EXPECT_EQ(file->saves, 0);
    EXPECT_TRUE(fs::exists(info));
    EXPECT_EQ(ctl->wifiInfoOfMac()->targetNetworkDeviceName(), std::nullopt);
}
