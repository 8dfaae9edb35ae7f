// The machine model's job-language side, its answer files, and the same
// machine on the simulated bus.
#include "qvtest/usb/MachineModel.h"

#include <gtest/gtest.h>

namespace qvtest::usb {
namespace {

using namespace std::chrono_literals;

const std::string UEL = "\x1b%-12345X";

TEST(PjlResponder, AnswersEachCommandLineWithItsEchoLinesAndFormFeed) {
    MachineModel m;
    m.answers["@PJL INFO QVFIRMWARE"] = {"SPEC=\"1\"", "MODEL=\"QV-L1000\""};
    PjlResponder r(m);
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {UEL + "@PJL\r\n@PJL DINQUIRE SERIALNUMPRN\r\n" + UEL + std::string(3, '\0'),
         "@PJL DINQUIRE SERIALNUMPRN\r\n\"E12345678\"\r\n\f"},
        {UEL + "@PJL\r\n@PJL INFO QVFIRMWARE\r\n" + UEL,
         "@PJL INFO QVFIRMWARE\r\nSPEC=\"1\"\r\nMODEL=\"QV-L1000\"\r\n\f"},
        {"@PJL INFO ID\n", "@PJL INFO ID\r\n\"QV-L1000\"\r\n\f"},
        {"@PJL UNKNOWN THING\r\n", ""},
        {std::string(4096, '\0'), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(r.feed(c.in), c.out) << c.in;
}

TEST(PjlResponder, ACommandSplitOverWritesIsAnsweredOnceComplete) {
    PjlResponder r(MachineModel{});
    EXPECT_EQ(r.feed(UEL + "@P"), "");
    EXPECT_EQ(r.feed("JL\r\n@PJL DINQUIRE SERI"), "");
    EXPECT_EQ(r.feed("ALNUMPRN\r\n"), "@PJL DINQUIRE SERIALNUMPRN\r\n\"E12345678\"\r\n\f");
    EXPECT_EQ(r.commands(), (std::vector<std::string>{"@PJL DINQUIRE SERIALNUMPRN"}));
}

TEST(PjlResponder, NoSerialStringNoSerialAnswer) {
    MachineModel m;
    m.serial.reset();
    EXPECT_EQ(PjlResponder(m).feed("@PJL DINQUIRE SERIALNUMPRN\r\n"), "");
}

TEST(AnswerFile, ParsesBlocksEscapesAndComments) {
    std::map<std::string, std::vector<std::string>> a;
    std::string err;
    ASSERT_TRUE(
        parseAnswers("# a machine\n[@PJL INFO QVFIRMWARE]\nSPEC=\"1\"\r\n\nFIRMID=\"x\\x41\\\\\"\n"
                     "[@PJL INFO EMPTY]\n",
                     a, err))
        << err;
    EXPECT_EQ(a["@PJL INFO QVFIRMWARE"], (std::vector<std::string>{"SPEC=\"1\"", "FIRMID=\"xA\\\""}));
    EXPECT_TRUE(a.count("@PJL INFO EMPTY"));
    EXPECT_TRUE(a["@PJL INFO EMPTY"].empty());

    for (const char* bad : {"SPEC=1\n", "[@PJL INFO\n", "[x]\nA\\q\n"}) {
        EXPECT_FALSE(parseAnswers(bad, a, err)) << bad;
        EXPECT_NE(err.find("line "), std::string::npos);
    }
}

TEST(DeviceIdOfLength, HasExactlyTheLengthAskedFor) {
    for (std::size_t n : {0, 5, 40, 128, 253, 254, 300, 1021}) {
        std::string id = deviceIdOfLength(MachineModel{}, n);
        EXPECT_EQ(id.size(), n);
        if (n >= 40) {
            EXPECT_EQ(id.rfind("MFG:Quorvel;CMD:PJL;MDL:QV-L1000;", 0), 0u) << n;
        }
    }
}

TEST(SimMachine, TheModelOnTheSimulatedBusAnswersAlike) {
    qv::ManualClock clock;
    qv::usb::SimBus bus(clock);
    MachineModel m;
    m.staleBytes = "OLD";
    m.busyClaims = 1;
    auto machine = plugSim(bus, m);
    std::vector<qv::usb::DevicePtr> devs;
    bus.devices(devs);
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_EQ(devs[0]->info().descriptor.vendorId, kMakerVendorId);
    std::unique_ptr<qv::usb::UsbHandle> h;
    ASSERT_EQ(devs[0]->open(h), qv::usb::UsbResult::Ok);
    EXPECT_EQ(h->claimInterface(0), qv::usb::UsbResult::Busy);
    ASSERT_EQ(h->claimInterface(0), qv::usb::UsbResult::Ok);
    std::uint8_t buf[256];
    std::size_t n = 0;
    ASSERT_EQ(h->bulkRead(0x82, buf, 200ms, n), qv::usb::UsbResult::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "OLD");
    const std::string frame = UEL + "@PJL\r\n@PJL DINQUIRE SERIALNUMPRN\r\n" + UEL;
    ASSERT_EQ(h->bulkWrite(0x01, {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()}, 1000ms, n),
              qv::usb::UsbResult::Ok);
    ASSERT_EQ(h->bulkRead(0x82, buf, 200ms, n), qv::usb::UsbResult::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "@PJL DINQUIRE SERIALNUMPRN\r\n\"E12345678\"\r\n\f");
}

}  // namespace
}  // namespace qvtest::usb
