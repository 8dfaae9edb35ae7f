// The support page's serial number from a USB machine emulated by umockdev,
// over the real libusb: asked in the job language, handed back to the main
// thread's loop, and none from a machine that never answers. Run under
// umockdev-wrapper; without its preload every case skips.
#include "Fakes.h"

#include "qv/RunLoop.h"
#include "qv/onboarder/SupportView.h"
#include "qv/onboarder/SystemServices.h"
#include "qvtest/LibraryUsbTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qv::onboarder::SupportStepView;

struct SupportSerialOverUsb : qvtest::usb::LibraryUsbTest {
    qvtest::usb::EmulatedMachine* machine = nullptr;

    void plug(const qvtest::usb::MachineModel& m, qv::Clock* clock = nullptr) {
        machine = &LibraryUsbTest::plug(m);
        useLibusb(clock);
    }
};

TEST_F(SupportSerialOverUsb, TheMachineTellsItsSerialNumber) {
    qvtest::usb::MachineModel m;
    m.serial = "E12345678";
    plug(m);
    EXPECT_EQ(SupportStepView::getSerialNumber(onbtest::usbMachine("QV-L1000", "E12345678")), "E12345678");
    EXPECT_EQ(machine->commands(), std::vector<std::string>{"@PJL DINQUIRE SERIALNUMPRN"});
}

TEST_F(SupportSerialOverUsb, AskedOffTheMainThreadAndHandedBackToItsLoop) {
    qvtest::usb::MachineModel m;
    m.serial = "E12345678";
    plug(m);
    qv::PollRunLoop loop;
    qv::onboarder::OnboarderRealSystem system(loop);
    std::optional<std::string> got;
    bool called = false;
    std::thread::id on;
    system.getSerialNumber(onbtest::usbMachine("QV-L1000", "E12345678"), [&](std::optional<std::string> serial) {
        got = serial;
        called = true;
        on = std::this_thread::get_id();
    });
    EXPECT_FALSE(called) << "the request does not block the caller";
    loop.runUntil([&] { return called; }, std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(called);
    EXPECT_EQ(on, std::this_thread::get_id());
    EXPECT_EQ(got, "E12345678");
}

// The agent's time-outs run in real time here: the answer's 10 s without
// data pass before it gives up.
TEST_F(SupportSerialOverUsb, ASilentMachineGivesNoneAndTheLinkAnEmptySerialNumber) {
    qvtest::usb::MachineModel m;
    m.serial = "E1";
    m.neverAnswers = true;
    plug(m);
    onbtest::FakeSystem fake;
    fake.models["Quorvel QV-L1000"] = qv::Value::dict({{"name", "Quorvel QV-L1000"},
                                                       {"support Online Registration", true},
                                                       {"URL Online Registration", "https://r.example/index.cgi?"}});
    SupportStepView page(fake);
    page.setList(onbtest::usbMachine("QV-L1000", "E1"));
    const auto serial = SupportStepView::getSerialNumber(fake.serialAsked.at(0));
    EXPECT_EQ(serial, std::nullopt);
    fake.serialDone(serial);
    const auto url = page.supportView().onlineRegistrationURL();
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->ends_with("&sn=")) << *url;
}

TEST_F(SupportSerialOverUsb, AnotherMachineIsNotAsked) {
    qvtest::usb::MachineModel m;
    m.serial = "E12345678";
    plug(m);
    EXPECT_EQ(SupportStepView::getSerialNumber(onbtest::usbMachine("QV-L1000", "OTHER")), std::nullopt);
    EXPECT_TRUE(machine->commands().empty());
}

}  // namespace
