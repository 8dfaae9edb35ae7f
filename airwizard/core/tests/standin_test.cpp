// The scripted stand-ins the program runs with until the computer-side
// steps are there: the USB watch's reports on the run loop, the automatic
// setup's reports from its own thread in virtual time, and the script's
// selection by the environment.

#include "WizardTestSupport.h"

#include "qv/airwizard/WizardStandIns.h"

#include <gtest/gtest.h>

#include <any>

namespace awtest {
namespace {

struct Seen {
    std::vector<std::string> names;
    std::vector<std::string> models;
    std::vector<bool> values;
    std::mutex mutex;
};

void record(qv::NotificationCenter& center, Seen& seen, std::vector<qv::NotificationCenter::Token>& tokens) {
    tokens.push_back(center.addObserver("", [&seen](const qv::Notification& n) {
        std::lock_guard l(seen.mutex);
        seen.names.push_back(n.name);
        if (const auto* s = std::any_cast<std::string>(&n.object)) seen.models.push_back(*s);
        if (const auto* b = std::any_cast<bool>(&n.object)) seen.values.push_back(*b);
    }));
}

TEST(StandIns, UsbWatchReportsAtOnceOrAfterItsDelays) {
    qv::ManualClock clock;
    qv::PollRunLoop loop(clock);
    qv::NotificationCenter center;
    Seen seen;
    std::vector<qv::NotificationCenter::Token> tokens;
    record(center, seen, tokens);

    ScriptedUSBWatch atOnce(qv::Value::dict({{"USBModel", "XY-100"}}), center, loop);
    EXPECT_EQ(atOnce.startMonitoringUSBDevice(qv::Value::array()), 0);
    EXPECT_EQ(seen.names, std::vector<std::string>{kUSBTargetDeviceOnline}) << "machines already there, at once";
    EXPECT_EQ(seen.models, std::vector<std::string>{"XY-100"});

    seen.names.clear();
    ScriptedUSBWatch later(qv::Value::dict({{"USBModel", "XY-100"}, {"USBOnlineDelay", 5}, {"USBOfflineDelay", 30}}),
                           center, loop);
    later.startMonitoringUSBDevice(qv::Value::array());
    const auto t0 = clock.now();
    loop.runUntil(t0 + std::chrono::seconds(4));
    EXPECT_TRUE(seen.names.empty());
    loop.runUntil(t0 + std::chrono::seconds(40));
    EXPECT_EQ(seen.names, (std::vector<std::string>{kUSBTargetDeviceOnline, kUSBTargetDeviceOffline}));
    EXPECT_FALSE(later.running()) << "unplugging stops the watch";

    seen.names.clear();
    later.startMonitoringUSBDevice(qv::Value::array());
    later.QVUSBStopMonitoring();
    loop.runUntil(clock.now() + std::chrono::seconds(60));
    EXPECT_TRUE(seen.names.empty()) << "a stopped watch reports nothing";

    ScriptedUSBWatch fails(qv::Value::dict({{"USBWatchFails", true}}), center, loop);
    EXPECT_EQ(fails.startMonitoringUSBDevice(qv::Value::array()), -1);
    for (auto t : tokens) center.removeObserver(t);
}

TEST(StandIns, SetterReportsFromItsThreadAndWaitsWhilePaused) {
    qv::ManualClock clock;
    qv::NotificationCenter center;
    Seen seen;
    std::vector<qv::NotificationCenter::Token> tokens;
    record(center, seen, tokens);
    {
        ScriptedWiFiSetter setter(qv::Value::dict({{"MachineFound", true},
                                                   {"SettingWritten", true},
                                                   {"SearchSeconds", 240},
                                                   {"SettingSeconds", 30}}),
                                  center, clock);
        const auto t0 = clock.now();
        setter.setStopSerchFlg(true);
        setter.startSynchronizeMachineWiFiSettingThread(qv::Value::array());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            std::lock_guard l(seen.mutex);
            EXPECT_TRUE(seen.names.empty()) << "nothing ends while the search is paused";
        }
        setter.setStopSerchFlg(false);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            std::lock_guard l(seen.mutex);
            if (seen.names.size() == 2) break;
        }
        EXPECT_GE(clock.now() - t0, std::chrono::seconds(270));
    }
    EXPECT_EQ(seen.names, (std::vector<std::string>{kMachineSerchEnd, kWiFiSettingEnd}));
    EXPECT_EQ(seen.values, (std::vector<bool>{true, true}));

    seen.names.clear();
    seen.values.clear();
    {
        ScriptedWiFiSetter notFound(qv::Value::dict(), center, clock);
        notFound.startSynchronizeMachineWiFiSettingThread(qv::Value::array());
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            std::lock_guard l(seen.mutex);
            if (!seen.names.empty()) break;
        }
    }
    EXPECT_EQ(seen.names, std::vector<std::string>{kMachineSerchEnd});
    EXPECT_EQ(seen.values, std::vector<bool>{false});
    for (auto t : tokens) center.removeObserver(t);
}

TEST(StandIns, WiFiInfoAsScripted) {
    ScriptedWiFiInfo none(qv::Value::dict());
    EXPECT_TRUE(none.getWiFiSettingsForNJU().isNone());
    EXPECT_FALSE(none.getWiFiSettingsForKTRV(std::string("/tmp/QV/apsetting.xml")));
    const qv::Value home = qv::Value::dict({{"SSID", "HomeNet"}});
    ScriptedWiFiInfo some(qv::Value::dict({{"MacWiFiInfo", home}, {"WiFiInfoFileWritten", true}}));
    EXPECT_EQ(some.getWiFiSettingsForNJU(), home);
    EXPECT_EQ(some.gotWiFiInfoDict(), home);
    EXPECT_TRUE(some.getWiFiSettingsForKTRV(std::nullopt));
}

TEST(StandIns, ScriptFromTheEnvironment) {
    qvtest::TempFolder dir;
    {
        qvtest::ScopedEnv env(kStandInEnvironment, std::nullopt);
        auto script = standInScriptFromEnvironment();
        ASSERT_TRUE(script);
        EXPECT_EQ(*script, qv::Value::dict());
    }
    {
        writeText(dir / "bad.plist", "not a list");
        qvtest::ScopedEnv env(kStandInEnvironment, (dir / "bad.plist").string());
        EXPECT_FALSE(standInScriptFromEnvironment());
    }
    {
        ASSERT_TRUE(qv::Value::writePlistFile(dir / "good.plist", qv::Value::dict({{"USBModel", "XY-1"}})));
        qvtest::ScopedEnv env(kStandInEnvironment, (dir / "good.plist").string());
        auto script = standInScriptFromEnvironment();
        ASSERT_TRUE(script);
        EXPECT_EQ(script->getString("USBModel"), "XY-1");
    }
}

}  // namespace
}  // namespace awtest
