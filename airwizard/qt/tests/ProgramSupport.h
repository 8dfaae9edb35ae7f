#pragma once
// What the program tests share: a fixture media with the built Airwizard
// bundle in it, a simulated wireless world that writes its journal to a
// file, private settings folders (the wireless-settings file's folder among
// them), a scripted user, and the run with the windows it showed and the
// pictures it saved.

#include "WizardTestSupport.h"

#include "qv/airwizard/QVMachineWiFiSetter.h"
#include "qv/airwizard/QVWiFiSetterController.h"
#include "qv/airwizard/qt/WizardApp.h"
#include "qvtest/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifndef QVAW_APP
#error "QVAW_APP: the built Airwizard.app"
#endif

namespace awtest {

// The setup network the tests give the wizard (32 characters, 13-character key).
inline constexpr const char* kTestSetupName = "QV-Setup-0123456789abcdefghijklm";
inline constexpr const char* kTestSetupKey = "Setup12345key";
static_assert(std::char_traits<char>::length(kTestSetupName) == 32);
static_assert(std::char_traits<char>::length(kTestSetupKey) == 13);

inline qv::Value network(const char* ssid, const char* bssid, int channel, const char* security, const char* key) {
    return qv::Value::dict(
        {{"SSID", ssid}, {"BSSID", bssid}, {"Channel", channel}, {"Security", security}, {"Key", key}});
}

// The computer on the 5 GHz side of its access point, which also sends on
// channel 6 without the "-5G"; short delays, as the program waits on the
// real clock.
inline qv::Value homeWorld() {
    return qv::Value::dict({
        {"ScanDelay", 0.05},
        {"JoinDelay", 0.1},
        {"Interfaces",
         qv::Value::array({qv::Value::dict({{"Name", "wlan0"}, {"Network", "Home-5G"}, {"Service", "home-wifi"}})})},
        {"Networks",
         qv::Value::array({network("Home-5G", "02:00:5E:10:00:01", 36, "wpa2-personal", "correct horse battery"),
                           network("Home", "02:00:5E:10:00:02", 6, "wpa2-personal", "correct horse battery")})},
    });
}

// The same world with the machine's setup network in it.
inline qv::Value homeWorldWithSetupNetwork(qv::Value setup = {}) {
    qv::Value world = homeWorld();
    qv::Value net = network(kTestSetupName, "02:00:5E:10:00:99", 1, "wpa2-personal", kTestSetupKey);
    if (setup.isDict())
        for (const auto& [k, v] : setup.asDict()) net.set(k, v);
    qv::Value list = world["Networks"];
    list.append(net);
    world.set("Networks", list);
    return world;
}

inline std::vector<std::string> outputLines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
}

inline std::vector<std::string> shownWindows(const std::string& out) { return outputLines(out, "window "); }

// One run of the program on a media of its own.
struct ProgramRun {
    WizardMedia media;
    qvtest::TempFolder work;
    fs::path shots;
    std::vector<std::pair<std::string, std::string>> extraEnv;

    // `name` names the folder of the pictures.
    ProgramRun(const std::string& name, const std::string& button, const std::string& modelType)
        : media(button, modelType) {
        const char* env = std::getenv("QV_SCREENSHOT_DIR");
        shots = (env != nullptr && *env != '\0' ? fs::path(env) : fs::path(QVAW_SHOTS)) / ("program-" + name);
        fs::remove_all(shots);
        fs::create_directories(shots);
        for (const char* d : {"runtime", "config", "QV"}) {
            fs::create_directories(work / d);
            fs::permissions(work / d, fs::perms::owner_all);
        }
        // The wireless-settings file's folder, for the wizard and the tool
        // alike: one of the test's own.
        EXPECT_TRUE(qv::Value::writePlistFile(work / "config" / "com.ZLT.apsetting.plist",
                                              qv::Value::dict({{"WiFiInfoFolder", (work / "QV").string()}})));
        setWizardSettings(qv::Value::dict());
        setWorld(homeWorld());
    }

    // The media and the program in it; the tool, when given, as the USB tool.
    void install(const std::optional<fs::path>& tool = std::nullopt) {
        media.write();
        fs::remove_all(media.appPath());
        fs::copy(QVAW_APP, media.appPath(), fs::copy_options::recursive);
        if (tool) {
            fs::create_directories(media.toolPath().parent_path());
            fs::copy_file(*tool, media.toolPath(), fs::copy_options::overwrite_existing);
        }
    }

    // The wizard's settings: the setup network the tests use, plus `more`.
    void setWizardSettings(qv::Value more) {
        qv::Value s = qv::Value::dict({{qv::airwizard::kSetupNetworkNameSetting, kTestSetupName},
                                       {qv::airwizard::kSetupNetworkKeySetting, kTestSetupKey}});
        for (const auto& [k, v] : more.asDict()) s.set(k, v);
        EXPECT_TRUE(qv::Value::writePlistFile(
            work / "config" / (std::string(qv::airwizard::kAirwizardSettingsIdentifier) + ".plist"), s));
    }

    void setWorld(qv::Value world) {
        world.set("JournalFile", journalPath().string());
        EXPECT_TRUE(qv::Value::writePlistFile(work / "world.plist", world));
    }

    fs::path settingsFile() const { return work / "QV" / "apsetting.xml"; }
    fs::path journalPath() const { return work / "journal"; }
    fs::path executable() const { return media.appPath() / "Contents" / "MacOS" / "Airwizard"; }

    // An old wireless-settings file, as one left behind.
    void placeStaleSettingsFile() {
        writeText(settingsFile(), "<APSetting><SSID>Old</SSID></APSetting>\n");
        fs::permissions(settingsFile(), fs::perms::owner_read | fs::perms::owner_write);
    }

    std::vector<std::string> journal() const {
        std::vector<std::string> lines;
        std::ifstream in(journalPath());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    std::vector<std::pair<std::string, std::string>> environment(const std::vector<std::string>& script) {
        std::ofstream f(work / "script");
        for (const auto& s : script) f << s << "\n";
        f.close();
        std::vector<std::pair<std::string, std::string>> env = {
            {"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_RUNTIME_DIR", (work / "runtime").string()},
            {"XDG_CONFIG_HOME", (work / "config").string()},
            {"QV_WLAN_SIM", (work / "world.plist").string()},
            {qv::airwizard::qt::kTestScriptEnvironment, (work / "script").string()},
            {"QV_SCREENSHOT_DIR", shots.string()},
            {"LC_ALL", "en_US.UTF-8"}};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return env;
    }

    // Runs the program with `args`, in the network namespace `netns` when
    // one is named.
    qvtest::RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& script,
                          std::chrono::seconds limit = std::chrono::seconds(90),
                          std::function<void(pid_t, std::string_view)> watch = {}, const std::string& netns = {}) {
        qvtest::RunOptions o;
        if (netns.empty()) {
            o.program = executable().string();
            o.argv = {o.program};
        } else {
            o.program = "/usr/sbin/ip";
            o.argv = {"ip", "netns", "exec", netns, executable().string()};
        }
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env = environment(script);
        o.timeLimit = limit;
        o.watch = std::move(watch);
        return qvtest::runProgram(o);
    }

    // The windows whose pictures were saved, in order.
    std::vector<std::string> pictures() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(shots)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> windows;
        for (const auto& n : names)
            if (n.size() > 7 && n[2] == '-' && n.ends_with(".png")) windows.push_back(n.substr(3, n.size() - 7));
        return windows;
    }

    // Every window named on standard output has its picture.
    void expectPictures(const std::vector<std::string>& shown) const { EXPECT_EQ(pictures(), shown); }
};

}  // namespace awtest
