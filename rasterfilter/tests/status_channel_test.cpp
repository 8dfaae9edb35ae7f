// Status monitoring end to end: the filter under a harness that plays the
// print system's back channel and side channel. Waits run scaled down by
// QV_STATUS_TIME_SCALE; the scale each test uses is in its fixture call.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvtest/PpdBuilder.h"
#include "qvtest/RasterGen.h"
#include "qvtest/TempDir.h"
#include "status_harness.h"

namespace {

namespace fs = std::filesystem;
using statustest::Answer;
using statustest::NoObject;
using statustest::Peer;
using statustest::SnmpAnswer;
using statustest::StatusRun;

const char kFilter[] = QV_RASTERFILTER_PATH;
const char kBundleSource[] = QV_STATUS_BUNDLE;

const std::string kStatusOid = "1.3.6.1.4.1.32473.2.3.9.4.2.1.5.5.6.0";
const std::string kMessageOid = "1.3.6.1.2.1.43.16.5.1.2.1.1";
const std::string kSupplyOid = "1.3.6.1.4.1.32473.2.3.9.4.2.1.5.5.8.0";
const std::string kBlackOid = "1.3.6.1.4.1.32473.2.3.9.4.2.1.5.5.26.0";
const std::string kCharIndexOid = "1.3.6.1.2.1.43.5.1.1.2.1";
const std::string kCharSetOid = "1.3.6.1.2.1.43.7.1.1.4.1";
const std::string kLanguageOid = "1.3.6.1.4.1.32473.2.3.9.4.2.1.5.1.2.12.0";
const std::string kUEL = "\033%-12345X";
const std::string kCommandFilter =
    "application/vnd.cups-command 0 "
    "/Library/Printers/Quorvel/Filter/commandtoquorvel.bundle/Contents/MacOS/commandtoquorvel";

const char kFrontCover[] = "com.quorvel.frontcover-open-warning";
const char kFrontCoverText[] = "The front cover is open. Close it to go on printing.";

struct Model {
    std::string icon = "/Library/Printers/Quorvel/Icons/QuorvelML1000.icns";  // monochrome laser
    int number = 9;
    bool commands = true;
    std::vector<std::string> reasons;  // declared cupsIPPReason keywords
};

class StatusChannel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        // Our sibling bundle where the PPD's filter line points, under a library root of the test's own.
        fs::path bundle = dir_ / "Library/Printers/Quorvel/Filter/commandtoquorvel.bundle";
        fs::create_directories(bundle.parent_path());
        fs::copy(kBundleSource, bundle, fs::copy_options::recursive);
        raster_ = (dir_ / "job.ras").string();
        Pages(1);
    }

    void Pages(int count, qvtest::PageDesc page = {}) {
        std::vector<qvtest::PageDesc> pages(static_cast<size_t>(count), page);
        ASSERT_TRUE(qvtest::writeRaster(raster_, pages));
    }

    std::string Ppd(const Model& model) {
        qvtest::PpdBuilder b;
        b.pageSize("A4", 595, 842)
            .iconPath(model.icon)
            .modelNumber(model.number)
            .attribute("cupsFilter", kCommandFilter);
        if (model.commands) b.attribute("cupsCommands", "ReportLevels");
        for (const std::string& r : model.reasons) b.attribute("cupsIPPReason", "", r);
        std::string path = (dir_ / "queue.ppd").string();
        EXPECT_TRUE(b.writeTo(path));
        return path;
    }

    Peer Base(const Model& model, const std::string& uri, const std::string& scale) {
        Peer p;
        p.program = kFilter;
        p.argv = {"queue", "7", "alice", "Title", "1", ""};
        p.stdinPath = raster_;
        p.env = {{"PPD", Ppd(model)},
                 {"DEVICE_URI", uri},
                 {"SOFTWARE", "CUPS/2.4.2"},
                 {"QV_LIBRARY_ROOT", (dir_ / "Library").string()},
                 {"QV_STATUS_TIME_SCALE", scale}};
        return p;
    }

    static void SetEnv(Peer& p, const std::string& name, std::optional<std::string> value) {
        p.env.erase(std::remove_if(p.env.begin(), p.env.end(), [&](auto& kv) { return kv.first == name; }),
                    p.env.end());
        if (value) p.env.emplace_back(name, *value);
    }

    // The filter inside a bundle folder whose identifier names it a raster filter.
    std::string FilterInRasterBundle() {
        fs::path bundle = dir_ / "RasterFilter.bundle";
        fs::create_directories(bundle / "Contents/MacOS");
        std::ofstream(bundle / "Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>com.quorvel.RasterFilter</string></dict></plist>\n";
        fs::path program = bundle / "Contents/MacOS/RasterFilter";
        fs::copy_file(kFilter, program);
        return program.string();
    }

    qvtest::TempDir tmp_;
    fs::path dir_ = tmp_.path();
    std::string raster_;
};

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ---- which channel ----

