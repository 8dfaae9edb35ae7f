#include "qv/onboarder/SupportView.h"

#include "qv/Bundle.h"
#include "qv/Format.h"
#include "qv/PercentEscape.h"
#include "qv/Settings.h"
#include "qv/discovery/QVDevice.h"
#include "qv/media/Genuine.h"
#include "qv/media/MediaPath.h"
#include "qv/media/QVCD.h"
#include "qv/snmp/QVSNMPController.h"
#include "qv/usb/QVMonitorAgent.h"

#include <array>

namespace qv::onboarder {

namespace {

// Defaults name no real server: the reserved .example domain.
std::string host(std::string_view key, std::string_view fallback) {
    std::string h = Settings::get(kSupportSettingsIdentifier, key, Value(std::string(fallback))).asString();
    // A host only: anything that would change the address's path, query or
    // user part is not taken.
    const bool plain = !h.empty() && h.find_first_of("/?#@ \\\t\r\n") == std::string::npos;
    return plain ? h : std::string(fallback);
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string encode(std::string_view text) { return percentEscape(text, unreserved); }

// Whether `url` is an address as it stands: printable ASCII without the
// characters a URL never holds, every "%" starting an escape.
bool validURL(std::string_view url) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c >= 0x7F) return false;
        if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return false;
        if (c == '%' && (i + 2 >= url.size() || !hex(url[i + 1]) || !hex(url[i + 2]))) return false;
    }
    return !url.empty();
}

// A reference resolved against a base address: a query replaces the
// base's query, a relative path replaces the base's last path segment.
std::optional<std::string> resolve(const std::string& base, const std::string& reference) {
    std::string b = base.substr(0, base.find_first_of("?#"));
    std::string url;
    if (reference.starts_with("?")) {
        url = b + reference;
    } else {
        const std::size_t scheme = b.find("://");
        const std::size_t pathStart = scheme == std::string::npos ? 0 : b.find('/', scheme + 3);
        if (pathStart == std::string::npos) {
            url = b + "/" + reference;
        } else {
            url = b.substr(0, b.rfind('/') + 1) + reference;
        }
    }
    if (!validURL(url)) return std::nullopt;
    return url;
}

std::string afterFirst(const std::string& text, std::string_view piece) {
    const std::size_t at = text.find(piece);
    return at == std::string::npos ? text : text.substr(at + piece.size());
}

std::string beforeFirst(const std::string& text, std::string_view piece) {
    const std::size_t at = text.find(piece);
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string stringAt(const Value& dict, std::string_view key) {
    const Value* v = dict.find(key);
    return v && v->isString() ? v->asString() : std::string();
}

}  // namespace

SupportSites SupportSites::fromSettings() {
    SupportSites s;
    s.root = "https://" + host("SupportSiteHost", "support.quorvel.example") + "/";
    s.faqBase = "https://" + host("SupportFAQHost", "support.quorvel.example") + "/g/d";
    s.solutions = "https://" + host("SolutionsHost", "solutions.quorvel.example") + "/";
    s.labelDownload = "https://" + host("LabelDownloadHost", "update.quorvel.example") + "/solutions/download.aspx";
    return s;
}

SupportEnvironment SupportEnvironment::current() {
    SupportEnvironment e;
    e.locale = currentLocaleCodes();
    e.systemVersion = SystemVersion::current();
    e.genuineMapping = QVGenuineCopyPlist();
    e.sites = SupportSites::fromSettings();
    e.openSuppliesPage = [](std::optional<std::string_view> model) { return QVOpenGenuineSuppliesPage(model); };
    return e;
}

// ---- SupportView

SupportView::SupportView(OnboarderSystem& system, SupportEnvironment environment)
    : system_(system), env_(std::move(environment)) {
    auto bundle = Bundle::mainBundle();
    viewTitle = bundle ? bundle->localizedString("CFBundleDisplayName", "Support", "InfoPlist") : "Support";
}

void SupportView::setModel(const std::string& modelName) {
    mCurrentModel = modelName;
    mQVModelInfo = system_.modelInfo(modelName);
}

void SupportView::setSerialNumber(const std::optional<std::string>& serialNumber) {
    mSerialNumber = serialNumber.value_or("");
}

void SupportView::setList(const std::string& modelName, const std::optional<std::string>& serialNumber) {
    setModel(modelName);
    setSerialNumber(serialNumber);
    buildRows();
}

