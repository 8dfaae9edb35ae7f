#include "qv/airwizard/WizardWindows.h"

#include <map>

namespace qv::airwizard {

namespace {

const char* const kNames[] = {
    "",           "WA310",      "WA500",   "WA4000",          "WA4001",    "BASE",       "SW_USB",     "SW_USBCPAS",
    "SW_CPAS",    "SM_LP",      "IN1_LCD", "IN1_LED",         "IN1_DSLCD", "IN1_DSLED",  "IN1_LCD_LP", "IN1_LED_LP",
    "IN2",        "IN3",        "IN4_LP",  "CP_LCD_OneLine",  "CP_LCD",    "CP_LCD_TP",  "CP_DS",      "CP1_LP",
    "CP2_LP",     "UC1",        "UC2",     "AS1_LCD_OneLine", "AS1_LCD",   "AS1_LCD_TP", "AS1_LED",    "AS1_LCD_LP",
    "AS2_LCD_LP", "AS1_LED_LP", "WA300",   "WA410",           "WA420",     "WA430",      "WA600_LCD",  "WA600_LED",
    "WA5000",     "WA5100",
};

using L = ButtonLayout;

std::map<int, PageSpec> makePages() {
    std::vector<PageSpec> v = {
        {6, "", {}, {}, nullptr, false, nullptr, L::All},
        {7,
         "SSW_USB_Title",
         {{"SSW_USB_MainMessage"}, {"SSW_USB_HaveUSB_Note"}},
         {"SSW_USB_HaveUSB_NO", "SSW_USB_HaveUSB_YES"},
         nullptr,
         false,
         nullptr,
         L::SwUsb},
        {8,
         "SSW_USBCPAS_Title",
         {{"SSW_USBCPAS_MainMessage"}, {"SSW_USBCPAS_SelectMethod"}},
         {"SSW_USBCPAS_SelectMethod_USB", "SSW_USBCPAS_SelectMethod_CP", "SSW_USBCPAS_SelectMethod_AS"},
         nullptr,
         false,
         nullptr,
         L::SwUsbCpas,
         -1,
         0},
        {9,
         "SSW_CPAS_Title",
         {{"SSW_CPAS_MainMessage"}, {"SSW_CPAS_SelectMethod"}},
         {"SSW_CPAS_SelectMethod_CP", "SSW_CPAS_SelectMethod_AS"},
         nullptr,
         false,
         nullptr,
         L::Standard,
         -1,
         0},
        {10,
         "SM_LP_Title",
         {{"SM_LP_Desc"},
          {"SM_LP_Step1"},
          {"SM_LP_Step1_Message1"},
          {"SM_LP_Step1_Message2"},
          {"SM_LP_Step1_Message3"},
          {"SM_LP_Step1_Message4", "SM_LP_Step1_Message5"}},
         {},
         nullptr,
         false,
         nullptr,
         L::Standard},
        {11,
         "IN1_LCD_Title",
         {{"IN1_LCD_Desc"}, {"IN1_LCD_Step1_Desc"}, {"IN1_LCD_Note"}},
         {},
         "IN1_LCD_Confirm",
         true,
         nullptr,
         L::ConfirmEnd},
        {12,
         "IN1_LED_Title",
         {{"IN1_LED_Desc"}, {"IN1_LED_Step1_Desc"}, {"IN1_LED_Note"}},
         {},
         "IN1_LED_Confirm",
         true,
         nullptr,
         L::ConfirmEnd},
        {13,
         "SIN1_DSLCD_Title",
         {{"SIN1_DSLCD_MainMessage"}, {"SIN1_DSLCD_Check1"}, {"SIN1_DSLCD_ReadGuide"}},
         {},
         "SIN1_DSLCD_Confirm",
         true,
         nullptr,
         L::ConfirmEnd},
        {14,
         "SIN1_DSLED_Title",
         {{"SIN1_DSLED_MainMessage"}, {"SIN1_DSLED_Check1"}, {"SIN1_DSLED_Check2"}, {"SIN1_DSLED_ReadGuide"}},
         {},
         "SIN1_DSLED_Confirm",
         true,
         nullptr,
         L::ConfirmEnd},
        {15,
         "IN1_LCD_LP_Title",
         {{"IN1_LCD_LP_Desc"},
          {"IN1_LCD_LP_Message1"},
          {"IN1_LCD_LP_Message2"},
          {"IN1_LCD_LP_Message3"},
          {"IN1_LCD_LP_Message4"}},
         {},
         "IN1_LCD_LP_Confirm",
         false,
         nullptr,
         L::ConfirmEnd},
        {16,
         "SIN1_LED_LP_Title",
         {{"SIN1_LED_LP_MainMessage"}, {"SIN1_LED_LP_Question1"}, {"SIN1_LED_LP_Question2"}, {"SIN1_LED_LP_ReadGuide"}},
         {},
         "SIN1_LED_LP_Confirm",
         true,
         nullptr,
         L::ConfirmEnd},
        {17,
         "IN2_Title",
         {{"IN2_Desc"}, {"IN2_SSID"}, {"IN2_Note"}},
         {},
         "IN2_Confirm",
         true,
         nullptr,
         L::ConfirmContinue},
        {18, "SIN3_TIN1", {{"SIN3_GCS1"}, {"SIN3_SCS1"}}, {}, nullptr, false, nullptr, L::In3, 1},
        {19,
         "IN4_LP_Title",
         {{"IN4_LP_Desc"},
          {"IN4_LP_Step2"},
          {"IN4_LP_Step2_Message1"},
          {"IN4_LP_Step2_Message2"},
          {"IN4_LP_Step2_Message3"}},
         {},
         "IN4_LP_Confirm",
         false,
         nullptr,
         L::ConfirmContinue},
        {20,
         "CP_LCD_OneLine_Title",
         {{"CP_LCD_OneLine_Desc"},
          {"CP_LCD_OneLine_Step1_Desc", "CP_LCD_OneLine_Step1_Way"},
          {"CP_LCD_OneLine_Step2_Desc", "CP_LCD_OneLine_Step2_Way"}},
         {},
         nullptr,
         false,
         nullptr,
         L::Standard},
        {21,
         "CP_LCD_Title",
         {{"CP_LCD_Desc"}, {"CP_LCD_Step1_Desc"}, {"CP_LCD_Step2_Desc"}, {"CP_LCD_Step3_Desc", "CP_LCD_Step3_Way"}},
         {},
         nullptr,
         false,
         nullptr,
         L::Standard},
        {22,
         "CP_LCD_TP_Title",
         {{"CP_LCD_TP_Desc"},
          {"CP_LCD_TP_Step1_Desc"},
          {"CP_LCD_TP_Step2_Desc"},
          {"CP_LCD_TP_Step3_Desc", "CP_LCD_TP_Step3_Way"}},
         {},
         nullptr,
         false,
         nullptr,
         L::Standard},
        {23,
         "SCP_DS_Title",
         {{"SCP_DS_MainMessage"},
          {"SCP_DS_Step1", "SCP_DS_Step1_Menu", "SCP_DS_Step1_Note"},
          {"SCP_DS_Step2"},
          {"SCP_DS_Step3", "SCP_DS_ClickNext"}},
         {},
         nullptr,
         false,
         nullptr,
         L::Standard},
        {24,
         "CP1_LP_Title",
         {{"CP1_LP_Desc"},
          {"CP1_LP_Step3"},
          {"CP1_LP_Step3_Message1"},
          {"CP1_LP_Step3_Message2"},
          {"CP1_LP_Step3_Message3"}},
         {},
         nullptr,
         false,
         nullptr,
         L::Standard},
        {25,
         "CP2_LP_Title",
         {{"CP2_LP_Desc"},
          {"CP2_LP_Step4"},
          {"CP2_LP_Step4_Message1", "CP2_LP_Step4_Message2"},
          {"CP2_LP_Step4_Message3"},
          {"CP2_LP_Step4_Message4"}},
         {},
         nullptr,
         false,
         nullptr,
         L::Standard},
        {26, "SUC1_TCU1", {{"SUC1_GCU1"}}, {}, nullptr, false, "USBConnect_", L::WaitingForCable},
        {27, "SUC2_TDU1", {{"SUC2_GDU1"}}, {}, nullptr, false, "USBDisconnect_", L::WaitingForCable},
        {28,
         "AS1_LCD_OneLine_Title",
         {{"AS1_LCD_OneLine_Desc"},
          {"AS1_LCD_OneLine_Step1_Desc", "AS1_LCD_OneLine_Step1_Way"},
          {"AS1_LCD_OneLine_Step2_Desc"}},
         {},
         nullptr,
         false,
         nullptr,
         L::WithHelp},
        {29,
         "AS1_LCD_Title",
         {{"AS1_LCD_Desc"},
          {"AS1_LCD_Step1_Desc", "AS1_LCD_Step1_Way"},
          {"AS1_LCD_Step2_Desc"},
          {"AS1_LCD_Step3_Desc"}},
         {},
         nullptr,
         false,
         nullptr,
         L::WithHelp},
        {30,
         "AS1_LCD_TP_Title",
         {{"AS1_LCD_TP_Desc"},
          {"AS1_LCD_TP_Step1_Desc", "AS1_LCD_TP_Step1_Way"},
          {"AS1_LCD_TP_Step2_Desc"},
          {"AS1_LCD_TP_Step3_Desc"}},
         {},
         nullptr,
         false,
         nullptr,
         L::WithHelp},
        {31,
         "SAS1_LED_Title",
         {{"SAS1_LED_MainMessage"}, {"SAS1_LED_Step1"}, {"SAS1_LED_Step2", "SAS1_LED_Step2_ReferManual"}},
         {},
         nullptr,
         false,
         nullptr,
         L::WithHelp},
        {32,
         "AS1_LCD_LP_Title",
         {{"AS1_LCD_LP_Desc"},
          {"AS1_LCD_LP_Step3"},
          {"AS1_LCD_LP_Step3_Message1"},
          {"AS1_LCD_LP_Step3_Message2"},
          {"AS1_LCD_LP_Step3_Message3"}},
         {},
         nullptr,
         false,
         nullptr,
         L::Standard},
        {33,
         "AS2_LCD_LP_Title",
         {{"AS2_LCD_LP_Desc"},
          {"AS2_LCD_LP_Step4"},
          {"AS2_LCD_LP_Step4_Message1"},
          {"AS2_LCD_LP_Step4_Message2", "AS2_LCD_LP_Step4_Message3"},
          {"AS2_LCD_LP_Step4_Message4"}},
         {},
         nullptr,
         false,
         nullptr,
         L::Standard},
        {34,
         "SAS1_LED_LP_Title",
         {{"SAS1_LED_LP_MainMessage"},
          {"SAS1_LED_LP_Step1", "SAS1_LED_LP_Step1_Message"},
          {"SAS1_LED_LP_Step2", "SAS1_LED_LP_Step2_Message", "SAS1_LED_LP_Step2_SubMessage"},
          {"SAS1_LED_LP_IfProblem"}},
         {},
         nullptr,
         false,
         nullptr,
         L::WithHelp},
        {35,
         "WA300_Detecting_WLAN_Settings_Window",
         {{"WA300_Detecting_WLAN_Settings_Text"},
          {"WA300_Detecting_WLAN_Settings_SSID_Text"},
          {"WA300_Detecting_WLAN_Settings_SSID"},
          {"WA300_Detecting_WLAN_Settings_Connect_Text"}},
         {"WA300_Detecting_WLAN_Settings_YES", "WA300_Detecting_WLAN_Settings_NO"},
         nullptr,
         false,
         nullptr,
         L::Wa300,
         -1,
         0},
        {36,
         "WA410_Enable_Wireless_Window",
         {{"WA410_Enable_Wireless_Desc"},
          {"WA410_Enable_Wireless_Step1"},
          {"WA410_Enable_Wireless_Step2"},
          {"WA410_Enable_Wireless_Step3"},
          {"WA410_Enable_Wireless_Note"}},
         {},
         nullptr,
         false,
         nullptr,
         L::Running},
        {37,
         "WA420_Enable_Wireless_Window",
         {{"WA420_Enable_Wireless_Desc"},
          {"WA420_Enable_Wireless_Step1"},
          {"WA420_Enable_Wireless_Step2"},
          {"WA420_Enable_Wireless_Step3"},
          {"WA420_Enable_Wireless_Note"}},
         {},
         nullptr,
         false,
         nullptr,
         L::Running},
        {38,
         "WA430_Enable_Wireless_Window",
         {{"WA430_Enable_Wireless_Desc"},
          {"WA430_Enable_Wireless_Step1"},
          {"WA430_Enable_Wireless_Step2"},
          {"WA430_Enable_Wireless_Note"}},
         {},
         nullptr,
         false,
         nullptr,
         L::Running},
        {39,
         "WA600_LCD_Title",
         {{"WA600_LCD_Desc"}},
         {"WA600_LCD_Connected", "WA600_LCD_Failed"},
         nullptr,
         false,
         nullptr,
         L::Wa600},
        {40,
         "WA600_LED_Title",
         {{"WA600_LED_Desc"}},
         {"WA600_LED_Connected", "WA600_LED_Failed"},
         nullptr,
         false,
         nullptr,
         L::Wa600},
        {41,
         "WA5000_Failed_To_Find_The_Device_Window",
         {{"WA5000_Failed_To_Find_The_Device_Text"}, {"WA5000_Failed_To_Find_The_Device_Retry_Text"}},
         {"WA5000_Failed_To_Find_The_Device_Retry", "WA5000_Failed_To_Find_The_Device_Someting_Else"},
         nullptr,
         false,
         nullptr,
         L::NextOrCancel,
         -1,
         0},
        {42,
         "WA5100_Failed_To_Connect_Window",
         {{"WA5100_Failed_To_Connect_Text"}},
         {},
         nullptr,
         false,
         nullptr,
         L::NextOrCancel},
    };
    std::map<int, PageSpec> m;
    for (auto& p : v) m.emplace(p.code, std::move(p));
    return m;
}

WizardButtons make(std::initializer_list<int> shown, std::initializer_list<int> enabled) {
    WizardButtons b;
    for (int i : shown) b.shown[i] = true;
    for (int i : enabled) b.enabled[i] = true;
    return b;
}

}  // namespace

std::string getWindowName(int code) {
    if (code < 1 || code > kLastCode) return "error";
    return kNames[code - 1];
}

const PageSpec* pageSpec(int code) {
    static const std::map<int, PageSpec> pages = makePages();
    auto it = pages.find(code);
    return it == pages.end() ? nullptr : &it->second;
}

std::string pictureKindForModelType(const std::string& modelType) {
    if (modelType == "FB_INK") return "InkJet";
    if (modelType == "PRT") return "PRT";
    if (modelType == "SCANNER") return "DVT";
    if (modelType == "LPRT") return "LabelPRT";
    return "KMX";  // "FB_ML", "FB_CL" and any other
}

WizardButtons buttonsFor(int code, bool fromInstaller, std::optional<int> row, bool boxTicked) {
    const PageSpec* spec = pageSpec(code);
    if (spec == nullptr) return {};
    switch (spec->layout) {
    case L::All:
        return make({kNext, kBack, kCancel, kFinish, kHelp, kInfo}, {kNext, kBack, kCancel, kFinish, kHelp, kInfo});
    case L::Standard: return make({kNext, kBack, kCancel}, {kNext, kBack, kCancel});
    case L::WithHelp: return make({kNext, kBack, kCancel, kHelp}, {kNext, kBack, kCancel, kHelp});
    case L::ConfirmEnd: {
        WizardButtons b = fromInstaller ? make({kNext, kBack, kCancel}, {kBack, kCancel})
                                        : make({kBack, kCancel, kFinish}, {kBack, kCancel});
        b.enabled[fromInstaller ? kNext : kFinish] = boxTicked;
        return b;
    }
    case L::ConfirmContinue: {
        WizardButtons b = make({kNext, kBack, kCancel}, {kBack, kCancel});
        b.enabled[kNext] = boxTicked;
        return b;
    }
    case L::WaitingForCable: return make({kNext, kCancel}, {kCancel});
    case L::Running: return make({kCancel}, {kCancel});
    case L::NextOrCancel: return make({kNext, kCancel}, {kNext, kCancel});
    case L::SwUsb: {
        WizardButtons b =
            fromInstaller ? make({kNext, kBack, kCancel}, {kBack, kCancel}) : make({kNext, kCancel}, {kCancel});
        b.enabled[kNext] = row.has_value();
        return b;
    }
    case L::SwUsbCpas:
        return fromInstaller ? make({kNext, kBack, kCancel}, {kNext, kBack, kCancel})
                             : make({kNext, kCancel}, {kNext, kCancel});
    case L::In3:
        return fromInstaller ? make({kNext, kCancel}, {kNext, kCancel}) : make({kCancel, kFinish}, {kCancel, kFinish});
    case L::Wa300: return make({kNext, kCancel, kInfo}, {kNext, kCancel, kInfo});
    case L::Wa600:
        if (row == 0) {
            return fromInstaller ? make({kNext, kCancel}, {kNext, kCancel})
                                 : make({kCancel, kFinish}, {kCancel, kFinish});
        }
        if (row == 1) return make({kNext, kCancel}, {kNext, kCancel});
        return make({kNext, kCancel}, {kCancel});
    }
    return {};
}

}  // namespace qv::airwizard
