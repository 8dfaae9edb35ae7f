// The job-language agent over the simulated bus: what it writes, the serial
// number, a busy machine, stale input, a machine that never answers, the
// block and table reads, in virtual time.
#include "qv/usb/QVMonitorAgent.h"
#include "qvtest/TempDir.h"

#include "SimFixture.h"

#include <chrono>
#include <fstream>

namespace {

using namespace qvusbtest;
using namespace std::chrono_literals;
using qv::QVUSBMonitorAgent;
using qv::Value;

const std::string kUEL = "\x1b%-12345X";

struct Agent : SimLibrary {
    std::shared_ptr<qv::usb::SimMachine> machine = bus->plug(printer("QV-L1000 Series", "E1"));
    std::unique_ptr<QVUSBMonitorAgent> agent =
        QVUSBMonitorAgent::initWithDeviceURIAndPrinterID("usb://Quorvel/QV-L1000%20Series?serial=E1");

    qv::Clock::duration elapsed(qv::Clock::time_point t) const { return clock.now() - t; }
};

TEST_F(Agent, SerialNumberAndTheFrameWritten) {
    ASSERT_TRUE(agent);
    answerSerial(*machine, "\"E12345678\"");
    EXPECT_EQ(agent->getSerialNumberFromDevice(), "E12345678");
    // The frame fills commSize + 26 bytes: three zeros after the closing exit language.
    EXPECT_EQ(machine->written(), kUEL + "@PJL\r\n" + kSerialCommand + kUEL + std::string(3, '\0'));
    // The machine is held only during the exchange.
    EXPECT_EQ(machine->openHandles(), 0);
    EXPECT_EQ(machine->claims(), 1);
}

TEST_F(Agent, SerialNumberReplies) {
    struct Case {
        const char* name;
        std::string value;  // what follows the echo
        std::optional<std::string> serial;
    } cases[] = {
        {"unquoted loses its first character", "E12345678", "12345678"},
        {"empty", "\"\"", std::nullopt},
        {"too long for the value buffer", "\"" + std::string(2100, '1') + "\"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerSerial(*machine, c.value);
        EXPECT_EQ(agent->getSerialNumberFromDevice(), c.serial);
    }
    // No echo at all.
    machine->setOnWrite([](qv::usb::SimMachine& m, const std::string&) { m.queueRead("\"E1\"\r\n\f"); });
    EXPECT_EQ(agent->getSerialNumberFromDevice(), std::nullopt);
}

TEST_F(Agent, StaleInputIsDrainedBeforeTheCommand) {
    machine->queueRead("@PJL USTATUS DEVICE\r\nCODE=10001\r\n\f");
    answerSerial(*machine, "\"E7\"");
    EXPECT_EQ(agent->getSerialNumberFromDevice(), "E7");
}

TEST_F(Agent, ABusyMachineThatFreesUpIsAnswered) {
    machine->setBusyForClaims(20);  // about 6 s of retries
    answerSerial(*machine, "\"E1\"");
    const auto start = clock.now();
    EXPECT_EQ(agent->getSerialNumberFromDevice(), "E1");
    EXPECT_GE(elapsed(start), 6s);
    EXPECT_LT(elapsed(start), 8s);
}

TEST_F(Agent, AMachineThatStaysBusyGivesBusyAfterTheCompletionTimeOut) {
    machine->setBusy(true);
    std::uint8_t reply[2048];
    std::size_t size = sizeof reply;
    const auto start = clock.now();
    EXPECT_EQ(agent->commDeviceBidirectional(kSerialCommand, 29, reply, size, 10, 35), qv::kQVIOReturnExclusiveAccess);
    EXPECT_EQ(size, 0u);
    EXPECT_GT(elapsed(start), 35s);
    EXPECT_LT(elapsed(start), 36s);
    for (auto d : clock.sleeps()) EXPECT_EQ(d, 300ms);
    EXPECT_EQ(agent->getSerialNumberFromDevice(), std::nullopt);
}

TEST_F(Agent, AMachineThatNeverAnswersTimesOutWithAnEmptyReply) {
    machine->setNeverAnswers(true);
    std::uint8_t reply[2048];
    std::size_t size = sizeof reply;
    const auto start = clock.now();
    EXPECT_EQ(agent->commDeviceBidirectional(kSerialCommand, 29, reply, size, 10, 35), qv::kQVIOReturnBadArgument);
    EXPECT_EQ(size, 0u);
    EXPECT_LT(elapsed(start), 12s);  // the drain's short attempt, then the 10 s of no data
    EXPECT_EQ(machine->openHandles(), 0);
}

TEST_F(Agent, AFailedWriteSkipsTheRead) {
    machine->setWritesTimeOut(true);
    machine->queueRead("not an answer");
    std::uint8_t reply[64];
    std::size_t size = sizeof reply;
    EXPECT_EQ(agent->commDeviceBidirectional(kSerialCommand, 29, reply, size, 10, 35), qv::kQVIOReturnBadArgument);
    EXPECT_EQ(size, 0u);
}

TEST_F(Agent, MissingArgumentsAndUnknownMachines) {
    std::uint8_t reply[16];
    std::size_t size = sizeof reply;
    EXPECT_EQ(agent->commDeviceBidirectional(nullptr, 0, reply, size, 10, 35), -1);
    EXPECT_EQ(agent->commDeviceBidirectional(kSerialCommand, 29, nullptr, size, 10, 35), 1);
    EXPECT_EQ(agent->sendPJLCommandWithCommand(nullptr, 0), -1);
    // A URI of another scheme, or without a serial number, gives no agent.
    EXPECT_FALSE(QVUSBMonitorAgent::initWithDeviceURIAndPrinterID(
        "dnssd://Quorvel%20QV-L1000._pdl-datastream._tcp.local./?bidi"));
    EXPECT_FALSE(QVUSBMonitorAgent::initWithDeviceURIAndPrinterID("usb://Quorvel/QV-L1000"));
    EXPECT_FALSE(QVUSBMonitorAgent::initWithDeviceURIAndPrinterID("socket://127.0.0.1"));
    // A machine not on the bus.
    auto absent = QVUSBMonitorAgent::initWithDeviceURIAndPrinterID("usb://Quorvel/QV-L1000%20Series?serial=E9");
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->commDeviceBidirectional(kSerialCommand, 29, reply, size, 10, 35), -1);
    size = sizeof reply;
    EXPECT_EQ(absent->commDeviceAcquire(reply, size, 0, 35), -1);
    EXPECT_EQ(absent->connectionStatus(), 1);
}

TEST_F(Agent, AcquireReadsOnceAndTakesBusyAsReachable) {
    machine->queueRead("@PJL USTATUS\r\n");
    std::uint8_t buffer[64];
    std::size_t size = sizeof buffer;
    EXPECT_EQ(agent->commDeviceAcquire(buffer, size, 10, 35), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "@PJL USTATUS\r\n");
    machine->setBusy(true);
    size = sizeof buffer;
    EXPECT_EQ(agent->commDeviceAcquire(buffer, size, 10, 35), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(agent->connectionStatus(), 0);
}

TEST_F(Agent, SendWritesEachCommandFramed) {
    const char* commands[] = {"@PJL SET A=1\r\n", "@PJL SET B=2\r\n"};
    const std::size_t sizes[] = {14, 14};
    EXPECT_EQ(agent->writePJLCommand(commands, sizes, 2, 10, 35), 0);
    const std::string frame1 = kUEL + "@PJL\r\n" + commands[0] + kUEL + std::string(2, '\0');
    const std::string frame2 = kUEL + "@PJL\r\n" + commands[1] + kUEL + std::string(2, '\0');
    EXPECT_EQ(machine->written(), frame1 + frame2);
    EXPECT_EQ(machine->openHandles(), 0);

    // A command longer than its size still ends with the exit language.
    const std::string before = machine->written();
    EXPECT_EQ(agent->sendPJLCommandWithCommand("@PJL SET LONGER=1\r\n", 4), 0);
    EXPECT_EQ(machine->written().substr(before.size()), kUEL + "@PJL\r\n@PJL SET LONGER=1\r\n" + kUEL);

    machine->setBusy(true);
    EXPECT_EQ(agent->sendPJLCommandWithCommand("@PJL SET A=1\r\n", 14), qv::kQVIOReturnExclusiveAccess);
}

TEST_F(Agent, NullBufferThenCommand) {
    EXPECT_EQ(agent->sendNullBufferAndPJLCommandWithCommand("@PJL X\r\n", 8), 0);
    EXPECT_EQ(machine->written(), std::string(4096, '\0') + kUEL + "@PJL X\r\n" + kUEL + std::string(2, '\0'));
}

TEST_F(Agent, BlocksNumbersAndTables) {
    machine->setOnWrite([](qv::usb::SimMachine& m, const std::string& bytes) {
        if (bytes.find("@PJL INQUIRE QVCOUNT") != std::string::npos) {
            m.queueRead("@PJL INQUIRE QVCOUNT\r\n\"3\"\r\n\f");
        } else if (bytes.find("@PJL INQUIRE QVENTRY0") != std::string::npos) {
            m.queueRead(
                "@PJL INQUIRE QVENTRY0\r\n\"a\"\r\n\f@PJL INQUIRE QVENTRY1\r\n\"b\"\r\n\f"
                "@PJL INQUIRE QVENTRY2\r\n\"c\"\r\n\f");
        }
    });
    ASSERT_EQ(agent->controller()->openUSBDevice(), 0);
    EXPECT_EQ(agent->getNumberFromOpenedDeviceWithParamPJLCommand("@PJL INQUIRE QVCOUNT\r\n"), 3);
    EXPECT_EQ(
        agent->getDataFromOpenedDeviceWithParamPJLHeader("@PJL INQUIRE QVENTRY", "\r\n", "@PJL INQUIRE QVCOUNT\r\n"),
        Value::array({"\"a\"", "\"b\"", "\"c\""}));
    // A count the answers do not meet gives none.
    EXPECT_TRUE(agent->getDataFromOpenedDeviceWithPJLHeader("@PJL INQUIRE QVENTRY", "\r\n", 4).isNone());
    EXPECT_EQ(agent->getNumberFromOpenedDeviceWithParamPJLCommand("@PJL INQUIRE OTHER\r\n"), std::nullopt);
    agent->controller()->closeUSBDevice();
}

TEST(MonitorAgentBase, DeviceURIsAndTheResponseFile) {
    qv::QVMonitorAgent base;
    base.setMVendorName("Quorvel");
    const Value d = base.getDictWithDeviceURI("dnssd://Quorvel%20QV-L1000._ipp._tcp.local.");
    EXPECT_EQ(d.getString("VendorName"), "Quorvel");
    EXPECT_EQ(d.getString("ModelName"), "QV-L1000");
    EXPECT_EQ(base.sendPJLCommandWithCommand("@PJL\r\n", 6), 1);
    EXPECT_EQ(base.getSerialNumberFromDevice(), std::nullopt);
    base.cancelGetDeviceStatus();
    base.pollDeviceStatusWithModelType(0, 0, 0);
    EXPECT_FALSE(base.canceledGetStatus());

    qvtest::TempDir dir;
    base.setOutputPath(dir.file("response"));
    std::ofstream(dir.file("response")) << "answer";
    std::uint8_t buffer[16];
    std::size_t size = sizeof buffer;
    EXPECT_EQ(base.readResponse(buffer, size), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "answer");
    EXPECT_FALSE(std::filesystem::exists(dir.file("response")));
    // Too long for the buffer: refused and deleted all the same.
    std::ofstream(dir.file("response")) << std::string(16, 'x');
    size = sizeof buffer;
    EXPECT_EQ(base.readResponse(buffer, size), 1);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("response")));

    std::ofstream(dir.file("a")) << "x";
    EXPECT_TRUE(qv::QVMonitorAgent::copyItemAtPath(dir.file("a"), dir.file("b")));
    EXPECT_FALSE(qv::QVMonitorAgent::copyItemAtPath(dir.file("a"), dir.file("b")));
    EXPECT_TRUE(qv::QVMonitorAgent::removeItemAtPath(dir.file("b")));
    EXPECT_FALSE(qv::QVMonitorAgent::removeItemAtPath(dir.file("b")));
}

}  // namespace
