// The support page's model against the fake system: which rows a model
// summary gives, their texts and icons, the description under the pointer,
// what each click opens and the usage event after it, the addresses, the
// serial number handed back later, and the flow handing the page its record.
#include "Fakes.h"

#include "qv/onboarder/SupportView.h"
#include "qvtest/InstallerMedia.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace onbtest;
using qv::onboarder::QVFAQURL;
using qv::onboarder::SupportEnvironment;
using qv::onboarder::SupportSites;
using qv::onboarder::SupportStepView;
using qv::onboarder::SupportView;

const char* kAllTags[] = {"LeafdeskDL",          "PravikScan",    "DiscTagger",         "Karteo",
                          "QVReceipt",           "QuorvelVerrow", "OnlineRegistration", "SolutionsCenter",
                          "SuppliesInformation", "EWSHelp"};

// Every row's summary entries, all supported.
Value everything() {
    return Value::dict({{"name", "Quorvel QV-M2000 series"},
                        {"model type", "MFP"},
                        {"QSC model ID", "qvm2000"},
                        {"support Leafdesk", true},
                        {"URL Leafdesk", "https://apps.example/leafdesk"},
                        {"Path Leafdesk", "/media/Apps/Leafdesk"},
                        {"support Pravik & Scan", true},
                        {"URL Pravik & Scan", "https://apps.example/pravik"},
                        {"support DiscTagger", true},
                        {"URL DiscTagger", "https://apps.example/disc"},
                        {"support Karteo", true},
                        {"URL Karteo", ""},
                        {"Path Karteo", "/media/Apps/Karteo"},
                        {"support QVReceipt", true},
                        {"URL QVReceipt", "https://apps.example/receipt"},
                        {"support Verrow", true},
                        {"URL Verrow", "https://portal.example/portal/?c=US"},
                        {"support Online Registration", true},
                        {"URL Online Registration", "https://register.example/index.cgi?"},
                        {"support SuppliesInfomation", true},
                        {"support EWS Help", true},
                        {"Path EWS Help", "/media/EWSHelp/index.html"}});
}

struct SupportPage : ::testing::Test {
    FakeSystem system;
    std::vector<std::string> supplies;
    const std::string model = "Quorvel QV-M2000 series";

    SupportEnvironment env() {
        SupportEnvironment e;
        e.locale = {"en", "US"};
        e.systemVersion = qv::SystemVersion{12, 4, 0};
        e.genuineMapping = Value::dict(
            {{"Country", Value::dict({{"US", "usa"}, {"DE", "deu"}})},
             {"Language", Value::dict({{"en", Value::dict({{"US", "ENG"}})}, {"de", Value::dict({{"DE", "GER"}})}})}});
        e.sites.root = "https://support.example/";
        e.sites.faqBase = "https://support.example/g/d";
        e.sites.solutions = "https://solutions.example/";
        e.sites.labelDownload = "https://update.example/solutions/download.aspx";
        e.openSuppliesPage = [this](std::optional<std::string_view> m) {
            supplies.push_back(std::string(m.value_or("<none>")));
            return 0;
        };
        return e;
    }
    std::unique_ptr<SupportView> list(const Value& summary, std::optional<std::string> serial = "E123",
                                      SupportEnvironment e = {}) {
        system.models[summary.getString("name")] = summary;
        if (!e.openSuppliesPage) e = env();
        auto v = std::make_unique<SupportView>(system, e);
        v->setList(summary.getString("name"), serial);
        return v;
    }
    static std::vector<std::string> tags(const SupportView& v) {
        std::vector<std::string> t;
        for (const auto& r : v.rows()) t.push_back(r.tag);
        return t;
    }
    std::vector<std::string> opened() const {
        std::vector<std::string> o;
        for (const auto& c : system.calls)
            if (c.starts_with("openURL ")) o.push_back(c.substr(8));
        return o;
    }
};

