// The eleven pages of the tool: their controls, what they take from and
// give to the shared record, and where Next leads.
#include "qv/cablewise/KTRVCommandLine.h"
#include "qv/cablewise/KTRVPCSetting.h"
#include "qv/cablewise/KTRVStrings.h"
#include "qv/cablewise/KTRVTranslate.h"
#include "qv/cablewise/KTRVWindow.h"

#include <algorithm>
#include <utility>

namespace qv::cablewise {

namespace {

std::string T(std::string_view key) { return KTRVText(key); }

// A number of a scan record: integers as they are, texts read as decimal.
std::int64_t numberOf(const Value& v, std::int64_t fallback = 0) {
    if (v.isInt()) return v.asInt();
    if (v.isString()) return KTRVTranslate::decimalValue(v.asString(), -(1LL << 40), 1LL << 40).value_or(fallback);
    return fallback;
}
std::int64_t numberAt(const Value& record, std::string_view key, std::int64_t fallback = 0) {
    const Value* v = record.find(key);
    return v ? numberOf(*v, fallback) : fallback;
}
std::string textAt(const Value& record, std::string_view key) {
    const Value* v = record.find(key);
    if (!v) return {};
    if (v->isInt()) return std::to_string(v->asInt());
    return v->asString();
}
std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::string authLabel(int method) {
    switch (method) {
    case 1: return "WS99020100";
    case 2: return "WS99020110";
    case 3: return "WS99020120";
    case 7: return "WS99020160";
    case 13: return "WS99020170";
    case 15: return "WS99020180";
    case 16: return "WS99020190";
    case 17: return "WS99020500";
    default: return {};
    }
}
std::string encLabel(int method) {
    switch (method) {
    case 1: return "WS99020200";
    case 2: return "WS99020210";
    case 3: return "WS99020220";
    case 4: return "WS99020230";
    case 5: return "WS99020240";
    case 8: return "WS99020250";
    default: return {};
    }
}
std::string innerLabel(int method) {
    switch (method) {
    case 1: return "WS99030100";
    case 2: return "WS99030130";
    case 3: return "WS99030140";
    case 4: return "WS99030120";
    case 5: return "WS99030150";
    case 6: return "WS99030110";
    default: return {};
    }
}

bool isEnterpriseSupport(const KTRVDeviceInfo& d) {
    return (KTRVTranslate::stringToLong(d.supportAuth) & kKTRVEnterpriseAuthMask) != 0;
}

bool allHex(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// -1 when the key passes as a WEP key, else the invalid-key dialog's code.
int wepKeyCode(const std::string& key) {
    if (key.size() == 5 || key.size() == 13) return -1;
    if (key.size() == 10 || key.size() == 26) return allHex(key) ? -1 : 1;
    return 0;
}
int passphraseCode(const std::string& key) { return key.size() >= 8 && key.size() <= 63 ? -1 : 2; }

// ------------------------------------------------------------ 101

class KTRV101Subview final : public KTRVSubview {
public:
    explicit KTRV101Subview(KTRVWindow& w) : KTRVSubview(w, "KTRV101", "WS02010010", "", false) {
        control("heading").text = T("WS02010020");
        const auto& c = w.config();
        control("programVersion").text = "Program Version: " + c.shortVersion + "(" + c.buildVersion + ")";
        control("resourceVersion").text = "Resource Version: " + T("WS01000040");
        control("mDialogButton").text = "Dialog Test";
        control("mDialogButton").visible = c.debug;
    }
    std::string nextWinCode() override { return "KTRV301"; }
    void buttonClicked(const std::string& b) override {
        if (b != "mDialogButton" || !debug()) return;
        window_.view().runDialog(KTRVUSBConnectionErrorDialog());
        for (int code : {3, 0, 1, 2}) window_.view().runDialog(KTRVInvalidKeyDialog(code));
    }
};

// ------------------------------------------------------------ 301

class KTRV301Subview final : public KTRVSubview {
public:
    explicit KTRV301Subview(KTRVWindow& w)
        : KTRVSubview(w, "KTRV301", "WS05040010", "/help_available_networks.html", true) {
        control("heading").text = T("WS05040020");
        auto& table = control("table");
        table.headers = {"", T("WS05040040"), T("WS05040050"), T("WS05040060"), T("WS05040070")};
        control("refresh").text = T("WS99010070");
        control("advanced").text = T("WS99010100");
        control("helpButton").text = T("WS99010130");
        control("apImage").text = "accesspoint.gif";
        control("apText").text = T("WS05040080");
        control("adhocImage").text = "adhoc.gif";
        control("adhocText").text = T("WS05040090");
        control("advancedText").text = T("WS05040100");
        if (kite()) {
            control("adhocImage").visible = false;
            control("adhocText").visible = false;
            control("apImage").centreToward = "adhocImage";
            control("apText").centreToward = "adhocText";
        }
        // Nothing to choose before the first scan.
        enableNextButtonFlg = false;
    }

    void onShiftIn() override {
        if (debug()) {
            mTableData.clear();
            reloadTable();
            updateWirelessNetworkList(setDummyData());
            window_.view().showProgressBriefly(KTRVProgressDialog(windowCode));
            return;
        }
        if (info().isCheckFile) {
            info().isCheckFile = false;
            isReadSuccess = readPCSetting(window_.config().settingsFolder, info());
        }
        if (info().isRefresh && !info().isFrom202)
            window_.view().later([this] {
                if (!window_.ended()) doSearchNetworkList();
            });
    }

    void doSearchNetworkList() {
        mTableData.clear();
        reloadTable();
        window_.getAndShowWirelessNetworkScanData(*this);
    }

    void showResultAtSubview(const std::optional<Value>& result) override { updateWirelessNetworkList(result); }

    void updateWirelessNetworkList(const std::optional<Value>& result) {
        focus("table");
        if (!result || result->size() == 0) {
            window_.view().runDialog(KTRVUSBConnectionErrorDialog());
            control("advanced").enabled = false;
            isReadSuccess = false;
            user().ssid.clear();
            setNextEnabled(false);
            return;
        }
        const Value& dev = result->at(0);
        KTRVDeviceInfo& d = device();
        d.supportChannel = textAt(dev, "458843");
        d.macAddress = textAt(dev, "458971.2");
        d.supportAuth = textAt(dev, "Auth");
        d.supportWLanMode = textAt(dev, "458842");
        d.CACerNum = numberAt(dev, "459333");
        d.deviceCerNum = numberAt(dev, "459329");
        std::vector<std::string> names, indexes;
        for (std::size_t i = 0; i < result->size(); ++i) {
            const Value& r = result->at(i);
            if (r.contains("LCE")) {
                names.push_back(textAt(r, "459332.*"));
                indexes.push_back(textAt(r, "459331.*"));
            }
            if (r.contains("LAP")) {
                if (textAt(r, "458848.*") == "SETUP") continue;
                if (std::find(mTableData.begin(), mTableData.end(), r) != mTableData.end()) continue;
                mTableData.push_back(r);
            }
        }
        d.clientNames = std::move(names);
        d.clientIndexs = std::move(indexes);
        reloadTable();
        if (mTableData.empty()) {
            setNextEnabled(false);
        } else {
            selectedRow = 0;
            control("table").selected = 0;
            setNextEnabled(true);
        }
        control("advanced").enabled = true;
        if (isReadSuccess) {
            isReadSuccess = false;
            window_.decorateWindowWithWinCode("KTRV202");
        }
    }

    void rowSelected(const std::string& t) override {
        if (t == "table" && control("table").selected >= 0) selectedRow = control("table").selected;
    }

    void buttonClicked(const std::string& b) override {
        if (b == "refresh" && !debug()) doSearchNetworkList();
        if (b == "advanced" && !debug())
            window_.view().later([this] {
                if (!window_.ended()) moveToSSIDInputView();
            });
        if (b == "helpButton") window_.showHelpWithFileName("/help_howto_ssid.html");
    }

    void moveToSSIDInputView() {
        window_.setMNowCode("KTRV306");
        info().isFrom202 = false;
        info().cleanUserSettingsWithFlag(15);
        focusNext();
        window_.decorateWindowWithWinCode("KTRV306");
    }

    bool readyToNextWindow() override {
        const Value* row = chosen();
        if (!row) return false;
        if (debug()) {
            window_.view().runDialog(KTRVUnsecuredDialog(textAt(*row, "458848.*")));
            return true;
        }
        if (numberAt(*row, "458854.*") == 1)
            return window_.view().runDialog(KTRVUnsecuredDialog(textAt(*row, "458848.*"))) == 0;
        return true;
    }

    void onShiftOut() override {
        const Value* row = chosen();
        if (!row) return;
        const std::string name = textAt(*row, "458848.*");
        // The same network again keeps everything entered for it.
        if (!(name.empty() || (name == user().ssid && !info().isAdvanced))) {
            info().cleanUserSettingsWithFlag(15);
            KTRVUserSettings& u = user();
            u.ssid = name;
            u.wlanMode = clamp32(numberAt(*row, "458849.*"));
            u.wlanCommMode = clamp32(numberAt(*row, "458850.*"));
            u.channel = clamp32(numberAt(*row, "458851.*"));
            u.encryption = clamp32(numberAt(*row, "459714.*"));
            const auto cls = numberAt(*row, "458853.*");
            if (cls == 1 || cls == 2) {
                info().isSimpleWiz = true;
                u.authentication = clamp32(numberAt(*row, "459713.*"));
            } else if (cls >= 3) {
                info().isSimpleWiz = !isEnterpriseSupport(device());
            }
        }
        info().isFrom202 = false;
        info().isAdvanced = false;
        focusNext();
    }

    std::string nextWinCode() override {
        if (debug()) return "KTRV306";
        const Value* row = chosen();
        if (!row) return {};
        const auto cls = numberAt(*row, "458853.*");
        if (cls == 1 && numberAt(*row, "458854.*") == 1) return "KTRV401";
        if (cls == 3 && isEnterpriseSupport(device())) return "KTRV303";
        return "KTRV302";
    }

    const std::vector<Value>& tableData() const { return mTableData; }

private:
    const Value* chosen() const {
        if (selectedRow < 0 || std::size_t(selectedRow) >= mTableData.size()) return nullptr;
        return &mTableData[std::size_t(selectedRow)];
    }

    void reloadTable() {
        auto& table = control("table");
        table.rows.clear();
        table.selected = -1;
        selectedRow = -1;
        for (const Value& r : mTableData) {
            std::vector<KTRVCell> row(5);
            const auto kind = numberAt(r, "458850.*");
            if (kind == 1) row[0].image = "accesspoint.gif";
            if (kind == 2) row[0].image = "adhoc.gif";
            row[1].text = textAt(r, "458848.*");
            row[2].text = textAt(r, "458851.*");
            switch (numberAt(r, "458849.*", -1)) {
            case 1: row[3].text = T("WS05040110"); break;
            case 2: row[3].text = T("WS05040120"); break;
            case 3: row[3].text = T("WS05040130"); break;
            case 5: row[3].text = T("WS05040140"); break;
            case 6: row[3].text = T("WS05040150"); break;
            default: row[3].text = "UnKnown"; break;
            }
            const auto signal = numberAt(r, "458852.*", -1);
            if (signal == 0) row[4].image = "wavepower01.gif";
            if (signal == 1) row[4].image = "wavepower02.gif";
            if (signal == 2) row[4].image = "wavepower03.gif";
            if (signal >= 3 && signal <= 5) row[4].image = "wavepower04.gif";
            table.rows.push_back(std::move(row));
        }
    }

    Value setDummyData() {
        auto dev = Value::dict({{"LDEV", "VDEV"},
                                {"458842", "FF"},
                                {"458843", "1;3;4-8;11;12"},
                                {"458971.2", "68-94-23-45-0D-1F"},
                                {"Auth", "FFFFF"},
                                {"459333", "1"},
                                {"459329", std::int64_t(3)}});
        Value result = Value::array({dev});
        const std::pair<const char*, const char*> certs[] = {
            {"10", "Сертификат_клиента_01"},
            {"20", "Équipe_réseau_éèêàçô"},
            {"20", "クライアントしょうめいしょのなまえです"},
        };
        for (const auto& [index, name] : certs)
            result.append(Value::dict({{"LCE", "VCE"}, {"459331.*", index}, {"459332.*", KTRVTranslate::hex(name)}}));
        struct Net {
            const char* name;
            int mode, kind, channel, signal, cls, encrypted, auth, enc;
        };
        const Net nets[] = {
            {"1_NO AUTH_NO ECY", 1, 1, 1, 0, 1, 1, 1, 1}, {"2_NO AUTH_ECY", 2, 1, 2, 1, 1, 2, 1, 2},
            {"3_PERSONAL_ECY", 3, 1, 3, 3, 2, 2, 3, 3},   {"4_ENTERPRISE_ECY", 4, 1, 4, 4, 3, 2, 3, 5},
            {"5_AD HOC_NO ECY", 5, 2, 5, 5, 1, 1, 1, 1},  {"6_AD HOC_NO WEP", 6, 2, 6, 5, 1, 2, 1, 2},
        };
        for (const Net& n : nets) {
            if (kite() && n.kind == 2) continue;
            auto s = [](int v) { return Value(std::to_string(v)); };
            result.append(Value::dict({{"LAP", "VAP"},
                                       {"458848.*", n.name},
                                       {"458849.*", s(n.mode)},
                                       {"458850.*", s(n.kind)},
                                       {"458851.*", s(n.channel)},
                                       {"458852.*", s(n.signal)},
                                       {"458853.*", s(n.cls)},
                                       {"458854.*", s(n.encrypted)},
                                       {"459713.*", s(n.auth)},
                                       {"459714.*", s(n.enc)}}));
        }
        info().errCode = 2;
        return result;
    }

    std::vector<Value> mTableData;
    int selectedRow = -1;
    bool isReadSuccess = false;
};

// ------------------------------------------------------------ 306

class KTRV306Subview final : public KTRVSubview {
public:
    explicit KTRV306Subview(KTRVWindow& w) : KTRVSubview(w, "KTRV306", "WS05020010", "/help_network_name.html", true) {
        control("heading").text = T("WS05020020");
        control("nameLabel").text = T("WS05020030");
        control("name");
        control("channelLabel").text = T("WS05020060");
        control("channel").enabled = false;
        setLabel("channelLabel", false);
        control("adhoc").text = T("WS05020040");
        formatters["name"] = {32, KTRVInputFormatter::kASCII};
        if (kite()) {
            needHelpButtonFlg = false;
            control("channelLabel").visible = false;
            control("channel").visible = false;
            control("adhoc").visible = false;
        }
    }

    void onShiftIn() override {
        control("name").text.clear();
        control("adhoc").checked = false;
        control("channel").enabled = false;
        setLabel("channelLabel", false);
        if (!kite()) {
            auto& menu = control("channel");
            menu.items.clear();
            std::string_view list = device().supportChannel;
            while (!list.empty() && menu.items.size() < 256) {
                const auto cut = list.find(';');
                const std::string part(list.substr(0, cut));
                list = cut == std::string_view::npos ? std::string_view{} : list.substr(cut + 1);
                const auto dash = part.find('-');
                if (dash == std::string::npos) {
                    if (!part.empty()) menu.items.push_back(part);
                    continue;
                }
                const auto a = KTRVTranslate::decimalValue(part.substr(0, dash), 0, 255);
                const auto b = KTRVTranslate::decimalValue(part.substr(dash + 1), 0, 255);
                if (a && b)
                    for (auto c = *a; c <= *b; ++c) menu.items.push_back(std::to_string(c));
            }
            menu.selected = menu.items.empty() ? -1 : 0;
        }
        if (!debug()) setNextEnabled(false);
        focus("name");
    }

    void textChanged(const std::string& f) override {
        if (f == "name") setNextEnabled(!control("name").text.empty());
    }

    void boxChecked(const std::string& b) override {
        if (b != "adhoc") return;
        const bool on = control("adhoc").checked;
        control("channel").enabled = on;
        setLabel("channelLabel", on);
    }

    void onShiftOut() override {
        info().isAdvanced = true;
        info().isSimpleWiz = false;
        info().isUsePCSetting = false;
        KTRVUserSettings& u = user();
        const auto& menu = control("channel");
        if (menu.enabled && menu.visible && menu.selected >= 0 && std::size_t(menu.selected) < menu.items.size()) {
            u.channel =
                clamp32(KTRVTranslate::decimalValue(menu.items[std::size_t(menu.selected)], 0, 255).value_or(0));
            u.wlanCommMode = 2;
        } else {
            u.channel = 0;
            u.wlanCommMode = 1;
        }
        u.wlanMode = (KTRVTranslate::stringToLong(device().supportWLanMode) & 0x10) ? 5 : 1;
        u.ssid = control("name").text;
        focusNext();
    }

    std::string nextWinCode() override { return debug() ? "KTRV302" : "KTRV303"; }
};

// ------------------------------------------------------------ 302

class KTRV302Subview final : public KTRVSubview {
public:
    explicit KTRV302Subview(KTRVWindow& w) : KTRVSubview(w, "KTRV302", "WS43000000", "/help_network_key.html", true) {
        control("heading").text = T("WS43000010");
        control("keyLabel").text = T("WS06000050");
        control("key");
        control("text").text = T("WS43000020");
        control("helpButton").text = T("WS99010140");
        formatters["key"] = {63, KTRVInputFormatter::kASCII};
    }

    void onShiftIn() override {
        if (debug()) return;
        control("key").text = user().networkKey;
        setNextEnabled(!control("key").text.empty());
        focus("key");
    }

    void textChanged(const std::string& f) override {
        if (f == "key") setNextEnabled(!control("key").text.empty());
    }

    void buttonClicked(const std::string& b) override {
        if (b == "helpButton") window_.showHelpWithFileName("/help_howto_networkkey.html");
    }

    bool readyToNextWindow() override {
        if (debug()) return true;
        const std::string& key = control("key").text;
        const int code = user().encryption == kKTRVEncWEP ? wepKeyCode(key) : passphraseCode(key);
        if (code < 0) return true;
        window_.view().runDialog(KTRVInvalidKeyDialog(code));
        return false;
    }

    void onShiftOut() override {
        KTRVUserSettings& u = user();
        u.networkKey = control("key").text;
        if (u.encryption == kKTRVEncWEP) {
            u.wepKeySize = wepKeySizeOfKey(u.networkKey);
            u.wepKeyType = wepKeyTypeOfKey(u.networkKey);
        }
        focusNext();
    }

    std::string nextWinCode() override { return debug() ? "KTRV303" : "KTRV401"; }
};

// ------------------------------------------------------------ 303

class KTRV303Subview final : public KTRVSubview {
public:
    explicit KTRV303Subview(KTRVWindow& w)
        : KTRVSubview(w, "KTRV303", "WS06000010", "/help_authentication.html", true) {
        control("heading").text = T("WS06000020");
        control("ssidLabel").text = T("WS06000070");
        control("mSSIDName");
        control("authLabel").text = T("WS06000030");
        control("auth");
        control("innerLabel").text = T("WS06000080");
        control("inner");
        control("encLabel").text = T("WS06000040");
        control("enc");
        control("keyLabel").text = T("WS06000050");
        control("key");
        formatters["key"] = {63, KTRVInputFormatter::kASCII};
    }

    void onShiftIn() override {
        control("mSSIDName").text = user().ssid;
        control("key").text = user().networkKey;
        if (user().authentication == 0) {
            const std::int64_t mask = KTRVTranslate::stringToLong(device().supportAuth);
            authMethods.clear();
            int selected = 0;
            if (info().isAdvanced) {
                if (kite() || user().wlanCommMode == 2) {
                    if (mask & 0x1) authMethods.push_back(1);
                } else {
                    const std::pair<int, std::int64_t> bits[] = {{1, 0x1},     {2, 0x2},     {3, 0x4},    {7, 0x40},
                                                                 {13, 0x1000}, {15, 0x4000}, {16, 0x8000}};
                    for (const auto& [m, bit] : bits)
                        if (mask & bit) authMethods.push_back(m);
                    if ((mask & 0x10000) && device().deviceCerNum != 0) authMethods.push_back(17);
                }
            } else {
                authMethods = {7, 13, 15, 16};
                if (device().deviceCerNum != 0) authMethods.push_back(17);
                selected = 1;
            }
            auto& menu = control("auth");
            menu.items.clear();
            for (int m : authMethods) menu.items.push_back(T(authLabel(m)));
            menu.selected = authMethods.empty() ? -1 : std::min<int>(selected, int(authMethods.size()) - 1);
            menuChosen("auth");
        }
        if (control("key").enabled) {
            setLabel("keyLabel", true);
            focus("key");
        } else {
            control("key").text.clear();
            setLabel("keyLabel", false);
        }
    }

    void menuChosen(const std::string& m) override {
        if (m == "auth") onmAuthMethodListClick();
        if (m == "enc") onmEncMethodListClick();
    }

    void textChanged(const std::string& f) override {
        if (f == "key") setNextEnabled(!control("key").text.empty());
    }

    bool readyToNextWindow() override {
        if (debug()) return true;
        const std::string& key = control("key").text;
        int code = -1;
        if (chosenEnc() == kKTRVEncWEP)
            code = wepKeyCode(key);
        else if (chosenAuth() == kKTRVAuthPreSharedKey)
            code = passphraseCode(key);
        if (code < 0) return true;
        window_.view().runDialog(KTRVInvalidKeyDialog(code));
        return false;
    }

    void onShiftOut() override {
        KTRVUserSettings& u = user();
        if (chosenAuth() != 0) u.authentication = chosenAuth();
        u.innerAuthentication = control("inner").enabled ? chosenOf("inner", innerMethods) : 0;
        u.encryption = control("enc").enabled ? chosenEnc() : 0;
        u.networkKey = control("key").enabled ? control("key").text : std::string();
        if (u.encryption == kKTRVEncWEP) {
            u.wepKeySize = wepKeySizeOfKey(u.networkKey);
            u.wepKeyType = wepKeyTypeOfKey(u.networkKey);
        }
        switch (u.authentication) {
        case 7: info().cleanUserSettingsWithFlag(2); break;
        case 1:
        case 2:
        case 3: info().cleanUserSettingsWithFlag(7); break;
        case 17: info().cleanUserSettingsWithFlag(1); break;
        default: break;
        }
        focusNext();
    }

    std::string nextWinCode() override {
        if (debug()) return "KTRV304";
        const int a = user().authentication;
        if (a == 7) return "KTRV305";
        if (a == 1 || a == 2 || a == 3) return "KTRV401";
        return "KTRV304";
    }

private:
    int chosenOf(const std::string& menu, const std::vector<int>& methods) {
        const int s = control(menu).selected;
        return s >= 0 && std::size_t(s) < methods.size() ? methods[std::size_t(s)] : 0;
    }
    int chosenAuth() { return chosenOf("auth", authMethods); }
    int chosenEnc() { return chosenOf("enc", encMethods); }

    void onmAuthMethodListClick() {
        innerMethods.clear();
        encMethods.clear();
        switch (chosenAuth()) {
        case 1: encMethods = {1, 2}; break;
        case 2: encMethods = {2}; break;
        case 3: encMethods = {8, 4}; break;
        case 7: encMethods = {5}; break;
        case 13:
            innerMethods = {1, 4, 6};
            encMethods = {8, 4};
            break;
        case 15:
            innerMethods = {4, 6};
            encMethods = {8, 4};
            break;
        case 16:
            innerMethods = {4, 2, 3, 5};
            encMethods = {8, 4};
            break;
        case 17: encMethods = {8, 4}; break;
        default: break;
        }
        auto& inner = control("inner");
        inner.items.clear();
        for (int m : innerMethods) inner.items.push_back(T(innerLabel(m)));
        inner.selected = innerMethods.empty() ? -1 : 0;
        inner.enabled = !innerMethods.empty();
        setLabel("innerLabel", inner.enabled);
        auto& enc = control("enc");
        enc.items.clear();
        for (int m : encMethods) enc.items.push_back(T(encLabel(m)));
        enc.selected = encMethods.empty() ? -1 : 0;
        enc.enabled = !encMethods.empty();
        setLabel("encLabel", enc.enabled);
        onmEncMethodListClick();
    }

    void onmEncMethodListClick() {
        const int e = chosenEnc(), a = chosenAuth();
        const bool needKey = e == kKTRVEncWEP || (a == kKTRVAuthPreSharedKey && (e == 3 || e == 4 || e == 8));
        auto& key = control("key");
        key.enabled = needKey;
        setLabel("keyLabel", needKey);
        if (needKey) {
            focus("key");
            setNextEnabled(!key.text.empty());
        } else {
            key.text.clear();
            setNextEnabled(true);
        }
    }

    std::vector<int> authMethods, innerMethods, encMethods;
};

// ------------------------------------------------------------ 304

class KTRV304Subview final : public KTRVSubview {
public:
    explicit KTRV304Subview(KTRVWindow& w) : KTRVSubview(w, "KTRV304", "WS44000010", "/help_certificate.html", true) {
        control("heading").text = T("WS44000020");
        control("ssidLabel").text = T("WS44000030");
        control("mSSIDName");
        control("clientLabel").text = T("WS44000040");
        control("client");
        control("serverLabel").text = T("WS44000050");
        control("server");
        control("serverIDLabel").text = T("WS44000060");
        control("serverID");
        formatters["serverID"] = {64, KTRVInputFormatter::kUTF8Bytes};
    }

    void onShiftIn() override {
        control("mSSIDName").text = user().ssid;
        if (user().serverCertificate == -1) {
            auto& m = control("server");
            m.items = {T("WS44000051")};
            if (device().CACerNum > 0) {
                m.items.push_back(T("WS44000052"));
                m.items.push_back(T("WS44000053"));
            }
            m.selected = 0;
        }
        auto& client = control("client");
        if (user().authentication == kKTRVAuthEnterprise17) {
            if (user().clientCerIndex == -1) {
                client.items.clear();
                const auto& names = device().clientNames;
                for (std::size_t i = 0; i < names.size(); ++i)
                    client.items.push_back(std::to_string(i + 1) + "." +
                                           KTRVTranslate::UTF8StrToString(names[i]).value_or(std::string()));
                mClientIDArray = device().clientIndexs;
                client.selected = client.items.empty() ? -1 : 0;
                client.enabled = true;
                setLabel("clientLabel", true);
            }
        } else {
            client.items.clear();
            client.selected = -1;
            client.enabled = false;
            setLabel("clientLabel", false);
        }
        auto& id = control("serverID");
        if (id.enabled) {
            if (user().serverID.empty()) {
                id.text.clear();
                setNextEnabled(false);
            } else {
                setNextEnabled(true);
                focus("serverID");
            }
        }
        if (debug()) setNextEnabled(true);
        onServerCerListClick();
    }

    void menuChosen(const std::string& m) override {
        if (m == "server") onServerCerListClick();
    }

    void textChanged(const std::string& f) override {
        if (f == "serverID") setNextEnabled(!control("serverID").text.empty());
    }

    void onShiftOut() override {
        KTRVUserSettings& u = user();
        const auto& client = control("client");
        u.clientCerIndex = -1;
        if (client.enabled && client.selected >= 0 && std::size_t(client.selected) < mClientIDArray.size())
            u.clientCerIndex = clamp32(
                KTRVTranslate::decimalValue(mClientIDArray[std::size_t(client.selected)], -1, INT32_MAX).value_or(-1));
        u.serverCertificate = std::max(control("server").selected, 0);
        u.serverID = control("serverID").enabled ? control("serverID").text : std::string();
        focusNext();
    }

    std::string nextWinCode() override { return "KTRV305"; }

private:
    void onServerCerListClick() {
        auto& id = control("serverID");
        const auto& m = control("server");
        const bool byID = m.selected == 2;
        id.enabled = byID;
        setLabel("serverIDLabel", byID);
        if (byID) {
            focus("serverID");
            setNextEnabled(!id.text.empty());
        } else {
            id.text.clear();
            setNextEnabled(true);
        }
    }

    std::vector<std::string> mClientIDArray;
};

// ------------------------------------------------------------ 305

class KTRV305Subview final : public KTRVSubview {
public:
    explicit KTRV305Subview(KTRVWindow& w)
        : KTRVSubview(w, "KTRV305", "WS21000010", "/help_leap_authentication.html", true) {
        control("heading").text = T("WS21000020");
        control("ssidLabel").text = T("WS21000030");
        control("mSSIDName");
        control("userAuthLabel").text = T("WS21000040");
        control("userIDLabel").text = T("WS21000050");
        control("userID");
        control("passwordLabel").text = T("WS21000060");
        control("password");
        formatters["userID"] = {64, KTRVInputFormatter::kASCII};
        formatters["password"] = {32, KTRVInputFormatter::kASCII};
    }

    void onShiftIn() override {
        control("mSSIDName").text = user().ssid;
        if (debug()) return;
        bool next = true;
        control("userID").text = user().userID;
        if (user().userID.empty()) next = false;
        auto& pw = control("password");
        if (user().authentication == kKTRVAuthEnterprise17) {
            pw.enabled = false;
            pw.text.clear();
            setLabel("passwordLabel", false);
        } else {
            pw.enabled = true;
            setLabel("passwordLabel", true);
            pw.text = user().userKey;
            if (pw.text.empty()) next = false;
        }
        setNextEnabled(next);
        focus("userID");
    }

    void textChanged(const std::string&) override {
        const bool id = !control("userID").text.empty();
        const auto& pw = control("password");
        setNextEnabled(pw.enabled ? id && !pw.text.empty() : id);
    }

    void onShiftOut() override {
        user().userID = control("userID").text;
        user().userKey = control("password").enabled ? control("password").text : std::string();
        focusNext();
    }

    std::string nextWinCode() override { return "KTRV401"; }
};

// ------------------------------------------------------------ 401

class KTRV401Subview final : public KTRVSubview {
public:
    explicit KTRV401Subview(KTRVWindow& w)
        : KTRVSubview(w, "KTRV401", "WS07000010", "/help_settings_confirmation.html", true) {
        control("heading").text = T("WS07000020");
        control("ipLabel").text = T("WS07000190");
        control("mIPAddressValue");
        control("commLabel").text = T("WS07000060");
        control("mCommModeValue");
        control("ssidLabel").text = T("WS07000090");
        control("mSSIDNameValue");
        control("authLabel").text = T("WS07000230");
        control("mAuthMethodValue");
        control("innerLabel").text = T("WS07000280");
        control("mInnAuthMethodValue");
        control("encLabel").text = T("WS07000240");
        control("mEncMethodValue");
        control("ipButton").text = T("WS07000270");
    }

    void onShiftIn() override {
        KTRVUserSettings& u = user();
        if (debug()) {
            u.authentication = 13;
            u.innerAuthentication = 1;
            u.encryption = 3;
            u.isStaticIP = true;
            u.IPAddress = "123.245.367.489";
            u.subnetMask = "55.66.77.88";
            u.gateway = "1.2.3.4";
        }
        control("mSSIDNameValue").text = u.ssid.empty() ? "DEBUG" : u.ssid;
        int rows = 0;
        if (u.isStaticIP) {
            control("ipLabel").text = T("WS07000190") + "\n" + T("WS07000200") + "\n" + T("WS07000210");
            control("mIPAddressValue").text = u.IPAddress + "\n" + u.subnetMask + "\n" + u.gateway;
            rows = 5;
        } else {
            control("ipLabel").text = T("WS07000190");
            control("mIPAddressValue").text = T("WS07000150");
            rows = 3;
        }
        if (u.wlanCommMode == 2)
            control("mCommModeValue").text =
                T("WS07000080") + "(" + T("WS07000220") + " " + std::to_string(u.channel) + ")";
        else if (u.wlanCommMode == 1)
            control("mCommModeValue").text = T("WS07000070");
        if (info().isSimpleWiz || info().isUsePCSetting) {
            for (const char* n :
                 {"authLabel", "mAuthMethodValue", "innerLabel", "mInnAuthMethodValue", "encLabel", "mEncMethodValue"})
                control(n).visible = false;
            for (const char* n : {"mAuthMethodValue", "mInnAuthMethodValue", "mEncMethodValue"})
                control(n).text.clear();
            controlLayout(rows);
            return;
        }
        for (const char* n :
             {"authLabel", "mAuthMethodValue", "innerLabel", "mInnAuthMethodValue", "encLabel", "mEncMethodValue"})
            control(n).visible = true;
        if (auto l = authLabel(u.authentication); !l.empty()) control("mAuthMethodValue").text = T(l);
        if (auto l = innerLabel(u.innerAuthentication); !l.empty()) {
            control("mInnAuthMethodValue").text = T(l);
        } else {
            control("innerLabel").visible = false;
            control("mInnAuthMethodValue").text.clear();
        }
        if (auto l = encLabel(u.encryption); !l.empty()) control("mEncMethodValue").text = T(l);
        controlLayout(rows + 3);
    }

    bool readyToNextWindow() override {
        if (debug()) {
            window_.view().showProgressBriefly(KTRVProgressDialog(windowCode));
            return true;
        }
        window_.setupAndShowWirelessNetworkSetting(*this);
        return !window_.ended() && isDeviceConnected;
    }

    void showResultAtSubview(const std::optional<Value>& result) override {
        isDeviceConnected = KTRVSettingResult(window_, result);
    }

    void buttonClicked(const std::string& b) override {
        if (b != "ipButton" || debug()) return;
        window_.view().later([this] {
            if (window_.ended()) return;
            window_.setMNowCode("KTRV402");
            window_.decorateWindowWithWinCode("KTRV402");
        });
    }

    std::string nextWinCode() override { return debug() ? "KTRV402" : "KTRV403"; }

    // The setting's result, the same on pages 401 and 202: true when the
    // machine answered with a report code.
    static bool KTRVSettingResult(KTRVWindow& w, const std::optional<Value>& result) {
        const std::int64_t code = result ? result->asInt(-1) : -1;
        if (code == 0) {
            w.endTool(kKTRVExitSucceeded, true);
            return false;
        }
        if (code == -1) {
            w.view().runDialog(KTRVUSBConnectionErrorDialog());
            return false;
        }
        w.settingInfo().errCode = clamp32(code);
        return true;
    }

private:
    void controlLayout(int rows) {
        const bool automatic = control("mIPAddressValue").text == T("WS07000150");
        const bool innerHidden = !control("innerLabel").visible;
        auto place = [this](const char* label, const char* value, int h, int y) {
            for (const char* n : {label, value}) {
                control(n).height = h;
                control(n).y = y;
            }
        };
        if (automatic) {
            place("ipLabel", "mIPAddressValue", 22, 190);
            place("commLabel", "mCommModeValue", 22, 160);
            place("ssidLabel", "mSSIDNameValue", 22, 130);
            place("authLabel", "mAuthMethodValue", 22, 100);
            place("innerLabel", "mInnAuthMethodValue", 22, 70);
            place("encLabel", "mEncMethodValue", 22, innerHidden ? 70 : 40);
        } else if (rows < 7) {
            place("ipLabel", "mIPAddressValue", 66, 154);
            place("commLabel", "mCommModeValue", 22, 130);
            place("ssidLabel", "mSSIDNameValue", 22, 106);
        } else {
            place("ipLabel", "mIPAddressValue", 54, 154);
            place("commLabel", "mCommModeValue", 18, 130);
            place("ssidLabel", "mSSIDNameValue", 18, 106);
            place("authLabel", "mAuthMethodValue", 18, 82);
            place("innerLabel", "mInnAuthMethodValue", 18, 58);
            place("encLabel", "mEncMethodValue", 18, innerHidden ? 58 : 34);
        }
    }

    bool isDeviceConnected = false;
};

// ------------------------------------------------------------ 402

class KTRV402Subview final : public KTRVSubview {
public:
    explicit KTRV402Subview(KTRVWindow& w)
        : KTRVSubview(w, "KTRV402", "WS04000010", "/help_ip_configuration.html", true) {
        control("heading").text = T("WS04000020");
        auto& choice = control("mIPAddressConfRadioButton");
        choice.items = {T("WS04000030"), T("WS04000050")};
        choice.selected = 0;
        control("ipLabel").text = T("WS04000060");
        control("maskLabel").text = T("WS04000070");
        control("gwLabel").text = T("WS04000080");
        for (const auto& f : fields()) formatters[f] = {3, KTRVInputFormatter::kDigits};
        setAllEnable(false);
    }

    static const std::vector<std::string>& fields() {
        static const std::vector<std::string> f{"mIPAddress1",  "mIPAddress2",  "mIPAddress3",  "mIPAddress4",
                                                "mSubnetMask1", "mSubnetMask2", "mSubnetMask3", "mSubnetMask4",
                                                "mGateway1",    "mGateway2",    "mGateway3",    "mGateway4"};
        return f;
    }

    void onShiftIn() override {
        isAllEnable = user().isStaticIP;
        control("mIPAddressConfRadioButton").selected = isAllEnable ? 1 : 0;
        if (isAllEnable) focus("mIPAddress1");
        setAllEnable(isAllEnable);
    }

    void choiceChosen(const std::string& c) override {
        if (c != "mIPAddressConfRadioButton") return;
        if (control(c).selected == 1) {
            isAllEnable = true;
            setNextEnabled(isAllControlHasValue());
        } else {
            isAllEnable = false;
            setNextEnabled(true);
        }
        setAllEnable(isAllEnable);
        focus("mIPAddress1");
    }

    void textChanged(const std::string& f) override {
        const auto& all = fields();
        const auto it = std::find(all.begin(), all.end(), f);
        if (it == all.end()) return;
        auto& field = control(f);
        const auto v = KTRVTranslate::decimalValue(field.text, 0, 999);
        if (v && *v >= 100) {
            if (*v >= 256) field.text = "255";
            makeNextControlFirstresponder(std::size_t(it - all.begin()));
        }
        setNextEnabled(isAllControlHasValue());
    }

    void onShiftOut() override {
        KTRVUserSettings& u = user();
        u.isStaticIP = isAllEnable;
        u.IPAddress.clear();
        u.subnetMask.clear();
        u.gateway.clear();
        if (isAllEnable) {
            u.IPAddress = dotted(0);
            u.subnetMask = dotted(4);
            u.gateway = dotted(8);
        }
        focusNext();
    }

    std::string nextWinCode() override { return debug() ? "KTRV202" : "KTRV401"; }

private:
    bool isAllControlHasValue() {
        for (const auto& f : fields())
            if (control(f).text.empty()) return false;
        return true;
    }
    void setAllEnable(bool on) {
        for (const auto& f : fields()) control(f).enabled = on;
        for (const char* l : {"ipLabel", "maskLabel", "gwLabel"}) setLabel(l, on);
    }
    void makeNextControlFirstresponder(std::size_t index) {
        if (index + 1 < fields().size())
            focus(fields()[index + 1]);
        else
            focusNext();
    }
    std::string dotted(std::size_t first) {
        std::string s;
        for (std::size_t i = first; i < first + 4; ++i) {
            if (i > first) s += ".";
            s += std::to_string(KTRVTranslate::decimalValue(control(fields()[i]).text, 0, 999).value_or(0));
        }
        return s;
    }

    bool isAllEnable = false;
};

// ------------------------------------------------------------ 202

class KTRV202Subview final : public KTRVSubview {
public:
    explicit KTRV202Subview(KTRVWindow& w) : KTRVSubview(w, "KTRV202", "WS51000010", "", false) {
        control("heading").text = T("WS51000020");
        control("text").text = T("WS51000030");
        control("nameLabel").text = T("WS51000040");
        control("mName");
        control("choiceLabel").text = T("WS51000050");
        auto& c = control("mUseOption");
        c.items = {T("WS51000060"), T("WS51000070")};
        c.selected = 0;
    }

    void onShiftIn() override { control("mName").text = user().ssid; }

    bool readyToNextWindow() override {
        if (debug()) return true;
        if (control("mUseOption").selected != 0) {
            info().isUsePCSetting = false;
            return true;
        }
        KTRVUserSettings& u = user();
        info().isUsePCSetting = true;
        u.wlanCommMode = 1;
        u.wlanMode = (KTRVTranslate::stringToLong(device().supportAuth) & 0x10) ? 5 : 1;
        u.isStaticIP = false;
        u.channel = 0;
        info().isSimpleWiz = false;
        window_.setupAndShowWirelessNetworkSetting(*this);
        return !window_.ended() && isDeviceConnected;
    }

    void showResultAtSubview(const std::optional<Value>& result) override {
        isDeviceConnected = KTRV401Subview::KTRVSettingResult(window_, result);
    }

    void onShiftOut() override {
        if (debug()) return;
        if (control("mUseOption").selected != 0) {
            info().isFrom202 = true;
            info().cleanUserSettingsWithFlag(255);
        } else {
            info().isFrom202 = false;
        }
        focusNext();
    }

    std::string nextWinCode() override {
        if (debug()) return "KTRV403";
        return control("mUseOption").selected == 0 ? "KTRV403" : "KTRV301";
    }

private:
    bool isDeviceConnected = false;
};

// ------------------------------------------------------------ 403

class KTRV403Subview final : public KTRVSubview {
public:
    explicit KTRV403Subview(KTRVWindow& w) : KTRVSubview(w, "KTRV403", "WS46000010", "", false) {
        control("heading").text = T("WS46000020");
        control("mText");
    }

    void onShiftIn() override {
        window_.next.title = T("WS99010150");
        std::string text;
        switch (info().errCode) {
        case 3: text = T("WS46000330") + "\n\n" + T("WS46000340") + "\n\n" + T("WS46000350"); break;
        case 4: text = T("WS46000430") + "\n\n" + T("WS46000440"); break;
        case 5: text = T("WS46000530") + "\n\n" + T("WS46000540"); break;
        case 6: text = T("WS46000630") + "\n\n" + T("WS46000640"); break;
        default:
            text = T("WS46000230") + "\n" + T("WS46000240") + "\n\n" + T("WS46000250") + "\n\t" + T("WS46000280") +
                   device().macAddress + "\n\n" + T("WS46000260") + "\n\n" + T("WS46000270");
            break;
        }
        control("mText").text = text;
    }

    bool readyToNextWindow() override {
        if (!debug()) return true;
        if (info().errCode > 5) {
            window_.endTool(kKTRVExitSucceeded, false);
            return false;
        }
        ++info().errCode;
        window_.decorateWindowWithWinCode("KTRV403");
        return false;
    }

    void onShiftOut() override {
        if (debug()) return;
        window_.next.title = T("WS99010050");
        if (info().isUsePCSetting) {
            info().isRefresh = false;
            info().isUsePCSetting = false;
        }
        info().cleanUserSettingsWithFlag(255);
    }

    std::string nextWinCode() override { return "KTRV301"; }
};

}  // namespace

std::unique_ptr<KTRVSubview> KTRVMakePage(KTRVWindow& w, const std::string& code) {
    if (code == "KTRV101") return std::make_unique<KTRV101Subview>(w);
    if (code == "KTRV202") return std::make_unique<KTRV202Subview>(w);
    if (code == "KTRV301") return std::make_unique<KTRV301Subview>(w);
    if (code == "KTRV302") return std::make_unique<KTRV302Subview>(w);
    if (code == "KTRV303") return std::make_unique<KTRV303Subview>(w);
    if (code == "KTRV304") return std::make_unique<KTRV304Subview>(w);
    if (code == "KTRV305") return std::make_unique<KTRV305Subview>(w);
    if (code == "KTRV306") return std::make_unique<KTRV306Subview>(w);
    if (code == "KTRV401") return std::make_unique<KTRV401Subview>(w);
    if (code == "KTRV402") return std::make_unique<KTRV402Subview>(w);
    if (code == "KTRV403") return std::make_unique<KTRV403Subview>(w);
    return nullptr;
}

}  // namespace qv::cablewise
