// Status codes, keywords, messages and the reply parsers, in process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "qv/Paths.h"
#include "qvtest/PpdBuilder.h"
#include "qvtest/TempDir.h"
#include "test_job.h"

using namespace rasterfilter;

namespace {

namespace fs = std::filesystem;

const char kBundleSource[] = QV_STATUS_BUNDLE;
const char kCommandFilter[] =
    "application/vnd.cups-command 0 "
    "/Library/Printers/Quorvel/Filter/commandtoquorvel.bundle/Contents/MacOS/commandtoquorvel";

class StatusCodes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        fs::path bundle = dir_ / "Library/Printers/Quorvel/Filter/commandtoquorvel.bundle";
        fs::create_directories(bundle.parent_path());
        fs::copy(kBundleSource, bundle, fs::copy_options::recursive);
        setenv("QV_LIBRARY_ROOT", (dir_ / "Library").c_str(), 1);
        Declare({});
    }
    void TearDown() override {
        unsetenv("PPD");
        unsetenv("QV_LIBRARY_ROOT");
    }

    // A queue whose PPD declares these keywords; class and number as given.
    void Declare(const std::vector<std::string>& reasons, int modelClass = kClassMonoLaser, int number = 9,
                 bool withBundle = true) {
        qvtest::PpdBuilder b;
        b.pageSize("A4", 595, 842).modelNumber(number);
        if (withBundle) b.attribute("cupsFilter", kCommandFilter);
        for (const std::string& r : reasons) b.attribute("cupsIPPReason", "", r);
        std::string path = (dir_ / "queue.ppd").string();
        ASSERT_TRUE(b.writeTo(path));
        setenv("PPD", path.c_str(), 1);
        gFilter.status.gModelInfo.modelClass = modelClass;
        gFilter.status.gModelInfo.modelNumber = number;
    }

    TestJob job_;
    qvtest::TempDir tmp_;
    fs::path dir_ = tmp_.path();
};

const char kGeneric[] = "com.quorvel.generic-warning";

struct CodeCase {
    int modelClass;
    std::vector<std::string> declared;
    int64_t code;
    const char* keyword;  // null: none
};

TEST_F(StatusCodes, CodesToKeywordsByClassAndDeclaredKeywords) {
    const std::vector<std::string> all = {kGeneric, "com.quorvel.scan-unable-report", "com.quorvel.E55-warning",
                                          "com.quorvel.storage-full-warning", "com.quorvel.drum-dust-warning"};
    const std::vector<CodeCase> cases = {
        {kClassColorInk, all, 10003, "com.quorvel.wait-report"},
        {kClassMonoLaser, all, 10003, "com.quorvel.wait-report"},
        {kClassColorLaser, all, 10003, "com.quorvel.wait-report"},
        {kClassMonoLaser, all, 10001, nullptr},
        {kClassMonoLaser, all, 10023, nullptr},
        {kClassMonoLaser, all, 40000, nullptr},
        {kClassColorInk, all, 40000, nullptr},
        {kClassMonoLaser, all, 41205, "com.quorvel.tray1-size-warning"},
        {kClassColorInk, all, 41205, kGeneric},
        {kClassColorInk, {}, 41205, nullptr},
        {kClassColorInk, all, 40022, "media-jam-warning"},
        {kClassMonoLaser, all, 40022, kGeneric},
        {kClassMonoLaser, {}, 40022, "media-jam-warning"},
        {kClassMonoLaser, {}, 99999, nullptr},
        {kClassMonoLaser, {kGeneric}, 99999, kGeneric},
        {kClassColorInk, all, 65002, "media-jam-warning"},
        {kClassMonoLaser, all, 65002, "com.quorvel.tray1-jam-warning"},
        {kClassMonoLaser, all, 64004, "cover-open-warning"},
        {kClassColorLaser, all, 64004, "com.quorvel.backcover-open-warning"},
        {kClassColorLaser, all, 60162, "com.quorvel.high-temperature-warning"},
        {kClassMonoLaser, all, 7500, "com.quorvel.init-unable-warning"},
        {kClassMonoInk, all, 7500, "marker-waste-full-warning"},
        {kClassMonoLaser, all, 41000, "media-empty-warning"},
        {kClassMonoLaser, {}, 41000, "com.quorvel.MP-size-warning"},
        {kClassMonoLaser, {}, 41300, "com.quorvel.tray2-size-warning"},
        {kClassMonoLaser, all, 50000, "com.quorvel.E55-warning"},
        {kClassMonoLaser, {}, 50000, "service-needed-warning"},
        {kClassMonoLaser, {}, 50010, "service-needed-warning"},
        {kClassColorLaser, {}, 50010, "com.quorvel.unit-hot-report"},
        {kClassMonoLaser, {"com.quorvel.E49-warning"}, 50010, "com.quorvel.E49-warning"},
        {kClassMonoLaser, all, 60000, "com.quorvel.storage-full-warning"},
        {kClassMonoLaser, {}, 60000, "com.quorvel.tray-many-warning"},
        {kClassMonoLaser, {}, 60005, "com.quorvel.drum-warning"},
        {kClassMonoLaser, all, 41599, "com.quorvel.tray4-size-warning"},
        {kClassMonoLaser, all, 41600, kGeneric},
        {-1, {}, 40021, "com.quorvel.frontcover-open-warning"},
    };
    for (const CodeCase& c : cases) {
        Declare(c.declared, c.modelClass);
        const char* keyword = determineStatus(c.code);
        SCOPED_TRACE("class " + std::to_string(c.modelClass) + " code " + std::to_string(c.code));
        if (c.keyword == nullptr) {
            EXPECT_EQ(keyword, nullptr) << keyword;
        } else {
            ASSERT_NE(keyword, nullptr);
            EXPECT_STREQ(keyword, c.keyword);
        }
    }
}

