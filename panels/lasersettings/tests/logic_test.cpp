// The laser panel's logic over fake controls: the engine's filling, marking
// and summary, and the laser settings' values, ranges and constraints.
#include "LaserFixture.h"

#include "qv/NotificationCenter.h"
#include "qv/UserDefaults.h"

#include <climits>

namespace lstest {
namespace {

TEST(LaserStrings, ClassifiersAndNumbers) {
    EXPECT_FALSE(allowTonerSaveResolution("1200dpiFullSpeed"));
    EXPECT_TRUE(allowTonerSaveResolution("600dpi"));
    EXPECT_FALSE(allowDensityAdjustResolution("1200dpiFullSpeed"));
    EXPECT_TRUE(allowUseStandardFullOutputTray("MXbin4"));
    EXPECT_FALSE(allowUseStandardFullOutputTray("MXSorter"));
    EXPECT_TRUE(isKindOfJPEnvelope("EnvChou3.Transverse"));
    EXPECT_FALSE(isKindOfJPEnvelope("EnvChou3x"));
    EXPECT_TRUE(isKindOfEnvelope("Env10"));
    EXPECT_FALSE(isKindOfEnvelope("EnvChou4"));
    EXPECT_TRUE(shouldOpenCoverPaperKind("EnvThick"));
    EXPECT_FALSE(shouldOpenCoverPaperKind("Glossy"));
    EXPECT_EQ(stringWithInteger(150, 1, 99), "99");
    EXPECT_EQ(stringWithInteger(3, 5, 4), std::nullopt);

    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {{"15", 15},
                 {" -6 ", -6},
                 {"", std::nullopt},
                 {"12a", std::nullopt},
                 {"99999999999999999999999", INT64_MAX},
                 {"-99999999999999999999999", INT64_MIN}};
    for (const Case& c : cases) EXPECT_EQ(parseInteger(c.text), c.value) << c.text;
    // An overflowing number is out of any range, never a wrapped small one.
    EXPECT_EQ(clampInto(integerValue(qv::Value("18446744073709551617")), 1, 99), 99);
    EXPECT_EQ(integerValue(qv::Value("abc")), 0);

    for (const char* bad : {"", ".", "..", "a/b", "..\\x", "two words"}) EXPECT_FALSE(isPlainName(bad)) << bad;
    EXPECT_TRUE(isPlainName("Glossy"));
}

TEST_F(LaserPanel, AHostThatCannotMarkGetsNoPanel) {
    Open(FullQueue());
    host_->offersMarking = false;
    EXPECT_FALSE(QVLaserPrintSettingPDE::initWithCallback(host_, bundle_, {}));
}

TEST_F(LaserPanel, KeyListComesFromTheBundleLessMissingOptions) {
    Open(FullQueue());
    auto& p = Make();
    EXPECT_EQ(p.panelKind(), "com.ZLT.print.pde.CocoaLaserSettingsPDE");
    EXPECT_EQ(p.PPDResolutionKey(), "QVResolution");
    const auto& keys = p.PPDKeys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "Resolution"), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "QVLessPaperCurl"), 0);
    EXPECT_EQ(keys.front(), "QVResolution");
    auto supported = p.supportedPPDOptionKeys();
    EXPECT_EQ(supported.back(), kSleepKey);
}

