#pragma once
// The tool's core against the wireless setup machine on the simulated bus,
// in virtual time; every log line is kept.

#include "qv/Clock.h"
#include "qv/cablewise/KTRVLog.h"
#include "qv/cablewise/KTRVSetupMachine.h"
#include "qv/usb/SimBus.h"
#include "qvtest/usb/MachineModel.h"
#include "qvtest/usb/WirelessSetupMachine.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cwtest {

using qvtest::usb::JobKind;
using qvtest::usb::MachineModel;
using qvtest::usb::ReceivedJob;
using qvtest::usb::WirelessScript;
using qvtest::usb::WirelessSetupMachine;

inline const std::string kUEL = "\x1b%-12345X";
inline constexpr const char* kModel = "QV-W3000";
inline constexpr const char* kMAC = "00:80:92:aa:bb:cc";

inline MachineModel wirelessModel(const std::string& product = kModel, const std::string& serial = "E12345678",
                                  std::uint8_t port = 1) {
    MachineModel m;
    m.product = product;
    m.serial = serial;
    m.deviceId = "MFG:Quorvel;CMD:PJL,PCL;MDL:" + product + ";CLS:PRINTER;";
    m.ports = {port};
    m.address = static_cast<std::uint8_t>(port + 1);
    return m;
}

struct CablewiseSim : ::testing::Test {
    qv::ManualClock clock;
    std::shared_ptr<qv::usb::SimBus> bus = std::make_shared<qv::usb::SimBus>(clock);
    std::shared_ptr<WirelessSetupMachine> machine;
    std::shared_ptr<qv::usb::SimMachine> sim;
    std::mutex logMutex;
    std::vector<std::string> logs;

    CablewiseSim() {
        qv::cablewise::setLogSink([this](std::string_view l) {
            std::lock_guard g(logMutex);
            logs.emplace_back(l);
        });
    }
    ~CablewiseSim() override { qv::cablewise::setLogSink({}); }

    // The machine with `script`, on the bus.
    WirelessSetupMachine& plug(WirelessScript script = {}, MachineModel m = wirelessModel()) {
        machine = std::make_shared<WirelessSetupMachine>(clock, std::move(script));
        m.jobs = machine;
        sim = qvtest::usb::plugSim(*bus, m);
        return *machine;
    }
    qv::cablewise::KTRVUSBEnvironment env() { return {bus, &clock}; }
    std::unique_ptr<qv::cablewise::KTRVSetupMachine> tool(const std::string& model = kModel) {
        return std::make_unique<qv::cablewise::KTRVSetupMachine>(model, env());
    }
    std::vector<std::string> logLines() {
        std::lock_guard g(logMutex);
        return logs;
    }
    bool logged(const std::string& line) {
        auto l = logLines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    std::vector<JobKind> kinds() const {
        std::vector<JobKind> k;
        for (const auto& j : machine->jobs()) k.push_back(j.kind);
        return k;
    }
};

// A settings record for the machine of the default scan.
inline qv::cablewise::KTRVSettingInfo settingFor(const std::string& ssid, int auth, int enc) {
    qv::cablewise::KTRVSettingInfo info;
    info.deviceInfo->macAddress = kMAC;
    auto& u = *info.userSettings;
    u.ssid = ssid;
    u.authentication = auth;
    u.encryption = enc;
    u.wlanCommMode = 1;
    u.wlanMode = 5;
    return info;
}

}  // namespace cwtest
