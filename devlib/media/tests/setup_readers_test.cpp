#include "qv/media/QVCD.h"

#include "MediaTestSupport.h"

#include <filesystem>

using qv::QVCD;
using qv::QVModel;
using qv::Value;

namespace fs = std::filesystem;

namespace {

qvtest::ModelSpec interfaces(bool usb, bool wired, bool wireless) {
    qvtest::ModelSpec spec;
    spec.usb = usb;
    spec.wiredLAN = wired;
    spec.wirelessLAN = wireless;
    return spec;
}

class SetupCDTest : public MediaTest {};

TEST_F(SetupCDTest, InterfaceTypeWalksModelsInOrder) {
    media.addModelInfo("UsbWired", interfaces(true, true, false))
        .addModelInfo("Wireless", interfaces(false, false, true))
        .addModelInfo("UsbOnly", interfaces(true, false, false))
        .addModelInfo("Nothing", interfaces(false, false, false))
        .addModelInfo("All", interfaces(true, true, true));
    // Strings are no booleans, even "YES".
    media.modelInfo().mutableDict()->at("Model").set(
        "Strings", Value::dict({{"Interfaces", Value::dict({{"USB", "YES"}, {"WiredLAN", "YES"}})}}));
    media.write();

    struct {
        std::vector<std::string> models;
        int expected;
    } cases[] = {
        {{}, 1},
        {{"UsbOnly"}, 1},
        {{"Wireless"}, 1},
        {{"Nothing"}, 1},
        {{"Unknown"}, 1},
        {{"Strings"}, 1},
        {{"UsbWired"}, 2},
        {{"UsbWired", "Wireless"}, 2},  // stops once USB and wired are seen
        {{"Wireless", "UsbWired"}, 4},
        {{"UsbOnly", "Wireless"}, 3},
        {{"Wireless", "UsbOnly", "Nothing"}, 3},
        {{"Wireless", "UsbOnly", "UsbWired"}, 4},
        {{"All"}, 4},
        {{"Strings", "Wireless"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.models));
        EXPECT_EQ(QVCD::getIFType(c.models), c.expected);
    }
}

TEST_F(SetupCDTest, SummaryFromTheMedia) {
    qvtest::ModelSpec lprt = interfaces(true, false, true);
    lprt.type = "LPRT";
    media.addModel("kx-1110", lprt).addModel("KX-800", interfaces(true, true, false));
    media.cdInfo().set("QSCSeriesCode", "kx");
    media.cdInfo().set("FirmUpdateTool", true);
    media.cdInfo().set("InstallPKG", Value::dict({{"PKG_QuorvelOnline", false}}));
    media.write();
    useLocale("ja_JP");

    Value expected = Value::dict({
        {"contained models", Value::array({"kx-1110", "KX-800"})},
        {"delivery", "delivery JPN"},
        {"support Printer Pacakge", true},
        {"support Scanner Package", true},
        {"support QOL", false},
        {"QSC Series Code", "kx"},
        {"Interface Type", 4},
        {"CD Model Type", "LPRT"},
        {"Support FirmUpdate Tool", true},
    });
    EXPECT_EQ(QVCD::initWithCDInfo(), expected);
}

TEST_F(SetupCDTest, NoModelsAndUnreadableList) {
    media.write();
    useLocale("ja_JP");
    Value empty = QVCD::initWithCDInfo();
    EXPECT_EQ(empty["contained models"], Value::array());
    EXPECT_EQ(empty["Interface Type"], Value(1));
    EXPECT_EQ(empty["CD Model Type"], Value(""));
    // A readable list always takes the locale's region.
    EXPECT_EQ(empty["delivery"], Value("delivery JPN"));

    Value defaults = Value::dict({
        {"contained models", Value::array()},
        {"delivery", "delivery GROBAL"},
        {"support Printer Pacakge", true},
        {"support Scanner Package", true},
        {"support QOL", true},
        {"QSC Series Code", ""},
        {"Interface Type", 0},
        {"CD Model Type", ""},
        {"Support FirmUpdate Tool", false},
    });
    media.removeItem(qvtest::media::kCDInfo);
    EXPECT_EQ(QVCD::initWithCDInfo(), defaults);
    EXPECT_EQ(QVCD::initWithCDInfoPlist(Value("not a dict")), defaults);
}

TEST_F(SetupCDTest, ModelTypeOfFirstModelNeedsText) {
    qvtest::ModelSpec noType;
    noType.type = "";
    media.addModel("A", noType).addModel("B");
    media.write();
    EXPECT_EQ(QVCD::getModelType("A"), std::nullopt);
    EXPECT_EQ(QVCD::getModelType("B"), "PRT");
    EXPECT_EQ(QVCD::getModelType("C"), std::nullopt);
    EXPECT_EQ(QVCD::initWithCDInfo()["CD Model Type"], Value(""));
}

TEST_F(SetupCDTest, DeliveryRegionOfTheLocale) {
    media.write();
    struct {
        const char* locale;
        const char* region;
    } cases[] = {
        {"zh_HK", "delivery CHT"},    {"zh_TW", "delivery CHT"},    {"zh_Hant_TW", "delivery CHT"},
        {"zh_SG", "delivery CHS"},    {"zh_CN", "delivery CHS"},    {"zh", "delivery CHS"},
        {"zh_MO", "delivery CHS"},    {"ja_JP", "delivery JPN"},    {"ja_US", "delivery JPN"},
        {"fr_FR", "delivery GROBAL"}, {"en_HK", "delivery GROBAL"}, {"C", "delivery GROBAL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        useLocale(c.locale);
        EXPECT_EQ(QVCD::initWithCDInfo().getString("delivery"), c.region);
    }
}

TEST_F(SetupCDTest, SupportApplicationBesideThePackageFolder) {
    media.write();
    EXPECT_FALSE(QVCD::doseExistSupportAPP());

    // "MacPkg" taken out of the wizard's folder leaves the media root.
    media.writeFile("Support.app", "");
    EXPECT_TRUE(QVCD::doseExistSupportAPP());

    // Without a package location the wizard's own folder is looked in.
    media.commonInfo().mutableDict()->erase("PkgInfo");
    media.write();
    EXPECT_FALSE(QVCD::doseExistSupportAPP());
    fs::create_directories(media.path("MacPkg/Support.app/Contents"));
    EXPECT_TRUE(QVCD::doseExistSupportAPP());
}

// ---- model support summary ----

class ModelSummaryTest : public MediaTest {
protected:
    Value cd = Value::dict({{"ContainedModel", Value::dict({{"M", Value::dict()}})}});
    Value models = Value::dict({{"Model", Value::dict({{"M", Value::dict({
                                                                 {"Type", "PRT"},
                                                                 {"QSCID", "m100"},
                                                                 {"SupportAPP", Value::dict()},
                                                             })}})}});
    Value common = Value::dict();

    Value summary(std::string_view name = "M") { return QVModel::initWithName(name, cd, models, common); }
    void supportApp(const char* app, Value v = true) {
        models.mutableDict()->at("Model").mutableDict()->at("M").mutableDict()->at("SupportAPP").set(app, v);
    }
};

const char* const kAllKeys[] = {
    "name",
    "model type",
    "QSC model ID",
    "support USB",
    "support Ethernet",
    "support WiFi",
    "support SuppliesInfomation",
    "support Pravik & Scan",
    "URL Pravik & Scan",
    "support Verrow",
    "URL Verrow",
    "support Online Registration",
    "URL Online Registration",
    "support Leafdesk",
    "URL Leafdesk",
    "Path Leafdesk",
    "support DiscTagger",
    "URL DiscTagger",
    "support Karteo",
    "URL Karteo",
    "Path Karteo",
    "support EWS Help",
    "Path EWS Help",
    "support QVReceipt",
    "URL QVReceipt",
    "Path QVReceipt",
};

TEST_F(ModelSummaryTest, UnknownModelGetsDefaults) {
    Value s = QVModel::initWithName("Other", Value(), Value(), Value());
    EXPECT_EQ(s.size(), std::size(kAllKeys));
    for (const char* key : kAllKeys) EXPECT_TRUE(s.contains(key)) << key;
    EXPECT_EQ(s["name"], Value("Other"));
    EXPECT_EQ(s["support USB"], Value(true));
    EXPECT_EQ(s["support SuppliesInfomation"], Value(true));
    EXPECT_EQ(s["support Online Registration"], Value(true));
    for (const char* key :
         {"support Ethernet", "support WiFi", "support Pravik & Scan", "support Verrow", "support Leafdesk",
          "support DiscTagger", "support Karteo", "support EWS Help", "support QVReceipt"})
        EXPECT_EQ(s[key], Value(false)) << key;
    for (const char* key :
         {"model type", "QSC model ID", "URL Pravik & Scan", "URL Verrow", "URL Leafdesk", "Path Leafdesk",
          "URL DiscTagger", "URL Karteo", "Path Karteo", "Path EWS Help", "URL QVReceipt", "Path QVReceipt"})
        EXPECT_EQ(s[key], Value("")) << key;
    EXPECT_EQ(s.getString("URL Online Registration"), "http://registration.quorvel.example/registration");
}

TEST_F(ModelSummaryTest, ApplicationsFromTheMedia) {
    qvtest::ModelSpec spec = interfaces(true, true, true);
    spec.qscID = "m100";
    spec.supportApps = {"Leafdesk", "DiscTagger", "Karteo", "EWSHelp", "QVReceipt", "Feltrix", "Verrow"};
    media.addModel("M", spec);
    media.cdInfo().set("SuppliesInfo", false);
    media.commonInfo().set("Leafdesk", Value::dict({{"URL", "https://l.example/"}, {"Path", "Apps/Leafdesk.app"}}));
    media.commonInfo().set("Karteo", Value::dict({{"URL", "https://k.example/"}}));
    media.commonInfo().set("DiscTagger", "https://d.example/");
    media.commonInfo().set("EWSHelp", "Help/ews.html");
    media.commonInfo().set("QVReceipt", Value::dict({{"URL", "https://r.example/"},
                                                     {"Path", "Apps/R.app"},
                                                     {"UnsupportedCountry", Value::array({"fr"})}}));
    media.commonInfo().set("OnlineRegistration", Value::dict({{"URL", "https://reg.example/"}}));
    media.write();

    std::string root = media.root().string();
    Value s = QVModel::initWithName("M");
    EXPECT_EQ(s["support Ethernet"], Value(true));
    EXPECT_EQ(s["support WiFi"], Value(true));
    EXPECT_EQ(s["support SuppliesInfomation"], Value(false));
    EXPECT_EQ(s["URL Leafdesk"], Value("https://l.example/"));
    EXPECT_EQ(s["Path Leafdesk"], Value(root + "//Apps/Leafdesk.app"));
    EXPECT_EQ(s["support Karteo"], Value(true));
    EXPECT_EQ(s["URL Karteo"], Value("https://k.example/"));
    EXPECT_EQ(s["Path Karteo"], Value(""));
    EXPECT_EQ(s["URL DiscTagger"], Value("https://d.example/"));
    EXPECT_EQ(s["Path EWS Help"], Value(root + "//Help/ews.html"));
    EXPECT_EQ(s["support QVReceipt"], Value(true));
    EXPECT_EQ(s["Path QVReceipt"], Value(root + "//Apps/R.app"));
    EXPECT_EQ(s["URL Online Registration"], Value("https://reg.example/"));
    EXPECT_EQ(s["URL Verrow"], Value("https://portal.quorvel.example/portal/?c=US&lng=en&mdl=m100"));
}

TEST_F(ModelSummaryTest, SupportedApplicationWithoutCommonEntryHasEmptyTexts) {
    supportApp("Leafdesk");
    supportApp("DiscTagger");
    supportApp("EWSHelp");
    Value s = summary();
    EXPECT_EQ(s["support Leafdesk"], Value(true));
    EXPECT_EQ(s["URL Leafdesk"], Value(""));
    EXPECT_EQ(s["Path Leafdesk"], Value(""));
    EXPECT_EQ(s["URL DiscTagger"], Value(""));
    EXPECT_EQ(s["Path EWS Help"], Value(""));
}

TEST_F(ModelSummaryTest, UnsupportedApplicationHasEmptyTexts) {
    common.set("Leafdesk", Value::dict({{"URL", "https://l.example/"}, {"Path", "L.app"}}));
    common.set("DiscTagger", "https://d.example/");
    supportApp("Leafdesk", false);
    supportApp("DiscTagger", "YES");
    Value s = summary();
    EXPECT_EQ(s["support Leafdesk"], Value(false));
    EXPECT_EQ(s["URL Leafdesk"], Value(""));
    EXPECT_EQ(s["Path Leafdesk"], Value(""));
    EXPECT_EQ(s["support DiscTagger"], Value(false));
    EXPECT_EQ(s["URL DiscTagger"], Value(""));
}

TEST_F(ModelSummaryTest, MediaPathsMustStayOnTheMedia) {
    media.write();
    supportApp("Leafdesk");
    supportApp("EWSHelp");
    common.set("Leafdesk", Value::dict({{"URL", "https://l.example/"}, {"Path", "../../etc/passwd"}}));
    common.set("EWSHelp", "Help/../../outside.html");
    Value s = summary();
    EXPECT_EQ(s["Path Leafdesk"], Value(""));
    EXPECT_EQ(s["Path EWS Help"], Value(""));
    EXPECT_EQ(QVModel::getPath(Value::dict({{"Path", ".."}})), "");
    EXPECT_EQ(QVModel::getPath(Value::dict({{"Path", 3}})), "");
    EXPECT_EQ(QVModel::loadEWSHelpPath(std::nullopt), "");
}

TEST_F(ModelSummaryTest, MobileAppAddressFollowsTheCountry) {
    cd.set("PravikScan", true);
    struct {
        const char* locale;
        const char* stored;
        const char* expected;
    } cases[] = {
        {"de_DE", "https://apps.example/us/pravik", "https://apps.example/de/pravik/"},
        {"de_DE", "https://apps.example/US/pravik/", "https://apps.example/de/pravik/"},
        {"de_DE", "https://apps.example/usa/pravik", "https://apps.example/usa/pravik/"},
        {"en_GB", "https://apps.example/us", "https://apps.example/gb/"},
        {"en_US", "https://apps.example/us/pravik", "https://apps.example/us/pravik"},
        {"es_US", "https://apps.example/US/x/", "https://apps.example/US/x/"},
        // No country to put in: the stored address stands.
        {"de", "https://apps.example/us/pravik", "https://apps.example/us/pravik"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.stored);
        useLocale(c.locale);
        common.set("PravikScan", c.stored);
        Value s = summary();
        EXPECT_EQ(s["support Pravik & Scan"], Value(true));
        EXPECT_EQ(s.getString("URL Pravik & Scan"), c.expected);
    }
    common.set("PravikScan", 7);
    EXPECT_EQ(summary()["URL Pravik & Scan"], Value(""));
    cd.set("PravikScan", "YES");
    common.set("PravikScan", "https://apps.example/us/pravik");
    EXPECT_EQ(summary()["support Pravik & Scan"], Value(false));
    EXPECT_EQ(summary()["URL Pravik & Scan"], Value(""));
}

TEST_F(ModelSummaryTest, CloudFeatureOffInSimplifiedChineseRegion) {
    supportApp("Verrow");
    struct {
        const char* locale;
        const char* url;
    } cases[] = {
        {"en_US", "https://portal.quorvel.example/portal/?c=US&lng=en&mdl=m100"},
        {"zh_TW", "https://portal.quorvel.example/portal/?c=TW&lng=zh&mdl=m100"},
        {"zh_CN", ""},
        {"zh_SG", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        useLocale(c.locale);
        Value s = summary();
        EXPECT_EQ(s["support Verrow"], Value(*c.url != '\0'));
        EXPECT_EQ(s["URL Verrow"], Value(c.url));
    }
    // The model ID is a query value; it cannot add parameters of its own.
    useLocale("en_US");
    models.mutableDict()->at("Model").mutableDict()->at("M").set("QSCID", "a&b c");
    EXPECT_EQ(summary()["URL Verrow"], Value("https://portal.quorvel.example/portal/?c=US&lng=en&mdl=a%26b%20c"));
    supportApp("Verrow", "YES");
    EXPECT_EQ(summary()["support Verrow"], Value(false));
}

TEST_F(ModelSummaryTest, RegistrationAddress) {
    Value regions = Value::dict({{"Grobal", "https://g.example/"},
                                 {"JPN", "https://j.example/"},
                                 {"CHT", "https://t.example/"},
                                 {"CHS", "https://s.example/"},
                                 {"Default", "https://d.example/"}});
    common.set("OnlineRegistration", regions);
    struct {
        const char* locale;
        const char* url;
    } cases[] = {
        {"en_US", "https://g.example/"},
        {"ja_JP", "https://j.example/"},
        {"zh_HK", "https://t.example/"},
        {"zh_CN", "https://s.example/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        useLocale(c.locale);
        EXPECT_EQ(summary()["URL Online Registration"], Value(c.url));
    }

    useLocale("ja_JP");
    regions.erase("JPN");
    common.set("OnlineRegistration", regions);
    EXPECT_EQ(summary()["URL Online Registration"], Value(""));

    regions.set("URL", "https://one.example/");
    common.set("OnlineRegistration", regions);
    EXPECT_EQ(summary()["URL Online Registration"], Value("https://one.example/"));

    // A model the CD does not hold goes to the maker's own page.
    EXPECT_EQ(QVModel::initWithName("Elsewhere", cd, models, common)["URL Online Registration"],
              Value("http://registration.quorvel.example/registration"));
    EXPECT_EQ(summary()["support Online Registration"], Value(true));
}

TEST_F(ModelSummaryTest, ReceiptApplication) {
    common.set("QVReceipt", Value::dict({{"URL", "https://r.example/"},
                                         {"Path", "R.app"},
                                         {"UnsupportedCountry", Value::array({"ja", "JP"})}}));
    struct {
        const char* name;
        Value receipt;
        Value feltrix;
        bool trialInstalled;
        const char* locale;
        bool supported;
    } cases[] = {
        {"supported", true, true, false, "en_US", true},
        {"trial installed stands for Feltrix", true, Value(), true, "en_US", true},
        {"needs Feltrix or the trial", true, false, false, "en_US", false},
        {"off by the model", false, true, false, "en_US", false},
        {"text is no boolean", "YES", true, false, "en_US", false},
        {"language listed", true, true, false, "ja_JP", false},
        {"language listed, any country", true, true, false, "ja_US", false},
        {"country code is not compared", true, true, false, "en_JP", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useLocale(c.locale);
        fs::path trial = library.path() / "Applications" / "Quorvel" / "Feltrix Trial.webloc";
        if (c.trialInstalled) {
            fs::create_directories(trial.parent_path());
            std::FILE* f = std::fopen(trial.c_str(), "w");
            if (f) std::fclose(f);
        } else {
            fs::remove(trial);
        }
        supportApp("QVReceipt", c.receipt);
        if (c.feltrix.isNone())
            models.mutableDict()->at("Model").mutableDict()->at("M").mutableDict()->at("SupportAPP").erase("Feltrix");
        else
            supportApp("Feltrix", c.feltrix);
        Value s = summary();
        EXPECT_EQ(s["support QVReceipt"], Value(c.supported));
        EXPECT_EQ(s["URL QVReceipt"], Value(c.supported ? "https://r.example/" : ""));
        EXPECT_EQ(s.getString("Path QVReceipt").empty(), !c.supported);
    }
}

}  // namespace
