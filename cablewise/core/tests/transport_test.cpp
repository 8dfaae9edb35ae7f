// The tool's USB transport on the simulated bus, in virtual time: which
// machine it finds, how it opens it, and how its reads end.
#include "CablewiseSim.h"

#include "qv/NotificationCenter.h"

namespace cwtest {
namespace {

using namespace std::chrono_literals;
using namespace qv::cablewise;
using qv::usb::SimMachine;

struct Transport : CablewiseSim {
    std::shared_ptr<SimMachine> plain(MachineModel m) { return qvtest::usb::plugSim(*bus, m); }
    std::unique_ptr<KTRVUSBCommunicatorController> controller(const std::string& model = kModel) {
        return KTRVUSBCommunicatorController::initWithModelName(model, env());
    }
};

TEST_F(Transport, TheMachineWhoseModelMatchesIsUsed) {
    auto other = plain(wirelessModel("QV-L1000", "E1", 1));
    plug(WirelessScript{}, wirelessModel(kModel, "E2", 2));
    auto c = controller();
    EXPECT_EQ(c->mDeviceURI(), "usb://Quorvel/QV-W3000?serial=E2");
    EXPECT_EQ(c->sendString("hello"), 0u);
    EXPECT_EQ(other->written(), "");
    EXPECT_EQ(sim->written(), "hello");
    // The model must be equal, not just begin alike.
    EXPECT_FALSE(controller("QV-W300")->mDeviceURI());
    EXPECT_FALSE(controller("qv-w3000")->mDeviceURI());
}

TEST_F(Transport, TheListingHoldsOnlyMachinesWithASerialNumber) {
    MachineModel noSerial = wirelessModel("QV-A", "x", 1);
    noSerial.serial.reset();
    plain(noSerial);
    plain(wirelessModel("QV-B", "E2", 2));
    KTRVUSBCommunicator comm(env());
    const qv::Value list = comm.picupUSBDevice(kKTRVMaxDevices);
    ASSERT_EQ(list.getArray("deviceInformation").size(), 1u);
    EXPECT_EQ(list.getArray("deviceInformation")[0].getString("modelName"), "QV-B");
    EXPECT_FALSE(controller("QV-A")->mDeviceURI());
}

TEST_F(Transport, NamesWithBlanksStandUnescapedAndOpen) {
    MachineModel m = wirelessModel("QV M2000 Series", "E 7", 1);
    m.deviceId = "MFG:Quorvel Inc;CMD:PJL;MDL:QV M2000 Series;";
    auto printer = plain(m);
    auto c = controller("QV M2000 Series");
    EXPECT_EQ(c->mDeviceURI(), "usb://Quorvel Inc/QV M2000 Series?serial=E 7");
    EXPECT_EQ(c->sendString("x"), 0u);
    EXPECT_EQ(printer->written(), "x");
}

TEST_F(Transport, OnlyPrinterInterfacesAreOpenedAndClaimed) {
    for (std::uint8_t cls : {3, 8, 255}) {
        SCOPED_TRACE(int(cls));
        bus = std::make_shared<qv::usb::SimBus>(clock);
        MachineModel m = wirelessModel();
        m.interfaceClass = cls;
        auto printer = plain(m);
        EXPECT_FALSE(controller()->mDeviceURI());
        EXPECT_EQ(printer->opens(), 0);
        EXPECT_EQ(printer->claims(), 0);
    }
    bus = std::make_shared<qv::usb::SimBus>(clock);
    MachineModel apple = wirelessModel();
    apple.vendorId = kKTRVAppleVendorID;
    plain(apple);
    EXPECT_FALSE(controller()->mDeviceURI());
}

TEST_F(Transport, TheIdentifierComesFromTheKernelWhileItsDriverHoldsTheInterface) {
    MachineModel m = wirelessModel();
    m.kernelDriver = "usblp";
    auto printer = plain(m);
    printer->setControlHook([](const qv::usb::ControlSetup& s, std::span<std::uint8_t>, std::size_t&) {
        return s.requestType == 0xA1 ? std::optional(qv::usb::UsbResult::Busy) : std::nullopt;
    });
    EXPECT_EQ(controller()->mDeviceURI(), "usb://Quorvel/QV-W3000?serial=E12345678");
}

TEST_F(Transport, OpeningSelectsTheCurrentSettingAndClosesAfterEveryExchange) {
    auto printer = plain(wirelessModel());
    auto c = controller();
    ASSERT_EQ(c->sendString("a"), 0u);
    ASSERT_EQ(c->sendString("b"), 0u);
    EXPECT_EQ(printer->claims(), 2);
    EXPECT_EQ(printer->releases(), 2);
    EXPECT_EQ(printer->openHandles(), 0);
    bool getInterface = false;
    for (const auto& s : printer->controls()) getInterface |= s.requestType == 0x81 && s.request == 10;
    EXPECT_TRUE(getInterface);
}

TEST_F(Transport, InterfaceLayouts) {
    struct Case {
        qvtest::usb::Layout layout;
        bool opens;
    } cases[] = {
        {qvtest::usb::Layout::BulkPairAndInterrupt, true},
        {qvtest::usb::Layout::NoEndpointsAlt1Full, true},
        {qvtest::usb::Layout::NoEndpointsAlt1Short, false},  // 13 pipes asked, two there
        {qvtest::usb::Layout::NoEndpoints, false},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(int(cs.layout));
        bus = std::make_shared<qv::usb::SimBus>(clock);
        MachineModel m = wirelessModel();
        m.layout = cs.layout;
        auto printer = plain(m);
        auto c = controller();
        ASSERT_TRUE(c->mDeviceURI());
        EXPECT_EQ(c->sendString("x") == 0, cs.opens);
        EXPECT_EQ(printer->written(), cs.opens ? "x" : "");
    }
}

TEST_F(Transport, AFailedReadEndsTheReadAtOnce) {
    auto printer = plain(wirelessModel());
    auto c = controller();
    printer->stallNext(0x82);
    const auto start = clock.now();
    EXPECT_FALSE(c->readData(5.0));
    EXPECT_LT(clock.now() - start, 1s);
    EXPECT_TRUE(logged(" ! Getting data is false. Error Code = e000404f, readSize = 0"));
}

TEST_F(Transport, EmptyReadsAreRetriedUntilTheTimeOut) {
    MachineModel m = wirelessModel();
    m.neverAnswers = true;
    plain(m);
    auto c = controller();
    const auto start = clock.now();
    EXPECT_FALSE(c->readString(5.0));
    EXPECT_GE(clock.now() - start, 5s);
    EXPECT_LT(clock.now() - start, 7s);
    EXPECT_TRUE(logged("! Getting data is time out"));
    int pauses = 0;
    for (auto d : clock.sleeps()) pauses += d == 100ms;
    EXPECT_GE(pauses, 4);
}

TEST_F(Transport, StaleBytesAreReadAndDroppedBeforeTheCommandIsWritten) {
    MachineModel m = wirelessModel();
    m.staleBytes = std::string(5000, 's');  // more than one read takes
    m.answers["@PJL ECHO X"] = {"X"};
    plain(m);
    auto c = controller();
    EXPECT_EQ(c->sendAndReadString("@PJL ECHO X\r\n", 5.0), "@PJL ECHO X\r\nX\r\n\f");
}

TEST_F(Transport, AFailedDrainFailsTheExchangeBeforeAnythingIsWritten) {
    auto printer = plain(wirelessModel());
    auto c = controller();
    printer->stallNext(0x82);
    EXPECT_FALSE(c->sendAndReadString("@PJL INFO ID\r\n", 5.0));
    EXPECT_EQ(printer->written(), "");
    EXPECT_TRUE(logged("! Getting trash data is false"));
    EXPECT_TRUE(logged("! Getting trash data is time out"));
}

TEST_F(Transport, FailuresAreLoggedAndReported) {
    auto c = controller();  // no machine yet
    EXPECT_EQ(c->sendData("x"), kKTRVResultGeneralError);
    EXPECT_TRUE(logged("! Target machine's deviceURI is invalid."));
    EXPECT_FALSE(c->readData(1.0));
    EXPECT_TRUE(logged("! getData: Target machine's deviceURI is invalid."));

    auto printer = plain(wirelessModel());
    ASSERT_TRUE(c->waitReadyAndSetDeviceURI());
    printer->setBusy(true);  // another client holds it
    EXPECT_EQ(c->sendData("x"), kKTRVResultFailure);
    EXPECT_TRUE(logged("! Can not open device. (Send Data)"));
    EXPECT_FALSE(c->readData(1.0));
    EXPECT_TRUE(logged("! Can not open device. (Read Data)"));
    EXPECT_FALSE(c->sendAndReadData("x", 1.0));
    EXPECT_TRUE(logged("! Can not open device. (Send And Read Data)"));
    printer->setBusy(false);

    EXPECT_EQ(c->sendString("caf\xc3\xa9"), 1u);  // not ASCII
    EXPECT_EQ(c->sendData(""), kKTRVResultGeneralError);
    EXPECT_TRUE(logged("! Cannot write the device"));
    EXPECT_EQ(printer->written(), "");
}

TEST_F(Transport, WaitingGivesUpAfterFifteenLookUps) {
    auto c = controller();
    EXPECT_FALSE(c->waitReadyAndSetDeviceURI());
    EXPECT_EQ(clock.sleeps(), std::vector<qv::Clock::duration>(15, 1s));
    EXPECT_TRUE(logged("! Wating device timeout"));
    auto empty = controller("");
    EXPECT_FALSE(empty->waitReadyAndSetDeviceURI());
    EXPECT_EQ(clock.sleeps().size(), 15u);  // an empty name is never looked for
}

TEST_F(Transport, TheCancelNotificationOnlySetsAFlag) {
    KTRVUSBCommunicator comm(env());
    EXPECT_FALSE(comm.processCancelFlg());
    qv::NotificationCenter::defaultCenter().post(kKTRVUSBCommunicatorCancel);
    EXPECT_TRUE(comm.processCancelFlg());
    comm.initInstanceVariables();
    EXPECT_FALSE(comm.processCancelFlg());
}

TEST_F(Transport, PipesRefuseMissingBuffers) {
    KTRVUSBCommunicator comm(env());
    std::uint32_t size = 10;
    EXPECT_EQ(comm.writePipeWithBuffer(nullptr, 4), kKTRVResultGeneralError);
    EXPECT_EQ(comm.readPipeToBuffer(nullptr, size), kKTRVResultGeneralError);
    std::uint8_t b[4]{};
    size = 4;
    EXPECT_EQ(comm.readPipeToBuffer(b, size), kKTRVResultGeneralError);  // nothing open
    EXPECT_EQ(size, 0u);
}

}  // namespace
}  // namespace cwtest
