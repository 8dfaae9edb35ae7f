// The secure print panel's logic over fake controls: no display needed.
#include "SecurePrintFixture.h"
#include "Trace.h"

#include "qv/UserDefaults.h"

#include <regex>

namespace sptest {
namespace {

// ---- creation and what the PPD decides ----

TEST_F(SecurePanel, NoPanelWithoutAHostThatMarksChoices) {
    qvtest::PpdBuilder().pageSize("A4", 595, 842).writeTo((dir_ / "q.ppd").string());
    ppd_ = ppdOpenFile((dir_ / "q.ppd").c_str());
    auto host = std::make_shared<FakeHost>(ppd_);
    host->offersMarking = false;
    EXPECT_FALSE(QVSecurePrint::initWithCallback(host, nullptr, {}));
    EXPECT_FALSE(QVSecurePrint::initWithCallback(std::make_shared<FakeHost>(nullptr), nullptr, {}));
    EXPECT_TRUE(QVSecurePrint::initWithCallback(std::make_shared<FakeHost>(ppd_), nullptr, {}));
}

struct QueueCase {
    const char* what;
    Queue queue;
    int scope, modelFlag, userMax, jobMax;
};

class SecurePanelQueue : public SecurePanel, public testing::WithParamInterface<QueueCase> {};

TEST_P(SecurePanelQueue, ScopeMemoryWarningAndMaxima) {
    QVSecurePrint& p = Make(GetParam().queue);
    EXPECT_EQ(p.scope(), GetParam().scope);
    EXPECT_EQ(p.modelFlag(), GetParam().modelFlag);
    EXPECT_EQ(p.getLength(Field::UserName), GetParam().userMax);
    EXPECT_EQ(p.getLength(Field::JobName), GetParam().jobMax);
    EXPECT_EQ(p.getLength(Field::Password), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Queues, SecurePanelQueue,
    testing::Values(QueueCase{"latin1", {}, 255, 0, 8, 12}, QueueCase{"ascii", {.secureCode = "ASCII"}, 127, 0, 8, 12},
                    QueueCase{"no_code", {.secureCode = std::nullopt}, 255, 0, 8, 12},
                    QueueCase{"no_lengths", {.userLen = std::nullopt, .jobLen = std::nullopt}, 255, 0, 0, 0},
                    QueueCase{"odd_lengths", {.userLen = " 16x", .jobLen = "-4"}, 255, 0, 16, 0},
                    QueueCase{"ink_16", {.icon = "/L/P/QVInk7.icns", .modelNumber = 16}, 255, 1, 8, 12},
                    QueueCase{"ink_9", {.icon = "/L/P/QVInk7.icns", .modelNumber = 9}, 255, 0, 8, 12},
                    QueueCase{"laser_16", {.icon = "/L/P/Laser.icns", .modelNumber = 16}, 255, 0, 8, 12}),
    [](const auto& p) { return std::string(p.param.what); });

// ---- typing ----

struct NameCase {
    const char* what;
    std::u16string previous, typed;
    size_t maximum;
    int scope;
    std::u16string expected;
};

class SecureTypedName : public testing::TestWithParam<NameCase> {};

TEST_P(SecureTypedName, FitsTheField) {
    const NameCase& c = GetParam();
    EXPECT_EQ(U8(FitTypedName(c.typed, c.previous, c.maximum, c.scope)), U8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecureTypedName,
    testing::Values(NameCase{"empty_is_taken", u"abc", u"", 8, 255, u""},
                    NameCase{"forbidden_removed", u"ab", u"ab;c|d", 8, 255, u"abcd"},
                    NameCase{"all_ten_forbidden", u"", u"a\"*+,/;=?\\|b", 8, 255, u"ab"},
                    NameCase{"control_removed", u"", u"a\tb", 8, 255, u"ab"},
                    NameCase{"latin1_kept", u"", u"Jos\u00e9", 8, 255, u"Jos\u00e9"},
                    NameCase{"latin1_removed_for_ascii", u"", u"Jos\u00e9", 8, 127, u"Jos"},
                    NameCase{"above_255_removed", u"", u"\u0141odz", 8, 255, u"odz"},
                    NameCase{"ninth_at_end", u"abcdefgh", u"abcdefghi", 8, 255, u"abcdefgh"},
                    NameCase{"paste_inside", u"abcdef", u"abXYZcdef", 8, 255, u"abXYcdef"},
                    NameCase{"paste_at_start", u"abcdef", u"XYZabcdef", 8, 255, u"XYabcdef"},
                    NameCase{"replace_selection", u"abcdef", u"aXYZWVf", 6, 255, u"aXYZWf"},
                    NameCase{"no_maximum", u"", u"a", 0, 255, u""},
                    // A restored name already past the maximum: no negative length, the start is kept.
                    NameCase{"restored_too_long_insert", u"abcdefghij", u"aXbcdefghij", 8, 255, u"aXbcdefg"},
                    NameCase{"restored_too_long_replace", u"abcdefghij", u"Zbcdefghij", 4, 255, u"Zbcd"}),
    [](const auto& p) { return std::string(p.param.what); });

struct PinCase {
    const char* what;
    std::u16string previous, typed, expected;
};

class SecureTypedPin : public testing::TestWithParam<PinCase> {};

TEST_P(SecureTypedPin, KeepsDigitsUpToFour) {
    EXPECT_EQ(U8(FitTypedPin(GetParam().typed, GetParam().previous)), U8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, SecureTypedPin,
                         testing::Values(PinCase{"three", u"12", u"123", u"123"},
                                         PinCase{"letter_dropped", u"12", u"12a", u"12"},
                                         PinCase{"fifth_digit", u"1234", u"12345", u"1234"},
                                         PinCase{"wide_digit_dropped", u"1", u"1\uff12", u"1"},
                                         PinCase{"cleared", u"1234", u"", u""}),
                         [](const auto& p) { return std::string(p.param.what); });

TEST_F(SecurePanel, FieldsShowTheFittedTextAtOnce) {
    Make();
    Type(Field::UserName, "bo;b");
    EXPECT_EQ(user_.value, "bob");
    EXPECT_EQ(U8(panel_->usrname()), "bob");
    Type(Field::Password, "4a7");
    EXPECT_EQ(pin_.value, "47");
    Type(Field::Password, "4711");
    Type(Field::Password, "47119");
    EXPECT_EQ(pin_.value, "4711");
    Type(Field::JobName, "Quarterly report");  // 16 > 12
    EXPECT_EQ(job_.value, "Quarterly re");
}

// ---- checks before printing ----

struct CheckCase {
    const char* what;
    std::string user, job, pin;
    bool prints;
    std::string message, informative;
    std::string userAfter, jobAfter;
};

class SecurePanelCheck : public SecurePanel, public testing::WithParamInterface<CheckCase> {};

TEST_P(SecurePanelCheck, BeforePrinting) {
    const CheckCase& c = GetParam();
    Make();
    Store("secureprint", "ON");
    Store("cfusername", c.user);
    Store("cfjobname", c.job);
    Store("password", c.pin);
    panel_->restoreValuesAndReturnError();
    panel_->willShow();
    EXPECT_EQ(panel_->shouldPrint(), c.prints);
    if (c.prints) {
        EXPECT_TRUE(alerts_.cautions.empty());
    } else {
        ASSERT_EQ(alerts_.cautions.size(), 1u);
        EXPECT_EQ(alerts_.cautions[0].first, c.message);
        EXPECT_EQ(alerts_.cautions[0].second, c.informative);
    }
    EXPECT_EQ(user_.value, c.userAfter);
    EXPECT_EQ(job_.value, c.jobAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecurePanelCheck,
    testing::Values(
        CheckCase{"valid", "bob", "Plan", "4711", true, "", "", "bob", "Plan"},
        CheckCase{"pin_of_three", "bob", "Plan", "471", false, "Alert1", "Alert2", "bob", "Plan"},
        CheckCase{"pin_with_letter", "bob", "Plan", "47a1", false, "Alert1", "Alert2", "bob", "Plan"},
        CheckCase{"no_user", "", "Plan", "4711", false, "Alert1", "Alert2", "", "Plan"},
        CheckCase{"incomplete_cleans_names", "b\x01ob", "Pl\u0141an", "", false, "Alert1", "Alert2", "bob", "Plan"},
        CheckCase{"user_with_semicolon", "bo;b", "Plan", "4711", false, "AlertUser", "\t", "bo;b", "Plan"},
        CheckCase{"user_control_cleaned", "bo\x02x", "Plan", "4711", false, "AlertUser", "\t", "box", "Plan"},
        CheckCase{"user_too_long", "bobbobbob", "Plan", "4711", false, "AlertUser", "\t", "bobbobbob", "Plan"},
        CheckCase{"job_too_long", "bob", "Quarterly plan", "4711", false, "AlertJob", "\t", "bob", "Quarterly plan"},
        CheckCase{"job_with_bar", "bob", "a|b", "4711", false, "AlertJob", "\t", "bob", "a|b"}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(SecurePanel, SecurePrintOffPrintsWhateverTheEntries) {
    Make();
    Store("secureprint", "OFF");
    Store("password", "1");
    panel_->restoreValuesAndReturnError();
    EXPECT_TRUE(panel_->shouldPrint());
    EXPECT_TRUE(alerts_.cautions.empty());
}

// ---- saving ----

TEST_F(SecurePanel, SavesStateNamesAsBytesAndPin) {
    Make();
    Store("secureprint", "ON");
    Store("cfusername", "J\u00f6\u0141");  // ö is Latin-1; Ł (U+0141) keeps its low byte
    Store("cfjobname", "Plan");
    Store("password", "0042");
    panel_->restoreValuesAndReturnError();
    panel_->saveValuesAndReturnError();
    EXPECT_EQ(host_->str("reprint"), "ON");
    EXPECT_EQ(host_->str("secureprint"), "ON");
    EXPECT_EQ(*host_->settings.value(PS + "username"), qv::Value::array({0x4A, 0xF6, 0x41}));
    EXPECT_EQ(host_->str("usernamecnt"), "3");
    EXPECT_EQ(*host_->settings.value(PS + "jobname"), qv::Value::array({'P', 'l', 'a', 'n'}));
    EXPECT_EQ(host_->str("jobnamecnt"), "4");
    EXPECT_EQ(host_->str("cfusername"), "J\u00f6\u0141");
    EXPECT_EQ(host_->str("cfjobname"), "Plan");
    EXPECT_EQ(host_->str("password"), "0042");
}

TEST_F(SecurePanel, AsciiMachinesGetTheByteArraysToo) {
    Make({.secureCode = "ASCII"});
    Click(true);
    Type(Field::UserName, "bob");
    Type(Field::JobName, "Plan");
    panel_->saveValuesAndReturnError();
    EXPECT_EQ(*host_->settings.value(PS + "username"), qv::Value::array({'b', 'o', 'b'}));
    EXPECT_EQ(host_->str("usernamecnt"), "3");
    EXPECT_EQ(host_->str("jobnamecnt"), "4");
    EXPECT_EQ(host_->str("secureprint"), "ON");
}

TEST_F(SecurePanel, WithoutPrintSettingsNothingIsReadOrWritten) {
    Make();
    host_->offersSettings = false;
    Store("secureprint", "ON");
    panel_->restoreValuesAndReturnError();
    EXPECT_EQ(panel_->secureprint(), 0);
    panel_->saveValuesAndReturnError();
    host_->offersSettings = true;
    EXPECT_EQ(host_->settings.values().size(), 1u);
    EXPECT_EQ(panel_->summaryInfo().getString("Secure Print"), "OFF");
}

// ---- restoring ----

TEST_F(SecurePanel, WithoutStoredNamesTheLoginAndTheJobNameAreTaken) {
    Make();
    panel_->restoreValuesAndReturnError();
    EXPECT_EQ(U8(panel_->usrname()), "alice");
    EXPECT_EQ(U8(panel_->jobname()), "Report");
    EXPECT_EQ(panel_->secureprint(), 0);
    EXPECT_EQ(U8(panel_->passwrd()), "");
}

TEST_F(SecurePanel, AnInvalidLoginNameIsDroppedOnceTheControlsAreTitled) {
    login_ = "alexander.hamilton";  // longer than 8
    Make();
    panel_->restoreValuesAndReturnError();
    EXPECT_EQ(U8(panel_->usrname()), "alexander.hamilton");
    panel_->willShow();
    panel_->restoreValuesAndReturnError();
    EXPECT_EQ(U8(panel_->usrname()), "");
    EXPECT_EQ(user_.value, "");
}

TEST_F(SecurePanel, TheJobNameIsCheckedAgainstItsOwnMaximumBeforeAnyView) {
    Make({}, /*withView=*/false);
    host_->settings.setJobName("Twelve chars");  // exactly the job maximum, past the user one
    panel_->restoreValuesAndReturnError();
    EXPECT_EQ(U8(panel_->jobname()), "Twelve chars");
    host_->settings.setJobName("Thirteen char");
    panel_->restoreValuesAndReturnError();
    EXPECT_EQ(U8(panel_->jobname()), "");
    host_->settings.setJobName("a;b");
    panel_->restoreValuesAndReturnError();
    EXPECT_EQ(U8(panel_->jobname()), "");
}

TEST_F(SecurePanel, StoredNamesAreTakenAsTheyAre) {
    Make();
    panel_->willShow();
    Store("cfusername", "somebody-else");
    Store("cfjobname", "");
    panel_->restoreValuesAndReturnError();
    EXPECT_EQ(user_.value, "somebody-else");
    EXPECT_EQ(job_.value, "");
}

// ---- fax output ----

TEST_F(SecurePanel, AFaxJobDisablesEverythingStillWritesAndIsNotBlocked) {
    Make();
    Store("secureprint", "ON");
    Store("cfusername", "bob");
    Store("password", "12");  // would refuse printing were this no fax
    Store("outputmenu", "Facsimile");
    panel_->restoreValuesAndReturnError();
    panel_->willShow();
    for (bool enabled : {check_.enabled, user_.enabled, job_.enabled, pin_.enabled, userLabel_.enabled,
                         jobLabel_.enabled, pinLabel_.enabled}) {
        EXPECT_FALSE(enabled);
    }
    EXPECT_EQ(host_->str("secureprint"), "ON");
    EXPECT_EQ(host_->str("usernamecnt"), "3");
    EXPECT_EQ(panel_->summaryInfo().getString("Secure Print"), "OFF");
    EXPECT_TRUE(panel_->shouldPrint());
    EXPECT_TRUE(alerts_.cautions.empty());

    Store("outputmenu", "Printer");
    panel_->willShow();
    EXPECT_TRUE(check_.enabled);
    EXPECT_TRUE(user_.enabled);
    EXPECT_EQ(panel_->summaryInfo().getString("Secure Print"), "ON");
    EXPECT_FALSE(panel_->shouldPrint());
}

// ---- view state, titles and texts ----

TEST_F(SecurePanel, FieldsFollowTheCheckBox) {
    Make();
    panel_->willShow();
    EXPECT_TRUE(check_.enabled);
    EXPECT_FALSE(user_.enabled);
    EXPECT_FALSE(pinLabel_.enabled);
    Click(true);
    EXPECT_EQ(panel_->secureprint(), 1);
    EXPECT_TRUE(user_.enabled && job_.enabled && pin_.enabled);
    EXPECT_TRUE(userLabel_.enabled && jobLabel_.enabled && pinLabel_.enabled);
    Click(false);
    EXPECT_FALSE(job_.enabled || jobLabel_.enabled);
}

TEST_F(SecurePanel, TitlesAndNamesWithoutBundleTexts) {
    Make();
    EXPECT_EQ(panel_->panelName(), " SecurePrint Title");
    EXPECT_EQ(panel_->panelKind(), "com.ZLT.print.pde.CocoaQVSecurePrint");
    EXPECT_EQ(panel_->supportedPPDOptionKeys(),
              (std::vector<std::string>{"QVUserNameLen", "QVJobNameLen", "QVSecureCode"}));
    panel_->willShow();
    EXPECT_TRUE(panel_->hasInited());
    EXPECT_EQ(check_.title, "Secure Print");
    EXPECT_EQ(userLabel_.text, "User Name :");
    EXPECT_EQ(jobLabel_.text, "Job Name :");
    EXPECT_EQ(pinLabel_.text, "Password :");
    EXPECT_EQ(panel_->summaryInfo(), qv::Value::dict({{"Secure Print", "OFF"}}));
}

TEST_F(SecurePanel, TextsComeFromTheBundle) {
    auto bundle = MakeBundle(dir_ / "PDEs/SP.plugin", "",
                             "\" SecurePrint Title\" = \"Vertraulich\";\n\" Secure(ON)\" = \"Ein\";\n"
                             "\"Passwrd:\" = \"PIN :\";\n\"Alert1\" = \"Fehlt\";\n");
    Make({}, true, bundle);
    EXPECT_EQ(panel_->panelName(), "Vertraulich");
    panel_->willShow();
    EXPECT_EQ(check_.title, "Vertraulich");
    EXPECT_EQ(pinLabel_.text, "PIN :");
    Click(true);
    EXPECT_EQ(panel_->summaryInfo(), qv::Value::dict({{"Vertraulich", "Ein"}}));
    EXPECT_FALSE(panel_->shouldPrint());
    ASSERT_EQ(alerts_.cautions.size(), 1u);
    EXPECT_EQ(alerts_.cautions[0], (std::pair<std::string, std::string>{"Fehlt", "Alert2"}));
}

// ---- the memory warning ----

TEST_F(SecurePanel, MemoryAlertReturnsUntilSuppressed) {
    auto bundle =
        MakeBundle(dir_ / "PDEs/SP.plugin", "<key>CFBundleIdentifier</key><string>com.example.sp</string>", "");
    Make({.icon = "/L/QVInk.icns", .modelNumber = 16}, true, bundle);
    panel_->willShow();
    Click(true);
    Click(false);
    Click(true);
    EXPECT_EQ(alerts_.suppressible.size(), 2u);
    EXPECT_EQ(alerts_.suppressible[0].first, "Alert_SecurePrint_MemoryLabel");
    alerts_.tickSuppress = true;
    Click(true);
    Click(true);
    EXPECT_EQ(alerts_.suppressible.size(), 3u);
    qv::UserDefaults defaults("com.example.sp");
    EXPECT_EQ(defaults.persistentDomain("com.example.sp").getBool("SecurePrint_Ink", true), false);
}

TEST_F(SecurePanel, NoMemoryAlertForOtherMachines) {
    Make();
    Click(true);
    EXPECT_TRUE(alerts_.suppressible.empty());
}

// ---- help ----

TEST_F(SecurePanel, OwnHelpNeedsTheBookBesideTheBundleAndItsName) {
    const fs::path at = dir_ / "PDEs/SP.plugin";
    auto bundle = MakeBundle(at, "<key>CFBundleHelpBookName</key><string>SP Help</string>", "");
    Make({}, true, bundle);
    EXPECT_FALSE(panel_->showCustomHelp());
    EXPECT_TRUE(panel_->shouldShowHelp());

    fs::create_directories(dir_ / "PDEs/Help/SP.help");
    std::vector<std::string> opened;
    auto host = host_;
    auto panel = QVSecurePrint::initWithCallback(
        host, bundle,
        Services{nullptr, nullptr, [&](const fs::path& book, const std::string& name, const std::string& anchor) {
                     opened = {book.string(), name, anchor};
                 }});
    EXPECT_TRUE(panel->showCustomHelp());
    EXPECT_FALSE(panel->shouldShowHelp());
    EXPECT_EQ(opened, (std::vector<std::string>{(dir_ / "PDEs/Help/SP.help").string(), "SP Help", "QvJobSpoolAnchor"}));
}

// ---- the PIN is a secret ----

TEST_F(SecurePanel, ThePinTravelsOnlyInItsPrintSetting) {
    std::vector<std::string> traces;
    setTraceSinkForTesting([&](const std::string& line) { traces.push_back(line); });
    Make();
    const std::string pin = "7395";
    Store("secureprint", "ON");
    Store("cfusername", "bob;");  // refused: an alert is shown
    Store("cfjobname", "Plan");
    Store("password", pin);
    panel_->restoreValuesAndReturnError();
    panel_->willShow();
    EXPECT_FALSE(panel_->shouldPrint());
    panel_->saveValuesAndReturnError();
    std::string seen = panel_->summaryInfo().toXmlPlist().value_or("") + check_.title + userLabel_.text +
                       jobLabel_.text + pinLabel_.text;
    for (const auto& [m, i] : alerts_.cautions) seen += m + i;
    for (const std::string& t : traces) seen += std::regex_replace(t, std::regex("0x[0-9a-f]+"), "") + "\n";
    setTraceSinkForTesting(nullptr);

    EXPECT_FALSE(traces.empty());
    EXPECT_NE(seen.find("BEGIN self(<QVSecurePrint: "), std::string::npos) << seen;
    EXPECT_EQ(seen.find(pin), std::string::npos) << seen;
    EXPECT_EQ(host_->str("password"), pin);
    for (const auto& [key, value] : host_->settings.values()) {
        if (key == PS + "password") continue;
        EXPECT_EQ(value.asString().find(pin), std::string::npos) << key;
    }
}

}  // namespace
}  // namespace sptest
