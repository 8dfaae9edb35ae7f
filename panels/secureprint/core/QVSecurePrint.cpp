#include "QVSecurePrint.h"

#include "Trace.h"
#include "Utf16.h"

#include "qv/UserDefaults.h"
#include "qv/printsettings/PrintSettingsKeys.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace qv::secureprint {
namespace {

namespace ps = qv::printsettings;
constexpr char kTitleKey[] = " SecurePrint Title";
constexpr char kInkAlertKey[] = "SecurePrint_Ink";

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The name without what a field with this scope refuses.
std::u16string ValidCharacters(const std::u16string& name, int scope) {
    std::u16string out;
    for (char16_t c : name) {
        if (c >= 32 && c <= scope && !IsForbiddenNameChar(c)) out.push_back(c);
    }
    return out;
}

size_t CommonPrefix(const std::u16string& a, const std::u16string& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

size_t CommonSuffix(const std::u16string& a, const std::u16string& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

const char* AttrValue(ppd_file_t* ppd, const char* name) {
    ppd_attr_t* attr = ppd != nullptr ? ppdFindAttr(ppd, name, nullptr) : nullptr;
    return attr != nullptr ? attr->value : nullptr;
}

// Traces the operation's start and end.
class Traced {
public:
    Traced(std::string object, const char* operation) : object_(std::move(object)), operation_(operation) {
        PDEProlog(object_.c_str(), "%s", operation_);
    }
    ~Traced() { PDEEpilog(object_.c_str(), "%s", operation_); }

private:
    std::string object_;
    const char* operation_;
};

}  // namespace

bool IsForbiddenNameChar(char16_t c) { return c < 128 && c != 0 && std::strchr("\"*+,/;=?\\|", static_cast<char>(c)); }

std::u16string FitTypedName(const std::u16string& typed, const std::u16string& previous, size_t maximum, int scope) {
    if (typed.empty()) return typed;
    std::u16string t = ValidCharacters(typed, scope);
    if (t.size() <= maximum) return t;
    const size_t lenS = previous.size();
    // A name restored from elsewhere may be longer than this field allows:
    // there is nothing of it to keep in place, so keep the start.
    if (lenS > maximum) return t.substr(0, maximum);
    const size_t j = CommonPrefix(t, previous);
    if (j == lenS) return t.substr(0, maximum);  // added at the end
    const size_t k = CommonSuffix(t, previous);
    if (j + k == lenS) return t.substr(0, maximum + j - lenS) + previous.substr(j);  // inserted inside
    return t.substr(0, maximum - k) + previous.substr(lenS - k);
}

std::u16string FitTypedPin(const std::u16string& typed, const std::u16string& previous) {
    if (typed.size() > static_cast<size_t>(kPinLength)) return previous;
    std::u16string pin;
    for (char16_t c : typed) {
        if (IsAsciiDigit(c)) pin.push_back(c);
    }
    return pin;
}

std::unique_ptr<QVSecurePrint> QVSecurePrint::initWithCallback(std::shared_ptr<pde::PDEPluginCallback> callback,
                                                               std::shared_ptr<const Bundle> bundle,
                                                               Services services) {
    if (!callback) return nullptr;
    bool constraints = callback->respondsTo(pde::HostOperation::WillChangePPDOptionKeyValue);
    ppd_file_t* ppd = constraints ? callback->ppdFile() : nullptr;
    if (ppd == nullptr) return nullptr;
    auto panel =
        std::make_unique<QVSecurePrint>(Private{}, std::move(callback), std::move(bundle), std::move(services), ppd);
    panel->useConstraintHandling_ = constraints;
    panel->getmodelVersion();
    const char* code = AttrValue(ppd, "QVSecureCode");
    panel->scope_ = code != nullptr && std::strcmp(code, "ASCII") == 0 ? 127 : 255;
    panel->showCustomHelp_ = panel->registerHelp();
    return panel;
}

QVSecurePrint::QVSecurePrint(Private, std::shared_ptr<pde::PDEPluginCallback> callback,
                             std::shared_ptr<const Bundle> bundle, Services services, ppd_file_t* ppd)
    : pluginBundle_(std::move(bundle)),
      ppd_(ppd),
      pdePluginCallbackObject_(std::move(callback)),
      services_(std::move(services)) {}

QVSecurePrint::~QVSecurePrint() = default;

void QVSecurePrint::setControls(const Controls& controls) { view_ = controls; }

std::string QVSecurePrint::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "<QVSecurePrint: %p>", static_cast<const void*>(this));
    return text;
}

std::string QVSecurePrint::text(const std::string& key, const std::string& fallback) const {
    if (pluginBundle_) return pluginBundle_->localizedString(key, fallback);
    return fallback.empty() ? key : fallback;
}