std::optional<SupportView::Texts> SupportView::textsFor(const std::string& tag) const {
    if (tag == "LeafdeskDL") {
        if (!modelText("URL Leafdesk").empty())
            return Texts{"QS_BTN_LFKDL", "QS_BTN_LFKDL", "QS_TXT_LFKDL", "QS_TXT_LFKDL"};
        if (!modelText("Path Leafdesk").empty())
            return Texts{"QS_BTN_LFKEXE", "QS_BTN_LFKEXE", "QS_TXT_LFKEXE", "QS_TXT_LFKEXE"};
        return Texts{};
    }
    if (tag == "PravikScan") return Texts{"QS_BTN_PVS", "QS_BTN_PVS", "QS_TXT_PVS", "QS_TXT_PVS"};
    if (tag == "DiscTagger")
        return Texts{"QS_BTN_DISCTAGGER", "QS_BTN_DISCTAGGER", "QS_TXT_DISCTAGGER", "QS_TXT_DISCTAGGER"};
    if (tag == "Karteo") return Texts{"QS_BTN_KRQ", "Karteo", "QS_TXT_KRQ", "Karteo"};
    if (tag == "QVReceipt") return Texts{"QS_BTN_QVRECEIPT", "QV-Receipt", "QS_TXT_QVRECEIPT", "QV-Receipt"};
    if (tag == "QuorvelVerrow") return Texts{"QS_BTN_VERROW", "QS_BTN_VERROW", "QS_TXT_VERROW", "QS_TXT_VERROW"};
    if (tag == "OnlineRegistration")
        return Texts{"QS_BTN_ONLINEREGIST", "QS_BTN_ONLINEREGIST", "QS_TXT_ONLINEREGIST", "QS_TXT_ONLINEREGIST"};
    if (tag == "SolutionsCenter") return Texts{"QS_BTN_QSC", "QS_BTN_QSC", "QS_TXT_QSC", "QS_TXT_QSC"};
    if (tag == "SuppliesInformation")
        return Texts{"QS_BTN_SUPPLIES", "QS_BTN_SUPPLIES", "QS_TXT_SUPPLIES", "QS_TXT_SUPPLIES"};
    if (tag == "EWSHelp") return Texts{"QS_BTN_HELP_WBM", "QS_BTN_HELP_WBM", "QS_TXT_HELP_WBM", "QS_TXT_HELP_WBM"};
    return std::nullopt;
}

void SupportView::buildRows() {
    struct Entry {
        const char* tag;
        bool shown;
        const char* icon;
    };
    const std::array<Entry, 10> table{{
        {"LeafdeskDL", leafdeskSupportState(), "LFK9.png"},
        {"PravikScan", PravikScanSupportState(), "PravikAndScan.png"},
        {"DiscTagger", discTaggerSupportState(), "DiscTagger.png"},
        {"Karteo", karteoSupportState(), "Karteo.png"},
        {"QVReceipt", qvReceiptSupportState(), "QVReceipt.png"},
        {"QuorvelVerrow", verrowSupportState(), "Verrow.png"},
        {"OnlineRegistration", onlineRegistrationSupportState(), "Registration.png"},
        {"SolutionsCenter", solutionsCenterSupportState(), "QSC.png"},
        {"SuppliesInformation", suppliesInformationSupportState(), "Supplies.png"},
        {"EWSHelp", eWSHelpSupportState(), "EWS_help.png"},
    }};
    rows_.clear();
    description_.clear();
    for (const auto& e : table) {
        if (!e.shown) continue;
        const Texts t = textsFor(e.tag).value_or(Texts{});
        SupportRow row;
        row.tag = e.tag;
        row.iconPath = system_.mediaImagePath(e.icon);
        row.title = t.titleKey.empty() ? std::string() : T(t.titleKey, t.titleDefault);
        row.description = t.descriptionKey.empty() ? std::string() : T(t.descriptionKey, t.descriptionDefault);
        rows_.push_back(std::move(row));
    }
    // The first row starts highlighted, as if the pointer were on it.
    if (!rows_.empty()) mouseEndterdInListItem(rows_.front().tag);
}

void SupportView::mouseEndterdInListItem(const std::string& tag) {
    const auto t = textsFor(tag);
    if (!t) return;
    description_ = t->descriptionKey.empty() ? std::string() : T(t->descriptionKey, t->descriptionDefault);
}

