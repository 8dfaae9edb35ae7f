#include "qv/setup/QVInstModel.h"

#include "qv/Bundle.h"
#include "qv/Format.h"
#include "qv/Locale.h"
#include "qv/Paths.h"
#include "qv/discovery/QVDevice.h"
#include "qv/media/LocaleCodes.h"
#include "qv/media/MediaPath.h"
#include "qv/media/QVCD.h"
#include "qv/media/QVWLCCD.h"
#include "qv/snmp/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace qv {

namespace {

constexpr const char* kInstModelFormat = "com.%@.instmodel.plist";
constexpr const char* kPkgInfoFormat = "com.%@.installpkginfo.plist";
constexpr const char* kTestMarker = "QuorvelTest";
// A model, a connection and one device record: a few kilobytes.
constexpr std::size_t kMaxInstModelBytes = 256u * 1024u;

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isRealFolder(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder every user writes to: made with its parents when missing, the
// last one shared (01777, so no user removes another's file). An existing folder is left as it is; a symbolic
// link in its place is not followed.
void makeSharedFolder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) return;
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0) return;
    // Through a descriptor of the folder itself, so a link put in its place
    // meanwhile is not what gets the mode.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ::fchmod(fd, 01777);
    ::close(fd);
}

}  // namespace

std::string vendorFolderName(const Value* venderName) {
    if (!venderName || !venderName->isString()) return {};
    std::string out;
    for (char c : venderName->asString())
        if (c != ' ') out += c;
    return Paths::isPlainName(out) ? out : std::string();
}

// ---- QVWLCPkgInfo

std::filesystem::path QVWLCPkgInfo::installPKGInfoURL(std::string_view vendor) {
    if (!Paths::isPlainName(vendor)) vendor = {};
    const std::filesystem::path caches = Paths::computerCachesFolder();
    makeSharedFolder(caches);
    const std::filesystem::path folder = caches / std::string(vendor);
    makeSharedFolder(folder);
    return folder / formatAt(kPkgInfoFormat, lowerAscii(vendor));
}

std::filesystem::path QVWLCPkgInfo::instmodelPlistURL(std::string_view vendor) {
    if (!Paths::isPlainName(vendor)) vendor = {};
    const std::filesystem::path folder = Paths::userCachesFolder() / std::string(vendor);
    std::error_code ec;  // ignored: the later write fails quietly
    std::filesystem::create_directories(folder, ec);
    return folder / formatAt(kInstModelFormat, lowerAscii(vendor));
}

std::filesystem::path QVWLCPkgInfo::installPKGInfoPath(std::string_view vendor) {
    if (!Paths::isPlainName(vendor)) vendor = {};
    return Paths::computerCachesFolder() / std::string(vendor) / formatAt(kPkgInfoFormat, lowerAscii(vendor));
}

std::filesystem::path QVWLCPkgInfo::instmodelPlistPath(std::string_view vendor) {
    if (!Paths::isPlainName(vendor)) vendor = {};
    return Paths::userCachesFolder() / std::string(vendor) / formatAt(kInstModelFormat, lowerAscii(vendor));
}

void QVWLCPkgInfo::removeStaleFiles(std::string_view vendor) {
    // unlink removes a file or a link in its place, never a folder, and
    // makes no folder on the way.
    ::unlink(instmodelPlistPath(vendor).c_str());
    ::unlink(installPKGInfoPath(vendor).c_str());
}

bool QVWLCPkgInfo::writeInstallPKGInfo(std::string_view vendor, const Value& info) {
    const std::filesystem::path file = installPKGInfoURL(vendor);
    if (!isRealFolder(file.parent_path())) return false;
    return Value::writePlistFile(file, info);
}

bool QVWLCPkgInfo::writeInstmodelPlist(std::string_view vendor, const Value& contents) {
    // What the setup wizard would refuse to read is not handed over.
    auto xml = contents.toXmlPlist();
    if (!xml || xml->size() > kMaxInstModelBytes) return false;
    return Value::writePlistFile(instmodelPlistURL(vendor), contents);
}

Value QVWLCPkgInfo::getPakageInfo() { return getPakageInfo(QVWLCCD::initWithCDInfo()); }

Value QVWLCPkgInfo::getPakageInfo(const Value& cdInfo) {
    _cdInfo = cdInfo;
    bool farset = false, online = false, verrow = false;
    for (const Value& name : _cdInfo.getArray("contained models")) {
        if (!name.isString()) continue;
        const Value model = QVWLCModel::initWithName(name.asString());
        if (!farset) farset = model.getBool("support Farset");
        if (!online) online = model.getBool("support Feltrix") && feltrixByRegion();
        if (!verrow) verrow = model.getBool("support Verrow");
        if (farset && online && verrow) break;
    }
    const bool utility = _cdInfo.getBool("support Strivo Utility");
    const bool mosaifont = _cdInfo.getBool("support SvE Mosaifont") && mosaifontByRegion();
    return Value::dict({
        {pkginfo_key::kQuorvelOnline, online},
        {pkginfo_key::kVerrow, verrow},
        {pkginfo_key::kMosaifont, mosaifont},
        {pkginfo_key::kSVUtility, utility},
        {pkginfo_key::kFarset, farset},
    });
}

