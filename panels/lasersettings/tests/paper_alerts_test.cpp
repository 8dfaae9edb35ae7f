// The laser panel's first fill and layout, its advanced list, the paper read
// from the page set-up and the alerts before printing, over fake controls.
#include "LaserFixture.h"

#include "qv/NotificationCenter.h"
#include "qv/UserDefaults.h"

namespace lstest {
namespace {

const char kDomain[] = "com.ZLT.print.pde.LaserSettingsPDE";

qv::pde::PageFormat Paper(const std::string& name, double width, double length) {
    qv::pde::PageFormat f;
    f.paperName = name;
    f.width = width;
    f.length = length;
    return f;
}

class PaperAndAlerts : public LaserPanel {
protected:
    // The dialog's paper choice: page format, PageSize mark, then the notice.
    void ChoosePaper(const std::string& name, double width, double length) {
        host_->format = Paper(name, width, length);
        ppdMarkOption(ppd_, "PageSize", name.c_str());
        qv::NotificationCenter::defaultCenter().post(kPaperDidChangeNotification);
    }
    // "none", "true" or "false": what is stored under the alert's key.
    std::string Suppression(const std::string& key) {
        qv::UserDefaults defaults(kDomain);
        qv::Value domain = defaults.persistentDomain(kDomain);
        const qv::Value* v = domain.find(key);
        if (v == nullptr) return "none";
        return v->asBool() ? "true" : "false";
    }
    const Alerts::Request& OnlyAlert() {
        EXPECT_EQ(alerts_.requests.size(), 1u);
        static Alerts::Request none;
        return alerts_.requests.empty() ? none : alerts_.requests.back();
    }
};

TEST_F(PaperAndAlerts, LayoutFollowsPaperSourceAndOutputTray) {
    struct Case {
        bool source, tray;
        double height, advancedUp, trayUp, disclosure;
        bool standardTrayShown;
    } cases[] = {
        {true, true, 160, 0, 0, 148, true},
        {true, false, 110, 45, 0, 148, false},
        {false, true, 130, 25, 25, 148, true},
        {false, false, 95, 80, 0, 130, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " " + std::to_string(c.tray));
        TearDown();
        SetUp();
        QueueShape shape;
        if (!c.source) shape.without.insert("QVInputSlot");
        if (!c.tray) shape.without.insert({"QVOutputBin", "QVAvoidMailBoxFull"});
        Open(FullQueue(9, 60, shape));
        Show();
        EXPECT_EQ(view_.window.view, std::make_pair(480.0, c.height));
        EXPECT_EQ(host_->resizes, 0);  // the first size is set, not announced
        EXPECT_EQ(view_.optionLabel.moved, c.advancedUp);
        EXPECT_EQ(view_.option.moved, c.advancedUp);
        EXPECT_EQ(view_.tabView.moved, c.advancedUp);
        EXPECT_EQ(view_.table.moved, c.advancedUp);
        EXPECT_EQ(view_.outputTrayLabel.moved, c.trayUp);
        EXPECT_EQ(view_.outputTray.moved, c.trayUp);
        EXPECT_EQ(view_.standardTray.moved, c.trayUp);
        EXPECT_EQ(view_.paperFeed.moved, 0);
        EXPECT_EQ(!view_.standardTray.hidden, c.standardTrayShown);

        // Opening and closing the advanced part, as the disclosure button does.
        panel_->setEffect(panel_->optionName(), true);
        panel_->toggleShowOption(&view_.option);
        EXPECT_EQ(view_.window.view.second, c.height + c.disclosure);
        ASSERT_TRUE(view_.window.tracking);  // the dialog hears once the view settled
        view_.window.tracking();
        EXPECT_EQ(host_->resizes, 1);
        panel_->setEffect(panel_->optionName(), false);
        panel_->toggleShowOption(&view_.option);
        EXPECT_EQ(view_.window.view.second, c.height);
    }
}

TEST_F(PaperAndAlerts, AWideWindowIsClampedWhenTheAdvancedPartOpens) {
    Open(FullQueue());
    Show();
    view_.window.keyWidth = 900;
    panel_->setEffect(panel_->optionName(), true);
    panel_->toggleShowOption(&view_.option);
    EXPECT_EQ(view_.window.keyWidth, 792);
    EXPECT_EQ(host_->resizes, 1);  // told at once, not at the next tracking update
}

TEST_F(PaperAndAlerts, AStoredOpenAdvancedPartIsOpenedByTheFirstFill) {
    Open(FullQueue(), {{PS + "advancedItem", true}});
    Show();
    EXPECT_EQ(view_.window.view.second, 160 + 148);
    // Later showings do not lay out again.
    panel_->shouldHide();
    panel_->willShow();
    EXPECT_EQ(view_.window.view.second, 160 + 148);
    EXPECT_EQ(view_.optionLabel.moved, 0);
}

TEST_F(PaperAndAlerts, TheInhibitedMediaTypeLeavesThePopUp) {
    QueueShape shape;
    shape.extraMedia = {{"PostCard", "Postcard", ""}, {"Label", "Labels", ""}};
    Open(FullQueue(9, 60, shape));
    Show();
    auto media = view_.mediaType.objects();
    EXPECT_EQ(std::count(media.begin(), media.end(), "PostCard"), 0);
    EXPECT_EQ(std::count(media.begin(), media.end(), "Label"), 1);
    EXPECT_EQ(std::count(media.begin(), media.end(), "BOND"), 1);
}

TEST_F(PaperAndAlerts, AdvancedRowsInTheirOrderWithTheirTexts) {
    Open(FullQueue());
    Show();
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Toner Save", "TonerSaveMode"},    {"Halftone", "QVHalfTonePattern"}, {"ImproveOutput", "ImproveOutput"},
        {"Density", "QVDensityAdjustment"}, {"Sleep Time", "QVSleepTime"},     {"QVQuietMode", "QVQuietMode"},
        {"OtherOption", "OtherOption"},     {"Humidity", "QVImproveHumidity"}};
    EXPECT_EQ(view_.list.rows, expected);
    EXPECT_FALSE(view_.list.selects);
    EXPECT_EQ(view_.list.selected, 0);
    EXPECT_EQ(view_.optionLabel.text, "advancedItem");  // the key: this bundle has no text for it
    for (const char* group : {"ImproveOutput", "QVQuietMode", "OtherOption"}) {
        ASSERT_NE(panel_->effect(group), nullptr) << group;
        EXPECT_TRUE(panel_->effect(group)->asBool()) << group;
    }
    EXPECT_EQ(view_.densityLabel.text, "Density: ");
    EXPECT_EQ(view_.densityCheck.title, "Printer Default");
    EXPECT_EQ(view_.density.lo, -6);
    EXPECT_EQ(view_.density.hi, 6);
    EXPECT_EQ(view_.density.ticks, 13);
    EXPECT_EQ(view_.humidity.ticks, 5);
    EXPECT_EQ(view_.sleepSuffix.text, "Time");
    EXPECT_EQ(view_.sleepStepper.hi, 60);
    EXPECT_EQ(view_.humidityTitle.text, "Humidity");
    for (auto* part : {&view_.humidityTitle, &view_.humidityLow, &view_.humidityMiddle, &view_.humidityHigh}) {
        EXPECT_FALSE(part->hidden);
    }
    EXPECT_FALSE(view_.humidity.hidden);
    EXPECT_EQ(view_.improveLabel.moved, 0);
    // The widest label, "ImproveOutput" at 91 points, fits the 100 of the table.
    EXPECT_TRUE(view_.table.autohides);
    EXPECT_EQ(view_.table.column, 0);
}

TEST_F(PaperAndAlerts, AdvancedRowsLeaveOutWhatTheQueueLacks) {
    QueueShape shape;
    shape.without = {"TonerSaveMode", "QVImproveOutput", "QVQuietMode", "QVSkipBlank", "QVImproveHumidity"};
    Open(FullQueue(9, 60, shape));
    view_.table.width = 60;
    Show();
    std::vector<std::string> ids;
    for (const auto& r : view_.list.rows) ids.push_back(r.second);
    // The older improve-output check boxes still make the group.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"QVHalfTonePattern", "ImproveOutput", "QVDensityAdjustment", "QVSleepTime"}));
    EXPECT_EQ(view_.improveLabel.text, "ImproveOutput:");
    EXPECT_EQ(view_.improveLabel.moved, -14);
    EXPECT_FALSE(panel_->effect("QVQuietMode")->asBool());
    EXPECT_FALSE(panel_->effect("OtherOption")->asBool());
    for (auto* part : {&view_.humidityTitle, &view_.humidityLow, &view_.humidityField}) EXPECT_TRUE(part->hidden);
    EXPECT_TRUE(view_.humidity.hidden);
    EXPECT_EQ(view_.table.column, 13 * 7 + 12);
    EXPECT_FALSE(view_.table.autohides);
}

TEST_F(PaperAndAlerts, WithoutAnArrayControllerTheAdvancedPartsAreHidden) {
    Open(FullQueue());
    Make();
    controls_ = view_.controls();
    controls_.arrayController = nullptr;
    view_.optionLabel.hidden = view_.option.hidden = view_.tabView.hidden = view_.table.hidden = false;
    panel_->setControls(&controls_);
    panel_->willShow();
    EXPECT_TRUE(view_.optionLabel.hidden && view_.option.hidden && view_.tabView.hidden && view_.table.hidden);
    EXPECT_EQ(panel_->advancedRows().size(), 8u);  // the rows are still made
}

TEST_F(PaperAndAlerts, ThePaperIsReadFromThePrintSettingsOrThePageFormat) {
    Open(FullQueue(), {{kPaperMappingSetting, "A4"}});
    host_->format = Paper("Letter", 612, 792);
    auto& p = Make();
    EXPECT_EQ(p.paperName(), "A4");

    host_->settings.setValue(kPaperMappingSetting, qv::Value());
    host_->format = Paper("Env10", 297, 684);
    EXPECT_TRUE(p.readPageSetup());
    EXPECT_EQ(p.paperName(), "Env10");
    EXPECT_TRUE(p.imageModeFlag() & kFlagEnvelopePaper);
    EXPECT_EQ(host_->marked("QVMediaType"), "Env");
    EXPECT_FALSE(p.readPageSetup());  // no change, no answer

    host_->format.reset();
    EXPECT_FALSE(p.readPageSetup());
    EXPECT_EQ(p.paperName(), "Env10");
    host_->format = Paper("", 0, 0);
    EXPECT_FALSE(p.readPageSetup());

    host_->format = Paper("A4", 595, 842);
    EXPECT_TRUE(p.readPageSetup());
    EXPECT_FALSE(p.imageModeFlag() & kFlagEnvelopePaper);
    EXPECT_EQ(host_->marked("QVMediaType"), "Plain");
}

TEST_F(PaperAndAlerts, TheFirstReadingKeepsAStoredMediaType) {
    Open(FullQueue());
    ppdMarkOption(ppd_, "QVMediaType", "Glossy");
    host_->format = Paper("Env10", 297, 684);
    auto& p = Make();
    EXPECT_EQ(p.paperName(), "Env10");
    EXPECT_EQ(host_->marked("QVMediaType"), "Glossy");
    EXPECT_FALSE(p.imageModeFlag() & kFlagEnvelopePaper);
}

TEST_F(PaperAndAlerts, ARestoreThatResetTheMediaTypeReadsThePaperAgain) {
    Open(FullQueue());
    ppdMarkOption(ppd_, "QVMediaType", "Glossy");
    host_->format = Paper("Env10", 297, 684);
    auto& p = Make();
    ASSERT_EQ(Stored("QVMediaType"), "Glossy");   // kept by the first reading
    ppdMarkOption(ppd_, "QVMediaType", "Plain");  // the dialog restored the PPD's defaults
    p.restoreValuesAndReturnError();
    EXPECT_EQ(p.paperName(), "Env10");
    EXPECT_TRUE(p.imageModeFlag() & kFlagEnvelopePaper);
    EXPECT_EQ(host_->marked("QVMediaType"), "Env");
    EXPECT_EQ(Stored("QVMediaType"), "Env");
}

TEST_F(PaperAndAlerts, WithoutPrintSettingsThePanelStopsListening) {
    Open(FullQueue());
    host_->format = Paper("A4", 595, 842);
    auto& p = Make();
    host_->offersSettings = false;
    EXPECT_FALSE(p.readPageSetup());
    host_->offersSettings = true;
    ChoosePaper("Env10", 297, 684);
    EXPECT_EQ(p.paperName(), "A4");
}

TEST_F(PaperAndAlerts, LetterIsHeldToTheCustomSizeLimitsOnlyWhereThereAreAny) {
    struct Case {
        const char* what;
        bool customSizes;
        double maxWidth;
        const char* paper;
    } cases[] = {
        {"too wide for the limits", true, 600, "UnsupportedPaper"},
        {"within the limits", true, 700, "Letter"},
        {"no custom sizes", false, 0, "Letter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        auto queue = FullQueue();
        if (c.customSizes) {
            queue.attribute("VariablePaperSize", "True");
            queue.customOption("PageSize", {{"Width", 1, "points", 36, c.maxWidth}, {"Height", 2, "points", 36, 1200}});
        }
        Open(queue);
        host_->format = Paper("Letter", 612, 792);
        auto& p = Make();
        EXPECT_EQ(p.paperName(), c.paper);
        EXPECT_EQ(p.shouldPrint(), std::string(c.paper) == "Letter");
        EXPECT_EQ(alerts_.shown.size(), std::string(c.paper) == "Letter" ? 0u : 1u);
    }
}

TEST_F(PaperAndAlerts, APaperChangeShowsTheEnvelopeAlerts) {
    struct Case {
        const char* paper;
        double width, length;
        const char* image;
        const char* key;
    } cases[] = {
        {"EnvChou3", 340, 666, "front_paper", "PageSize"},
        {"Env10", 297, 684, "front_paper2", "FrontPaper_QVMediaType"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        TearDown();
        SetUp();
        Open(FullQueue());
        fs::create_directories(dir_ / "LaserSettingsPDE.plugin/Contents/Resources");
        std::ofstream(dir_ / "LaserSettingsPDE.plugin/Contents/Resources" / (std::string(c.image) + ".tiff")) << "II*";
        host_->format = Paper("A4", 595, 842);
        Show();
        alerts_.answer.suppressed = true;
        ChoosePaper(c.paper, c.width, c.length);
        const Alerts::Request& r = OnlyAlert();
        EXPECT_EQ(r.message, c.paper);  // the marked PageSize choice's text
        EXPECT_EQ(r.informativeText,
                  "STR_MES_TRAY_RECOMMEND_INSTRUCTIONS\n\n - STR_MES_TRAY_SELECT_MP\n - STR_MES_TRAY_USEMP");
        EXPECT_EQ(r.imageName, c.image);
        ASSERT_TRUE(r.image);
        EXPECT_EQ(r.image->filename(), std::string(c.image) + ".tiff");
        EXPECT_EQ(r.buttons, std::vector<std::string>{"OK"});
        EXPECT_TRUE(r.showsSuppressionButton);
        EXPECT_EQ(Suppression(c.key), "false");
        // Suppressed: the next change to such a paper shows nothing.
        ChoosePaper("A4", 595, 842);
        ChoosePaper(c.paper, c.width, c.length);
        EXPECT_EQ(alerts_.requests.size(), 1u);
    }
}

TEST_F(PaperAndAlerts, AQueueWithoutMediaTypesGetsNoneFromAnEnvelopePaper) {
    QueueShape shape;
    shape.without = {"QVMediaType"};
    Open(FullQueue(9, 60, shape));
    host_->format = Paper("A4", 595, 842);
    auto& p = Make();
    alerts_.answer.button = 1;
    ChoosePaper("Env10", 297, 684);
    EXPECT_EQ(p.paperName(), "Env10");
    EXPECT_EQ(host_->askedFor("QVMediaType", "Env"), 0);
    alerts_.requests.clear();  // the envelope paper's own alert
    EXPECT_TRUE(p.shouldPrint());
    EXPECT_TRUE(alerts_.requests.empty());
}

TEST_F(PaperAndAlerts, APaperChangeUpdatesTheControls) {
    Open(FullQueue());
    host_->format = Paper("A4", 595, 842);
    Show();
    ChoosePaper("Env10", 297, 684);
    EXPECT_EQ(view_.mediaType.selectedObject(), "Env");
}

TEST_F(PaperAndAlerts, OnlyAPaperMenuActionIsAPaperChange) {
    Open(FullQueue());
    host_->format = Paper("A4", 595, 842);
    auto& p = Make();
    host_->format = Paper("Env10", 297, 684);
    qv::Notification::UserInfo info{{"MenuItem", std::any(std::string("Env10"))}};
    // Heard only where the panel had no key list when it first read the paper.
    p.checkPageSizeChange({kMenuDidSendActionNotification, std::vector<std::string>{"Save", "Print"}, info});
    EXPECT_EQ(p.paperName(), "A4");
    p.checkPageSizeChange({kMenuDidSendActionNotification, std::vector<std::string>{"A4", "Env10"}, {}});
    EXPECT_EQ(p.paperName(), "A4");
    p.checkPageSizeChange({kMenuDidSendActionNotification, std::vector<std::string>{"A4", "Env10"}, info});
    EXPECT_EQ(p.paperName(), "Env10");
}

TEST_F(PaperAndAlerts, ChoosingAFrontMediaTypeWarnsFromModelFive) {
    struct Case {
        int model;
        const char* paper;
        const char* media;
        bool suppressed;
        const char* image;  // none: no alert
    } cases[] = {
        {5, "A4", "Glossy", false, "front_paper2"},
        {4, "A4", "Glossy", false, nullptr},
        {5, "A4", "Plain", false, nullptr},
        {9, "A4", "Env", false, "front_paper2"},
        {5, "A4", "Glossy", true, nullptr},
        {5, "EnvChou3", "Glossy", false, "front_paper"},
        {5, "EnvChou3", "Glossy", true, "front_paper"},  // suppressed under the other key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.paper + " " + c.media + (c.suppressed ? " suppressed" : ""));
        TearDown();
        SetUp();
        if (c.suppressed) {
            qv::UserDefaults(kDomain).setPersistentDomain(kDomain, qv::Value::Dict{{"FrontPaper_QVMediaType", false}});
        }
        Open(FullQueue(c.model), {{kPaperMappingSetting, c.paper}});
        Show();
        Pick(view_.mediaType, c.media);
        if (c.image == nullptr) {
            EXPECT_TRUE(alerts_.requests.empty());
            continue;
        }
        const Alerts::Request& r = OnlyAlert();
        EXPECT_EQ(r.imageName, c.image);
        EXPECT_EQ(r.message, c.media == std::string("Env") ? "Envelope" : "Glossy");
        EXPECT_EQ(Suppression(std::string(c.image) == "front_paper" ? "PageSize" : "FrontPaper_QVMediaType"), "true");
    }
}

TEST_F(PaperAndAlerts, TheBackCoverAlertDecidesPrintingFromModelSix) {
    struct Case {
        int model;
        const char* media;
        int button;  // what the user presses
        bool alert, prints;
    } cases[] = {
        {6, "Label", 0, true, true},     {6, "Label", 1, true, false}, {7, "Env", 1, true, false},
        {6, "EnvThick", 0, true, true},  {5, "Label", 1, false, true}, {6, "Glossy", 1, false, true},
        {6, "EnvOther", 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.media + " " + std::to_string(c.button));
        TearDown();
        SetUp();
        QueueShape shape;
        shape.extraMedia = {{"Label", "Labels", ""},
                            {"PostCard", "Postcard", ""},
                            {"EnvThick", "Thick Envelope", ""},
                            {"EnvOther", "Other Envelope", ""}};
        Open(FullQueue(c.model, 60, shape));
        ppdMarkOption(ppd_, "QVMediaType", c.media);
        auto& p = Make();
        alerts_.answer.button = c.button;
        EXPECT_EQ(p.shouldPrint(), c.prints);
        ASSERT_EQ(alerts_.requests.size(), c.alert ? 1u : 0u);
        if (!c.alert) continue;
        const Alerts::Request& r = alerts_.requests[0];
        EXPECT_EQ(r.message, "DLG_TITLE_BACKCOVER");
        EXPECT_EQ(r.informativeText, "STR_MES_BACKCOVER_RECOMMEND_INSTRUCTIONS\n - STR_MES_BACKCOVER_OPEN\n");
        EXPECT_EQ(r.buttons, (std::vector<std::string>{"OK", "Cancel"}));
        EXPECT_FALSE(r.showsSuppressionButton);
        EXPECT_EQ(r.imageName, "Backcover_label");
    }
}

struct FakeModal : ModalWindow {
    int runModal() override {
        if (during) during();
        return code;
    }
    void stopModal(int c) override { code = c; }
    void orderOut() override { out = true; }
    std::function<void()> during;
    int code = 0;
    bool out = false;
};

TEST_F(PaperAndAlerts, TheEnvelopeInstructionWindowEndsWithOk) {
    Open(FullQueue());
    auto& p = Make();
    FakeModal window;
    window.during = [&] { p.dialogOkDidClick(); };
    EXPECT_EQ(p.showDialog(&window), 1);
    EXPECT_TRUE(window.out);
}

}  // namespace
}  // namespace lstest