TEST_F(SupportPage, RowsFollowTheModelSummaryInTheirFixedOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> supported;  // summary keys set true
        std::vector<std::string> rows;
    } cases[] = {
        {"support site only", {}, {"SolutionsCenter"}},
        {"leafdesk and the mobile app",
         {"support Leafdesk", "support Pravik & Scan"},
         {"LeafdeskDL", "PravikScan", "SolutionsCenter"}},
        {"registration and supplies",
         {"support SuppliesInfomation", "support Online Registration"},
         {"OnlineRegistration", "SolutionsCenter", "SuppliesInformation"}},
        {"help and the cloud",
         {"support EWS Help", "support Verrow", "support QVReceipt"},
         {"QVReceipt", "QuorvelVerrow", "SolutionsCenter", "EWSHelp"}},
        {"disc labels and cards",
         {"support Karteo", "support DiscTagger"},
         {"DiscTagger", "Karteo", "SolutionsCenter"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value summary = Value::dict({{"name", model}});
        for (const auto& k : c.supported) summary.set(k, true);
        auto v = list(summary);
        EXPECT_EQ(tags(*v), c.rows);
    }
    auto all = list(everything());
    EXPECT_EQ(tags(*all), std::vector<std::string>(std::begin(kAllTags), std::end(kAllTags)));
}

TEST_F(SupportPage, SupportSiteAloneIsTheFirstRowAndHighlighted) {
    auto v = list(Value::dict({{"name", model}}));
    ASSERT_EQ(v->rows().size(), 1u);
    EXPECT_EQ(v->rows()[0],
              (qv::onboarder::SupportRow{"SolutionsCenter", "/media/Images/QSC.png", "QS_BTN_QSC", "QS_TXT_QSC"}));
    // Highlighted at the start: its description shows.
    EXPECT_EQ(v->description(), "QS_TXT_QSC");
}

TEST_F(SupportPage, TextsAndIconsOfEveryRow) {
    auto v = list(everything());
    const std::vector<std::vector<std::string>> expected = {
        {"/media/Images/LFK9.png", "QS_BTN_LFKDL", "QS_TXT_LFKDL"},
        {"/media/Images/PravikAndScan.png", "QS_BTN_PVS", "QS_TXT_PVS"},
        {"/media/Images/DiscTagger.png", "QS_BTN_DISCTAGGER", "QS_TXT_DISCTAGGER"},
        {"/media/Images/Karteo.png", "Karteo", "Karteo"},
        {"/media/Images/QVReceipt.png", "QV-Receipt", "QV-Receipt"},
        {"/media/Images/Verrow.png", "QS_BTN_VERROW", "QS_TXT_VERROW"},
        {"/media/Images/Registration.png", "QS_BTN_ONLINEREGIST", "QS_TXT_ONLINEREGIST"},
        {"/media/Images/QSC.png", "QS_BTN_QSC", "QS_TXT_QSC"},
        {"/media/Images/Supplies.png", "QS_BTN_SUPPLIES", "QS_TXT_SUPPLIES"},
        {"/media/Images/EWS_help.png", "QS_BTN_HELP_WBM", "QS_TXT_HELP_WBM"},
    };
    ASSERT_EQ(v->rows().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(v->rows()[i].tag);
        EXPECT_EQ(v->rows()[i].iconPath, expected[i][0]);
        EXPECT_EQ(v->rows()[i].title, expected[i][1]);
        EXPECT_EQ(v->rows()[i].description, expected[i][2]);
    }
}

TEST_F(SupportPage, LeafdeskTextsAndClickByWhatTheMediaHolds) {
    struct Case {
        const char* name;
        std::string url, path;
        std::string title, description;
        std::vector<std::string> opens;
    } cases[] = {
        {"download address",
         "https://apps.example/lfk",
         "/media/Apps/Leafdesk",
         "QS_BTN_LFKDL",
         "QS_TXT_LFKDL",
         {"https://apps.example/lfk"}},
        {"folder on the media", "", "/media/Apps/Leafdesk", "QS_BTN_LFKEXE", "QS_TXT_LFKEXE", {"/media/Apps/Leafdesk"}},
        {"neither", "", "", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        system.calls.clear();
        system.events.clear();
        auto v = list(Value::dict(
            {{"name", model}, {"support Leafdesk", true}, {"URL Leafdesk", c.url}, {"Path Leafdesk", c.path}}));
        ASSERT_EQ(tags(*v), (std::vector<std::string>{"LeafdeskDL", "SolutionsCenter"}));
        EXPECT_EQ(v->rows()[0].title, c.title);
        EXPECT_EQ(v->description(), c.description);
        v->mouseClickedInListItem("LeafdeskDL");
        EXPECT_EQ(opened(), c.opens);
        // The usage event goes out whatever the click opened.
        EXPECT_EQ(system.events, std::vector<Value>{Value::dict(
                                     {{"Installer.Support.Device", model}, {"Installer.Support.Menu", "LeafdeskDL"}})});
    }
}

TEST_F(SupportPage, DescriptionFollowsThePointer) {
    auto v = list(everything());
    EXPECT_EQ(v->description(), "QS_TXT_LFKDL");
    v->mouseEndterdInListItem("QVReceipt");
    EXPECT_EQ(v->description(), "QV-Receipt");
    v->mouseEndterdInListItem("NoSuchRow");
    EXPECT_EQ(v->description(), "QV-Receipt") << "an unknown tag changes nothing";
    v->mouseExitedOutListItem("QVReceipt");
    EXPECT_EQ(v->description(), "");
    v->mouseEndterdInListItem("EWSHelp");
    EXPECT_EQ(v->description(), "QS_TXT_HELP_WBM");
}

TEST_F(SupportPage, EveryClickOpensItsAddressThenSendsTheUsageEvent) {
    struct Case {
        const char* tag;
        std::vector<std::string> opens;
    } cases[] = {
        {"LeafdeskDL", {"https://apps.example/leafdesk"}},
        {"PravikScan", {"https://apps.example/pravik"}},
        {"DiscTagger", {"https://apps.example/disc"}},
        {"Karteo", {"/media/Apps/Karteo"}},  // no address: the folder
        {"QVReceipt", {"https://apps.example/receipt"}},
        {"QuorvelVerrow", {"https://portal.example/portal/?c=US"}},
        {"OnlineRegistration", {"https://register.example/index.cgi?lang=en&prod=QV-M2000_series&sn=E123"}},
        {"SolutionsCenter", {"https://solutions.example/cgi-bin/solutions.cgi?MDL=qvm2000&LNG=en&SRC=CDROM"}},
        {"SuppliesInformation", {}},  // through the supplies opener
        {"EWSHelp", {"/media/EWSHelp/index.html"}},
        {"NoSuchRow", {}},
    };
    auto v = list(everything());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        system.calls.clear();
        system.events.clear();
        v->mouseClickedInListItem(c.tag);
        EXPECT_EQ(opened(), c.opens);
        EXPECT_EQ(
            system.events,
            std::vector<Value>{Value::dict({{"Installer.Support.Device", model}, {"Installer.Support.Menu", c.tag}})});
    }
    EXPECT_EQ(supplies, std::vector<std::string>{"QV-M2000"});
}

TEST_F(SupportPage, MissingAddressesOpenNothingAndStillSendTheEvent) {
    Value summary = everything();
    for (const char* key : {"URL Leafdesk", "Path Leafdesk", "URL Pravik & Scan", "URL DiscTagger", "URL Karteo",
                            "Path Karteo", "URL QVReceipt", "URL Verrow", "URL Online Registration", "Path EWS Help"})
        summary.set(key, "");
    auto v = list(summary);
    for (const char* tag : kAllTags) {
        if (std::string(tag) == "SolutionsCenter" || std::string(tag) == "SuppliesInformation") continue;
        SCOPED_TRACE(tag);
        system.calls.clear();
        system.events.clear();
        v->mouseClickedInListItem(tag);
        EXPECT_EQ(opened(), std::vector<std::string>{});
        EXPECT_EQ(system.events.size(), 1u);
    }
}

TEST_F(SupportPage, RegistrationAddress) {
    struct Case {
        const char* name;
        std::string base, model;
        std::optional<std::string> serial;
        std::string language;
        std::optional<std::string> url;
    } cases[] = {
        {"index.cgi with the series name", "https://r.example/index.cgi?", "Quorvel QV-M2000 series", "E123", "en",
         "https://r.example/index.cgi?lang=en&prod=QV-M2000_series&sn=E123"},
        {"no serial number", "https://r.example/index.cgi?", "Quorvel QV-M2000", std::nullopt, "en",
         "https://r.example/index.cgi?lang=en&prod=QV-M2000&sn="},
        {"only the first maker's name is cut", "https://r.example/index.cgi?", "Quorvel Quorvel X", "1", "en",
         "https://r.example/index.cgi?lang=en&prod=Quorvel_X&sn=1"},
        {"a name without the maker's", "https://r.example/index.cgi?", "Other QV-M2000", "1", "en",
         "https://r.example/index.cgi?lang=en&prod=Other_QV-M2000&sn=1"},
        // What the machine and the environment say cannot add parameters.
        {"serial, language and product escaped", "https://r.example/index.cgi?", "Quorvel A&B é", "X&sn=1 \xc3\xa9#",
         "e&x", "https://r.example/index.cgi?lang=e%26x&prod=A%26B_%C3%A9&sn=X%26sn%3D1%20%C3%A9%23"},
        {"prod base", "https://r.example/reg?prod=", "Quorvel QV-M2000 series", "E123", "en",
         "https://r.example/reg?prod=QV-M2000_series"},
        {"other base", "https://r.example/register", "Quorvel QV-M2000", "E123", "en", "https://r.example/register"},
        {"no base", "", "Quorvel QV-M2000", "E123", "en", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = env();
        e.locale.language = c.language;
        auto v = list(Value::dict({{"name", c.model}, {"URL Online Registration", c.base}}), c.serial, e);
        EXPECT_EQ(v->onlineRegistrationURL(), c.url);
        system.calls.clear();
        v->mouseClickedInListItem("OnlineRegistration");
        EXPECT_EQ(opened(), c.url ? std::vector<std::string>{*c.url} : std::vector<std::string>{});
    }
}

TEST_F(SupportPage, SupportSiteAddress) {
    struct Case {
        const char* name;
        std::string model, type, qscID;
        qv::LocaleCodes locale;
        std::optional<qv::SystemVersion> version;
        std::optional<std::string> url;
    } cases[] = {
        {"no model", "", "MFP", "qvm", {"en", "US"}, qv::SystemVersion{12, 4, 0}, "https://support.example/"},
        {"printer",
         "Quorvel QV-M",
         "MFP",
         "qvm",
         {"en", "US"},
         qv::SystemVersion{12, 4, 0},
         "https://solutions.example/cgi-bin/solutions.cgi?MDL=qvm&LNG=en&SRC=CDROM"},
        {"printer without an id",
         "Quorvel QV-M",
         "MFP",
         "",
         {"en", "US"},
         qv::SystemVersion{12, 4, 0},
         "https://support.example/"},
        {"printer id a URL cannot hold",
         "Quorvel QV-M",
         "MFP",
         "qv m",
         {"en", "US"},
         qv::SystemVersion{12, 4, 0},
         std::nullopt},
        {"label printer",
         "Quorvel KX-1",
         "LPRT",
         "kx1",
         {"en", "US"},
         qv::SystemVersion{12, 4, 0},
         "https://update.example/solutions/download.aspx?model=kx1&country=usa&gengo=ENG&os=M12_4&c=0&m=0&y=0&k=0"},
        {"label printer, locale not in the mapping",
         "Quorvel KX-1",
         "LPRT",
         "kx1",
         {"fr", "FR"},
         std::nullopt,
         "https://update.example/solutions/download.aspx?model=kx1&country=&gengo=&os=M0_0&c=0&m=0&y=0&k=0"},
        {"label printer without an id",
         "Quorvel KX-1",
         "LPRT",
         "",
         {"en", "US"},
         qv::SystemVersion{12, 4, 0},
         "https://support.example/"},
        {"label printer id a URL cannot hold",
         "Quorvel KX-1",
         "LPRT",
         "k\xc3\xa9",
         {"en", "US"},
         qv::SystemVersion{12, 4, 0},
         "https://support.example/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = env();
        e.locale = c.locale;
        e.systemVersion = c.version;
        auto v = list(Value::dict({{"name", c.model}, {"model type", c.type}, {"QSC model ID", c.qscID}}), "", e);
        EXPECT_EQ(v->solutionsCenterURL(), c.url);
    }
    // Without the supplies mapping the codes are empty.
    auto e = env();
    e.genuineMapping.reset();
    auto v = list(Value::dict({{"name", "Quorvel KX-1"}, {"model type", "LPRT"}, {"QSC model ID", "kx1"}}), "", e);
    EXPECT_EQ(v->solutionsCenterURL(),
              "https://update.example/solutions/download.aspx?model=kx1&country=&gengo=&os=M12_4&c=0&m=0&y=0&k=0");
}

TEST_F(SupportPage, SuppliesModelName) {
    struct Case {
        const char* name;
        const char* model;
    } cases[] = {{"Quorvel QV-M2000 series", "QV-M2000"},
                 {"QV-M2000", "QV-M2000"},
                 {"Quorvel QV-M2000", "QV-M2000"},
                 {"QV-M2000 series extra", "QV-M2000"},
                 {"", ""},
                 {"Quorvel  series", ""}};
    for (const auto& c : cases) EXPECT_EQ(SupportView::QSC_CGI_Model(c.name), c.model) << c.name;
}

TEST_F(SupportPage, HostsAreSettings) {
    qvtest::TempDir config;
    qvtest::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    EXPECT_EQ(SupportSites::fromSettings().root, "https://support.quorvel.example/");
    EXPECT_EQ(SupportSites::fromSettings().faqBase, "https://support.quorvel.example/g/d");
    EXPECT_EQ(SupportSites::fromSettings().solutions, "https://solutions.quorvel.example/");
    EXPECT_EQ(SupportSites::fromSettings().labelDownload, "https://update.quorvel.example/solutions/download.aspx");
    ASSERT_TRUE(Value::writePlistFile(config.path() / "com.Quorvel.Onboarder.plist",
                                      Value::dict({{"SupportSiteHost", "help.example.net"},
                                                   {"SupportFAQHost", "faq.example.net"},
                                                   {"SolutionsHost", "evil.example/x?y="},
                                                   {"LabelDownloadHost", "labels.example.net:8443"}})));
    const auto s = SupportSites::fromSettings();
    EXPECT_EQ(s.root, "https://help.example.net/");
    EXPECT_EQ(s.faqBase, "https://faq.example.net/g/d");
    EXPECT_EQ(s.solutions, "https://solutions.quorvel.example/") << "a value that is no host is not taken";
    EXPECT_EQ(s.labelDownload, "https://labels.example.net:8443/solutions/download.aspx");
}

TEST_F(SupportPage, FAQAddresses) {
    SupportSites s = env().sites;
    struct Case {
        std::optional<std::string> parameter, model;
        std::string url;
    } cases[] = {
        {std::nullopt, "kx", "https://support.example/"},
        {"c2f2", "kx", "https://support.example/g/d/c2f2/kx/de/DE"},
        {"c2f2", std::nullopt, "https://support.example/g/d/c2f2"},
        {"C2F2", "KX", "https://support.example/g/d/C2F2/KX/de/DE"},  // case kept
    };
    for (const auto& c : cases) EXPECT_EQ(QVFAQURL::makeFAQ_URL(c.parameter, c.model, s, {"de", "DE"}), c.url);

    // The parameter comes from the media's common information list.
    qvtest::InstallerMedia media;
    media.commonInfo().set("FAQKey", "c9z9");
    media.write();
    qvtest::ScopedMainBundle app(media.wizardPath());
    EXPECT_EQ(QVFAQURL::FAQParamator("FAQKey"), Value("c9z9"));
    EXPECT_TRUE(QVFAQURL::FAQParamator("NoSuchKey").isNone());
}

// ---- the page: serial number first, rows after

TEST_F(SupportPage, RowsComeWhenTheSerialNumberIsBack) {
    system.models["Quorvel QV-M2000"] = Value::dict({{"name", "Quorvel QV-M2000"},
                                                     {"support Online Registration", true},
                                                     {"URL Online Registration", "https://r.example/index.cgi?"}});
    SupportStepView page(system, env());
    int changes = 0;
    page.onChange = [&] { ++changes; };
    EXPECT_EQ(page.title(), "Support");
    const Value machine = usbMachine("QV-M2000", "E9");
    page.setList(machine);
    ASSERT_EQ(system.serialAsked, std::vector<Value>{machine});
    EXPECT_TRUE(page.waiting());
    EXPECT_TRUE(page.supportView().rows().empty());
    EXPECT_EQ(changes, 0);
    system.serialDone(std::string("E9 9"));
    EXPECT_FALSE(page.waiting());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(page.supportView().currentModel(), "Quorvel QV-M2000");
    EXPECT_EQ(tags(page.supportView()), (std::vector<std::string>{"OnlineRegistration", "SolutionsCenter"}));
    EXPECT_EQ(page.supportView().onlineRegistrationURL(),
              "https://r.example/index.cgi?lang=en&prod=QV-M2000&sn=E9%209");
}

TEST_F(SupportPage, SilentMachineGivesAnEmptySerialNumber) {
    SupportStepView page(system, env());
    page.setList(usbMachine("QV-M2000"));
    system.serialDone(std::nullopt);
    EXPECT_EQ(page.supportView().serialNumber(), "");
}

TEST_F(SupportPage, AnAnswerAfterThePageWentIsDropped) {
    auto page = std::make_unique<SupportStepView>(system, env());
    page->setList(networkMachine("QV-N"));
    page.reset();
    system.serialDone(std::string("late"));  // must not touch the page
    SUCCEED();
}

TEST_F(SupportPage, BluetoothNameAsksNothing) {
    SupportStepView page(system, env());
    page.setList_BT("Quorvel QV-B");
    EXPECT_TRUE(system.serialAsked.empty());
    EXPECT_FALSE(page.waiting());
    EXPECT_EQ(page.supportView().currentModel(), "Quorvel QV-B");
    EXPECT_EQ(tags(page.supportView()), std::vector<std::string>{"SolutionsCenter"});
}

TEST_F(SupportPage, RequestsWithoutAWayToTheMachineGiveNone) {
    // Not on USB and no address; a USB record whose URI names no machine.
    Value noAddress = networkMachine("QV-N");
    noAddress.set("IP address list", Value::array());
    EXPECT_EQ(SupportStepView::getSerialNumber(noAddress), std::nullopt);
    Value badURI = usbMachine("QV-M");
    badURI.set("device URI", "ipp://x/y");
    EXPECT_EQ(SupportStepView::getSerialNumber(badURI), std::nullopt);
}

// ---- the flow hands the page its record

struct SupportFlow : ::testing::Test {
    qv::ManualClock clock;
    qv::PollRunLoop loop{clock};
    qv::NotificationCenter center;
    FakeView view;
    FakeSystem system;
    FakeWatcher watcher;
    std::unique_ptr<OnboarderAppDelegate> app;
};

TEST_F(SupportFlow, ThePageGetsTheRecordOrTheLabelPrintersName) {
    struct Case {
        const char* type;
        bool asksSerial;
    } cases[] = {{"MFP", true}, {"PRT", true}, {"LPRT", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        view = FakeView();
        system.serialAsked.clear();
        system.supportApp = true;
        system.vendor = "Other";
        system.models["Quorvel QV-N"] = Value::dict({{"name", "Quorvel QV-N"}, {"model type", c.type}});
        const Value machine = networkMachine("QV-N");
        system.handOff = Value::dict({{"Model", "Quorvel QV-N"}, {"Interface", "LAN"}, {"QVDevice", machine}});
        app = std::make_unique<OnboarderAppDelegate>(view, system, watcher, loop, center);
        app->start();
        app->rightMostButtonClicked();  // Add Printer -> Support
        ASSERT_EQ(view.page(), Page::SupportStepView);
        const auto& shown = view.pages.back();
        ASSERT_TRUE(shown.support);
        EXPECT_EQ(shown.title, "Support");
        if (c.asksSerial) {
            EXPECT_EQ(system.serialAsked, std::vector<Value>{machine});
            EXPECT_TRUE(shown.support->waiting());
            system.serialDone(std::string("S1"));
            EXPECT_EQ(shown.support->supportView().serialNumber(), "S1");
            EXPECT_EQ(shown.support->supportView().currentModel(), "Quorvel QV-N");
        } else {
            EXPECT_TRUE(system.serialAsked.empty());
            EXPECT_EQ(shown.support->supportView().currentModel(), "Quorvel QV-N") << "the record's display name";
        }
        // Next goes on while nothing is waited for.
        app->rightMostButtonClicked();
        EXPECT_EQ(view.page(), Page::SetupCompleteView);
        app.reset();
    }
}

}  // namespace
