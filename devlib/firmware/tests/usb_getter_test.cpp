// The getter over the real libusb backend against a machine emulated by
// umockdev, answering the firmware inquiry from an answers file. Run under
// umockdev-wrapper; without its preload every case skips.

#include "qv/Value.h"
#include "qv/firmware/QVDeviceFirmInfoGetter.h"
#include "qvtest/LibraryUsbTest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

using qv::QVDeviceFirmInfoGetter;
using qv::Value;

namespace {

const char* kURI = "usb://Quorvel/QV-L1000?serial=E12345678";

struct EmulatedFirmware : qvtest::usb::LibraryUsbTest {
    qvtest::usb::EmulatedMachine* machine = nullptr;

    void plug(const std::map<std::string, std::vector<std::string>>& answers) {
        qvtest::usb::MachineModel m;
        m.answers = answers;
        machine = &LibraryUsbTest::plug(m);
        useLibusb();
    }
    static std::map<std::string, std::vector<std::string>> answersFile() {
        std::ifstream in(QV_FIRMWARE_ANSWERS);
        std::stringstream text;
        text << in.rdbuf();
        std::map<std::string, std::vector<std::string>> answers;
        std::string error;
        EXPECT_TRUE(qvtest::usb::parseAnswers(text.str(), answers, error)) << error;
        return answers;
    }
};

TEST_F(EmulatedFirmware, MachineAnswersTheInquiry) {
    plug(answersFile());
    const Value device = Value::dict({{"is USB", true}, {"device URI", kURI}});
    const Value info = QVDeviceFirmInfoGetter::getDeviceFirmInfo(device);
    const Value& model = info["RequestInfo"]["ModelInfo"];
    EXPECT_EQ(info["RequestInfo"].getString("DisplayLevel"), "0");
    EXPECT_EQ(model.getString("Spec"), "2.1");
    EXPECT_EQ(model.getString("Name"), "QV-L1000");
    EXPECT_EQ(model.getString("OrderNumber"), "ORDER_1");
    EXPECT_EQ(model["FirmInfo"], Value::array({Value::dict({{"Id", "MAIN"}, {"Version", "1.20"}}),
                                               Value::dict({{"Id", "PANEL"}, {"Version", "0.9"}})}));
    // One inquiry, framed in commSize (23, its zero counted) + 26 bytes.
    EXPECT_EQ(machine->commands(), (std::vector<std::string>{"@PJL INFO QVFIRMWARE"}));
    const std::string uel = "\x1b%-12345X";
    EXPECT_EQ(machine->observed().bulkOut, uel + "@PJL\r\n" + "@PJL INFO QVFIRMWARE\r\n" + uel + std::string(3, '\0'));
}

TEST_F(EmulatedFirmware, ReplyLinesKeepTheirCarriageReturns) {
    plug({{"@PJL INFO QVFIRMWARE", {"SPEC=\"1\""}}});
    const auto lines = QVDeviceFirmInfoGetter::getPJLFirmwareInfoFromUSBDevice(kURI);
    ASSERT_TRUE(lines);
    // The echo, the answer line, the form feed that ends the answer.
    EXPECT_EQ(*lines, (std::vector<std::string>{"@PJL INFO QVFIRMWARE\r", "SPEC=\"1\"\r", "\f"}));
}

TEST_F(EmulatedFirmware, NoAgentOrNoTextGivesNone) {
    plug({{"@PJL INFO QVFIRMWARE", {"MODEL=\"caf\xc3\xa9\""}}});
    // A reply that is not ASCII text.
    EXPECT_FALSE(QVDeviceFirmInfoGetter::getPJLFirmwareInfoFromUSBDevice(kURI));
    // No serial number in the URI: no agent.
    EXPECT_FALSE(QVDeviceFirmInfoGetter::getPJLFirmwareInfoFromUSBDevice("usb://Quorvel/QV-L1000"));
    // Another machine than the one plugged: nothing opens, nothing comes.
    EXPECT_TRUE(QVDeviceFirmInfoGetter::getDeviceFirmInfo(
                    Value::dict({{"is USB", true}, {"device URI", "usb://Quorvel/QV-L1000?serial=OTHER"}}))
                    .isNone());
}

}  // namespace