std::string QVSecurePrint::panelName() {
    thePDEName_ = text(kTitleKey);
    return thePDEName_;
}

std::string QVSecurePrint::panelKind() const { return "com.ZLT.print.pde.CocoaQVSecurePrint"; }

std::vector<std::string> QVSecurePrint::supportedPPDOptionKeys() const {
    return {"QVUserNameLen", "QVJobNameLen", "QVSecureCode"};
}

void QVSecurePrint::willShow() {
    Traced t(description(), "willShow");
    initializeUI();
    updateUI();
    SendfaxStatus();
}

bool QVSecurePrint::shouldHide() { return true; }

bool QVSecurePrint::shouldPrint() {
    Traced t(description(), "shouldPrint");
    // Controls never shown hold nothing the user chose: the restored values stand.
    if (hasView() && hasInited_) getUIValues();
    // A fax job ignores the entries the panel shows disabled.
    if (isFaxOutput()) return true;
    if (secureprint_ == 0) return true;
    return ShowStandardAlert() == 0;
}

bool QVSecurePrint::restoreValuesAndReturnError() {
    Traced t(description(), "restoreValuesAndReturnError");
    getNonPPDSettingsFromPrintSettings();
    updateUI();
    SendfaxStatus();
    return true;
}

bool QVSecurePrint::saveValuesAndReturnError() {
    Traced t(description(), "saveValuesAndReturnError");
    if (hasView() && hasInited_) getUIValues();
    writeNonPPDSettingsToPrintSettings();
    return true;
}

Value QVSecurePrint::summaryInfo() {
    bool on = secureprint_ != 0 && !isFaxOutput();
    std::string state = on ? text(" Secure(ON)", "ON") : text(" Secure(OFF)", "OFF");
    return Value::dict({{text(kTitleKey, "Secure Print"), Value(state)}});
}

bool QVSecurePrint::shouldShowHelp() {
    std::string book = pluginBundle_ ? pluginBundle_->infoDictionary().getString("CFBundleHelpBookName") : "";
    if (!showCustomHelp_ || book.empty() || !services_.openHelp) return true;
    services_.openHelp(helpBook_, book, "QvJobSpoolAnchor");
    return false;
}

void QVSecurePrint::secureChanged() {
    if (!hasView()) return;
    secureprint_ = view_.secureButton->isOn() ? 1 : 0;
    if (secureprint_ != 0 && (modelFlag_ & 0x1) != 0 && shouldShowAlert(kInkAlertKey) && services_.alerts) {
        bool suppressed = services_.alerts->suppressibleAlert(text("Alert_SecurePrint_MemoryLabel"),
                                                              text("Alert_SecurePrint_MemoryMessage"));
        recordAlertSuppression(kInkAlertKey, suppressed);
    }
    SecurePrintStatus();
}

void QVSecurePrint::controlTextDidChange(Field field) {
    if (!hasView()) return;
    switch (field) {
    case Field::Password:
        passwrd_ = FitTypedPin(toUtf16(view_.PasswordText->text()), passwrd_);
        view_.PasswordText->setText(toUtf8(passwrd_));
        break;
    case Field::UserName:
        usrname_ = FitTypedName(toUtf16(view_.UsernameText->text()), usrname_, static_cast<size_t>(getLength(field)),
                                static_cast<int>(scope_));
        view_.UsernameText->setText(toUtf8(usrname_));
        break;
    case Field::JobName:
        jobname_ = FitTypedName(toUtf16(view_.JobnameText->text()), jobname_, static_cast<size_t>(getLength(field)),
                                static_cast<int>(scope_));
        view_.JobnameText->setText(toUtf8(jobname_));
        break;
    }
}

int QVSecurePrint::ShowStandardAlert() {
    if (secureprint_ == 0) return 0;
    auto invalid = [this](const char* message, const std::string& informative) {
        cautionAlert(text(message), informative);
        return -1;
    };
    if (usrname_.empty() || jobname_.empty() || passwrd_.size() != static_cast<size_t>(kPinLength)) {
        cautionAlert(text("Alert1"), text("Alert2"));
        if (!usrname_.empty()) {
            usrname_ = RemoveString(usrname_);
            showName(Field::UserName);
        }
        if (!jobname_.empty()) {
            jobname_ = RemoveString(jobname_);
            showName(Field::JobName);
        }
        return -1;
    }
    for (char16_t c : passwrd_) {
        if (!IsAsciiDigit(c)) return invalid("Alert1", text("Alert2"));
    }
    if (usrname_.size() > static_cast<size_t>(getLength(Field::UserName))) return invalid("AlertUser", "\t");
    if (CheckUnicodeString(usrname_, Field::UserName) != 0) {
        invalid("AlertUser", "\t");
        usrname_ = RemoveString(usrname_);
        showName(Field::UserName);
        return -1;
    }
    if (jobname_.size() > static_cast<size_t>(getLength(Field::JobName))) return invalid("AlertJob", "\t");
    if (CheckUnicodeString(jobname_, Field::JobName) != 0) {
        invalid("AlertJob", "\t");
        jobname_ = RemoveString(jobname_);
        showName(Field::JobName);
        return -1;
    }
    return 0;
}