TEST_F(StatusCodes, EveryKeywordIsOneOfTheTable) {
    std::set<std::string> known(kStatusKeywords, kStatusKeywords + kStatusKeywordCount);
    EXPECT_EQ(known.size(), static_cast<size_t>(kStatusKeywordCount));
    Declare({kGeneric, "com.quorvel.scan-unable-report"});
    for (int modelClass : {0, 1, 2, 3}) {
        gFilter.status.gModelInfo.modelClass = modelClass;
        // The hundreds the tables use.
        for (int64_t hundred :
             {70,  72,  73,  74,  75,  79,  100, 102, 103, 122, 150, 300, 350, 400, 401, 403, 404, 410, 411, 412,
              413, 414, 415, 421, 441, 450, 500, 600, 601, 620, 621, 640, 650, 700, 701, 702, 703, 704, 705, 709}) {
            for (int64_t code = hundred * 100; code < hundred * 100 + 100; ++code) {
                const char* keyword = determineStatus(code);
                if (keyword != nullptr) {
                    ASSERT_TRUE(known.count(keyword)) << keyword;
                }
            }
        }
    }
}

TEST_F(StatusCodes, ReportWarningTwins) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"com.quorvel.toner-low-report", "com.quorvel.toner-low-warning"},
        {"com.quorvel.toner-low-warning", "com.quorvel.toner-low-report"},
        {"media-empty-error", "media-empty-error"},
        {"-report-x", "-report-x"},
    };
    for (const auto& [from, to] : cases) EXPECT_EQ(convertWarningErrorStatusMessage(from.c_str()), to);
    EXPECT_EQ(convertWarningErrorStatusMessage(std::string(300, 'a').c_str()).size(), 127u);
}

TEST_F(StatusCodes, StandardKeywordsFromTheSiblingBundle) {
    EXPECT_EQ(getStandardStatus("media-jam-warning"), "media-jam-warning");
    EXPECT_EQ(getStandardStatus("com.quorvel.frontcover-open-warning"), "cover-open-warning");
    EXPECT_EQ(getStandardStatus("com.quorvel.wait-report"), std::nullopt);
    // An array gives the model class's element; an unknown class has none.
    gFilter.status.gModelInfo.modelClass = kClassColorLaser;
    EXPECT_EQ(getStandardStatus("com.quorvel.drum-low-report"), "opc-near-eol-report");
    gFilter.status.gModelInfo.modelClass = -1;
    EXPECT_EQ(getStandardStatus("com.quorvel.drum-low-report"), std::nullopt);
    // No sibling filter line: no bundle, no standard form.
    Declare({}, kClassMonoLaser, 9, false);
    EXPECT_EQ(getStandardStatus("com.quorvel.frontcover-open-warning"), std::nullopt);
}

