#include "qvtest/InstallerMedia.h"

#include "qv/Bundle.h"
#include "qv/Locale.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace qvtest {

namespace fs = std::filesystem;

namespace {

std::string stringsQuoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// UTF-8 (assumed well formed: the texts are the test's own) to UTF-16.
std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += 1 + extra;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

void writeBytes(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) throw std::runtime_error("cannot write " + p.string());
}

void writeList(const fs::path& p, const qv::Value& v) {
    if (v.isNone()) return;
    fs::create_directories(p.parent_path());
    if (!qv::Value::writePlistFile(p, v)) throw std::runtime_error("cannot write " + p.string());
}

std::unique_ptr<TempDir> madeFolder() {
    auto folder = std::make_unique<TempDir>();
    if (folder->path().empty()) throw std::runtime_error("cannot make a temporary folder");
    return folder;
}

}  // namespace

std::string stringsFile(const std::map<std::string, std::string>& entries, StringsEncoding encoding) {
    std::string text = "/* Messages of the installer media */\n";
    for (const auto& [key, value] : entries) text += stringsQuoted(key) + " = " + stringsQuoted(value) + ";\n";
    if (encoding == StringsEncoding::Utf8) return text;
    bool big = encoding == StringsEncoding::Utf16BE;
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : toUtf16(text)) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big ? hi : lo;
        out += big ? lo : hi;
    }
    return out;
}

InstallerMedia::InstallerMedia() : InstallerMedia(madeFolder()) {}

InstallerMedia::InstallerMedia(std::unique_ptr<TempDir> own) : InstallerMedia(own->path()) { own_ = std::move(own); }

InstallerMedia::InstallerMedia(fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_);
    common_ = qv::Value::dict({
        {"CDInfo", media::kCDInfo},
        {"ModelInfo", media::kModelInfo},
        {"BonjourNetwork", "_pdl-datastream._tcp"},
        {"VenderName", "Quorvel"},
        {"PkgInfo", qv::Value::dict({{"PkgLocation", "MacPkg"}})},
    });
    cd_ = qv::Value::dict({
        {"ContainedModel", qv::Value::dict()},
        {"Type", qv::Value::dict({{"Printer", true}, {"TWAIN", true}})},
    });
    models_ = qv::Value::dict({{"Model", qv::Value::dict()}});
    for (qv::Value* info : {&launcherInfo_, &wizardInfo_})
        *info = qv::Value::dict({{"CommonResourcePath", media::kCommonInfo}});
    launcherInfo_.set("CFBundleIdentifier", "com.Quorvel.Welcomer");
    wizardInfo_.set("CFBundleIdentifier", "com.Quorvel.Onboarder");
    messages_["en"] = {{"BTN_OK", "OK"}, {"BTN_CANCEL", "Cancel"}, {"BTN_NEXT", "Continue"}};
    messages_["ja"] = {{"BTN_OK", "OK"}, {"BTN_CANCEL", "キャンセル"}, {"BTN_NEXT", "続ける"}};
    encodings_["ja"] = StringsEncoding::Utf16LE;
}

InstallerMedia::~InstallerMedia() = default;

InstallerMedia& InstallerMedia::addModel(const std::string& name, const ModelSpec& spec) {
    qv::Value* contained = cd_.mutableDict() ? &(*cd_.mutableDict())["ContainedModel"] : nullptr;
    if (contained) contained->set(name, qv::Value::dict());
    return addModelInfo(name, spec);
}

InstallerMedia& InstallerMedia::addModelInfo(const std::string& name, const ModelSpec& spec) {
    qv::Value model = qv::Value::dict({
        {"Interfaces", qv::Value::dict({{"USB", spec.usb},
                                        {"WiredLAN", spec.wiredLAN},
                                        {"WirelessLAN", spec.wirelessLAN},
                                        {"Bluetooth", spec.bluetooth}})},
    });
    qv::Value apps = qv::Value::dict();
    for (const auto& app : spec.supportApps) apps.set(app, true);
    model.set("SupportAPP", std::move(apps));
    if (!spec.type.empty()) model.set("Type", spec.type);
    if (!spec.qscID.empty()) model.set("QSCID", spec.qscID);
    if (auto* d = models_.mutableDict()) (*d)["Model"].set(name, std::move(model));
    return *this;
}

InstallerMedia& InstallerMedia::setMessage(const std::string& localization, const std::string& key,
                                           const std::string& text) {
    messages_[localization][key] = text;
    return *this;
}

InstallerMedia& InstallerMedia::setMessagesEncoding(const std::string& localization, StringsEncoding encoding) {
    encodings_[localization] = encoding;
    return *this;
}

InstallerMedia& InstallerMedia::withoutMessageBundle() {
    messageBundle_ = false;
    return *this;
}

InstallerMedia& InstallerMedia::setGenuineMapping(qv::Value mapping) {
    genuine_ = std::move(mapping);
    return *this;
}

void InstallerMedia::write() {
    for (const char* app : {media::kLauncher, media::kWizard}) {
        fs::create_directories(path(app) / "Contents" / "MacOS");
        writeList(path(app) / "Contents" / "Info.plist", app == media::kLauncher ? launcherInfo_ : wizardInfo_);
        if (genuine_) writeList(path(app) / "Contents" / "Resources" / "QvGenuine.plist", *genuine_);
    }
    writeList(path(media::kCommonInfo), common_);
    writeList(path(media::kCDInfo), cd_);
    writeList(path(media::kModelInfo), models_);
    if (messageBundle_) {
        fs::path contents = path(media::kMessageBundle) / "Contents";
        writeList(contents / "Info.plist", qv::Value::dict({{"CFBundleIdentifier", "com.Quorvel.CDCommonMessage"},
                                                            {"CFBundleDevelopmentRegion", "en"}}));
        for (const auto& [loc, entries] : messages_) {
            auto enc = encodings_.find(loc);
            writeBytes(contents / "Resources" / (loc + ".lproj") / "Localizable.strings",
                       stringsFile(entries, enc == encodings_.end() ? StringsEncoding::Utf8 : enc->second));
        }
    }
}

void InstallerMedia::writeFile(std::string_view relative, std::string_view bytes) const {
    writeBytes(path(relative), bytes);
}

void InstallerMedia::removeItem(std::string_view relative) const {
    std::error_code ec;
    fs::remove_all(path(relative), ec);
}

ScopedMainBundle::ScopedMainBundle(const fs::path& p) { qv::Bundle::setMainBundlePathForTesting(p); }
ScopedMainBundle::~ScopedMainBundle() { qv::Bundle::setMainBundlePathForTesting(std::nullopt); }

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedLocale::ScopedLocale(const std::string& identifier) : lcAll_("LC_ALL", identifier) {
    qv::Locale::setPreferredLanguages({identifier});
}
ScopedLocale::~ScopedLocale() { qv::Locale::setPreferredLanguages({}); }

}  // namespace qvtest
