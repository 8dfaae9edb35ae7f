#pragma once
// Machines emulated by umockdev behind the device library's USB bus: one
// emulated bus per case, the library's libusb bus opened over it and given
// back before it goes, and each machine plugged through `plug` checked at
// the case's end for what the library must never do. Run under
// umockdev-wrapper; without its preload every case skips.

#include "qv/usb/LibusbBus.h"
#include "qv/usb/QVUSBContext.h"
#include "qvtest/usb/EmulatedBus.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qvtest::usb {

class LibraryUsbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!EmulatedBus::available()) GTEST_SKIP() << "run me under umockdev-wrapper";
        machines = std::make_unique<EmulatedBus>();
    }
    void TearDown() override {
        for (auto* m : plugged) {
            const auto o = m->observed();
            EXPECT_EQ(o.unclaimedUse, 0) << m->model().product;  // a pipe used without a claim
            EXPECT_EQ(o.badBuffers, 0) << m->model().product;    // a buffer the kernel could not address
            EXPECT_EQ(o.claims, o.releases) << m->model().product;
        }
        qv::QVUSBSetBusForTesting(nullptr, nullptr);
        machines.reset();
    }

    EmulatedMachine& plug(const MachineModel& m) {
        auto& machine = machines->plug(m);
        plugged.push_back(&machine);
        return machine;
    }
    // The library's bus over the emulation, opened once the machines present
    // at the start are plugged; `clock` for its waits.
    void useLibusb(qv::Clock* clock = nullptr) {
        qv::usb::UsbResult r{};
        std::shared_ptr<qv::usb::UsbBus> bus(qv::usb::openLibusbBus(&r));
        ASSERT_TRUE(bus) << qv::usb::toString(r);
        qv::QVUSBSetBusForTesting(bus, clock);
    }

    std::unique_ptr<EmulatedBus> machines;
    std::vector<EmulatedMachine*> plugged;
};

}  // namespace qvtest::usb