TEST_F(StatusCodes, StatusValueByClass) {
    qv::Value dict = qv::Value::dict({{"s", "one"}, {"a", qv::Value::array({"c0", "c1", 5})}, {"n", 3}});
    const std::vector<std::tuple<int, const char*, std::optional<std::string>>> cases = {
        {1, "s", "one"},        {0, "a", "c0"},          {1, "a", "c1"},         {2, "a", std::nullopt},
        {3, "a", std::nullopt}, {-1, "a", std::nullopt}, {1, "n", std::nullopt}, {1, "missing", std::nullopt}};
    for (const auto& [modelClass, key, expected] : cases) {
        gFilter.status.gModelInfo.modelClass = modelClass;
        EXPECT_EQ(getStatusValue(dict, key), expected) << key << " class " << modelClass;
    }
}

TEST_F(StatusCodes, MessagesFromTheSiblingBundle) {
    const char* front = "com.quorvel.frontcover-open-warning";
    Declare({front, "com.quorvel.wait-report"});
    EXPECT_EQ(getStatusMessageFromResource(front), 0);
    EXPECT_EQ(gFilter.status.gDeviceStatus.panelText, "The front cover is open. Close it to go on printing.");
    // Declared, but the model has no text for it.
    EXPECT_EQ(getStatusMessageFromResource("com.quorvel.wait-report"), -1);
    // Another model number: another entry, none in our bundle.
    Declare({front}, kClassMonoLaser, 12);
    EXPECT_EQ(getStatusMessageFromResource(front), -1);
    // A model with a scanner looks up the class alone: no entry "1" either.
    Declare({front, "com.quorvel.scan-unable-report"});
    EXPECT_EQ(getStatusMessageFromResource(front), -1);
    // Not declared: no text, and the old one is gone.
    Declare({});
    gFilter.status.gDeviceStatus.panelText = "old";
    EXPECT_EQ(getStatusMessageFromResource(front), 0);
    EXPECT_FALSE(gFilter.status.gDeviceStatus.panelText.has_value());
}

TEST_F(StatusCodes, DeclaredKeywordsFromThePpd) {
    Declare({"com.quorvel.wait-report"});
    EXPECT_TRUE(isMessageAvailable("com.quorvel.wait-report"));
    EXPECT_FALSE(isMessageAvailable("com.quorvel.generic-warning"));
    setenv("PPD", (dir_ / "missing.ppd").c_str(), 1);
    EXPECT_FALSE(isMessageAvailable("com.quorvel.wait-report"));
}

TEST_F(StatusCodes, BundlePathFromTheFilterLine) {
    std::string printers = qv::Paths::printersFolder().string();
    std::string root = qv::Paths::libraryRoot().string();
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {kCommandFilter, printers + "/Quorvel/Filter/commandtoquorvel.bundle"},
        {"application/vnd.cups-command 0 /opt/x/Library/Filters/commandtox.bundle/Contents/MacOS/commandtox",
         root + "/Filters/commandtox.bundle"},
        {"application/vnd.cups-command 0 /Library/Printers/../../etc/commandto.bundle/Contents/MacOS/x", std::nullopt},
        {"application/vnd.cups-command 0 /Library/Printers/Quorvel/./commandto.bundle", std::nullopt},
        {"application/vnd.cups-command 0 /usr/lib/cups/filter/commandtops", std::nullopt},
        {"application/vnd.cups-raster 0 /Library/Printers/Quorvel/RasterFilter", std::nullopt},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(CommandFilterBundlePath(line.c_str()), expected) << line;
}

TEST_F(StatusCodes, SupplyLevelSteps) {
    const std::vector<std::pair<double, int64_t>> cases = {{-5, 0},    {0, 0},   {0.1, 10}, {9.9, 10}, {10, 25},
                                                           {24.9, 25}, {40, 55}, {84, 85},  {85, 100}, {250, 100}};
    for (const auto& [percent, level] : cases) EXPECT_EQ(convertSupplyLevel(percent), level) << percent;
}