void QVSecurePrint::showName(Field field) {
    if (!hasView()) return;
    if (field == Field::UserName) view_.UsernameText->setText(toUtf8(usrname_));
    if (field == Field::JobName) view_.JobnameText->setText(toUtf8(jobname_));
}

void QVSecurePrint::cautionAlert(const std::string& message, const std::string& informative) {
    if (services_.alerts) services_.alerts->cautionAlert(message, informative);
}

void QVSecurePrint::updateUI() {
    if (!hasView()) return;
    view_.secureButton->setOn(secureprint_ != 0);
    view_.UsernameText->setText(toUtf8(usrname_));
    view_.JobnameText->setText(toUtf8(jobname_));
    view_.PasswordText->setText(toUtf8(passwrd_));
}

void QVSecurePrint::getUIValues() {
    if (!hasView()) return;
    secureprint_ = view_.secureButton->isOn() ? 1 : 0;
    usrname_ = toUtf16(view_.UsernameText->text());
    jobname_ = toUtf16(view_.JobnameText->text());
    passwrd_ = toUtf16(view_.PasswordText->text());
}

void QVSecurePrint::initializeUI() {
    if (!hasView() || hasInited_) return;
    view_.secureButton->setTitle(text(kTitleKey, "Secure Print"));
    view_.UsernameStatic->setText(text("User Name :", "User Name :"));
    view_.JobnameStatic->setText(text("Job Name :", "Job Name :"));
    view_.PasswordStatic->setText(text("Passwrd:", "Password :"));
    hasInited_ = true;
}

void QVSecurePrint::getNonPPDSettingsFromPrintSettings() {
    pde::PrintSettings* settings = pdePluginCallbackObject_->respondsTo(pde::HostOperation::PrintSettings)
                                       ? pdePluginCallbackObject_->printSettings()
                                       : nullptr;
    if (settings == nullptr) return;
    auto stored = [&](const char* key) -> const Value* {
        const Value* v = settings->value(key);
        return v != nullptr && v->isString() ? v : nullptr;
    };

    const Value* secure = stored(ps::kSecurePrint);
    secureprint_ = secure != nullptr && secure->asString() == "ON" ? 1 : 0;

    if (const Value* user = stored(ps::kUserNameText)) {
        usrname_ = toUtf16(user->asString());
    } else {
        usrname_ = toUtf16(services_.loginName ? services_.loginName() : std::string());
        if (hasInited_ && CheckUnicodeString(usrname_, Field::UserName) != 0) usrname_.clear();
    }

    if (const Value* job = stored(ps::kJobNameText)) {
        jobname_ = toUtf16(job->asString());
    } else {
        // Checked against the job name's own maximum, with or without a view.
        jobname_ = toUtf16(settings->jobName());
        if (CheckUnicodeString(jobname_, Field::JobName) != 0) jobname_.clear();
    }

    const Value* pin = stored(ps::kPassword);
    passwrd_ = pin != nullptr ? toUtf16(pin->asString()) : std::u16string();

    if (hasInited_) updateUI();
}

void QVSecurePrint::writeNonPPDSettingsToPrintSettings() {
    pde::PrintSettings* settings = pdePluginCallbackObject_->respondsTo(pde::HostOperation::PrintSettings)
                                       ? pdePluginCallbackObject_->printSettings()
                                       : nullptr;
    if (settings == nullptr) return;
    const char* state = secureprint_ != 0 ? "ON" : "OFF";
    settings->setValue(ps::kReprint, Value(state));
    settings->setValue(ps::kSecurePrint, Value(state));
    // Written for ASCII machines too: the filter takes the names only from
    // these arrays, and a held job must not reach the machine nameless.
    ConvertToLatin1(usrname_, ps::kUserName, ps::kUserNameCount);
    ConvertToLatin1(jobname_, ps::kJobName, ps::kJobNameCount);
    settings->setValue(ps::kUserNameText, Value(toUtf8(usrname_)));
    settings->setValue(ps::kJobNameText, Value(toUtf8(jobname_)));
    settings->setValue(ps::kPassword, Value(toUtf8(passwrd_)));
}

