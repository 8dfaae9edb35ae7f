#include "qv/onboarder/DeviceSetup.h"

#include "qv/Bundle.h"
#include "qv/Paths.h"
#include "qv/Process.h"
#include "qv/discovery/QVDevice.h"
#include "qv/snmp/QVSNMPController.h"

#include <dbus/dbus.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace qv::onboarder {

namespace {

std::mutex gHooksMutex;
std::function<bool(std::string_view)> gEventSender;
std::function<std::optional<std::string>(std::string_view, bool*)> gNodeGetter;

bool sendEvent(std::string_view identifier) {
    std::function<bool(std::string_view)> sender;
    {
        std::lock_guard lock(gHooksMutex);
        sender = gEventSender;
    }
    return sender ? sender(identifier) : SendScannerSelectEvent(identifier);
}

void sendEvents() {
    sendEvent(kLanspoolIdentifier);
    sendEvent(kDashwellIdentifier);
}

std::optional<std::filesystem::path> listURL(const char* name) {
    const auto folder = Paths::userPreferencesFolder() / "Quorvel";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return folder / name;
}

// The helper applications lie in the printers folder.
std::filesystem::path utilitiesFolder() { return Paths::printersFolder() / "Quorvel" / "Utilities"; }

// A child we do not wait for in the flow is reaped off the main thread.
void spawnDetached(const std::vector<std::string>& argv, bool searchPath) {
    SpawnOptions options;
    options.searchPath = searchPath;
    SpawnResult r = Process::spawn(argv, options);
    if (!r.ok()) {
        std::fprintf(stderr, "! could not start %s: errno %d\n", argv.empty() ? "" : argv[0].c_str(), r.error);
        return;
    }
    std::thread([pid = r.pid] { Process::wait(pid); }).detach();
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            const std::string candidate = std::string(dir) + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0) return true;
        }
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

// The printer settings and browser: the system's tool when it is there,
// else the CUPS web interface on loopback.
void openPrinterTool(const char* cupsPage) {
    if (onPath("system-config-printer"))
        spawnDetached({"system-config-printer"}, true);
    else
        spawnDetached({"xdg-open", std::string("http://localhost:631") + cupsPage}, true);
}

std::optional<std::filesystem::path> bundleExecutable(const std::filesystem::path& app) {
    std::error_code ec;
    if (!std::filesystem::is_directory(app, ec)) return std::nullopt;
    auto bundle = Bundle::open(app);
    if (!bundle) return std::nullopt;
    const std::string name = bundle->objectForInfoKey("CFBundleExecutable").asString();
    if (name.empty() || !Paths::isPlainName(name)) return std::nullopt;
    auto exe = bundle->contentsPath() / "MacOS" / name;
    if (!std::filesystem::is_regular_file(exe, ec)) return std::nullopt;
    return exe;
}

}  // namespace

bool SendScannerSelectEvent(std::string_view bundleIdentifier) {
    const std::string name(bundleIdentifier);
    DBusError error;
    dbus_error_init(&error);
    // A private connection: the application's own bus use stays untouched.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (bus == nullptr) {
        dbus_error_free(&error);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    bool sent = false;
    if (dbus_validate_bus_name(name.c_str(), nullptr) && dbus_bus_name_has_owner(bus, name.c_str(), &error)) {
        DBusMessage* message = dbus_message_new_method_call(name.c_str(), kScannerSelectPath, kScannerSelectInterface,
                                                            kScannerSelectMember);
        if (message != nullptr) {
            dbus_message_set_no_reply(message, TRUE);
            dbus_message_set_auto_start(message, FALSE);
            sent = dbus_connection_send(bus, message, nullptr);
            dbus_connection_flush(bus);
            dbus_message_unref(message);
        }
    }
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return sent;
}

std::optional<std::filesystem::path> DeviceSetup::twainPlistURL() { return listURL("com.quorvel.twain.plist"); }

std::optional<std::filesystem::path> DeviceSetup::registeredDevicePlistURL() {
    return listURL("com.quorvel.twain.RegisteredDevice.plist");
}

std::optional<Value> DeviceSetup::twainPlistPullDictUSB(std::string_view model, std::string_view mfg,
                                                        std::string_view deviceURI) {
    if (model.empty() || deviceURI.empty()) return std::nullopt;
    return Value::dict({{"sDev", model},
                        {"sDeviceURI", deviceURI},
                        {"bNet", false},
                        {"bIP", false},
                        {"sIP", ""},
                        {"sNode", ""},
                        {"smDNSName", std::string(mfg) + " " + std::string(model)},
                        {"nProtocol", 0},
                        {"bRegist", false},
                        {"sDisp", ""},
                        {"bPass", false},
                        {"bNetRS", false},
                        {"bTabby", false}});
}