TEST_F(StatusCodes, InfoTextHasNoControls) {
    EXPECT_EQ(InfoText("Jam\nSTATE: +x\r\x1b\x7f"), "Jam STATE: +x   ");
    EXPECT_EQ(InfoText("Caf\xc3\xa9"), "Caf\xc3\xa9");
}

// ---- back-channel replies ----

ReplyEnd Parse(const std::string& reply) { return ParseBackChannelReply(reply.data(), reply.size()); }

TEST_F(StatusCodes, BackChannelLines) {
    gFilter.status.gEncodingNum = kEncodingCP1252;
    EXPECT_EQ(Parse("CODE=40021\r\nDISPLAY=\"Cover Open\"\r\n"), ReplyEnd::kAllRead);
    EXPECT_EQ(gFilter.status.gStatus, 40021);
    EXPECT_EQ(gFilter.status.gDeviceStatus.panelText, "Cover Open");

    // A last line without its end is not used.
    gFilter.status.gStatus = 0;
    Parse("CODE=40021");
    EXPECT_EQ(gFilter.status.gStatus, 0);
    // Form feeds are dropped; empty lines skipped.
    Parse("\f\r\n\r\nCO\fDE=10003\n");
    EXPECT_EQ(gFilter.status.gStatus, 10003);
    // Numbers that do not fit, or are no numbers, change nothing.
    gFilter.status.gStatus = 7;
    Parse("CODE=99999999999999999999999\r\nCODE=12x\r\nCODE=\r\n");
    EXPECT_EQ(gFilter.status.gStatus, 7);
    // At most 64 characters of a line are kept.
    Parse("CODE=" + std::string(57, '0') + "1234\r\n");
    EXPECT_EQ(gFilter.status.gStatus, 12);
    std::string longText(200, 'x');
    Parse("DISPLAY=\"" + longText + "\"\r\n");
    EXPECT_EQ(gFilter.status.gDeviceStatus.panelText, std::string(64 - 9, 'x'));
}

TEST_F(StatusCodes, BackChannelStatusAndLabelReplies) {
    // The lines after a "STATUS=" reply or a label echo are not read.
    EXPECT_EQ(Parse("STATUS=TRUE\r\nCODE=40021\r\n"), ReplyEnd::kStatusReply);
    EXPECT_EQ(gFilter.status.statusReply, 1);
    EXPECT_EQ(gFilter.status.gStatus, 0);
    EXPECT_EQ(Parse("STATUS=FALSE\r\n"), ReplyEnd::kStatusReply);
    EXPECT_EQ(gFilter.status.statusReply, 0);
    EXPECT_EQ(Parse("@PJL INFO SENDLABELDATA\r\nCODE=1\r\n"), ReplyEnd::kLabelEcho);
    EXPECT_EQ(gFilter.status.gDeviceStatus.label, 1);
    EXPECT_EQ(gFilter.status.gStatus, 0);
}

TEST_F(StatusCodes, BackChannelEncodingEchoes) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"@PJL INQUIRE LANG\r\nJAPANESE\r\n", kEncodingShiftJIS},
        {"@PJL INQUIRE LANG\r\nDUCTH\r\n", kEncodingCP1252},
        {"@PJL INQUIRE LANG\r\nPOLISH\r\n", kEncodingCP1250},
        {"@PJL INQUIRE LANG\r\nBULGARIAN\r\n", kEncodingCP1251},
        {"@PJL INQUIRE LANG\r\nTURKISH\r\n", kEncodingCP1254},
        {"@PJL INQUIRE LANG\r\nESPERANTO\r\n", kEncodingUnknown},
        {"@PJL DINQUIRE STRINGCODESET\r\nHPUTF8\r\n@PJL INQUIRE LANG\r\nJAPANESE\r\n", kEncodingUTF8},
        {"@PJL DINQUIRE STRINGCODESET\r\nROMAN8\r\n", kEncodingNotKnown},
    };
    for (const auto& [reply, encoding] : cases) {
        gFilter.status.gEncodingNum = kEncodingNotKnown;
        Parse(reply);
        EXPECT_EQ(gFilter.status.gEncodingNum, encoding) << reply;
    }
}

