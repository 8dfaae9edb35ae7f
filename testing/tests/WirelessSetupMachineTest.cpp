// The wireless setup machine on its own: how it cuts, names, records and
// answers the jobs it is written.
#include "qvtest/usb/WirelessSetupMachine.h"

#include <gtest/gtest.h>

namespace qvtest::usb {
namespace {

using namespace std::chrono_literals;

const std::string UEL = "\x1b%-12345X";
std::string job(const std::string& body) { return UEL + "@PJL\r\n" + body + UEL; }
std::string line(const std::string& inner) { return "@PJL DEFAULT OBJQVNET=\"" + inner + "\"\r\n"; }
const std::string kInq = "@PJL INQUIRE OBJQVNET\r\n";

TEST(WirelessSetupMachine, NamesEachKindOfJob) {
    struct Case {
        std::string body;
        JobKind kind;
    } cases[] = {
        {line("458845:31-3a"), JobKind::ScanStart},
        {"@PJL INFO AVAILABLEWLAN\r\n", JobKind::ScanRead},
        {line("458867") + kInq, JobKind::StatusInquiry},
        {line("459619") + kInq, JobKind::ReportInquiry},
        {line("458971.2") + kInq, JobKind::Inquiry},
        {line("459138.2:0") + line("459138.1:1"), JobKind::BackToWired},
        {line("458867:0") + line("459138.2:1") + line("458865:1"), JobKind::Setting},
        {line("458867:0"), JobKind::Other},
        {line("458845:31-3b"), JobKind::Other},
        {"@PJL INFO ID\r\n", JobKind::Other},
        {line("458867:0") + "@PJL INFO ID\r\n", JobKind::Other},
    };
    qv::ManualClock clock;
    WirelessSetupMachine m(clock);
    for (const auto& c : cases) m.feed(job(c.body));
    const auto jobs = m.jobs();
    ASSERT_EQ(jobs.size(), std::size(cases));
    for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].kind, cases[i].kind) << cases[i].body;
}

TEST(WirelessSetupMachine, AJobSplitOverWritesIsCutAtItsFramesAndTimed) {
    qv::ManualClock clock;
    WirelessSetupMachine m(clock);
    const std::string bytes = "junk" + job(line("458867") + kInq) + job("@PJL INFO AVAILABLEWLAN\r\n");
    std::string answers;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        answers += m.feed(bytes.substr(i, 1));
        clock.advance(10ms);
    }
    const auto jobs = m.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].frame, job(line("458867") + kInq));
    EXPECT_EQ(jobs[0].entries,
              (std::vector<std::pair<std::string, std::optional<std::string>>>{{"458867", std::nullopt}}));
    EXPECT_GT(jobs[1].at, jobs[0].at);
    EXPECT_EQ(m.strayBytes(), "junk");
    EXPECT_EQ(answers, WirelessSetupMachine::inquireAnswer("458867:1") +
                           WirelessSetupMachine::scanAnswer(ScanRecords{}.value()));
}

TEST(WirelessSetupMachine, StatusDigitsFollowTheSettingAttempts) {
    qv::ManualClock clock;
    WirelessScript s;
    s.statusPerAttempt = {"01", "2"};
    WirelessSetupMachine m(clock, s);
    const std::string setting = job(line("458867:0") + line("458865:1")), poll = job(line("458867") + kInq);
    auto a = [](const char* v) { return WirelessSetupMachine::inquireAnswer(v); };
    EXPECT_EQ(m.feed(setting), "");
    EXPECT_EQ(m.feed(poll), a("458867:0"));
    EXPECT_EQ(m.feed(poll), a("458867:1"));
    EXPECT_EQ(m.feed(poll), a("458867:1"));  // the last digit repeats
    m.feed(setting);
    EXPECT_EQ(m.feed(poll), a("458867:2"));
    m.feed(setting);
    EXPECT_EQ(m.feed(poll), a("458867:2"));  // so does the last attempt
    EXPECT_EQ(m.feed(job(line("459619") + kInq)), a("459619:7"));
}

TEST(WirelessSetupMachine, LateSilentAndRawAnswers) {
    qv::ManualClock clock;
    WirelessScript s;
    s.delay = 2s;
    s.silent = {JobKind::ReportInquiry};
    s.raw[JobKind::ScanRead] = {"RAW"};
    WirelessSetupMachine m(clock, s);
    EXPECT_EQ(m.feed(job("@PJL INFO AVAILABLEWLAN\r\n")), "");
    EXPECT_EQ(m.feed(job("@PJL INFO AVAILABLEWLAN\r\n")), "");
    EXPECT_EQ(m.feed(job(line("459619") + kInq)), "");
    clock.advance(1s);
    EXPECT_EQ(m.due(), "");
    clock.advance(1s);
    EXPECT_EQ(m.due(), "RAW" + WirelessSetupMachine::scanAnswer(ScanRecords{}.value()));
    clock.advance(1h);
    EXPECT_EQ(m.due(), "");  // the report was never answered
}

TEST(WirelessSetupMachine, ScanValuesEscapeTheirFields) {
    ScanRecords r;
    r.deviceKeys = {"458971.2"};
    r.device = {"m"};
    r.networkKeys = {"458848.*", "459713.*", "459714.*"};
    r.networks = {{"a,b$c", "3", "4"}};
    r.certs = {{"1", "63"}};
    EXPECT_EQ(r.value(),
              "6\r\nLDEV,458971.2\r\nVDEV,m\r\nLAP,458848.*,459713.*,459714.*\r\nVAP,a$,b$$c,3,4\r\n"
              "LCE,459331.*,459332.*\r\nVCE,1,63\r\n");
}

TEST(WirelessSetupMachine, OnTheSimulatedBusBesideTheLineResponder) {
    qv::ManualClock clock;
    qv::usb::SimBus bus(clock);
    MachineModel model;
    auto wireless = std::make_shared<WirelessSetupMachine>(clock);
    model.jobs = wireless;
    auto sim = plugSim(bus, model);
    std::vector<qv::usb::DevicePtr> devs;
    ASSERT_EQ(bus.devices(devs), qv::usb::UsbResult::Ok);
    std::unique_ptr<qv::usb::UsbHandle> h;
    ASSERT_EQ(devs[0]->open(h), qv::usb::UsbResult::Ok);
    ASSERT_EQ(h->claimInterface(0), qv::usb::UsbResult::Ok);
    const std::string bytes = job(line("458867") + kInq) + job("@PJL INFO ID\r\n");
    std::size_t n = 0;
    ASSERT_EQ(
        h->bulkWrite(0x01, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 1000ms, n),
        qv::usb::UsbResult::Ok);
    std::string got;
    std::uint8_t buf[512];
    while (h->bulkRead(0x82, buf, 100ms, n) == qv::usb::UsbResult::Ok) got.append(reinterpret_cast<char*>(buf), n);
    // The line responder answers what it knows; the setup machine its jobs.
    EXPECT_NE(got.find("@PJL INFO ID\r\n\"QV-L1000\"\r\n\f"), std::string::npos);
    EXPECT_NE(got.find(WirelessSetupMachine::inquireAnswer("458867:1")), std::string::npos);
    EXPECT_EQ(wireless->jobs().size(), 2u);
}

}  // namespace
}  // namespace qvtest::usb
