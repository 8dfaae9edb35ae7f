// What the laser panel's logic tests share: a host over a PPD fixture, fake
// controls and a bundle with the panel's key list.
#pragma once

#include "LaserStrings.h"
#include "PanelFixture.h"
#include "QVLaserPrintSettingPDE.h"

#include "qv/Locale.h"

namespace lstest {

namespace fs = std::filesystem;
using namespace qv::laser;
using pdetest::PS;

using pdetest::FakeHost;

template <class Base>
struct Fake : Base {
    void setEnabled(bool e) override { enabled = e; }
    bool isEnabled() const override { return enabled; }
    void setHidden(bool h) override { hidden = h; }
    void moveUp(double p) override { moved += p; }
    bool enabled = true, hidden = true;
    double moved = 0;
};

struct FakeMatrix : Fake<MatrixControl> {
    int rowCount() const override { return int(rows.size()); }
    void addRow() override { rows.emplace_back(); }
    void removeLastRow() override {
        rows.pop_back();
        if (selected >= int(rows.size())) selected = -1;
    }
    void setRow(int r, const std::string& t, const std::string& o) override { rows[r] = {t, o}; }
    std::optional<std::string> selectedObject() const override {
        if (selected < 0) return std::nullopt;
        return rows[selected].second;
    }
    bool selectObject(const std::string& o) override {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].second == o) {
                selected = int(i);
                return true;
            }
        }
        return false;
    }
    std::vector<std::pair<std::string, std::string>> rows;
    int selected = -1;
};

struct FakePopUp : Fake<PopUpControl> {
    struct Item {
        std::string title, object;
        std::optional<fs::path> image;
        bool enabled = true;
    };
    int tag() const override { return tagValue; }
    void removeAllItems() override {
        items.clear();
        selected = -1;
    }
    void addItem(const std::string& t, const std::string& o, const std::optional<fs::path>& i) override {
        items.push_back({t, o, i});
        if (selected < 0) selected = 0;
    }
    void removeItem(const std::string& o) override {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].object == o) items.erase(items.begin() + long(i));
        }
    }
    std::optional<std::string> selectedObject() const override {
        if (selected < 0) return std::nullopt;
        return items[selected].object;
    }
    bool selectObject(const std::string& o) override {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].object == o) {
                selected = int(i);
                return true;
            }
        }
        return false;
    }
    void setItemEnabled(const std::string& o, bool e) override {
        for (auto& i : items) {
            if (i.object == o) i.enabled = e;
        }
    }
    bool isSelectedItemEnabled() const override { return selected >= 0 && items[selected].enabled; }
    std::vector<std::string> objects() const {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.object);
        return out;
    }
    int tagValue = 0;
    std::vector<Item> items;
    int selected = -1;
};

struct FakeCheck : Fake<CheckBoxControl> {
    void setTitle(const std::string& t) override { title = t; }
    State state() const override { return on ? State::On : State::Off; }
    void setOn(bool o) override { on = o; }
    std::string title;
    bool on = false;
};
struct FakeField : Fake<TextFieldControl> {
    std::string text() const override { return value; }
    void setText(const std::string& t) override { value = t; }
    std::string value;
};
struct FakeStepper : Fake<StepperControl> {
    long long value() const override { return v; }
    void setValue(long long x) override { v = x; }
    void setRange(long long a, long long b) override { lo = a, hi = b; }
    long long v = 0, lo = 0, hi = 0;
};
struct FakeSlider : Fake<SliderControl> {
    void setRange(long long a, long long b, int t) override { lo = a, hi = b, ticks = t; }
    long long lo = 0, hi = 0;
    int ticks = 0;
};
// Labels are measured at 7 points a byte.
struct FakeTable : Fake<TableControl> {
    double textWidth(const std::string& t) const override { return 7.0 * double(t.size()); }
    double tableWidth() const override { return width; }
    void setLastColumnWidth(double w) override { column = w; }
    void setAutohidesScrollers(bool a) override { autohides = a; }
    double width = 100, column = 0;
    bool autohides = false;
};
struct FakeList : AdvancedList {
    void setSelectsInsertedObjects(bool s) override { selects = s; }
    void addObject(const std::string& l, const std::string& id) override { rows.emplace_back(l, id); }
    void setSelectionIndex(int i) override { selected = i; }
    bool selects = true;
    int selected = -1;
    std::vector<std::pair<std::string, std::string>> rows;
};
struct FakeLabel : Fake<LabelControl> {
    bool isBox() const override { return box; }
    void setText(const std::string& t) override { text = t; }
    void setTextEnabled(bool e) override { textEnabled = e; }
    bool box = false, textEnabled = true;
    std::string text;
};
struct FakeWindow : PanelWindow {
    void setViewSize(double w, double h) override { view = {w, h}; }
    double viewWidth() const override { return view.first; }
    double viewHeight() const override { return view.second; }
    std::optional<double> keyWindowWidth() const override { return keyWidth; }
    void setKeyWindowWidth(double w) override { keyWidth = w; }
    void onNextTrackingAreaUpdate(std::function<void()> h) override { tracking = std::move(h); }
    void onKeyWindowWillClose(std::function<void()> h) override { closing = std::move(h); }
    std::pair<double, double> view{480, 308};
    std::optional<double> keyWidth;
    std::function<void()> tracking, closing;
};
struct FakeAlerts : Alerts {
    void standardAlert(const std::string& t, const std::string& m, const std::string& b) override {
        shown.push_back({t, m, b});
    }
    Answer runAlert(const Request& r) override {
        requests.push_back(r);
        return answer;
    }
    std::vector<std::vector<std::string>> shown;
    std::vector<Request> requests;
    Answer answer;  // what the user does in every alert
};