TEST_F(StatusCodes, BackChannelSupplyLinesAreRangeChecked) {
    struct Case {
        std::string line;
        int64_t supply[4];
        int32_t low[4];
    };
    const std::vector<Case> cases = {
        {"INFOMAINTE=\"A2,0,0,54,64\"", {-1, 85, -1, -1}, {-1, -1, -1, -1}},
        {"INFOMAINTE=\"A5,0,0,54,64\"", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"INFOMAINTE=\"A0,0,0,54,64\"", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"INFOMAINTE=\"A1,0,0,54,0\"", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"INFOMAINTE=\"A1,0,0,1FFFFFFFFF,1\"", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"INFOMAINTE=\"A1,0,0,54\"", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"DATA=\"84,3,1,2,3F\"", {-1, -1, -1, 63}, {-1, -1, -1, -1}},
        {"DATA=\"89,1,9\"", {-1, -1, -1, -1}, {-1, -1, -1, 9}},
        {"DATA=\"85,1,9\"", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"DATA=\"81,4,1,2\"", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"DATA=\"81,0,1\"", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"DATA=\"80,1,1\"", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"DATA=\"810,1,1\"", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"DATA=\"81,99999999999999999999,1\"", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        TestJob job;
        Parse(c.line + "\r\n");
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(gFilter.status.gDeviceStatus.supply[i], c.supply[i]) << c.line << " supply " << i;
            EXPECT_EQ(gFilter.status.gLowLevel[i], c.low[i]) << c.line << " low " << i;
        }
    }
}

// ---- SNMP supply records ----

TEST_F(StatusCodes, SupplyRecordsAreRangeChecked) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int modelNumber;
        int64_t supply[4];
        int32_t low0;
    };
    const std::vector<Case> cases = {
        {"Fraction", {161, 0, 2, 84, 100, 164, 0, 2, 1, 2}, 9, {85, -1, -1, 55}, -1},
        {"ZeroDenominator", {161, 0, 2, 84, 0}, 9, {-1, -1, -1, -1}, -1},
        {"WrongLength", {161, 0, 3, 84, 100, 1}, 9, {-1, -1, -1, -1}, -1},
        {"EndMarker", {255, 161, 0, 2, 84, 100}, 9, {-1, -1, -1, -1}, -1},
        {"LengthPastTheEnd", {162, 0, 200, 84, 100}, 9, {-1, -1, -1, -1}, -1},
        {"CutHeader", {161, 0}, 9, {-1, -1, -1, -1}, -1},
        {"RawLevels", {130, 0, 1, 42, 134, 0, 1, 7}, 9, {-1, 42, -1, -1}, 7},
        {"RawLevelsNotForOldModels", {130, 0, 1, 42, 134, 0, 1, 7}, 7, {-1, -1, -1, -1}, -1},
        {"SkipsOtherRecords", {49, 0, 1, 3, 97, 0, 0, 163, 0, 2, 1, 4}, 9, {-1, -1, 40, -1}, -1},
    };
    for (const Case& c : cases) {
        TestJob job;
        gFilter.status.gModelInfo = {kClassMonoLaser, c.modelNumber};
        ParseSupplyRecords(c.bytes.data(), c.bytes.size());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(gFilter.status.gDeviceStatus.supply[i], c.supply[i]) << c.name << " " << i;
        EXPECT_EQ(gFilter.status.gLowLevel[0], c.low0) << c.name;
    }
}

TEST_F(StatusCodes, PanelTextConversionIsBounded) {
    gFilter.status.gEncodingNum = kEncodingShiftJIS;
    // 400 two-byte characters become 1200 bytes of UTF-8: cut to the buffer.
    std::string sjis;
    for (int i = 0; i < 400; ++i) sjis += "\x83\x65";
    std::optional<std::string> text = convertToUTF8String(sjis);
    ASSERT_TRUE(text);
    EXPECT_LE(text->size(), 511u);
    EXPECT_EQ(text->size() % 3, 0u);
    // A cut double-byte character and quotes.
    EXPECT_EQ(convertToUTF8String("\"A\x83"), "A?");
    gFilter.status.gEncodingNum = kEncodingUTF8;
    EXPECT_EQ(convertToUTF8String("\"Caf\xc3\xa9\""), "Caf\xc3\xa9");
    gFilter.status.gEncodingNum = kEncodingUnknown;
    EXPECT_EQ(convertToUTF8String("Paper"), std::nullopt);
}

}  // namespace
