#pragma once
// The library over the simulated bus, in virtual time.

#include "qv/Clock.h"
#include "qv/usb/QVUSBContext.h"
#include "qv/usb/QVUSBWatcher.h"
#include "qv/usb/SimBus.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace qvusbtest {

inline constexpr const char* kSerialCommand = "@PJL DINQUIRE SERIALNUMPRN\r\n";

struct SimLibrary : ::testing::Test {
    qv::ManualClock clock;
    std::shared_ptr<qv::usb::SimBus> bus = std::make_shared<qv::usb::SimBus>(clock);

    SimLibrary() { qv::QVUSBSetBusForTesting(bus, &clock); }
    ~SimLibrary() override {
        qv::QVUSBStopDeviceNotification();
        qv::QVUSBDeviceListFree(qv::QVUSBWatchedDevices());
        qv::QVUSBSetBusForTesting(nullptr, nullptr);
    }

    // A printer of the maker on port `port`, its identifier "MFG:...;MDL:...;"
    // unless given.
    static qv::usb::SimMachineSpec printer(const std::string& model, std::optional<std::string> serial,
                                           std::uint8_t port = 1, std::optional<std::string> deviceId = std::nullopt,
                                           std::uint16_t vendor = qv::QVUSBMakerVendorID(),
                                           std::uint16_t product = 0x1000) {
        auto spec =
            qv::usb::simPrinterSpec(vendor, product, "Quorvel", model, serial,
                                    deviceId ? *deviceId : "MFG:Quorvel;CMD:PJL,PCL;MDL:" + model + ";CLS:PRINTER;");
        spec.ports = {port};
        spec.address = static_cast<std::uint8_t>(port + 1);
        return spec;
    }

    // A machine that answers the serial-number inquiry (after `stale`
    // bytes already waiting) with `value` as it stands.
    static void answerSerial(qv::usb::SimMachine& m, const std::string& value) {
        m.setOnWrite([value](qv::usb::SimMachine& self, const std::string& bytes) {
            if (bytes.find(kSerialCommand) != std::string::npos)
                self.queueRead(std::string(kSerialCommand) + value + "\r\n\f");
        });
    }
};

}  // namespace qvusbtest