// Every outlet of the panel.
struct FakeView {
    FakePopUp mediaType, resolution, paperFeed, outputTray, halfTone;
    FakeCheck standardTray, tonerSave, reducePaper, fixIntensity, reduceGhost, densityCheck, skipBlank, option;
    FakeMatrix improve, sleep, quiet;
    FakeSlider humidity, density;
    FakeLabel humidityField, densityField, mediaTypeLabel, resolutionLabel, paperFeedLabel, outputTrayLabel,
        halfToneLabel, densityLabel, improveLabel, sleepPrefix, sleepSuffix, optionLabel, humidityTitle, humidityLow,
        humidityMiddle, humidityHigh;
    Fake<Control> tabView;
    FakeTable table;
    FakeList list;
    FakeField sleepField;
    FakeStepper sleepStepper;
    FakeWindow window;

    Controls controls() {
        Controls c;
        c.mediaTypePopup = &mediaType;
        c.resolutionPopup = &resolution;
        c.paperFeedPopup = &paperFeed;
        c.outputTrayPopup = &outputTray;
        c.halfTonePopup = &halfTone;
        c.standardTrayButton = &standardTray;
        c.tonerSaveButton = &tonerSave;
        c.reducePaperButton = &reducePaper;
        c.improveTonerfixButton = &fixIntensity;
        c.reduceGhostButton = &reduceGhost;
        c.densityCheckBox = &densityCheck;
        c.skipBlankButton = &skipBlank;
        c.improveMatrix = &improve;
        c.sleepTimeMatrix = &sleep;
        c.quietModeMatrix = &quiet;
        c.humiditySlider = &humidity;
        c.densitySlider = &density;
        c.humidityField = &humidityField;
        c.densityField = &densityField;
        c.mediaTypeLabel = &mediaTypeLabel;
        c.resolutionLabel = &resolutionLabel;
        c.paperFeedLabel = &paperFeedLabel;
        c.outputTrayLabel = &outputTrayLabel;
        c.halfToneLabel = &halfToneLabel;
        c.densityLabel = &densityLabel;
        c.improveLabel = &improveLabel;
        c.sleepTimePrefixLabel = &sleepPrefix;
        c.sleepTimeSuffixLabel = &sleepSuffix;
        c.optionLabel = &optionLabel;
        c.sleepTimeField = &sleepField;
        c.sleepTimeStepper = &sleepStepper;
        c.optionButton = &option;
        c.humidityTitle = &humidityTitle;
        c.humidityLow = &humidityLow;
        c.humidityMiddle = &humidityMiddle;
        c.humidityHigh = &humidityHigh;
        c.advancedTabView = &tabView;
        c.advancedTableView = &table;
        c.arrayController = &list;
        c.window = &window;
        return c;
    }
};