std::optional<Value> DeviceSetup::twainPlistPullDictNetwork(std::string_view model, std::string_view serviceName,
                                                            std::string_view deviceURI, std::string_view ipAddress,
                                                            bool scanKey, std::string_view displayName) {
    if (model.empty() || serviceName.empty() || deviceURI.empty() || ipAddress.empty()) return std::nullopt;
    if (scanKey && displayName.empty()) return std::nullopt;
    bool connectionError = false;
    auto node = getNode(ipAddress, &connectionError);
    if (connectionError || !node || node->empty()) return std::nullopt;
    return Value::dict({{"sDev", model},
                        {"sDeviceURI", deviceURI},
                        {"bNet", true},
                        {"bIP", false},
                        {"sIP", ipAddress},
                        {"sNode", *node},
                        {"smDNSName", serviceName},
                        {"nProtocol", 3},
                        {"bRegist", scanKey},
                        {"sDisp", scanKey ? std::string(displayName) : std::string()},
                        {"bPass", false},
                        {"bNetRS", doesNetworkRSPSupport(model)},
                        {"bTabby", false}});
}

int DeviceSetup::setupTwainPlist(const Value& record) {
    auto url = twainPlistURL();
    if (!url) return 1;
    std::error_code ec;
    Value twain = Value::dict({{"nScanState", 0}});
    if (std::filesystem::exists(*url, ec)) {
        auto stored = Value::readPlistFile(*url);
        if (!stored || !stored->isDict()) return 2;  // never overwrite what we cannot read
        twain = std::move(*stored);
    }
    twain.set("Pull", record);
    return Value::writePlistFile(*url, twain) ? 0 : 2;
}

int DeviceSetup::setupRegisteredDevicePlist(const Value& record) {
    auto url = registeredDevicePlistURL();
    if (!url) return 1;
    std::error_code ec;
    Value::Array entries;
    if (std::filesystem::exists(*url, ec)) {
        auto stored = Value::readPlistFile(*url);
        if (!stored || !stored->isArray()) return 2;
        entries = stored->asArray();
    }
    std::optional<std::size_t> same;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Value& entry = entries[i];
        // Someone else's entry that is no dictionary stays as it is.
        if (!entry.isDict()) continue;
        const Value* dns = entry.find("smDNSName");
        const Value* net = entry.find("bNet");
        if (dns != nullptr && net != nullptr && *dns == record["smDNSName"] && *net == record["bNet"]) same = i;
        if (entry.contains("bDefault")) entry.set("bDefault", false);
    }
    if (same) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*same));
    Value added = record;
    added.set("bDefault", true);
    entries.push_back(std::move(added));
    return Value::writePlistFile(*url, Value(std::move(entries))) ? 0 : 2;
}

int DeviceSetup::setupScannerUSB(std::string_view model, std::string_view mfg, std::string_view deviceURI) {
    auto record = twainPlistPullDictUSB(model, mfg, deviceURI);
    int result = 1;
    if (record) {
        result = setupRegisteredDevicePlist(*record);
        if (result != 0) return result;
        result = setupTwainPlist(*record);
    }
    sendEvents();
    return result;
}

int DeviceSetup::setupScannerNetwork(std::string_view model, std::string_view serviceName, std::string_view deviceURI,
                                     std::string_view ipAddress, bool scanKey, std::string_view displayName) {
    auto record = twainPlistPullDictNetwork(model, serviceName, deviceURI, ipAddress, scanKey, displayName);
    int result = 1;
    if (record) {
        result = setupTwainPlist(*record);
        if (result == 0) {
            result = setupRegisteredDevicePlist(*record);
            if (result != 0) return result;
        }
    }
    sendEvents();
    return result;
}

std::optional<std::string> DeviceSetup::getNode(std::string_view address, bool* connectionErrorStatus) {
    std::function<std::optional<std::string>(std::string_view, bool*)> getter;
    {
        std::lock_guard lock(gHooksMutex);
        getter = gNodeGetter;
    }
    if (getter) return getter(address, connectionErrorStatus);
    std::uint8_t error = 0;
    QVSNMPController snmp;
    Value v = snmp.getDeviceInformationWithObjectID("1.3.6.1.2.1.1.5.0", 2, address, &error);
    if (connectionErrorStatus != nullptr) *connectionErrorStatus = error != 0;
    if (error != 0 || !v.isString()) return std::nullopt;
    return v.asString();
}

