#pragma once
// The tool's flow with a fake view and a fake machine: what it shows, the
// dialogs it runs (answered from a queue), the conversations it starts and
// the status it ends with. Settings files live in a 0700 folder of the test.

#include "qv/Value.h"
#include "qv/cablewise/KTRVPCSetting.h"
#include "qv/cablewise/KTRVStrings.h"
#include "qv/cablewise/KTRVWindow.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cwflow {

using namespace qv::cablewise;
using qv::Value;

struct FakeView final : KTRVView {
    std::vector<std::string> shown;
    std::vector<KTRVDialog> dialogs;
    std::deque<int> answers;  // per dialog; 0 (the first button) when empty
    std::vector<std::string> progress;
    std::vector<std::string> brief;
    std::deque<std::function<void()>> tasks;
    std::vector<std::filesystem::path> help;
    std::vector<int> terminated;

    void showPage(const std::string& code) override { shown.push_back(code); }
    int runDialog(const KTRVDialog& d) override {
        dialogs.push_back(d);
        if (answers.empty()) return 0;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void runWithProgress(const KTRVDialog& p, std::function<void()> work) override {
        progress.push_back(p.text);
        work();
    }
    void showProgressBriefly(const KTRVDialog& p) override { brief.push_back(p.text); }
    void later(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void openHelp(const std::filesystem::path& f) override { help.push_back(f); }
    void terminate(int status) override { terminated.push_back(status); }

    std::vector<int> dialogCodes() const {
        std::vector<int> c;
        for (const auto& d : dialogs) c.push_back(d.code);
        return c;
    }
};

struct FakeMachine final : KTRVMachinePort {
    std::deque<std::optional<Value>> scans;  // the last one repeats
    std::deque<std::int32_t> results;        // the last one repeats
    int scanCount = 0;
    std::vector<KTRVUserSettings> sent;
    std::vector<bool> sentSimple;

    std::optional<Value> scan(std::int32_t& start) override {
        ++scanCount;
        start = 0;
        if (scans.empty()) return std::nullopt;
        auto r = scans.front();
        if (scans.size() > 1) scans.pop_front();
        return r;
    }
    std::int32_t setting(KTRVSettingInfo& info) override {
        sent.push_back(*info.userSettings);
        sentSimple.push_back(info.isSimpleWiz);
        if (results.empty()) return -1;
        const auto r = results.front();
        if (results.size() > 1) results.pop_front();
        return r;
    }
};

// A network record as the protocol gives it.
inline Value network(const std::string& name, int mode, int kind, int channel, int signal, int cls, int encrypted,
                     int auth, int enc) {
    auto s = [](int v) { return Value(std::to_string(v)); };
    return Value::dict({{"LAP", "VAP"},
                        {"458848.*", name},
                        {"458849.*", s(mode)},
                        {"458850.*", s(kind)},
                        {"458851.*", s(channel)},
                        {"458852.*", s(signal)},
                        {"458853.*", s(cls)},
                        {"458854.*", s(encrypted)},
                        {"459713.*", s(auth)},
                        {"459714.*", s(enc)}});
}

inline Value deviceRecord(const std::string& auth = "1f047", const std::string& ca = "2", std::int64_t certs = 0,
                          const std::string& channels = "1;3;4-8;11", const std::string& modes = "1f") {
    return Value::dict({{"LDEV", "VDEV"},
                        {"458843", channels},
                        {"458842", modes},
                        {"Auth", auth},
                        {"458971.2", "00:80:92:aa:bb:cc"},
                        {"459333", ca},
                        {"459329", certs}});
}

// A scan: the device record, then the given records.
inline Value scanOf(Value device, std::vector<Value> records) {
    Value r = Value::array({std::move(device)});
    for (auto& x : records) r.append(std::move(x));
    return r;
}

// The default scan: an open network, a personal one, an enterprise one.
inline Value defaultScan() {
    return scanOf(deviceRecord(), {network("Open", 5, 1, 1, 4, 1, 1, 1, 1), network("Home", 5, 1, 6, 4, 2, 2, 3, 4),
                                   network("Corp", 5, 1, 11, 3, 3, 2, 3, 4)});
}

// Scrambled as the wireless wizard writes the key (constant 0x55).
inline std::string scramble(const std::string& key, unsigned k = 0x55) {
    std::string s;
    for (unsigned char b : key) {
        s += static_cast<char>((b >> 4) ^ k);
        s += static_cast<char>((b & 15) ^ k);
    }
    return s;
}

inline std::string xmlEscape(const std::string& t) {
    std::string s;
    for (char c : t) {
        if (c == '&')
            s += "&amp;";
        else if (c == '<')
            s += "&lt;";
        else if (c == '>')
            s += "&gt;";
        else
            s += c;
    }
    return s;
}

inline std::string settingsXml(const std::string& ssid, const std::string& auth, const std::string& enc,
                               const std::string& key) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<APSetting>\n\t<SSID>" + xmlEscape(ssid) +
           "</SSID>\n\t<Authentication>" + auth + "</Authentication>\n\t<Encryption>" + enc +
           "</Encryption>\n\t<KeyMaterial>" + xmlEscape(scramble(key)) + "</KeyMaterial>\n</APSetting>\n";
}

struct FlowRig {
    qvtest::TempDir tmp;
    std::filesystem::path root = tmp.path();
    std::filesystem::path folder;
    FakeView view;
    FakeMachine machine;
    std::unique_ptr<KTRVWindow> window;

    FlowRig() {
        folder = root / "QV";
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        machine.scans.push_back(defaultScan());
    }
    ~FlowRig() { window.reset(); }

    std::filesystem::path file() const { return folder / "apsetting.xml"; }
    void writeFile(const std::string& text) {
        std::ofstream(file(), std::ios::binary) << text;
        ::chmod(file().c_str(), 0600);
    }

    KTRVWindow& start(bool welcome = false, bool debug = false, bool kite = false) {
        KTRVConfig c;
        c.welcome = welcome;
        c.debug = debug;
        c.kite = kite;
        c.settingsFolder = folder;
        c.helpRoot = root / "help";
        window = std::make_unique<KTRVWindow>(c, view);
        window->setMachine(&machine);
        window->showFirstPage();
        pump();
        return *window;
    }
    // Runs the 0 s timers, as the run loop would after the current event.
    void pump() {
        while (!view.tasks.empty()) {
            auto t = std::move(view.tasks.front());
            view.tasks.pop_front();
            t();
        }
    }
    void next() {
        window->decorateNextWindow();
        pump();
    }
    void back() {
        window->decoratePreWindow();
        pump();
    }
    void click(const std::string& b) {
        window->buttonClicked(b);
        pump();
    }
    bool type(const std::string& field, const std::string& text) { return window->fieldEdited(field, text); }
    KTRVSubview& page() { return *window->currentPage(); }
    KTRVControl& control(const std::string& name) { return page().control(name); }
    KTRVUserSettings& user() { return *window->settingInfo().userSettings; }
    std::string now() const { return window->mNowCode(); }
    std::optional<int> status() const { return window->exitStatus(); }
    // Chooses row `row` of page 301.
    void choose(int row) { window->rowSelected("table", row); }
};

struct Flow : ::testing::Test, FlowRig {};

}  // namespace cwflow