bool QVWLCPkgInfo::feltrixByRegion() {
    auto bundle = Bundle::mainBundle();
    if (!bundle) return false;
    auto path = bundle->pathForResource("SupportedQOL", "plist");
    if (!path) return false;
    auto list = Value::readPlistFile(*path, MediaPath::kMaxListBytes);
    if (!list) return false;
    const Value* allowed = (*list)["Country"].find(currentLocaleCodes().country);
    return allowed && allowed->isBool() && allowed->asBool();
}

bool QVWLCPkgInfo::verrowByRegion() {
    const LocaleCodes codes = currentLocaleCodes();
    return codes.country == "HK" || codes.country == "TW" || codes.language != "zh";
}

bool QVWLCPkgInfo::mosaifontByRegion() {
    const std::string lang = currentLocaleCodes().language;
    return lang == "ja" || lang == "ko" || lang == "zh";
}

// ---- QVInstModel

std::string QVInstModel::getPlistVenderName() {
    auto bundle = Bundle::mainBundle();
    if (!bundle) return {};
    const Value* entry = bundle->infoDictionary().find("CommonResourcePath");
    if (!entry || !entry->isString() || !MediaPath::staysOnMedia(entry->asString())) return {};
    const std::string path = QVCD::convertRelativePathToFullPath(entry->asString());
    if (path.empty()) return {};
    auto common = Value::readPlistFile(path, MediaPath::kMaxListBytes);
    if (!common) return {};
    return vendorFolderName(common->find("VenderName"));
}

std::filesystem::path QVInstModel::instmodelPlistURL() { return QVWLCPkgInfo::instmodelPlistURL(getPlistVenderName()); }

bool QVInstModel::isExistsInstmodelFile() {
    std::error_code ec;
    return std::filesystem::exists(instmodelPlistURL(), ec);
}

Value QVInstModel::initWithInstmodel() { return initWithInstmodel(instmodelPlistURL()); }

Value QVInstModel::initWithInstmodel(const std::filesystem::path& file) {
    Value stored = Value::readPlistFile(file, kMaxInstModelBytes).value_or(Value());
    if (!stored.isDict()) stored = Value();
    Value out = Value::dict({
        {instmodel_key::kModel, stored.getString(instmodel_key::kModel)},
        {instmodel_key::kInterface, stored.getString(instmodel_key::kInterface)},
    });
    if (const Value* device = stored.find(instmodel_key::kDevice)) out.set(instmodel_key::kDevice, *device);
    return out;
}

Value QVInstModel::changeQVInstModelToQVDevice(const Value& instModel) {
    using namespace device_key;
    return Value::dict({
        {kDisplayName, instModel.getString(instmodel_key::kModel)},
        {kBonjourServiceType, Value::array()},
        {kIPAddressList, Value::array()},
        {kUsbMFG, ""},
        {kUsbMDL, ""},
        {kLocation, ""},
        {kDeviceURI, ""},
        {kIsUSB, false},
        {kIsNetwork, instModel.getString(instmodel_key::kInterface) == "WiFi"},
    });
}

// ---- QVTestControllerClient

std::optional<std::filesystem::path> QVTestControllerClient::testResourceDirectoryPath() {
    const std::filesystem::path prefs = Paths::userPreferencesFolder();
    if (prefs.empty() || !prefs.is_absolute()) return std::nullopt;
    return prefs / kTestMarker;
}

bool QVTestControllerClient::isExistPreferencesDirectory() {
    return isExistPreferencesDirectory(testResourceDirectoryPath());
}

bool QVTestControllerClient::isExistPreferencesDirectory(const std::optional<std::filesystem::path>& marker) {
    if (!marker) {
        // Test mode is a convenience: without a Library folder it is off and
        // the application runs on.
        QVSNMPLog("preferencesDirectoryPath is Invalid. Application NEVER preform.");
        return false;
    }
    std::error_code ec;
    return std::filesystem::is_directory(*marker, ec);
}

bool QVTestControllerClient::isTesting() { return isExistPreferencesDirectory(); }

std::string QVTestControllerClient::windowTitle(std::string_view title, bool testing) {
    return testing ? formatAt("%@ [Test Mode]", title) : std::string(title);
}

std::string QVTestControllerClient::windowTitle(std::string_view title) { return windowTitle(title, isTesting()); }

}  // namespace qv
