// The reply decoder, the information model with its lists and merge, and the
// XML conversion, on their own.

#include "qv/firmware/QVDeviceFirmInfoGetter.h"
#include "qv/firmware/QVInfoFirmUpdate.h"
#include "qv/firmware/QVXMLConverter.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using qv::QVDeviceFirmInfoGetter;
using qv::QVInfoFirmUpdate;
using qv::QVXMLConverter;
using qv::Value;

namespace {

const Value& modelOf(const Value& info) { return info["RequestInfo"]["ModelInfo"]; }

// ---- one line

TEST(FirmLineTest, KeyEqualsQuotedValue) {
    struct Case {
        const char* line;
        bool decodes;
        const char* key;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"SPEC=\"2.1\"\r", true, "SPEC", "2.1"},
        {"MODEL=\"QV-L1000\"", true, "MODEL", "QV-L1000"},
        {"FIRMVER=\"\"", true, "FIRMVER", ""},
        {" SPEC=\"x\"", true, " SPEC", "x"},  // the key as it stands
        {"SPEC=\"a=b\"", false, "", ""},      // a value holding "=" is refused
        {"SPEC=2.1", false, "", ""},          // unquoted
        {"SPEC=\"2.1", false, "", ""},        // one quote
        {"SPEC=\"a\"b\"", false, "", ""},     // three quotes
        {"@PJL INFO QVFIRMWARE\r", false, "", ""},
        {"", false, "", ""},
        {"\f", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto kv = QVDeviceFirmInfoGetter::copykeyAndValueFromString(c.line);
        ASSERT_EQ(kv.has_value(), c.decodes);
        if (kv) {
            EXPECT_EQ((*kv)[0], c.key);
            EXPECT_EQ((*kv)[1], c.value);
        }
    }
    EXPECT_EQ(QVDeviceFirmInfoGetter::suiteKeyForServerWithString("SPEC"), "Spec");
    EXPECT_EQ(QVDeviceFirmInfoGetter::suiteKeyForServerWithString("MODEL"), "Name");
    EXPECT_EQ(QVDeviceFirmInfoGetter::suiteKeyForServerWithString("FIRMID"), "Id");
    EXPECT_EQ(QVDeviceFirmInfoGetter::suiteKeyForServerWithString("FIRMVER"), "Version");
    EXPECT_EQ(QVDeviceFirmInfoGetter::suiteKeyForServerWithString("spec"), std::nullopt);
}

// ---- the decoder

TEST(FirmDecodeTest, MachineAnswerInOrder) {
    const Value info =
        QVDeviceFirmInfoGetter::decodeFirmwareInfo({"@PJL INFO QVFIRMWARE\r", "SPEC=\"2.1\"\r", "MODEL=\"QV-L1000\"\r",
                                                    "FIRMID=\"MAIN\"\r", "FIRMVER=\"1.20\"\r", "\f"});
    const Value expected = Value::dict(
        {{"RequestInfo",
          Value::dict(
              {{"DisplayLevel", "0"},
               {"ModelInfo",
                Value::dict({{"Spec", "2.1"},
                             {"Name", "QV-L1000"},
                             {"OrderNumber", "ORDER_1"},
                             {"FirmInfo", Value::array({Value::dict({{"Id", "MAIN"}, {"Version", "1.20"}})})}})}})}});
    EXPECT_EQ(info, expected);
}

TEST(FirmDecodeTest, PairingRules) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        Value model;  // expected "ModelInfo" without OrderNumber
    };
    auto firm = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
        Value a = Value::array();
        for (auto [id, v] : pairs) a.append(Value::dict({{"Id", id}, {"Version", v}}));
        return a;
    };
    const std::vector<Case> cases = {
        {"a FIRMID as the last line is never decoded",
         {"SPEC=\"1\"", "FIRMID=\"LAST\""},
         Value::dict({{"Spec", "1"}, {"FirmInfo", firm({})}})},
        {"the last line is never read alone, whatever it is",
         {"SPEC=\"1\"", "MODEL=\"M\""},
         Value::dict({{"Spec", "1"}, {"FirmInfo", firm({})}})},
        {"a FIRMVER without FIRMID sets the model's Version",
         {"FIRMVER=\"9.9\"", ""},
         Value::dict({{"Version", "9.9"}, {"FirmInfo", firm({})}})},
        {"FIRMID then MODEL: the Id is the model's and that MODEL is lost",
         {"MODEL=\"FIRST\"", "FIRMID=\"F1\"", "MODEL=\"LOST\"", ""},
         Value::dict({{"Name", "FIRST"}, {"Id", "F1"}, {"FirmInfo", firm({})}})},
        {"a pair with an empty version is left out",
         {"FIRMID=\"A\"", "FIRMVER=\"\"", "FIRMID=\"B\"", "FIRMVER=\"2\"", ""},
         Value::dict({{"FirmInfo", firm({{"B", "2"}})}})},
        {"a pair with an empty id is left out",
         {"FIRMID=\"\"", "FIRMVER=\"1\"", ""},
         Value::dict({{"FirmInfo", firm({})}})},
        {"FIRMID then FIRMID uses up both",
         {"FIRMID=\"A\"", "FIRMID=\"B\"", "FIRMVER=\"3\"", ""},
         Value::dict({{"Version", "3"}, {"FirmInfo", firm({})}})},
        {"FIRMID then a line that does not decode uses up both",
         {"FIRMID=\"A\"", "garbage", "FIRMVER=\"3\"", ""},
         Value::dict({{"Version", "3"}, {"FirmInfo", firm({})}})},
        {"two parts in order, unknown keys ignored, a later SPEC overwrites",
         {"SPEC=\"1\"", "COLOR=\"no\"", "FIRMID=\"A\"", "FIRMVER=\"1\"", "FIRMID=\"B\"", "FIRMVER=\"2\"", "SPEC=\"2\"",
          ""},
         Value::dict({{"Spec", "2"}, {"FirmInfo", firm({{"A", "1"}, {"B", "2"}})}})},
        {"one line only", {"SPEC=\"1\""}, Value::dict({{"FirmInfo", firm({})}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Value model = modelOf(QVDeviceFirmInfoGetter::decodeFirmwareInfo(c.lines));
        EXPECT_EQ(model.getString("OrderNumber"), "ORDER_1");
        model.erase("OrderNumber");
        EXPECT_EQ(model, c.model);
    }
    EXPECT_TRUE(QVDeviceFirmInfoGetter::decodeFirmwareInfo({}).isNone());
}

// The sixteen SNMP rows are lines like any other: the sixteenth is never
// decoded on its own.
TEST(FirmDecodeTest, SixteenthRowNeverDecodedAlone) {
    std::vector<std::string> rows(15, "OTHER=\"x\"");
    rows.push_back("MODEL=\"SIXTEENTH\"");
    EXPECT_FALSE(modelOf(QVDeviceFirmInfoGetter::decodeFirmwareInfo(rows)).contains("Name"));
    rows[14] = "FIRMID=\"F\"";
    rows[15] = "FIRMVER=\"16\"";  // read as FIRMID's partner, not alone
    EXPECT_EQ(modelOf(QVDeviceFirmInfoGetter::decodeFirmwareInfo(rows))["FirmInfo"].size(), 1u);
}

// ---- the information model

Value response(Value models) {
    return Value::dict({{"ResponseInfo", Value::dict({{"ModelInfo", std::move(models)}})}});
}

TEST(InfoFirmUpdateTest, TypeModelsAndExpandedList) {
    QVInfoFirmUpdate info;
    EXPECT_FALSE(info.type());
    EXPECT_TRUE(info.modelInfo().isNone());
    EXPECT_EQ(info.expandedInfoCount(), 0u);
    EXPECT_EQ(info.printerNameInExpandedInfoAtIndex(0), "");

    const Value tool = Value::dict({{"Jump", "/opt/qv/updater"}});
    info.setInfo(response(Value::array(
        {Value::dict({{"Name", "A"}, {"Description", "d"}}),
         Value::dict({{"Name", "B"},
                      {"FirmInfo",
                       Value::array({Value::dict({{"Id", "1"}, {"DisplayVersion", "2.0"}, {"FirmupdateTool", tool}}),
                                     Value::dict({{"Id", "2"}, {"FirmupdateTool", Value::dict()}})})}}),
         Value::dict({{"Name", "C"}, {"FirmInfo", Value::dict({{"Id", "3"}})}}), Value("not a model")})));
    EXPECT_EQ(info.type(), "ResponseInfo");
    EXPECT_EQ(info.modelInfoCount(), 4u);
    EXPECT_EQ(info.valueOfModelInfoAtIndex(1, "Name"), Value("B"));
    EXPECT_EQ(QVInfoFirmUpdate::firmInfoCountInModel(info.modelInfoAtIndex(2)), 1u);  // one dict, a list of one
    EXPECT_EQ(QVInfoFirmUpdate::firmInfoCountInModel(info.modelInfoAtIndex(0)), 0u);
    EXPECT_EQ(QVInfoFirmUpdate::valueOfFirmInfoAtIndex(0, info.modelInfoAtIndex(2), "Id"), Value("3"));

    ASSERT_EQ(info.expandedInfoCount(), 4u);
    EXPECT_EQ(info.expandedInfoAtIndex(0), Value::dict({{"Name", "A"}, {"Description", "d"}}));
    EXPECT_EQ(info.printerNameInExpandedInfoAtIndex(1), "B");
    EXPECT_EQ(info.firmIDInExpandedInfoAtIndex(1), "1");
    EXPECT_EQ(info.newerVersionInExpandedInfoAtIndex(1), "2.0");
    EXPECT_EQ(info.firmUpdateToolJumpPathInExpandedInfoAtIndex(1), "/opt/qv/updater");
    EXPECT_EQ(info.firmUpdateToolJumpPathInExpandedInfoAtIndex(2), "");  // an empty tool dictionary
    EXPECT_EQ(info.descriptionInExpandedInfoAtIndex(1), "");
    EXPECT_EQ(info.firmIDInExpandedInfoAtIndex(3), "3");
    EXPECT_EQ(info.firmIDInExpandedInfoAtIndex(99), "");

    // One model as a dict; a copy is its own.
    info.setInfo(response(Value::dict({{"Name", "Solo"}})));
    EXPECT_EQ(info.modelInfoCount(), 1u);
    QVInfoFirmUpdate copy = info;
    info.setInfo(Value());
    EXPECT_TRUE(info.infoFirmUpdate().isNone());
    EXPECT_EQ(info.type(), "ResponseInfo");  // the type stays
    EXPECT_EQ(copy.printerNameInExpandedInfoAtIndex(0), "Solo");

    // Neither root key: the type stays, no models.
    copy.setInfo(Value::dict({{"Other", Value::dict()}}));
    EXPECT_EQ(copy.type(), "ResponseInfo");
    EXPECT_TRUE(copy.modelInfo().isNone());

    copy.setBlankInfo("QV-L1000");
    EXPECT_EQ(copy.type(), "RequestInfo");
    EXPECT_EQ(copy.infoFirmUpdate(),
              Value::dict({{"RequestInfo", Value::dict({{"DisplayLevel", "1"},
                                                        {"ModelInfo", Value::dict({{"Name", "QV-L1000"}})}})}}));
}

TEST(InfoFirmUpdateTest, SmallHelpers) {
    Value d = Value::dict();
    QVInfoFirmUpdate::setValue(Value("v"), "k", &d);
    QVInfoFirmUpdate::setValue(Value(), "none", &d);
    QVInfoFirmUpdate::setValue(Value("v"), std::nullopt, &d);
    QVInfoFirmUpdate::setValue(Value("v"), "k", nullptr);
    EXPECT_EQ(d, Value::dict({{"k", "v"}}));
    EXPECT_EQ(QVInfoFirmUpdate::countOf(Value("text")), 0u);
    EXPECT_TRUE(QVInfoFirmUpdate::objectAtIndex(0, Value::array()).isNone());
    EXPECT_TRUE(QVInfoFirmUpdate::valueforKey("k", Value::array({"k"})).isNone());
    EXPECT_EQ(QVInfoFirmUpdate::valueforKey("k", d), Value("v"));
}

TEST(InfoFirmUpdateTest, MergeTakesTheAnswerOfTheSameModel) {
    QVInfoFirmUpdate request;
    Value machine =
        QVDeviceFirmInfoGetter::decodeFirmwareInfo({"MODEL=\"QV-L1000\"", "FIRMID=\"MAIN\"", "FIRMVER=\"1.0\"", ""});
    // A second model of another name, with the same order number.
    Value second = modelOf(machine);
    second.set("Name", "QV-M2000");
    Value requestInfo = machine["RequestInfo"];
    requestInfo.set("ModelInfo", Value::array({modelOf(machine), second}));
    machine.set("RequestInfo", requestInfo);
    request.setInfo(machine);
    ASSERT_EQ(request.modelInfoCount(), 2u);

    QVInfoFirmUpdate answer;
    answer.setInfo(response(
        Value::array({Value::dict({{"Name", "QV-L1000"},
                                   {"OrderNumber", "ORDER_1"},
                                   {"Description", "newer"},
                                   {"FirmInfo", Value::dict({{"Id", "MAIN"},
                                                             {"DisplayVersion", "1.5"},
                                                             {"FirmupdateTool", Value::dict({{"Jump", "/tool"}})}})}}),
                      Value::dict({{"Name", "QV-M2000"}, {"OrderNumber", "ORDER_2"}})})));

    QVInfoFirmUpdate merged = request;
    merged.mergeForDisplay(answer);
    ASSERT_EQ(merged.modelInfoCount(), 2u);
    EXPECT_EQ(merged.valueOfModelInfoAtIndex(0, "Description"), Value("0"));
    EXPECT_EQ(merged.newerVersionInExpandedInfoAtIndex(0), "1.5");
    EXPECT_EQ(merged.firmUpdateToolJumpPathInExpandedInfoAtIndex(0), "/tool");
    // No partner of equal name and order number: "1" and no FirmInfo.
    EXPECT_EQ(merged.valueOfModelInfoAtIndex(1, "Description"), Value("1"));
    EXPECT_FALSE(merged.modelInfoAtIndex(1).contains("FirmInfo"));
    // The held dictionary changed with its models.
    EXPECT_EQ(merged.infoFirmUpdate()["RequestInfo"]["ModelInfo"].at(1).getString("Description"), "1");
    ASSERT_EQ(merged.expandedInfoCount(), 2u);
    EXPECT_EQ(merged.expandedInfoAtIndex(1), Value::dict({{"Name", "QV-M2000"}, {"Description", "1"}}));
    // The request itself is untouched.
    EXPECT_FALSE(request.modelInfoAtIndex(1).contains("Description"));

    QVInfoFirmUpdate coded = request;
    coded.mergeForDisplay(answer, 3);
    for (std::size_t i = 0; i < coded.expandedInfoCount(); ++i)
        EXPECT_EQ(coded.descriptionInExpandedInfoAtIndex(i), "3");
    EXPECT_EQ(coded.valueOfModelInfoAtIndex(0, "Description"), Value("0"));  // only the expanded entries
}

TEST(InfoFirmUpdateTest, MergeOfAModelHeldAsADictKeepsItsForm) {
    QVInfoFirmUpdate request;
    request.setInfo(QVDeviceFirmInfoGetter::decodeFirmwareInfo({"MODEL=\"Q\"", ""}));
    QVInfoFirmUpdate answer;
    answer.setInfo(response(Value::dict({{"Name", "Q"}, {"OrderNumber", "ORDER_1"}, {"DisplayVersion", "7"}})));
    request.mergeForDisplay(answer);
    EXPECT_TRUE(request.infoFirmUpdate()["RequestInfo"]["ModelInfo"].isDict());
    EXPECT_EQ(request.valueOfModelInfoAtIndex(0, "DisplayVersion"), Value("7"));
}

// ---- XML

std::string xmlOf(const Value& dict, const char* root) {
    const auto xml = QVXMLConverter::copyXMLWithPropertyList(dict, root);
    return xml.value_or("");
}

TEST(XMLConverterTest, RequestDocumentShape) {
    const Value request = Value::dict(
        {{"DisplayLevel", "0"},
         {"ModelInfo", Value::dict({{"Name", "QV-L1000"},
                                    {"FirmInfo", Value::array({Value::dict({{"Id", "A"}, {"Version", "1"}}),
                                                               Value::dict({{"Id", "B"}, {"Version", "2"}})})}})},
         {"Version", "3.0"},
         {"Count", 3},
         {"Flag", true},
         {"Bytes", Value::data(std::string("\x01\x02\x03\x04\x05", 5))}});
    const std::string xml = xmlOf(request, "RequestInfo");
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << xml;

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "RequestInfo");
    // Two FirmInfo entries are two sibling elements.
    const auto firm = QVXMLConverter::nodesOf(root, "ModelInfo/FirmInfo");
    ASSERT_TRUE(firm);
    ASSERT_EQ(firm->size(), 2u);
    EXPECT_STREQ((*firm)[0].child_value("Id"), "A");
    EXPECT_STREQ((*firm)[1].child_value("Version"), "2");
    EXPECT_STREQ(root.child_value("Count"), "3");
    EXPECT_STREQ(root.child_value("Flag"), "1");
    EXPECT_STREQ(root.child_value("Bytes"), "<01020304 05>");
    EXPECT_FALSE(QVXMLConverter::nodesOf(root, "[[bad"));
}

TEST(XMLConverterTest, RoundTripAndRepeatedElements) {
    const Value body =
        Value::dict({{"ModelInfo", Value::array({Value::dict({{"Name", "A"}, {"FirmInfo", Value::dict({{"Id", "1"}})}}),
                                                 Value::dict({{"Name", "B & <C>"}, {"Description", "  spaced  "}})})},
                     {"Text", "caf\xc3\xa9 \"quoted\" 'single'"},
                     {"Empty", ""}});
    const Value back = QVXMLConverter::copyDictWithData(xmlOf(body, "ResponseInfo"));
    EXPECT_EQ(back, Value::dict({{"ResponseInfo", body}}));

    // One element: its value directly; repeated: an array; a leaf's text.
    const Value parsed = QVXMLConverter::copyDictWithData(
        "<R><M>one</M><N><X>1</X><X>2</X><Y/></N><T>a<![CDATA[<b>]]>c</T><A attr=\"x\">v</A></R>");
    EXPECT_EQ(parsed, Value::dict({{"R", Value::dict({{"M", "one"},
                                                      {"N", Value::dict({{"X", Value::array({"1", "2"})}, {"Y", ""}})},
                                                      {"T", "a<b>c"},
                                                      {"A", "v"}})}}));
}

TEST(XMLConverterTest, WhatTheWriterRefuses) {
    struct Case {
        const char* what;
        Value dict;
        const char* root;
    };
    const std::vector<Case> cases = {
        {"a key with a blank", Value::dict({{"display name", "x"}}), "R"},
        {"a key starting with a digit", Value::dict({{"1st", "x"}}), "R"},
        {"a root that is no name", Value::dict({{"a", "x"}}), "R oot"},
        {"a control character", Value::dict({{"a", "x\x01y"}}), "R"},
        {"text that is not UTF-8", Value::dict({{"a", "\xff"}}), "R"},
        {"not a dict", Value("text"), "R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(QVXMLConverter::copyXMLWithPropertyList(c.dict, c.root));
    }
    // A none value is simply left out.
    EXPECT_EQ(QVXMLConverter::copyDictWithData(xmlOf(Value::dict({{"a", Value()}, {"b", "1"}}), "R")),
              Value::dict({{"R", Value::dict({{"b", "1"}})}}));
}

std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    s += "x";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
}

TEST(XMLConverterTest, HostileDocumentsAreRefused) {
    const std::string laughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
        " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
        " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n]>\n<lolz>&lol3;</lolz>";
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><r>&xxe;</r>";
    struct Case {
        const char* what;
        std::string doc;
    };
    const std::vector<Case> cases = {
        {"billion laughs", laughs},
        {"an external entity", external},
        {"an external DTD", "<!DOCTYPE r SYSTEM \"http://192.0.2.1/r.dtd\"><r>x</r>"},
        {"nesting past the bound", nested(qv::kMaxXMLDepth + 1)},
        {"very deep nesting", nested(200000)},
        {"huge text", "<r>" + std::string(qv::kMaxXMLBytes, 'x') + "</r>"},
        {"not XML", "ResponseInfo"},
        {"unclosed", "<r><a>"},
        {"empty", ""},
        {"two roots", "<r/><s/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(QVXMLConverter::copyDictWithData(c.doc).isNone());
        EXPECT_FALSE(qv::QVXMLParser::initWithData(c.doc));
    }
    EXPECT_TRUE(QVXMLConverter::copyDictWithData(nested(qv::kMaxXMLDepth)).isDict());
    // An unknown entity outside any DTD is not expanded either.
    EXPECT_TRUE(QVXMLConverter::copyDictWithData("<r>&lol;</r>").isDict() ||
                QVXMLConverter::copyDictWithData("<r>&lol;</r>").isNone());
    EXPECT_NE(QVXMLConverter::copyDictWithData("<r>&lol;</r>")["r"].asString(), "lol");
}

TEST(XMLConverterTest, FilesAreReadLocallyAndBounded) {
    qvtest::TempDir dir;
    const auto file = dir / "answer.xml";
    std::ofstream(file) << "<ResponseInfo><ModelInfo><Name>Q</Name></ModelInfo></ResponseInfo>";
    const Value expected = Value::dict({{"ResponseInfo", Value::dict({{"ModelInfo", Value::dict({{"Name", "Q"}})}})}});
    EXPECT_EQ(QVXMLConverter::copyDictWithURLString(file.string()), expected);
    EXPECT_EQ(QVXMLConverter::copyDictWithURLString("file://" + file.string()), expected);
    auto parser = qv::QVXMLParser::initWithURLString("file://" + file.string());
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->copyNodeValue(parser->document()), expected);
    const auto names = parser->nodesOf(parser->document(), "/ResponseInfo/ModelInfo/Name");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 1u);

    const auto big = dir / "big.xml";
    std::ofstream(big) << "<r>" << std::string(qv::kMaxXMLBytes, 'x') << "</r>";
    std::filesystem::create_directory(dir / "folder");
    for (const std::string& url :
         {big.string(), (dir / "missing.xml").string(), (dir / "folder").string(), std::string("answer.xml"),
          std::string("http://127.0.0.1:1/answer.xml"), std::string("file:///dev/zero")}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(QVXMLConverter::copyDictWithURLString(url).isNone());
    }
    EXPECT_FALSE(qv::QVXMLParser::initWithData("<r/>", 1));
}

}  // namespace