inline const char* kAllKeys[] = {"QVResolution",      "Resolution",     "TonerSaveMode", "QVHalfTonePattern",
                                 "QVMediaType",       "QVInputSlot",    "QVOutputBin",   "QVAvoidMailBoxFull",
                                 "QVQuietMode",       "QVSkipBlank",    "QVSleepTime",   "QVImproveOutput",
                                 "QVLessPaperCurl",   "QVFixIntensity", "QVReduceGhost", "QVDensityAdjustment",
                                 "QVImproveHumidity", "QVMonoColor"};

// A queue with every keyword the panel handles; tests change what they need.
// What a test leaves out of the full queue or adds to it.
struct QueueShape {
    std::set<std::string> without;  // option keywords
    std::vector<qvtest::PpdChoice> extraMedia;
};

inline qvtest::PpdBuilder FullQueue(int modelNumber = 9, double sleepMaximum = 60, const QueueShape& shape = {}) {
    struct Builder : qvtest::PpdBuilder {
        const QueueShape* shape;
        Builder& option(qvtest::PpdOption o) {
            if (o.keyword == "QVMediaType")
                o.choices.insert(o.choices.end(), shape->extraMedia.begin(), shape->extraMedia.end());
            if (!shape->without.count(o.keyword)) qvtest::PpdBuilder::option(std::move(o));
            return *this;
        }
        Builder& customOption(std::string k, std::vector<qvtest::PpdCustomParam> p, std::string code) {
            if (!shape->without.count(k)) qvtest::PpdBuilder::customOption(std::move(k), std::move(p), std::move(code));
            return *this;
        }
    } b;
    b.shape = &shape;
    b.pageSize("A4", 595, 842).pageSize("Letter", 612, 792).pageSize("Env10", 297, 684).pageSize("EnvChou3", 340, 666);
    b.modelNumber(modelNumber);
    b.attribute("ShortNickName", "Quorvel QL-1000");
    b.option({"QVResolution",
              "Resolution",
              "PickOne",
              {{"600dpi", "600 dpi", ""}, {"300dpi", "300 dpi", ""}, {"1200dpiFullSpeed", "1200 dpi", ""}},
              "600dpi"});
    b.option({"TonerSaveMode", "Toner Save", "PickOne", {{"OFF", "Off", ""}, {"ON", "On", ""}}, "OFF"});
    b.option({"QVHalfTonePattern",
              "Halftone",
              "PickOne",
              {{"HalftoneKind1", "Graphics", ""}, {"HalftoneKind4", "Text", ""}},
              "HalftoneKind1"});
    b.option({"QVMediaType",
              "Media Type",
              "PickOne",
              {{"Plain", "Plain Paper", ""},
               {"Thin", "Thin Paper", ""},
               {"Thick", "Thick Paper", ""},
               {"Glossy", "Glossy", ""},
               {"HagakiUra", "Hagaki back", ""},
               {"PlainDuplex", "Plain two-sided", ""},
               {"BOND", "Bond", ""},
               {"Env", "Envelope", ""}},
              "Plain"});
    b.option({"QVInputSlot", "Paper Source", "PickOne", {{"Tray1", "Tray 1", ""}, {"MPTray", "MP Tray", ""}}, "Tray1"});
    b.option({"QVOutputBin",
              "Output Bin",
              "PickOne",
              {{"StandardOutputTray", "Standard", ""}, {"MXbin3", "Mailbox 3", ""}, {"MXSorter", "Sorter", ""}},
              "StandardOutputTray"});
    b.option({"QVAvoidMailBoxFull", "Avoid Full Bin", "PickOne", {{"OFF", "Off", ""}, {"ON", "On", ""}}, "OFF"});
    b.option({"QVQuietMode", "Quiet Mode", "PickOne", {{"OFF", "Off", ""}, {"ON", "On", ""}}, "OFF"});
    b.option({"QVSkipBlank", "Skip Blank Pages", "PickOne", {{"OFF", "Off", ""}, {"ON", "On", ""}}, "OFF"});
    b.option({"QVSleepTime", "Sleep Time", "PickOne", {{"Default", "Printer Default", ""}}, "Default"});
    b.customOption("QVSleepTime", {{"Time", 1, "int", 1, sleepMaximum}}, "");
    b.option({"QVImproveOutput",
              "Improve Output",
              "PickOne",
              {{"OFF", "Off", ""}, {"QVLessPaperCurl", "Less Curl", ""}, {"QVFixIntensity", "Fix Toner", ""}},
              "OFF"});
    b.option({"QVReduceGhost", "Reduce Ghosting", "PickOne", {{"ON", "On", ""}, {"OFF", "Off", ""}}, "ON"});
    b.option({"QVDensityAdjustment", "Density", "PickOne", {{"Default", "Printer Default", ""}}, "Default"});
    b.customOption("QVDensityAdjustment", {{"Density", 1, "int", -6, 6}}, "");
    b.option({"QVImproveHumidity", "Humidity", "PickOne", {{"Default", "Normal", ""}}, "Default"});
    b.customOption("QVImproveHumidity", {{"Humidity", 1, "int", -2, 2}}, "");
    b.option(
        {"QVMonoColor", "Colour Mode", "PickOne", {{"Mono", "Black and White", ""}, {"Color", "Colour", ""}}, "Mono"});
    b.option({"QVOutput", "Output", "PickOne", {{"PRINT", "Print", ""}, {"FAX", "Fax", ""}}, "PRINT"});
    return b;
}