void SupportView::mouseExitedOutListItem(const std::string&) { description_.clear(); }

void SupportView::mouseClickedInListItem(const std::string& tag) {
    if (tag == "LeafdeskDL")
        leafdeskAction();
    else if (tag == "PravikScan")
        PravikScanAction();
    else if (tag == "DiscTagger")
        discTagglerAction();
    else if (tag == "Karteo")
        karteoAction();
    else if (tag == "QVReceipt")
        qvReceiptAction();
    else if (tag == "QuorvelVerrow")
        verrowAction();
    else if (tag == "OnlineRegistration")
        onlineRegistrationAction();
    else if (tag == "SolutionsCenter")
        solutionsCenterAction();
    else if (tag == "SuppliesInformation")
        suppliesInformationAction();
    else if (tag == "EWSHelp")
        eWSHelpAction();
    system_.usageEvent(Value::dict({{"Installer.Support.Device", mCurrentModel}, {"Installer.Support.Menu", tag}}));
}

// ---- actions

void SupportView::openURL(const std::string& url) {
    if (!url.empty()) system_.openURL(url);
}

void SupportView::openURLOrFolder(const std::string& url, const std::string& folder) {
    if (!url.empty())
        openURL(url);
    else if (!folder.empty())
        openURL(folder);
}

void SupportView::leafdeskAction() { openURLOrFolder(modelText("URL Leafdesk"), modelText("Path Leafdesk")); }
void SupportView::PravikScanAction() { openURL(modelText("URL Pravik & Scan")); }
void SupportView::discTagglerAction() { openURL(modelText("URL DiscTagger")); }
void SupportView::karteoAction() { openURLOrFolder(modelText("URL Karteo"), modelText("Path Karteo")); }
void SupportView::qvReceiptAction() { openURLOrFolder(modelText("URL QVReceipt"), modelText("Path QVReceipt")); }
void SupportView::verrowAction() { openURL(modelText("URL Verrow")); }

void SupportView::onlineRegistrationAction() {
    if (auto url = onlineRegistrationURL()) openURL(*url);
}

void SupportView::solutionsCenterAction() {
    if (auto url = solutionsCenterURL()) openURL(*url);
}

void SupportView::suppliesInformationAction() {
    if (env_.openSuppliesPage) env_.openSuppliesPage(QSC_CGI_Model(mCurrentModel));
}

// The help is a file on the media, handed to the desktop's opener.
void SupportView::eWSHelpAction() { openURL(modelText("Path EWS Help")); }

// ---- addresses

std::optional<std::string> SupportView::QSC_CGI_URL(const std::string& model, const std::string& language,
                                                    const std::string& source) const {
    return resolve(QSC_CGI_URL(), formatAt("cgi-bin/solutions.cgi?MDL=%@&LNG=%@&SRC=%@", model, language, source));
}

std::optional<std::string> SupportView::QSC_CGI_URL_STRIVO(const std::string& model, const std::string& language,
                                                           const std::string& country) const {
    const auto v = getSystemVersion();
    const std::string os =
        "M" + std::to_string(v.size() > 0 ? v[0] : 0) + "_" + std::to_string(v.size() > 1 ? v[1] : 0);
    return resolve(QSC_CGI_URL_STRIVO(),
                   formatAt("?model=%@&country=%@&gengo=%@&os=%@&c=%@&m=0&y=0&k=0", model, country, language, os, 0));
}

std::string SupportView::QSC_CGI_Model(const std::string& modelName) {
    return beforeFirst(afterFirst(modelName, "Quorvel "), " series");
}

std::string SupportView::OnlineRegistration_Model(const std::string& modelName) {
    std::string product = afterFirst(modelName, "Quorvel ");
    for (char& c : product)
        if (c == ' ') c = '_';
    return encode(product);
}

std::optional<std::string> SupportView::onlineRegistrationURL() const {
    const std::string base = modelText("URL Online Registration");
    if (base.empty()) return std::nullopt;
    if (base.ends_with("index.cgi?")) {
        // The serial number comes from the machine and the language from the
        // environment: both are escaped like the product, so neither can add
        // a parameter of its own.
        return formatAt("%@lang=%@&prod=%@&sn=%@", base, encode(env_.locale.language),
                        OnlineRegistration_Model(mCurrentModel), encode(mSerialNumber));
    }
    if (base.ends_with("?prod=")) return formatAt("%@%@", base, OnlineRegistration_Model(mCurrentModel));
    return base;
}