bool DeviceSetup::doesNetworkRSPSupport(std::string_view model) {
    if (model.empty()) return false;
    auto db = Value::readPlistFile(Paths::computerPreferencesFolder() / "Quorvel" / "com.quorvel.DeviceDB.plist");
    if (!db) return false;
    const Value& flag = (*db)[model]["DeviceInfo"]["EnableNetRS"];
    return flag.isNumber() && (flag.asInt() & 1) != 0;
}

bool DeviceSetup::doesExistScannerSetupTool() {
    std::error_code ec;
    return std::filesystem::exists(utilitiesFolder() / "Pickwell" / "Pickwell.app", ec);
}

void DeviceSetup::customSetupPrinter() { openPrinterTool("/printers/"); }

void DeviceSetup::launchPrinterBrowser() { openPrinterTool("/admin?op=add-printer"); }

void DeviceSetup::customSetupScanner() {
    if (auto exe = bundleExecutable(utilitiesFolder() / "Pickwell" / "Pickwell.app"))
        spawnDetached({exe->string()}, false);
}

void DeviceSetup::launchDoorkeep() {
    if (auto exe = bundleExecutable(utilitiesFolder() / "Server" / "Doorkeep.app"))
        spawnDetached({exe->string()}, false);
}

void DeviceSetup::setEventSenderForTesting(std::function<bool(std::string_view)> sender) {
    std::lock_guard lock(gHooksMutex);
    gEventSender = std::move(sender);
}

void DeviceSetup::setNodeGetterForTesting(std::function<std::optional<std::string>(std::string_view, bool*)> getter) {
    std::lock_guard lock(gHooksMutex);
    gNodeGetter = std::move(getter);
}

// ---- scan-to

int ScanToView::sendScanKey(bool setName, const std::string& name, const Value& device) {
    if (!device.isDict()) return 0;
    if (device.getBool(device_key::kIsUSB))
        return DeviceSetup::setupScannerUSB(device.getString(device_key::kUsbMDL),
                                            device.getString(device_key::kUsbMFG),
                                            device.getString(device_key::kDeviceURI));
    if (!device.getBool(device_key::kIsNetwork)) return 0;
    if (setName && name.empty()) return 1;
    // The name is checked again here: the field's formatter may have been
    // bypassed (pasted text, a value set in code).
    if (setName && !checkScankey(name)) return 1;
    const auto& addresses = device.getArray(device_key::kIPAddressList);
    const std::string address = addresses.empty() ? std::string() : addresses.front().asString();
    return DeviceSetup::setupScannerNetwork(device.getString(device_key::kUsbMDL),
                                            device.getString(device_key::kDisplayName),
                                            device.getString(device_key::kDeviceURI), address, setName, name);
}

bool ScanToView::isCharactor(std::string_view text) {
    for (unsigned char c : text)
        if (c < 30 || c > 127 || c == '<' || c == '>') return false;
    return true;
}

bool ScanToView::checkScanKeyIsLength(std::string_view text) {
    return !text.empty() && text.size() <= kMaxScanKeyLength;
}

bool ScanToView::checkScanKeyIsCharacter(std::string_view text) { return isCharactor(text); }

bool ScanToView::checkScankey(const std::optional<std::string>& text) {
    return text && checkScanKeyIsLength(*text) && checkScanKeyIsCharacter(*text);
}

ScanToView::EditCheck ScanToView::isPartialStringValid(std::string_view oldText, std::size_t oldCursor,
                                                       std::size_t oldSelectionLength, std::string_view newText,
                                                       std::size_t newCursor) {
    EditCheck r;
    if (oldSelectionLength > 0) {
        if (newText.empty()) {
            r.accept = true;
            r.next = false;
        } else if (checkScankey(std::string(newText))) {
            r.accept = true;
            r.next = true;
        }
        return r;
    }
    if (newCursor != oldCursor + 1 || newText.size() != oldText.size() + 1 || !checkScanKeyIsLength(newText) ||
        oldCursor > oldText.size())
        return r;
    // Exactly one character inserted at the insertion point.
    if (newText.substr(0, oldCursor) != oldText.substr(0, oldCursor) ||
        newText.substr(newCursor) != oldText.substr(oldCursor))
        return r;
    if (!isCharactor(newText.substr(oldCursor, 1))) return r;
    r.accept = true;
    if (newCursor == 1) r.next = true;
    return r;
}

std::optional<bool> ScanToView::scanToCheckBoxButtonValue(bool setLater, std::string_view name) {
    if (setLater) return true;
    if (name.empty()) return false;
    return std::nullopt;
}

}  // namespace qv::onboarder