struct ModeCase {
    const char* name;
    const char* uri;
    std::optional<std::string> software;
    std::optional<char> bidi;
    bool commands;
    bool inRasterBundle;
    int mode;  // 2 back channel, 1 SNMP, 0 none
    int bidiRequests;
};

class ModeChoice : public StatusChannel, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeChoice, FromUriSoftwareAndSideChannel) {
    const ModeCase& c = GetParam();
    Model model;
    model.commands = c.commands;
    Peer p = Base(model, c.uri, "0.01");
    SetEnv(p, "SOFTWARE", c.software);
    p.bidi = c.bidi;
    p.snmp = [](const std::string&, int) { return NoObject(); };
    if (c.inRasterBundle) p.program = FilterInRasterBundle();
    StatusRun run = p.Run();
    ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
    EXPECT_EQ(run.bidiRequests, c.bidiRequests);
    bool backChannel = c.mode == 2;
    EXPECT_EQ(run.out.rfind(kUEL + "@PJL\n", 0) == 0 && Count(run.out, "@PJL USTATUS DEVICE=ON \n") == 1, backChannel);
    EXPECT_EQ(Count(run.out, "@PJL USTATUS DEVICE=OFF \n"), backChannel ? 1 : 0);
    EXPECT_EQ(run.Has("DEBUG:  Use Back Channel (PJL)"), backChannel);
    EXPECT_EQ(run.CountSnmp(kStatusOid) > 0, c.mode == 1);
    if (c.mode == 0) {
        EXPECT_TRUE(run.snmp.empty());
    }
    EXPECT_EQ(run.err.back().text, "STATE: ");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeChoice,
    ::testing::Values(
        ModeCase{"UsbBidirectional", "usb://Quorvel/ML-1000?serial=1", "CUPS/2.4.2", CUPS_SC_BIDI_SUPPORTED, true,
                 false, 2, 1},
        ModeCase{"UsbOneWay", "usb://Quorvel/ML-1000?serial=1", "CUPS/2.4.2", CUPS_SC_BIDI_NOT_SUPPORTED, true, false,
                 0, 1},
        ModeCase{"UsbNoAnswer", "usb://Quorvel/ML-1000?serial=1", "CUPS/2.4.2", std::nullopt, true, false, 0, 1},
        ModeCase{"SharedUsb", "dnssd://ML-1000._riousbprint._tcp.local/", "CUPS/2.4.2", CUPS_SC_BIDI_SUPPORTED, true,
                 false, 2, 1},
        ModeCase{"Socket", "socket://192.0.2.7:9100", "CUPS/2.4.2", CUPS_SC_BIDI_NOT_SUPPORTED, true, false, 1, 1},
        ModeCase{"SocketNoAnswer", "socket://192.0.2.7:9100", "CUPS/2.4.2", std::nullopt, true, false, 0, 1},
        ModeCase{"OldestSoftwareThatMonitors", "socket://192.0.2.7:9100", "CUPS/1.3", CUPS_SC_BIDI_SUPPORTED, true,
                 false, 1, 1},
        ModeCase{"IppOutsideBundle", "ipp://192.0.2.7/ipp/print", "CUPS/2.4.2", CUPS_SC_BIDI_SUPPORTED, true, false, 1,
                 1},
        ModeCase{"IppInRasterBundle", "ipp://192.0.2.7/ipp/print", "CUPS/2.4.2", CUPS_SC_BIDI_SUPPORTED, true, true, 0,
                 0},
        ModeCase{"SocketInRasterBundle", "socket://192.0.2.7:9100", "CUPS/2.4.2", CUPS_SC_BIDI_SUPPORTED, true, true, 1,
                 1},
        ModeCase{"OldSoftware", "usb://Quorvel/ML-1000?serial=1", "CUPS/1.2.12", CUPS_SC_BIDI_SUPPORTED, true, false, 0,
                 0},
        ModeCase{"NoSoftware", "usb://Quorvel/ML-1000?serial=1", std::nullopt, CUPS_SC_BIDI_SUPPORTED, true, false, 0,
                 0},
        ModeCase{"FileDevice", "file:///tmp/job.prn", "CUPS/2.4.2", CUPS_SC_BIDI_SUPPORTED, true, false, 0, 0},
        ModeCase{"NoCupsCommands", "usb://Quorvel/ML-1000?serial=1", "CUPS/2.4.2", CUPS_SC_BIDI_SUPPORTED, false, false,
                 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the job-language blocks ----

struct BlockCase {
    const char* name;
    const char* icon;
    bool generic;
    const char* lines;
};

class DeviceOnBlock : public StatusChannel, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(DeviceOnBlock, ByModelClassAndDeclaredKeywords) {
    const BlockCase& c = GetParam();
    Model model;
    model.icon = c.icon;
    if (c.generic) model.reasons = {"com.quorvel.generic-warning"};
    StatusRun run = Base(model, "usb://Quorvel/ML-1000?serial=1", "0.01").Run();
    ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
    std::string block = kUEL + "@PJL\n" + c.lines + "@PJL USTATUS DEVICE=ON \n" + kUEL;
    EXPECT_EQ(run.out.substr(0, block.size()), block);
    std::string off = kUEL + "@PJL\n@PJL USTATUS DEVICE=OFF \n" + kUEL;
    ASSERT_GE(run.out.size(), off.size());
    EXPECT_EQ(run.out.substr(run.out.size() - off.size()), off);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceOnBlock,
    ::testing::Values(BlockCase{"MonoLaserWithMessages", "/Library/Printers/Quorvel/Icons/QuorvelML1000.icns", true,
                                "@PJL DINQUIRE STRINGCODESET\r\n@PJL INQUIRE LANG\r\n@PJL INFO STATUS\n"},
                      BlockCase{"MonoLaser", "/Library/Printers/Quorvel/Icons/QuorvelML1000.icns", false,
                                "@PJL INFO STATUS\n"},
                      BlockCase{"ColorLaserWithMessages", "/Library/Printers/Quorvel/Icons/QuorvelCL300.icns", true,
                                "@PJL DINQUIRE STRINGCODESET\r\n@PJL INQUIRE LANG\r\n"},
                      BlockCase{"MonoInkWithMessages", "/Library/Printers/Quorvel/Icons/QuorvelSInk.icns", true, ""},
                      BlockCase{"ColorInkWithMessages", "/Library/Printers/Quorvel/Icons/QuorvelInk.icns", true, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- an error that clears ----

TEST_F(StatusChannel, BackChannelErrorClearsAfterThreePolls) {
    Model model;
    model.reasons = {kFrontCover, "com.quorvel.generic-warning"};
    Peer p = Base(model, "usb://Quorvel/ML-1000?serial=1", "0.05");
    p.back = {"@PJL INQUIRE LANG\r\nENGLISH\r\nCODE=40021\r\nDISPLAY=\"Cover Open\"\r\n", "CODE=40021\r\n",
              "CODE=40021\r\n", "CODE=10001\r\n"};
    StatusRun run = p.Run();
    ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
    const std::string added = std::string("STATE: +") + kFrontCover, removed = std::string("STATE: -") + kFrontCover;
    EXPECT_EQ(run.Count(added), 1) << run.AllErr();
    EXPECT_EQ(run.Count(removed), 1);
    EXPECT_EQ(run.Count("STATE: +cover-open-warning"), 1);
    EXPECT_EQ(run.Count("STATE: -cover-open-warning"), 1);
    // The sibling bundle's text for the model wins over the panel's.
    EXPECT_EQ(run.Count(std::string("INFO: ") + kFrontCoverText), 1);
    // Three waits of 3 s between the two lines, in scaled time.
    auto gap = *run.FirstAt(removed) - *run.FirstAt(added);
    EXPECT_GE(gap, std::chrono::milliseconds(9 * 50 - 20));
    std::vector<std::string> lines = run.StatusLines();
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    EXPECT_LT(at("STATE: +cover-open-warning"), at(added));
    EXPECT_LT(at(added), at(removed));
    EXPECT_LT(at(removed), at("STATE: -cover-open-warning"));
    EXPECT_EQ(lines.back(), "STATE: ");
}

TEST_F(StatusChannel, SnmpErrorClearsAfterThreePolls) {
    Model model;
    model.reasons = {kFrontCover};
    Peer p = Base(model, "socket://192.0.2.7:9100", "0.05");
    p.snmp = [](const std::string& oid, int n) {
        if (oid == kStatusOid) return Answer(n < 3 ? "40021" : "10001");
        return NoObject();
    };
    StatusRun run = p.Run();
    ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
    EXPECT_EQ(run.Count(std::string("STATE: +") + kFrontCover), 1) << run.AllErr();
    EXPECT_EQ(run.Count(std::string("STATE: -") + kFrontCover), 1);
    EXPECT_EQ(run.Count("STATE: +cover-open-warning"), 1);
    EXPECT_EQ(run.Count("STATE: -cover-open-warning"), 1);
    // The first poll, two more while the code stayed, the one that saw it clear.
    EXPECT_EQ(run.CountSnmp(kStatusOid), 4);
    EXPECT_FALSE(run.Has("INFO:  Timeout"));
    EXPECT_EQ(Count(run.out, "USTATUS"), 0);
}

TEST_F(StatusChannel, WaitLimitEndsWithTimeoutLine) {
    Model model;
    model.reasons = {kFrontCover};
    Peer p = Base(model, "socket://192.0.2.7:9100", "0.0001");
    p.snmp = [](const std::string& oid, int) { return oid == kStatusOid ? Answer("40021") : NoObject(); };
    StatusRun run = p.Run();
    ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
    EXPECT_EQ(run.Count("INFO:  Timeout"), 1) << run.AllErr().substr(0, 2000);
    EXPECT_EQ(run.Count(std::string("STATE: -") + kFrontCover), 1);
    // One page: the poll at its end and 500 more while the code stayed.
    EXPECT_EQ(run.CountSnmp(kStatusOid), 501);
}

TEST_F(StatusChannel, CancelEndsTheErrorWait) {
    Model model;
    model.reasons = {kFrontCover};
    Peer p = Base(model, "socket://192.0.2.7:9100", "0.05");
    p.snmp = [](const std::string& oid, int) { return oid == kStatusOid ? Answer("40021") : NoObject(); };
    p.onLine = [](StatusRun& run, const std::string& line) {
        if (line == std::string("STATE: +") + kFrontCover) kill(run.pid, SIGTERM);
    };
    auto start = statustest::Clock::now();
    StatusRun run = p.Run();
    EXPECT_EQ(run.exitStatus, 0) << run.AllErr();
    // 500 waits would take 75 s here.
    EXPECT_LT(statustest::Clock::now() - start, std::chrono::seconds(10));
    EXPECT_LT(run.CountSnmp(kStatusOid), 20);
    EXPECT_NE(run.out.find(std::string(16384, '\0')), std::string::npos);
    EXPECT_EQ(run.err.back().text, "STATE: ");
}

// ---- panel texts ----

struct PanelCase {
    const char* name;
    std::string setup;    // replies before the status
    std::string display;  // the machine's bytes
    std::optional<std::string> info;
};

class PanelText : public StatusChannel, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelText, LanguageAndEncodingAnswers) {
    const PanelCase& c = GetParam();
    Model model;
    model.reasons = {"com.quorvel.generic-warning"};
    Peer p = Base(model, "usb://Quorvel/ML-1000?serial=1", "0.01");
    // A code no table lists: the generic keyword, shown with the panel's text.
    p.back = {c.setup + "CODE=99999\r\nDISPLAY=\"" + c.display + "\"\r\n"};
    StatusRun run = p.Run();
    ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
    EXPECT_EQ(run.Count("STATE: +com.quorvel.generic-warning"), 1) << run.AllErr();
    std::vector<std::string> infos;
    for (const std::string& l : run.StatusLines()) {
        if (l.rfind("INFO: ", 0) == 0 && l != "INFO: ") infos.push_back(l);
    }
    if (c.info) {
        ASSERT_EQ(infos.size(), 1u) << run.AllErr();
        EXPECT_EQ(infos[0], "INFO: " + *c.info);
    } else {
        EXPECT_TRUE(infos.empty()) << infos[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelText,
    ::testing::Values(
        PanelCase{"ShiftJIS", "@PJL INQUIRE LANG\r\nJAPANESE\r\n", "\x83\x65\x83\x58\x83\x67", "\u30c6\u30b9\u30c8"},
        PanelCase{"CodePage1251", "@PJL INQUIRE LANG\r\nRUSSIAN\r\n", "\xcf\xf0\xe8\xe2\xe5\xf2",
                  "\u041f\u0440\u0438\u0432\u0435\u0442"},
        PanelCase{"CodePage1250", "@PJL INQUIRE LANG\r\nCZECH\r\n", "\x8a\x9a", "\u0160\u0161"},
        PanelCase{"CodePage1254", "@PJL INQUIRE LANG\r\nTURKISH\r\n", "\xd0\xf0", "\u011e\u011f"},
        PanelCase{"CodePage1252", "@PJL INQUIRE LANG\r\nENGLISH\r\n", "Caf\xe9", "Caf\u00e9"},
        PanelCase{"Utf8", "@PJL DINQUIRE STRINGCODESET\r\nHPUTF8\r\n@PJL INQUIRE LANG\r\nJAPANESE\r\n", "Caf\u00e9",
                  "Caf\u00e9"},
        PanelCase{"UnknownLanguageDropsText", "@PJL INQUIRE LANG\r\nKLINGON\r\n", "Paper Jam", std::nullopt},
        PanelCase{"NoLanguageAnswerDropsText", "", "Paper Jam", std::nullopt},
        PanelCase{"ControlsBecomeBlanks", "@PJL INQUIRE LANG\r\nENGLISH\r\n", "Jam\x1b[2J\x07here", "Jam [2J here"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(StatusChannel, SnmpPanelTextInItsEncodingAndOnOneLine) {
    struct Case {
        const char *index, *charset, *language;
        std::string text, info;
    };
    const std::vector<Case> cases = {
        {"1", "106", "0", "Jam\nSTATE: +evil", "INFO: Jam STATE: +evil"},
        {"1", "3", "14", "\x83\x65\x83\x58\x83\x67", "INFO: \u30c6\u30b9\u30c8"},
        {"2", "3", "15", "\xcf\xf0", "INFO: \u041f\u0440"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        Model model;
        model.reasons = {"com.quorvel.generic-warning"};
        Peer p = Base(model, "socket://192.0.2.7:9100", "0.01");
        p.snmp = [&c](const std::string& oid, int) {
            if (oid == kStatusOid) return Answer("99999");
            if (oid == kMessageOid) return Answer(c.text);
            if (oid == kCharIndexOid) return Answer(c.index);
            if (oid == kCharSetOid + "." + c.index) return Answer(c.charset);
            if (oid == kLanguageOid) return Answer(c.language);
            return NoObject();
        };
        StatusRun run = p.Run();
        ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
        EXPECT_EQ(run.Count(c.info), 1) << run.AllErr();
        EXPECT_FALSE(run.Has("STATE: +evil"));
        // The encoding is learnt once per job.
        EXPECT_EQ(run.CountSnmp(kCharIndexOid), 1);
    }
}

// ---- supply levels ----

TEST_F(StatusChannel, SupplyLevelsAsMarkerAttributes) {
    struct Case {
        const char* name;
        std::string uri;
        std::vector<std::string> back;
        std::string records;
        std::string attr;
    };
    const std::vector<Case> cases = {
        {"SnmpRecordOf84Percent",
         "socket://192.0.2.7:9100",
         {},
         std::string("\xa1\x00\x02\x54\x64\xff", 6),
         "ATTR: marker-colors=#000000 marker-levels=85 marker-names=Black marker-types=toner"},
        {"SnmpRawLevelAndLowLevel",
         "socket://192.0.2.7:9100",
         {},
         std::string("\x81\x00\x01\x2a\x86\x00\x01\x05", 8),
         "ATTR: marker-colors=#000000 marker-levels=42 marker-names=Black marker-types=toner marker-low-levels=5"},
        {"SnmpNoRecords",
         "socket://192.0.2.7:9100",
         {},
         "",
         "ATTR: marker-colors=#000000 marker-levels=-1 marker-names=Black marker-types=toner"},
        {"BackChannelMaintenance",
         "usb://Quorvel/ML-1000",
         {"", "INFOMAINTE=\"A1,0,0,54,64\"\r\n"},
         "",
         "ATTR: marker-colors=#000000 marker-levels=85 marker-names=Black marker-types=toner"},
        {"BackChannelData",
         "usb://Quorvel/ML-1000",
         {"", "DATA=\"81,2,10,2A\"\r\nDATA=\"86,1,7\"\r\n"},
         "",
         "ATTR: marker-colors=#000000 marker-levels=42 marker-names=Black marker-types=toner marker-low-levels=7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer p = Base(Model{}, c.uri, "0.01");
        p.back = c.back;
        p.snmp = [&c](const std::string& oid, int) {
            if (oid == kSupplyOid && !c.records.empty()) return Answer(c.records);
            return NoObject();
        };
        StatusRun run = p.Run();
        ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
        EXPECT_EQ(run.Count(c.attr), 1) << run.AllErr();
    }
}

// ---- black-only printing ----

TEST_F(StatusChannel, TonerEmptyOnColorInkAcceptsBlackOnly) {
    Model model;
    model.icon = "/Library/Printers/Quorvel/Icons/QuorvelInk.icns";
    model.reasons = {"com.quorvel.marker-supply-empty-warning", "com.quorvel.print-black-report",
                     "com.quorvel.print-noblack-warning"};
    Pages(2);
    Peer p = Base(model, "socket://192.0.2.7:9100", "0.01");
    p.snmp = [](const std::string& oid, int) {
        if (oid == kStatusOid) return Answer("40038");
        if (oid == kBlackOid) return Answer("1");
        return NoObject();
    };
    StatusRun run = p.Run();
    ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
    EXPECT_EQ(run.Count("STATE: +com.quorvel.print-black-report"), 1) << run.AllErr();
    EXPECT_FALSE(run.Has("STATE: +com.quorvel.print-noblack-warning"));
    // Asked once: the mark holds for the job, and the job never waits.
    EXPECT_EQ(run.CountSnmp(kBlackOid), 1);
    EXPECT_FALSE(run.Has("STATE: -com.quorvel.marker-supply-empty-warning"));
    EXPECT_EQ(run.CountSnmp(kStatusOid), 2);
}

TEST_F(StatusChannel, TonerEmptyOnColorInkWithoutBlackOnlyWaitsWithTheTwin) {
    Model model;
    model.icon = "/Library/Printers/Quorvel/Icons/QuorvelInk.icns";
    model.reasons = {"com.quorvel.marker-supply-empty-warning", "com.quorvel.print-black-report",
                     "com.quorvel.print-noblack-warning"};
    Peer p = Base(model, "socket://192.0.2.7:9100", "0.01");
    p.snmp = [](const std::string& oid, int n) {
        if (oid == kStatusOid) return Answer(n < 2 ? "40038" : "10001");
        if (oid == kBlackOid) return Answer("0");
        return NoObject();
    };
    StatusRun run = p.Run();
    ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
    std::vector<std::string> lines = run.StatusLines();
    std::vector<std::string> reasons;
    for (const std::string& l : lines) {
        if (l.rfind("STATE: ", 0) == 0) reasons.push_back(l);
    }
    const std::vector<std::string> expected = {
        "STATE: -com.quorvel.wait-report",
        "STATE: -com.quorvel.print-black-report",
        "STATE: -com.quorvel.print-noblack-warning",
        "STATE: +toner-empty-warning",
        "STATE: +com.quorvel.marker-supply-empty-warning",
        "STATE: +com.quorvel.print-noblack-warning",
        "STATE: -toner-empty-warning",
        "STATE: +toner-empty-report",
        "STATE: -com.quorvel.marker-supply-empty-warning",
        "STATE: -toner-empty-report",
        "STATE: -com.quorvel.print-black-report",
        "STATE: -com.quorvel.print-noblack-warning",
        "STATE: ",
    };
    EXPECT_EQ(reasons, expected) << run.AllErr();
}

TEST_F(StatusChannel, BlackOnlyOverTheBackChannel) {
    Model model;
    model.icon = "/Library/Printers/Quorvel/Icons/QuorvelInk.icns";
    model.reasons = {"com.quorvel.marker-supply-empty-warning", "com.quorvel.print-black-report"};
    Peer p = Base(model, "usb://Quorvel/IJ-9", "0.01");
    p.back = {"CODE=40038\r\n", "STATUS=TRUE\r\n"};
    StatusRun run = p.Run();
    ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
    std::string ask = kUEL + "@PJL\n@PJL USTATUS DEVICE=OFF \n" + kUEL + kUEL + "@PJL\n@PJL INFO BLACKPRINT\n" + kUEL +
                      "\f" + kUEL + "@PJL\n@PJL USTATUS DEVICE=ON \n" + kUEL;
    EXPECT_EQ(Count(run.out, ask), 1);
    EXPECT_EQ(run.Count("STATE: +com.quorvel.print-black-report"), 1) << run.AllErr();
}

// ---- mended faults ----

TEST_F(StatusChannel, LateAnswerForAnotherObjectIsDiscarded) {
    Model model;
    model.reasons = {kFrontCover};
    Peer p = Base(model, "socket://192.0.2.7:9100", "0.01");
    p.snmp = [](const std::string& oid, int n) {
        // The status request first sees a stray answer for the black-print object.
        if (oid == kStatusOid && n == 0) return SnmpAnswer{SnmpAnswer::OtherFirst, "10001", kBlackOid, "40021"};
        return NoObject();
    };
    StatusRun run = p.Run();
    ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
    // Taken for the status, the stray 40021 would open the front cover.
    EXPECT_TRUE(run.Has("DEBUG: Discarded an answer for ." + kBlackOid)) << run.AllErr();
    EXPECT_FALSE(run.Has(std::string("STATE: +") + kFrontCover));
}

TEST_F(StatusChannel, ClosedBackChannelIsNeverSpunOn) {
    struct Case {
        const char* name;
        bool noDescriptor;
        std::vector<std::string> back;
    };
    for (const Case& c : {Case{"NoDescriptor3", true, {}}, Case{"ClosedAfterAnError", false, {"CODE=40021\r\n"}}}) {
        SCOPED_TRACE(c.name);
        Model model;
        model.reasons = {kFrontCover};
        Pages(3);
        Peer p = Base(model, "usb://Quorvel/ML-1000?serial=1", "0.01");
        p.noBackChannel = c.noDescriptor;
        p.back = c.back;
        p.closeBack = true;
        StatusRun run = p.Run();
        ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
        EXPECT_LT(run.cpuSeconds, 1.0);
        EXPECT_LE(run.backReads, 6) << run.AllErr();
    }
}

TEST_F(StatusChannel, RasterFileNeverTakesTheClosedBackChannelsDescriptor) {
    Model model;
    Pages(3);
    Peer p = Base(model, "usb://Quorvel/ML-1000?serial=1", "0.01");
    p.noBackChannel = true;
    p.stdinPath.clear();
    p.argv.push_back(raster_);
    StatusRun run = p.Run();
    ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
    // Every page starts with its row mode (the stream opens with a status block
    // before the job header, so it is counted, not decoded).
    size_t pages = 0;
    for (size_t at = 0; (at = run.out.find("\x1b*b1030m", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, 3u) << run.AllErr();
    EXPECT_LT(run.cpuSeconds, 1.0);
}

// ---- the writer ----

TEST_F(StatusChannel, PollRunsWhileTheMachineTakesNoData) {
    qvtest::PageDesc page;
    page.width = 4800;
    page.height = 3000;
    page.fill = qvtest::Fill::Random;
    Pages(1, page);
    Peer p = Base(Model{}, "socket://192.0.2.7:9100", "0.05");
    p.snmp = [](const std::string&, int) { return NoObject(); };
    // Take no data until the timer's poll (150 ms into the page) has asked.
    p.readOut = [](const StatusRun& run) { return run.CountSnmp(kStatusOid) > 0; };
    StatusRun run = p.Run();
    ASSERT_EQ(run.exitStatus, 0) << run.AllErr();
    // The filter had filled the pipe and was waiting to write when it polled.
    EXPECT_GE(run.unreadAtFirstSnmp, 65536 - 16384);
    EXPECT_GT(run.out.size(), 1u << 20);
    EXPECT_GE(run.CountSnmp(kStatusOid), 2);
}

TEST_F(StatusChannel, CancelWhileTheMachineTakesNoData) {
    qvtest::PageDesc page;
    page.width = 4800;
    page.height = 3000;
    page.fill = qvtest::Fill::Random;
    Pages(1, page);
    Peer p = Base(Model{}, "socket://192.0.2.7:9100", "0.05");
    p.snmp = [](const std::string&, int) { return NoObject(); };
    bool sent = false;
    p.readOut = [&sent](const StatusRun& run) {
        if (!sent && run.CountSnmp(kStatusOid) > 0) {
            kill(run.pid, SIGTERM);
            sent = true;
            usleep(50000);
        }
        return sent;
    };
    StatusRun run = p.Run();
    ASSERT_TRUE(sent);
    EXPECT_EQ(run.exitStatus, 0) << run.AllErr();
    EXPECT_NE(run.out.find(std::string(16384, '\0')), std::string::npos);
    EXPECT_LT(run.out.size(), 1u << 20);
}

}  // namespace