std::optional<std::string> SupportView::solutionsCenterURL() const {
    if (mCurrentModel.empty()) return QSC_URL();
    const std::string code = modelText("QSC model ID");
    if (modelText("model type") == "LPRT") {
        std::string language, country;
        if (env_.genuineMapping) {
            const Value& languages = (*env_.genuineMapping)["Language"];
            language = stringAt(languages[env_.locale.language], env_.locale.country);
            country = stringAt((*env_.genuineMapping)["Country"], env_.locale.country);
        }
        if (code.empty()) return QSC_URL();
        return QSC_CGI_URL_STRIVO(code, language, country).value_or(QSC_URL());
    }
    const std::string language = T("QSC_CGI_Language", "en");
    if (code.empty()) return QSC_URL();
    return QSC_CGI_URL(code, language, "CDROM");
}

std::vector<int> SupportView::getSystemVersion() const {
    if (!env_.systemVersion) return {};
    return {env_.systemVersion->major, env_.systemVersion->minor};
}

std::string SupportView::commonImagesFolderPath() const {
    std::string file = system_.mediaImagePath("");
    if (!file.empty() && file.back() == '/') file.pop_back();
    return file;
}

// ---- SupportStepView

SupportStepView::SupportStepView(OnboarderSystem& system, SupportEnvironment environment)
    : system_(system),
      title_(system.text("INST_TXT_QS", "Support")),
      supportView_(std::make_unique<SupportView>(system, std::move(environment))) {}

SupportStepView::~SupportStepView() { *alive_ = false; }

void SupportStepView::setList(const Value& device) {
    const std::string name = device.getString(device_key::kUsbMFG) + " " + device.getString(device_key::kUsbMDL);
    waiting_ = true;
    auto alive = alive_;
    system_.getSerialNumber(device, [this, alive, name](std::optional<std::string> serial) {
        if (!*alive) return;  // the page went before the machine answered
        filled(name, serial);
    });
}

void SupportStepView::setList_BT(const std::string& name) { filled(name, std::string()); }

void SupportStepView::filled(const std::string& modelName, const std::optional<std::string>& serial) {
    waiting_ = false;
    supportView_->setList(modelName, serial);
    if (onChange) onChange();
}

std::optional<std::string> SupportStepView::getSerialNumber(const Value& device) {
    if (device.getBool(device_key::kIsUSB)) {
        auto agent = QVUSBMonitorAgent::initWithDeviceURIAndPrinterID(device.getString(device_key::kDeviceURI));
        if (!agent) return std::nullopt;
        return agent->getSerialNumberFromDevice();
    }
    const Value& addresses = device[device_key::kIPAddressList];
    if (addresses.size() == 0 || !addresses.at(0).isString()) return std::nullopt;
    std::uint8_t error = 0;
    return getSerialNumber(addresses.at(0).asString(), &error);
}

std::optional<std::string> SupportStepView::getSerialNumber(std::string_view address,
                                                            std::uint8_t* connectionErrorStatus) {
    QVSNMPController controller;
    const Value v = controller.getDeviceInformationWithObjectID(kSerialNumberOID, 2, address, connectionErrorStatus);
    if (!v.isString()) return std::nullopt;
    return v.asString();
}

// ---- QVFAQURL

Value QVFAQURL::FAQParamator(std::string_view key) {
    auto bundle = Bundle::mainBundle();
    if (!bundle) return Value();
    const Value relative = bundle->objectForInfoKey("CommonResourcePath");
    if (!relative.isString() || !MediaPath::staysOnMedia(relative.asString())) return Value();
    const std::string path = QVCD::convertRelativePathToFullPath(relative.asString());
    if (path.empty()) return Value();
    auto common = Value::readPlistFile(path, MediaPath::kMaxListBytes);
    if (!common || !common->isDict()) return Value();
    const Value* v = common->find(key);
    return v ? *v : Value();
}

std::string QVFAQURL::makeFAQ_URL(const std::optional<std::string>& parameter, const std::optional<std::string>& model,
                                  const SupportSites& sites, const LocaleCodes& locale) {
    if (!parameter) return sites.root;
    if (model) return formatAt("%@/%@/%@/%@/%@", sites.faqBase, *parameter, *model, locale.language, locale.country);
    return formatAt("%@/%@", sites.faqBase, *parameter);
}

}  // namespace qv::onboarder