TEST_F(LaserPanel, SleepDefaultFollowsTheModelNumber) {
    struct Case {
        int model;
        std::int64_t minutes;
    } cases[] = {{6, 5}, {7, 3}, {9, 3}, {10, 1}, {12, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        TearDown();
        SetUp();
        Open(FullQueue(c.model));
        auto& p = Make();
        EXPECT_EQ(p.sleepTimeDefault(), c.minutes);
        EXPECT_EQ(Stored(kSleepKey), std::to_string(c.minutes));
    }
}

TEST_F(LaserPanel, SleepRangeComesFromAnIntegerTimeParameter) {
    Open(FullQueue(9, 240));
    auto& p = Make();
    EXPECT_EQ(p.sleepTimeMin(), 1);
    EXPECT_EQ(p.sleepTimeMax(), 240);
}

TEST_F(LaserPanel, WithoutTheTimeParameterThereIsNoSleepKeyAndNoSleepSettings) {
    qvtest::PpdBuilder q;
    q.pageSize("A4", 595, 842).pickOne("QVSleepTime", {"Default"}, "Default");
    Open(q);
    auto& p = Make();
    EXPECT_EQ(p.PPDSleepTimeKey(), "");
    EXPECT_EQ(host_->str("sleep"), "<none>");
}

// Opening the panel restores a saved manual sleep time and keeps it.
TEST_F(LaserPanel, ASavedCustomSleepTimeSurvivesOpeningThePanel) {
    Open(FullQueue(), {{PS + "sleepmode", "Custom"}, {PS + "sleep", "15"}});
    auto& p = Make();
    EXPECT_TRUE(p.imageModeFlag() & kFlagManualSleep);
    EXPECT_EQ(host_->str("sleepmode"), "Custom");
    EXPECT_EQ(host_->str("sleep"), "15");
    Show();
    EXPECT_EQ(view_.sleep.selectedObject(), "Custom");
    EXPECT_EQ(view_.sleepField.value, "15");
    EXPECT_TRUE(view_.sleepField.enabled);
    panel_->saveValuesAndReturnError();
    EXPECT_EQ(host_->marked("QVSleepTime"), "Custom");
    EXPECT_EQ(host_->str("sleep"), "15");
}

TEST_F(LaserPanel, SavedSleepMinutesOutOfRangeAreClampedToTheBoundPassed) {
    struct Case {
        const char* saved;
        const char* written;
    } cases[] = {{"0", "1"}, {"61", "60"}, {"99999999999999999999", "60"}, {"Default", "3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        TearDown();
        SetUp();
        Open(FullQueue(), {{PS + "sleepmode", "Custom"}, {PS + "sleep", c.saved}});
        Make();
        EXPECT_EQ(host_->str("sleep"), c.written);
    }
}

TEST_F(LaserPanel, TypedMinutesKeepOnlyDigitsWithinTheRange) {
    Open(FullQueue(), {{PS + "sleepmode", "Custom"}, {PS + "sleep", "20"}});
    Show();
    Type("\xEF\xBC\x91\xEF\xBC\x95");  // full-width 1 and 5
    EXPECT_EQ(view_.sleepField.value, "15");
    EXPECT_EQ(view_.sleepStepper.v, 15);
    EXPECT_EQ(Stored(kSleepKey), "15");
    for (const char* bad : {"0", "150", "", "abc", "999999999999999999999999"}) {
        Type(bad);
        EXPECT_EQ(view_.sleepField.value, "15") << bad;
        EXPECT_EQ(Stored(kSleepKey), "15") << bad;
    }
    Type("4x2");
    EXPECT_EQ(Stored(kSleepKey), "42");
    EXPECT_TRUE(panel_->textShouldEndEditing("60"));
    EXPECT_FALSE(panel_->textShouldEndEditing("61"));
    EXPECT_FALSE(panel_->textShouldEndEditing("99999999999999999999"));
}

TEST_F(LaserPanel, TheStepperIsClampedAndTheDefaultModeWritesDefault) {
    Open(FullQueue(), {{PS + "sleepmode", "Custom"}, {PS + "sleep", "20"}});
    Show();
    view_.sleepStepper.v = 70;
    panel_->requestNewOutputBin(&view_.sleepStepper);
    EXPECT_EQ(view_.sleepStepper.v, 60);
    EXPECT_EQ(host_->str("sleep"), "60");
    Pick(view_.sleep, "Default");
    EXPECT_FALSE(panel_->imageModeFlag() & kFlagManualSleep);
    EXPECT_EQ(host_->str("sleepmode"), "Default");
    EXPECT_EQ(host_->str("sleep"), "Default");
    EXPECT_FALSE(view_.sleepField.enabled);
}

TEST_F(LaserPanel, FullSpeedResolutionTurnsTonerSaveAndDensityOff) {
    Open(FullQueue());
    Show();
    Click(view_.tonerSave, true);
    EXPECT_EQ(host_->marked("TonerSaveMode"), "ON");
    Pick(view_.resolution, "1200dpiFullSpeed");
    EXPECT_TRUE(panel_->imageModeFlag() & kFlagNoTonerSave);
    EXPECT_TRUE(panel_->imageModeFlag() & kFlagNoDensity);
    EXPECT_FALSE(view_.tonerSave.enabled);
    EXPECT_FALSE(view_.density.enabled);
    EXPECT_FALSE(view_.densityCheck.enabled);
    EXPECT_EQ(host_->marked("TonerSaveMode"), "OFF");
    Pick(view_.resolution, "600dpi");
    EXPECT_TRUE(view_.tonerSave.enabled);
    EXPECT_TRUE(view_.densityCheck.enabled);
}

TEST_F(LaserPanel, OnlyMailboxBinsAllowTheStandardTrayOption) {
    struct Case {
        const char* bin;
        bool allowed;
    } cases[] = {{"MXbin3", true}, {"MXSorter", false}, {"StandardOutputTray", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bin);
        TearDown();
        SetUp();
        Open(FullQueue());
        Show();
        Pick(view_.outputTray, c.bin);
        Click(view_.standardTray, true);
        EXPECT_EQ(view_.standardTray.enabled, c.allowed);
        panel_->saveValuesAndReturnError();
        EXPECT_EQ(host_->marked("QVAvoidMailBoxFull"), c.allowed ? "ON" : "OFF");
    }
}

TEST_F(LaserPanel, DensityModeIsAbsentAtTheDefaultAndTheValueWhenCustom) {
    Open(FullQueue(), {{PS + "densitymode", "3"}});
    Show();
    EXPECT_TRUE(view_.densityCheck.on);
    EXPECT_FALSE(view_.density.enabled);
    EXPECT_EQ(host_->str("densitymode"), "<none>");

    Click(view_.densityCheck, false);
    EXPECT_TRUE(view_.density.enabled);
    panel_->setEffect(densityParamKey(), -6);
    panel_->requestNewOutputBin(&view_.density);
    EXPECT_EQ(host_->str("densitymode"), "-6");
    EXPECT_EQ(host_->marked("QVDensityAdjustment"), "Custom");

    panel_->setEffect(densityParamKey(), 40);
    panel_->requestNewOutputBin(&view_.density);
    EXPECT_EQ(host_->str("densitymode"), "6");

    Click(view_.densityCheck, true);
    EXPECT_EQ(host_->str("densitymode"), "<none>");
    EXPECT_EQ(host_->marked("QVDensityAdjustment"), "Default");
}

TEST_F(LaserPanel, HumidityIsClampedIntoItsRange) {
    Open(FullQueue(), {{PS + "humiditylevel", "-9"}});
    Show();
    EXPECT_EQ(*panel_->effect(humidityParamKey()), qv::Value(-2));
    panel_->setEffect(humidityParamKey(), 1);
    panel_->requestNewOutputBin(&view_.humidity);
    EXPECT_EQ(host_->str("humiditylevel"), "1");
}

TEST_F(LaserPanel, OlderImproveOutputSettingsAreMigrated) {
    // Into a queue with the single improve-output option.
    Open(FullQueue(), {{"QVFixIntensity", "ON"}});
    Make();
    EXPECT_EQ(Stored("QVImproveOutput"), "QVFixIntensity");

    // Into a queue with the two older check-box options.
    struct Case {
        const char* saved;
        const char *fix, *curl;
    } cases[] = {{"QVLessPaperCurl", "OFF", "ON"},
                 {"QVFixIntensity", "ON", "OFF"},
                 {"OFF", "OFF", "OFF"},
                 {"Other", "ON", "ON"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        TearDown();
        SetUp();
        qvtest::PpdBuilder q;
        q.pageSize("A4", 595, 842)
            .pickOne("QVLessPaperCurl", {"OFF", "ON"}, "ON")
            .pickOne("QVFixIntensity", {"OFF", "ON"}, "ON");
        Open(q, {{"QVImproveOutput", c.saved}});
        Make();
        EXPECT_EQ(Stored("QVFixIntensity"), c.fix);
        EXPECT_EQ(Stored("QVLessPaperCurl"), c.curl);
    }
}

TEST_F(LaserPanel, JapaneseMediaRules) {
    struct Case {
        bool postcardChoice, improveKey;
        std::optional<std::string> inhibited;
    } cases[] = {{true, true, "BOND"}, {true, false, std::nullopt}, {false, false, "PostCard"}, {false, true, "BOND"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.postcardChoice) + std::to_string(c.improveKey));
        TearDown();
        SetUp();
        qv::Locale::setPreferredLanguages({"ja_JP"});
        qvtest::PpdBuilder q;
        q.pageSize("A4", 595, 842);
        std::vector<std::string> media = {"Plain", "Thin"};
        if (c.postcardChoice) media.push_back("PostCard");
        q.pickOne("QVMediaType", media, "Plain");
        if (c.improveKey) q.pickOne("QVImproveOutput", {"OFF", "QVFixIntensity"}, "OFF");
        Open(q, {}, MakeBundle(dir_ / "ja.plugin", "", {"en", "ja"}));
        auto& p = Make();
        EXPECT_TRUE(p.imageModeFlag() & kFlagJapaneseMedia);
        EXPECT_EQ(p.inhibitedMediaType(), c.inhibited);
        EXPECT_EQ(p.defaultMediaType(), "Thin");
    }
}

TEST_F(LaserPanel, DefaultMediaTypeFollowsThePaper) {
    Open(FullQueue());
    auto& p = Make();
    EXPECT_EQ(p.inhibitedMediaType(), "PostCard");
    EXPECT_EQ(p.defaultMediaType(), "Plain");
    p.setPaperNameForTesting("Postcard", false);
    EXPECT_EQ(p.defaultMediaType(), "Thick");
    p.setPaperNameForTesting("EnvDL", true);
    EXPECT_EQ(p.defaultMediaType(), "Env");
}

TEST_F(LaserPanel, FillingFollowsThePpd) {
    Open(FullQueue());
    view_.improve.rows.resize(7);
    view_.quiet.rows.resize(1);
    view_.mediaType.tagValue = 5;
    Show();
    EXPECT_EQ(view_.improve.rowCount(), 3);
    EXPECT_EQ(view_.improve.rows[2], (std::pair<std::string, std::string>{"Fix Toner", "QVFixIntensity"}));
    EXPECT_EQ(view_.quiet.rowCount(), 2);
    EXPECT_EQ(view_.mediaType.objects(), (std::vector<std::string>{"Plain", "Thin", "Thick", "Glossy", "BOND", "Env"}));
    EXPECT_EQ(*panel_->effect("Glossy"), qv::Value("Glossy"));
    EXPECT_EQ(view_.mediaTypeLabel.text, "Media Type: ");
    EXPECT_EQ(view_.tonerSave.title, "Toner Save");
    EXPECT_FALSE(view_.mediaType.hidden);
    EXPECT_EQ(*panel_->effect("advancedItem"), qv::Value(false));
}

TEST_F(LaserPanel, PopUpImagesAreLoadedOnlyForPlainKeywords) {
    qvtest::PpdBuilder q;
    q.pageSize("A4", 595, 842)
        .option({"QVHalfTonePattern", "Halftone", "PickOne", {{"Dots", "Dots", ""}, {"..", "Up", ""}}, "Dots"});
    Open(q);
    fs::create_directories(bundle_->resourcePath());
    std::ofstream(bundle_->resourcePath() / "Dots.tiff") << "x";
    std::ofstream(bundle_->resourcePath() / "...tiff") << "x";
    view_.halfTone.tagValue = 10;
    Show();
    ASSERT_EQ(view_.halfTone.items.size(), 2u);
    EXPECT_EQ(view_.halfTone.items[0].image, bundle_->resourcePath() / "Dots.tiff");
    EXPECT_EQ(view_.halfTone.items[1].image, std::nullopt);
}

TEST_F(LaserPanel, StoredMediaTypesWithoutAnItem) {
    struct Case {
        const char* stored;
        const char* shown;
        bool marked;
    } cases[] = {{"PlainDuplex", "Plain", false}, {"HagakiUra", "Glossy", true}, {"Label", "Plain", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TearDown();
        SetUp();
        Open(FullQueue());
        Show();
        host_->asked.clear();
        panel_->PPDOptionKeyValueDidChange("QVMediaType", c.stored);
        EXPECT_EQ(view_.mediaType.selectedObject(), c.shown);
        EXPECT_EQ(host_->askedFor("QVMediaType", c.shown), c.marked ? 1 : 0);
    }
}

TEST_F(LaserPanel, ARefusedChoiceGoesBack) {
    Open(FullQueue());
    Show();
    host_->refuse = {"QVInputSlot"};
    Pick(view_.paperFeed, "MPTray");
    EXPECT_EQ(view_.paperFeed.selectedObject(), "Tray1");
    EXPECT_EQ(Stored("QVInputSlot"), "Tray1");
}

TEST_F(LaserPanel, FaxOutputGreysEverythingAndForcesNothingOff) {
    for (bool fax : {false, true}) {
        SCOPED_TRACE(fax);
        TearDown();
        SetUp();
        Open(FullQueue());
        if (fax) ppdMarkOption(ppd_, "QVOutput", "FAX");
        Show();
        Click(view_.skipBlank, true);
        panel_->getUIValues();
        EXPECT_EQ(host_->marked("QVSkipBlank"), "ON");
        EXPECT_EQ(view_.skipBlank.enabled, !fax);
        EXPECT_EQ(view_.resolution.enabled, !fax);
        EXPECT_EQ(view_.sleep.enabled, !fax);
        EXPECT_EQ(view_.resolutionLabel.textEnabled, !fax);
        EXPECT_EQ(*panel_->effect("QVOutput"), qv::Value(!fax));
    }
}

TEST_F(LaserPanel, SummaryShowsTheModelTheChoicesAndTheManualValues) {
    // A default that no choice has stays out of the summary.
    auto q = FullQueue();
    q.option({"Resolution", "Plain Resolution", "PickOne", {{"600", "600", ""}}, "Missing"});
    Open(q, {{PS + "sleepmode", "Custom"}, {PS + "sleep", "12"}});
    Show();
    Click(view_.densityCheck, false);
    panel_->setEffect(densityParamKey(), 2);
    panel_->requestNewOutputBin(&view_.density);
    qv::Value s = panel_->summaryInfo();
    const auto& order = s.getArray("Summary Display Order");
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order[0].asString(), "Model");
    EXPECT_EQ(s.getString("Model"), "Quorvel QL-1000");
    EXPECT_EQ(s.getString("Toner Save"), "Off");
    EXPECT_EQ(s.getString("Density"), "2");
    EXPECT_EQ(s.getString("Time"), "12");
    EXPECT_EQ(s.getString("Resolution"), "600 dpi");
    EXPECT_EQ(s.getString("Halftone"), "Graphics");
    for (const auto& name : order) EXPECT_NE(name.asString(), "Plain Resolution");
}

TEST_F(LaserPanel, TheDisclosureStateFollowsThePrintSetting) {
    Open(FullQueue());
    Show();
    panel_->setEffect("advancedItem", true);
    panel_->saveAllValues();
    EXPECT_EQ(*host_->settings.value(PS + "advancedItem"), qv::Value(true));
    host_->settings.setValue(PS + "advancedItem", qv::Value());
    panel_->restoreOptionState();
    EXPECT_EQ(*panel_->effect("advancedItem"), qv::Value(false));
}

TEST_F(LaserPanel, AWideKeyWindowIsNarrowedAndTheDialogToldAtOnce) {
    struct Case {
        double width, after;
        bool atOnce;
    } cases[] = {{900, 792, true}, {796, 796, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        TearDown();
        SetUp();
        Open(FullQueue());
        Show();
        view_.window.keyWidth = c.width;
        panel_->setViewFrameSize(480, 300);
        EXPECT_EQ(view_.window.view, (std::pair<double, double>{480, 300}));
        EXPECT_EQ(*view_.window.keyWidth, c.after);
        EXPECT_EQ(host_->resizes, c.atOnce ? 1 : 0);
        if (!c.atOnce) {
            ASSERT_TRUE(view_.window.tracking);
            auto tracking = view_.window.tracking;
            tracking();
            EXPECT_EQ(host_->resizes, 1);
            EXPECT_FALSE(view_.window.tracking);
        }
    }
}

TEST_F(LaserPanel, AlertSuppressionLivesInTheBundlesDefaults) {
    Open(FullQueue());
    auto& p = Make();
    EXPECT_TRUE(p.shouldShowAlert("FrontPaper_QVMediaType"));
    p.alertDidEnd(true, "FrontPaper_QVMediaType");
    EXPECT_FALSE(p.shouldShowAlert("FrontPaper_QVMediaType"));
    EXPECT_TRUE(p.shouldShowAlertForPagesize("PageSize"));
    qv::UserDefaults d("com.ZLT.print.pde.LaserSettingsPDE");
    EXPECT_EQ(d.persistentDomain("com.ZLT.print.pde.LaserSettingsPDE").getBool("FrontPaper_QVMediaType", true), false);
}

TEST_F(LaserPanel, ColourModeChangesArePostedWithTheMonochromeFlag) {
    Open(FullQueue());
    auto& p = Make();
    std::vector<bool> heard;
    auto token =
        qv::NotificationCenter::defaultCenter().addObserver(kLaserNotification, [&](const qv::Notification& n) {
            if (const bool* mono = n.get<bool>("QVMonoColor")) heard.push_back(*mono);
        });
    Show();
    heard.clear();
    panel_->PPDOptionKeyValueDidChange("QVMonoColor", "Color");
    panel_->PPDOptionKeyValueDidChange("QVMonoColor", "Mono");
    qv::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    (void)p;
}

TEST_F(LaserPanel, ColourMatchingAndFaxChecks) {
    auto q = FullQueue();
    q.attribute("APSupportsCustomColorMatching", "True");
    Open(q, {{"AP_ColorMatchingMode", "AP_ApplicationColorMatching"}});
    auto& p = Make();
    p.checkColorSync();
    EXPECT_FALSE(p.imageModeFlag() & kFlagColorMatching);
    host_->settings.setValue("AP_ColorMatchingMode", "AP_VendorColorMatching");
    p.checkColorSync();
    EXPECT_TRUE(p.imageModeFlag() & kFlagColorMatching);
    ppdMarkOption(ppd_, "QVOutput", "FAX");
    p.checkFax();
    EXPECT_TRUE(p.imageModeFlag() & kFlagFax);
}

TEST_F(LaserPanel, UnsupportedPaperRefusesPrintingWithAnAlert) {
    Open(FullQueue());
    auto& p = Make();
    EXPECT_TRUE(p.shouldPrint());
    p.setPaperNameForTesting("UnsupportedPaper", false);
    EXPECT_FALSE(p.shouldPrint());
    ASSERT_EQ(alerts_.shown.size(), 1u);
    EXPECT_EQ(alerts_.shown[0][0], "Unsupported Paper Title");
    EXPECT_EQ(alerts_.shown[0][1],
              "Unsupported Paper MSG1\n\nUnsupported Paper MSG2\nUnsupported Paper MSG3\nUnsupported Paper MSG4");
}

TEST_F(LaserPanel, HelpOpensTheBooksAnchorWhenTheBookExists) {
    for (bool book : {false, true}) {
        SCOPED_TRACE(book);
        TearDown();
        SetUp();
        fs::path plugin = dir_ / "PDEs" / "LaserSettingsPDE.plugin";
        if (book) fs::create_directories(dir_ / "Help" / "LaserSettingsPDE.help");
        Open(FullQueue(), {}, MakeBundle(plugin, "<key>CFBundleHelpBookName</key><string>Laser Help</string>"));
        std::vector<std::string> opened;
        panel_ = QVLaserPrintSettingPDE::initWithCallback(
            host_, bundle_,
            Services{&alerts_, nullptr, [&](const fs::path& b, const std::string& n, const std::string& a) {
                         opened.push_back(b.filename().string() + "|" + n + "|" + a);
                     }});
        controls_ = view_.controls();
        panel_->setControls(&controls_);
        panel_->willShow();
        EXPECT_EQ(panel_->shouldShowHelp(), !book);
        EXPECT_EQ(opened, book ? std::vector<std::string>{"LaserSettingsPDE.help|Laser Help|QvHelpAnchor"}
                               : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace lstest
