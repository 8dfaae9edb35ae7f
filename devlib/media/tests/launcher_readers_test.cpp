#include "qv/media/QVWLCCD.h"

#include "MediaTestSupport.h"

#include <functional>

using qv::QVWLCCD;
using qv::QVWLCModel;
using qv::Value;

namespace {

class LauncherReadersTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        runAsLauncher();
    }
};

Value names(std::initializer_list<const char*> list) {
    Value out = Value::array();
    for (const char* n : list) out.append(n);
    return out;
}

TEST_F(LauncherReadersTest, CDSummaryFromTheMedia) {
    media.addModel("KX-820 series").addModel("kx-700").addModel("MR-900").addModel("Alpha");
    media.cdInfo().set("InstallPKG", Value::dict({{"PKG_Mosaifont", true}, {"PKG_SVUtility", 1}}));
    media.cdInfo().set("QSCSeriesCode", "kx");
    media.cdInfo().set("Type", Value::dict({{"Printer", false}, {"TWAIN", 0}}));
    media.write();

    Value expected = Value::dict({
        {"contained models", names({"Alpha", "kx-700", "KX-820 series", "MR-900"})},
        {"support Printer Pacakge", false},
        {"support Scanner Package", false},
        {"support SvE Mosaifont", true},
        {"support Strivo Utility", true},
        {"QSC Series Code", "kx"},
        {"bonjour service type for browsing", "_pdl-datastream._tcp"},
    });
    EXPECT_EQ(QVWLCCD::initWithCDInfo(), expected);
}

TEST_F(LauncherReadersTest, CDSummaryDefaults) {
    Value defaults = Value::dict({
        {"contained models", Value::array()},
        {"support Printer Pacakge", true},
        {"support Scanner Package", true},
        {"support SvE Mosaifont", false},
        {"support Strivo Utility", false},
        {"QSC Series Code", ""},
        {"bonjour service type for browsing", ""},
    });
    Value common = Value::dict({{"BonjourNetwork", "_printer._tcp"}});
    // An unreadable CD list does not consult the common list.
    EXPECT_EQ(QVWLCCD::initWithCDInfoPlist(Value(), common), defaults);
    EXPECT_EQ(QVWLCCD::initWithCDInfoPlist(Value::array(), common), defaults);

    // Entries of the wrong kind count as missing.
    Value odd = Value::dict({
        {"ContainedModel", Value::array({"A"})},
        {"Type", Value::dict({{"Printer", "NO"}, {"TWAIN", "0"}})},
        {"InstallPKG", Value::dict({{"PKG_Mosaifont", "YES"}, {"PKG_SVUtility", Value::array()}})},
        {"QSCSeriesCode", 12},
    });
    Value expected = defaults;
    expected.set("bonjour service type for browsing", "_printer._tcp");
    EXPECT_EQ(QVWLCCD::initWithCDInfoPlist(odd, common), expected);
    expected.set("bonjour service type for browsing", "");
    EXPECT_EQ(QVWLCCD::initWithCDInfoPlist(odd, Value::dict({{"BonjourNetwork", 5}})), expected);
}

TEST_F(LauncherReadersTest, UnreadableListsGiveDefaults) {
    using qvtest::InstallerMedia;
    struct {
        const char* name;
        std::function<void(InstallerMedia&)> spoil;
    } cases[] = {
        {"CD list malformed",
         [](InstallerMedia& m) {
             m.cdInfo() = Value();  // write() leaves the raw file alone
             m.writeFile(qvtest::media::kCDInfo, "<?xml version=\"1.0\"?><plist><dict>");
         }},
        {"CD list is an array", [](InstallerMedia& m) { m.cdInfo() = Value::array({"A"}); }},
        {"CD list missing", [](InstallerMedia& m) { m.cdInfo() = Value(); }},
        {"common list missing", [](InstallerMedia& m) { m.commonInfo() = Value(); }},
        {"CD path leaves the media",
         [](InstallerMedia& m) { m.commonInfo().set("CDInfo", "../DISC/MacResources/CDInfo.plist"); }},
        {"CD path is no text", [](InstallerMedia& m) { m.commonInfo().set("CDInfo", 1); }},
        {"no CommonResourcePath", [](InstallerMedia& m) { m.launcherInfo().erase("CommonResourcePath"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallerMedia m;
        m.addModel("A");
        m.cdInfo().set("Type", Value::dict({{"Printer", false}}));
        c.spoil(m);
        m.write();
        qvtest::ScopedMainBundle app(m.launcherPath());
        Value s = QVWLCCD::initWithCDInfo();
        EXPECT_TRUE(s.getArray("contained models").empty());
        EXPECT_EQ(s.getString("bonjour service type for browsing"), "");
        EXPECT_TRUE(s.getBool("support Printer Pacakge"));
    }
}

TEST_F(LauncherReadersTest, ModelSummary) {
    qvtest::ModelSpec spec;
    spec.usb = false;
    spec.wiredLAN = true;
    spec.bluetooth = true;
    spec.qscID = "kx820w";
    spec.supportApps = {"Feltrix", "Verrow"};
    media.addModel("KX-820W", spec);
    media.write();

    Value expected = Value::dict({
        {"name", "KX-820W"},
        {"QSC model ID", "kx820w"},
        {"support USB", false},
        {"support Ethernet", true},
        {"support WiFi", false},
        {"support Bluetooth", true},
        {"support Feltrix", true},
        {"support Verrow", true},
        {"support Farset", true},
    });
    EXPECT_EQ(QVWLCModel::initWithName("KX-820W"), expected);
}

TEST_F(LauncherReadersTest, UnknownModelAndOddEntriesGiveDefaults) {
    Value defaults = Value::dict({
        {"name", "X"},
        {"QSC model ID", ""},
        {"support USB", true},
        {"support Ethernet", false},
        {"support WiFi", false},
        {"support Bluetooth", false},
        {"support Feltrix", false},
        {"support Verrow", false},
        {"support Farset", true},
    });
    Value list = Value::dict({{"Model", Value::dict({{"Y", Value::dict()}})}});
    EXPECT_EQ(QVWLCModel::initWithName("X", list), defaults);
    EXPECT_EQ(QVWLCModel::initWithName("X", Value()), defaults);

    Value oddModel = Value::dict({
        {"Interfaces", Value::dict({{"USB", "NO"}, {"WiredLAN", "YES"}})},
        {"SupportAPP", Value::dict({{"Farset", "NO"}, {"Verrow", Value::dict()}})},
    });
    EXPECT_EQ(QVWLCModel::initWithName("X", Value::dict({{"Model", Value::dict({{"X", oddModel}})}})), defaults);
    // A model entry that is no dictionary is an unknown model.
    EXPECT_EQ(QVWLCModel::initWithName("X", Value::dict({{"Model", Value::dict({{"X", "PRT"}})}})), defaults);
}

TEST_F(LauncherReadersTest, ModelIdIsTakenAsStored) {
    Value list = Value::dict({{"Model", Value::dict({{"X", Value::dict({{"QSCID", 820}})}})}});
    EXPECT_EQ(QVWLCModel::initWithName("X", list)["QSC model ID"], Value(820));
}

}  // namespace