int QVSecurePrint::getLength(Field field) const {
    const char* key = field == Field::UserName ? "QVUserNameLen" : field == Field::JobName ? "QVJobNameLen" : nullptr;
    const char* value = key != nullptr ? AttrValue(ppd_, key) : nullptr;
    if (value == nullptr) return 0;
    // Leading blanks and digits, as a text's integer value reads them; a
    // negative maximum allows nothing.
    while (*value == ' ' || *value == '\t') ++value;
    if (*value == '-') return 0;
    if (*value == '+') ++value;
    long long n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*value)); ++value) {
        n = n * 10 + (*value - '0');
        if (n > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(n);
}

int QVSecurePrint::CheckUnicodeString(const std::u16string& name, Field field) const {
    if (name.size() > static_cast<size_t>(getLength(field))) return -1;
    for (char16_t c : name) {
        if (c < 32 || c > scope_ || IsForbiddenNameChar(c)) return -1;
    }
    return 0;
}

std::u16string QVSecurePrint::RemoveString(const std::u16string& name) {
    std::u16string out;
    for (char16_t c : name) {
        if (c >= 32 && c <= 255) out.push_back(c);
    }
    return out;
}

void QVSecurePrint::ConvertToLatin1(const std::u16string& name, const std::string& ticket,
                                    const std::string& ticketCnt) {
    pde::PrintSettings* settings = pdePluginCallbackObject_->respondsTo(pde::HostOperation::PrintSettings)
                                       ? pdePluginCallbackObject_->printSettings()
                                       : nullptr;
    if (settings == nullptr) return;
    Value bytes = Value::array();
    for (char16_t unit : name) bytes.append(Value(static_cast<int>(unit & 0xFF)));
    settings->setValue(ticket, std::move(bytes));
    settings->setValue(ticketCnt, Value(std::to_string(name.size())));
}

void QVSecurePrint::setAllEnabled(bool checkBox, bool fields) {
    if (!hasView()) return;
    view_.secureButton->setEnabled(checkBox);
    for (LabelControl* label : {view_.UsernameStatic, view_.JobnameStatic, view_.PasswordStatic}) {
        label->setEnabled(fields);
    }
    for (TextControl* field : {view_.UsernameText, view_.JobnameText, view_.PasswordText}) field->setEnabled(fields);
}

void QVSecurePrint::SecurePrintStatus() {
    if (!hasView()) return;
    bool on = secureprint_ != 0;
    for (LabelControl* label : {view_.UsernameStatic, view_.JobnameStatic, view_.PasswordStatic}) {
        label->setEnabled(on);
    }
    for (TextControl* field : {view_.UsernameText, view_.JobnameText, view_.PasswordText}) field->setEnabled(on);
}

void QVSecurePrint::SendfaxStatus() {
    if (isFaxOutput()) {
        writeNonPPDSettingsToPrintSettings();
        setAllEnabled(false, false);
        return;
    }
    if (hasView()) view_.secureButton->setEnabled(true);
    SecurePrintStatus();
}

bool QVSecurePrint::isFaxOutput() const {
    pde::PrintSettings* settings = pdePluginCallbackObject_->respondsTo(pde::HostOperation::PrintSettings)
                                       ? pdePluginCallbackObject_->printSettings()
                                       : nullptr;
    if (settings == nullptr) return false;
    const Value* output = settings->value(ps::kOutputMenu);
    return output != nullptr && output->isString() && output->asString() == kFacsimile;
}

bool QVSecurePrint::registerHelp() {
    if (!pluginBundle_) return false;
    const std::filesystem::path& bundle = pluginBundle_->bundlePath();
    std::filesystem::path book = bundle.parent_path() / "Help" / (bundle.stem().string() + ".help");
    std::error_code ec;
    if (!std::filesystem::exists(book, ec)) return false;
    helpBook_ = book;
    return true;
}

void QVSecurePrint::getmodelVersion() {
    const char* icon = AttrValue(ppd_, "APPrinterIconPath");
    if (icon != nullptr && std::strstr(icon, "QVInk") != nullptr && ppd_->model_number == 16) modelFlag_ |= 0x1;
}

bool QVSecurePrint::shouldShowAlert(const std::string& key) const {
    std::string identifier = pluginBundle_ ? pluginBundle_->identifier() : "";
    if (identifier.empty()) return true;
    UserDefaults defaults(identifier);
    Value domain = defaults.persistentDomain(identifier);
    const Value* stored = domain.find(key);
    return stored != nullptr && stored->isBool() ? stored->asBool() : true;
}

void QVSecurePrint::recordAlertSuppression(const std::string& key, bool suppressed) {
    std::string identifier = pluginBundle_ ? pluginBundle_->identifier() : "";
    if (identifier.empty()) return;
    UserDefaults defaults(identifier);
    Value domain = defaults.persistentDomain(identifier);
    if (!domain.isDict()) domain = Value::dict();
    domain.set(key, Value(!suppressed));
    defaults.setPersistentDomain(identifier, domain);
}

}  // namespace qv::secureprint