// A bundle folder with an information dictionary, strings and resources.
inline std::shared_ptr<const qv::Bundle> MakeBundle(const fs::path& at, const std::string& extraInfo = "",
                                                    const std::vector<std::string>& localizations = {"en"}) {
    std::string keys;
    for (const char* k : kAllKeys) keys += std::string("<string>") + k + "</string>";
    std::map<std::string, std::string> strings;
    for (const std::string& l : localizations)
        strings[l] =
            "\"Print Setting\" = \"Print Setting\";\n\"Model\" = \"Model\";\n\"ON\" = \"On\";\n\"OFF\" = "
            "\"Off\";\n";
    return pdetest::WriteBundle(at,
                                "<key>CFBundleName</key><string>LaserSettingsPDE</string>"
                                "<key>CFBundleIdentifier</key><string>com.ZLT.print.pde.LaserSettingsPDE</string>"
                                "<key>PMPPDKeysSupported</key><array>" +
                                    keys + "</array>" + extraInfo,
                                strings);
}

class LaserPanel : public pdetest::PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        qv::Locale::setPreferredLanguages({"en_US"});
        view_ = FakeView{};
        alerts_ = FakeAlerts{};
    }
    void TearDown() override {
        panel_.reset();
        PanelTest::TearDown();
        qv::Locale::setPreferredLanguages({});
    }

    // The host over `queue`, with `settings` before the panel exists.
    void Open(const qvtest::PpdBuilder& queue, const std::vector<std::pair<std::string, qv::Value>>& settings = {},
              std::shared_ptr<const qv::Bundle> bundle = {}) {
        ASSERT_TRUE(OpenPpd(queue));
        ppdMarkDefaults(ppd_);
        for (const auto& [k, v] : settings) host_->settings.setValue(k, v);
        bundle_ = bundle ? bundle : MakeBundle(dir_ / "LaserSettingsPDE.plugin");
    }
    QVLaserPrintSettingPDE& Make() {
        panel_ = QVLaserPrintSettingPDE::initWithCallback(host_, bundle_, Services{&alerts_, nullptr, nullptr});
        EXPECT_TRUE(panel_);
        return *panel_;
    }
    // Created, view loaded and shown, as the dialog does it.
    QVLaserPrintSettingPDE& Show() {
        Make();
        controls_ = view_.controls();
        panel_->setControls(&controls_);
        panel_->willShow();
        return *panel_;
    }
    void Pick(FakePopUp& p, const std::string& object) {
        ASSERT_TRUE(p.selectObject(object)) << object;
        panel_->requestNewOutputBin(&p);
    }
    void Pick(FakeMatrix& m, const std::string& object) {
        ASSERT_TRUE(m.selectObject(object)) << object;
        panel_->requestNewOutputBin(&m);
    }
    void Click(FakeCheck& c, bool on) {
        c.on = on;
        panel_->requestNewOutputBin(&c);
    }
    void Type(const std::string& text) {
        view_.sleepField.value = text;
        panel_->controlTextDidChange();
    }
    std::string Stored(const std::string& key) const {
        auto it = panel_->outputBin().find(key);
        return it == panel_->outputBin().end() ? "<none>" : it->second.asString(std::to_string(it->second.asInt()));
    }

    std::shared_ptr<const qv::Bundle> bundle_;
    std::unique_ptr<QVLaserPrintSettingPDE> panel_;
    FakeAlerts alerts_;
    FakeView view_;
    Controls controls_;
};

}  // namespace lstest
