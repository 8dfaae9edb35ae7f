#include "qv/usb/QVUSBWatcher.h"

#include "qv/Bundle.h"
#include "qv/usb/QVDeviceID.h"
#include "qv/usb/QVDeviceURI.h"
#include "qv/usb/QVUSBContext.h"
#include "qv/usb/QVUSBDescriptor.h"

#include <unistd.h>
#include <array>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

#ifndef QV_MAKER_USB_VENDOR_ID
#define QV_MAKER_USB_VENDOR_ID 0xFA2C
#endif

namespace qv {

using namespace std::chrono_literals;
using usb::UsbResult;

namespace {

constexpr auto kNoDataTimeout = 60000ms;
constexpr std::size_t kDeviceIDRequestLength = 256;

struct WatcherState {
    QVUSBDeviceCallbacks callbacks;
    usb::UsbBus* bus = nullptr;  // while watching
    QVUSBDeviceList head;
};

WatcherState& state() {
    static WatcherState s;
    return s;
}

extern "C" void onSigint(int signal) { QVUSBWatcherSignalHandler(signal); }

void installSignalHandler() {
    struct sigaction action = {};
    action.sa_handler = onSigint;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

std::string hex4(std::uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// What a handle can tell of a device while the watcher looks at it: open,
// with interface 0 claimed when it is a printer interface. Closed (and the
// kernel's driver given its interface back) when it goes out of scope.
struct Examination {
    std::unique_ptr<usb::UsbHandle> handle;
    bool claimed = false;
};

Examination examine(const usb::DevicePtr& device) {
    Examination e;
    const usb::DeviceInfo& info = device->info();
    if (!info.printerInterface(0)) return e;  // only a printer interface is ever claimed
    if (device->open(e.handle) != UsbResult::Ok) {
        e.handle.reset();
        return e;
    }
    e.claimed = e.handle->claimInterface(0) == UsbResult::Ok;
    if (!e.claimed) e.handle.reset();  // held elsewhere: the kernel's copy will do
    return e;
}

// The device-form identifier text over the handle, else what the kernel
// published for the printer driver.
std::optional<std::string> watcherIdentifier(const Examination& e, const usb::DeviceInfo& info) {
    if (e.handle) {
        std::array<std::uint8_t, kDeviceIDRequestLength> buffer{};
        std::size_t got = 0;
        if (usb::getDeviceId(*e.handle, usb::DeviceIdRequest::deviceForm(), buffer, got, kNoDataTimeout) ==
            UsbResult::Ok) {
            if (auto text = QVDeviceIDTextFromReply(buffer.data(), got)) return std::string(*text);
        }
    }
    return info.sysDeviceId;
}

// The interface-form identifier: 256 bytes first, again with the
// identifier's own length when it is longer than that leaves room for.
std::optional<std::string> interfaceIdentifier(usb::UsbHandle& handle, const usb::DeviceInfo& info) {
    usb::DeviceIdRequest request;
    const std::uint8_t configValue = info.config ? info.config->configurationValue : 1;
    request.configIndex = static_cast<std::uint16_t>(configValue == 0 ? 0 : configValue - 1);
    request.interfaceNumber = 0;
    request.altSetting = 0;
    std::vector<std::uint8_t> buffer(kDeviceIDRequestLength);
    std::size_t got = 0;
    if (usb::getDeviceId(handle, request, buffer, got, kNoDataTimeout) != UsbResult::Ok || got < 2) return std::nullopt;
    const std::size_t length = QVDeviceIDReplyLength(buffer.data(), got);
    if (length > 253) {
        buffer.assign(length, 0);
        got = 0;
        if (usb::getDeviceId(handle, request, buffer, got, kNoDataTimeout) != UsbResult::Ok || got < 2)
            return std::nullopt;
    }
    auto text = QVDeviceIDTextFromReply(buffer.data(), got);
    if (!text) return std::nullopt;
    return std::string(*text);
}

}  // namespace

std::uint16_t QVUSBMakerVendorID() { return QV_MAKER_USB_VENDOR_ID; }

void QVUSBWatcherSignalHandler(int) {
    // Only what is safe in a signal handler: the kernel closes the device
    // nodes and so releases every machine.
    _exit(0);
}

QVIOReturn QVUSBInterfaceControlRequest(usb::UsbHandle& handle, const usb::ControlSetup& setup, std::uint8_t* data,
                                        std::uint16_t& length) {
    std::size_t moved = 0;
    const UsbResult r = handle.control(setup, std::span(data, data ? length : 0), kNoDataTimeout, moved);
    length = static_cast<std::uint16_t>(moved);
    return QVUSBResult(r);
}

QVIOReturn QVUSBCopyStringDescriptor(usb::UsbHandle& handle, std::uint8_t index, std::optional<std::string>& text) {
    text.reset();
    if (index == 0) return -1;
    std::array<std::uint8_t, 258> buffer{};
    std::uint16_t length = buffer.size();
    const QVIOReturn r = QVUSBInterfaceControlRequest(
        handle, {0x80, 6, static_cast<std::uint16_t>(0x0300 + index), usb::kLangIdEnglishUS}, buffer.data(), length);
    if (r == 0) text = QVUSBStringFromDescriptor(buffer.data(), length);
    return r;
}

std::optional<std::string> QVUSBCopyDeviceURI(usb::UsbHandle* handle, const usb::DeviceInfo& info,
                                              bool hasPrinterInterface, std::uint32_t locationID) {
    if (!hasPrinterInterface) return std::nullopt;
    const std::optional<std::string> text = handle ? interfaceIdentifier(*handle, info) : info.sysDeviceId;
    std::optional<std::string> model, manufacturer, serial;
    if (text) {
        model = QVDeviceIDCopyValue(*text, "MDL:", "MODEL:");
        manufacturer = QVDeviceIDCopyValue(*text, "MFG:", "MANUFACTURER:");
        serial = QVDeviceIDCopyValue(*text, "SERN:", "SN:");
    }
    if (!model || !manufacturer || !serial) {
        usb::DeviceDescriptor descriptor = info.descriptor;
        if (handle) {
            std::array<std::uint8_t, 18> bytes{};
            std::size_t got = 0;
            if (usb::getDescriptor(*handle, 1, 0, 0, bytes, got) != UsbResult::Ok || got < 18) return std::nullopt;
            descriptor.iManufacturer = bytes[14];
            descriptor.iProduct = bytes[15];
            descriptor.iSerialNumber = bytes[16];
        }
        auto readString = [&](std::uint8_t index, const std::optional<std::string>& published,
                              std::optional<std::string>& out) -> bool {
            if (!handle) {
                out = index ? published : std::nullopt;
                return true;
            }
            return QVUSBCopyStringDescriptor(*handle, index, out) == 0;
        };
        if (!model) {
            readString(descriptor.iProduct, info.sysProduct, model);
            if (!model) model = "Unknown";
        }
        if (!manufacturer) {
            readString(descriptor.iManufacturer, info.sysManufacturer, manufacturer);
            if (!manufacturer) manufacturer = "Unknown";
        }
        if (!serial) {
            if (descriptor.iSerialNumber != 0) {
                // The kernel publishes no serial attribute for an empty
                // string: that is the location form, not a failure.
                if (!readString(descriptor.iSerialNumber, info.sysSerial, serial)) return std::nullopt;
                if (!serial) serial = "";
            } else {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%lx", static_cast<unsigned long>(locationID));
                serial = digits;
            }
        }
    }
    return QVUSBCreateDeviceURIWith(*manufacturer, *model, *serial, locationID);
}

Value QVUSBCopyVendorFilter() {
    auto bundle = Bundle::mainBundle();
    if (!bundle) return {};
    auto path = bundle->pathForResource("QVDeviceSearchID", "plist");
    if (!path) return {};
    auto value = Value::readPlistFile(*path);
    if (!value || !value->isDict()) return {};
    return *value;
}

bool QVUSBVendorFilterPasses(const Value& filter, std::uint16_t vendorID, std::uint16_t productID) {
    if (!filter.isDict()) return false;
    const std::string vendor = hex4(vendorID);
    const auto& vendors = filter.getDict("VendorID");
    std::optional<std::string> entry;
    if (!vendors.empty()) {
        for (const auto& [name, value] : vendors)
            if (value.isString() && equalNoCase(value.asString(), vendor)) {
                entry = name;
                break;
            }
        if (!entry) return false;
    }
    if (!entry) return true;
    const auto& products = filter.getDict("ProductID");
    const auto found = products.find(*entry);
    if (found == products.end() || found->second.asDict().empty()) return true;
    const std::string product = hex4(productID);
    for (const auto& [key, value] : found->second.asDict())
        if (value.isString() && equalNoCase(value.asString(), product)) return true;
    return false;
}

void QVUSBDeviceAdded(const usb::DevicePtr& device) {
    WatcherState& s = state();
    if (!device) return;
    for (auto* node = s.head.get(); node; node = node->next.get())
        if (node->record->device == device) return;  // reported already

    const usb::DeviceInfo& info = device->info();
    auto record = std::make_unique<QVUSBDeviceRecord>();
    record->device = device;
    record->registryName = info.sysProduct.value_or("");

    const std::uint16_t vendor = info.descriptor.vendorId;
    if (vendor != QVUSBMakerVendorID() &&
        !QVUSBVendorFilterPasses(QVUSBCopyVendorFilter(), vendor, info.descriptor.productId))
        return;
    record->locationID = info.locationId;

    std::optional<std::string> uri;
    {
        Examination e = examine(device);
        const auto text = watcherIdentifier(e, info);
        std::optional<std::string> manufacturer, model;
        if (text) {
            manufacturer = QVDeviceIDCopyWatcherValue(*text, "MFG:");
            model = QVDeviceIDCopyWatcherValue(*text, "MDL:");
        } else if (!e.handle && info.printerInterface(0)) {
            // A printer that could not be asked (its node closed to this
            // user, or held by another client without the printer driver)
            // is still listed, by the names the kernel read from it.
            manufacturer = info.sysManufacturer;
            model = info.sysProduct;
        }
        if (!manufacturer || !model) return;
        record->manufacturer = std::move(*manufacturer);
        record->model = std::move(*model);

        const usb::InterfaceInfo* interface = info.config ? info.config->interface(0) : nullptr;
        const usb::AltSettingInfo* alt = interface ? interface->alt(0) : nullptr;
        if (alt) {
            record->hasPrinterInterface = true;
            for (std::size_t i = 0; i < alt->endpoints.size(); ++i) {
                const auto& ep = alt->endpoints[i];
                if (ep.type() != usb::TransferType::Bulk) continue;
                const auto number = static_cast<std::uint8_t>(i + 1);
                if (!ep.isIn() && record->bulkOutPipe == 0) {
                    record->bulkOutPipe = number;
                    record->bulkOutPacketSize = ep.maxPacketSize;
                } else if (ep.isIn() && record->bulkInPipe == 0) {
                    record->bulkInPipe = number;
                    record->bulkInPacketSize = ep.maxPacketSize;
                }
            }
        }
        uri = QVUSBCopyDeviceURI(e.handle.get(), info, record->hasPrinterInterface, record->locationID);
    }
    if (!uri) return;
    record->deviceURI = std::move(*uri);

    QVUSBDeviceRecord* reported = record.get();
    auto node = QVUSBDeviceListNewNode(std::move(record));
    node->next = std::move(s.head);
    s.head = std::move(node);
    if (s.callbacks.added) s.callbacks.added(*reported);
}

void QVUSBDeviceInterest(const usb::DevicePtr& device) {
    WatcherState& s = state();
    for (auto* node = s.head.get(); node; node = node->next.get()) {
        if (node->record->device != device) continue;
        if (s.callbacks.removed) s.callbacks.removed(*node->record);
        s.head = QVUSBDeviceListRemoveRecord(std::move(s.head), node->record.get());
        return;
    }
}

int QVUSBStartDeviceNotification(const QVUSBDeviceCallbacks& callbacks, RunLoop& loop) {
    WatcherState& s = state();
    s.bus = nullptr;  // the caller has stopped any earlier watch
    s.callbacks = callbacks;
    installSignalHandler();
    usb::UsbBus* bus = QVUSBBus();
    if (bus == nullptr) return -1;
    s.bus = bus;
    const UsbResult r = bus->startWatching(loop, {QVUSBDeviceAdded, QVUSBDeviceInterest});
    if (r != UsbResult::Ok) {
        s.bus = nullptr;
        return -1;
    }
    return 0;
}

void QVUSBStopDeviceNotification() {
    WatcherState& s = state();
    if (s.bus) s.bus->stopWatching();
    s.bus = nullptr;
}

QVUSBDeviceList& QVUSBWatchedDevices() { return state().head; }

// ---------------------------------------------------------------- list

std::size_t QVUSBDeviceListCount(const QVUSBDeviceListNode* head) {
    std::size_t n = 0;
    for (; head; head = head->next.get()) ++n;
    return n;
}

QVUSBDeviceList QVUSBDeviceListNewNode(std::unique_ptr<QVUSBDeviceRecord> record) {
    if (!record) return nullptr;
    auto node = std::make_unique<QVUSBDeviceListNode>();
    node->record = std::move(record);
    return node;
}

QVUSBDeviceListNode* QVUSBDeviceListFindByLocation(QVUSBDeviceListNode* head, std::uint32_t locationID) {
    for (; head; head = head->next.get())
        if (head->record->locationID == locationID) return head;
    return nullptr;
}

QVUSBDeviceListNode* QVUSBDeviceListFindByModel(QVUSBDeviceListNode* head, std::string_view text) {
    for (; head; head = head->next.get())
        if (text.find(head->record->model) != std::string_view::npos) return head;
    return nullptr;
}

namespace {

template <typename Match>
QVUSBDeviceList removeFirst(QVUSBDeviceList head, Match match) {
    QVUSBDeviceList* link = &head;
    while (*link) {
        if (match(*(*link)->record)) {
            QVUSBDeviceList removed = std::move(*link);
            *link = std::move(removed->next);
            return head;
        }
        link = &(*link)->next;
    }
    return head;
}

}  // namespace

QVUSBDeviceList QVUSBDeviceListRemoveByLocation(QVUSBDeviceList head, std::uint32_t locationID) {
    return removeFirst(std::move(head), [&](const QVUSBDeviceRecord& r) { return r.locationID == locationID; });
}

QVUSBDeviceList QVUSBDeviceListRemoveRecord(QVUSBDeviceList head, const QVUSBDeviceRecord* record) {
    return removeFirst(std::move(head), [&](const QVUSBDeviceRecord& r) { return &r == record; });
}

void QVUSBDeviceListFree(QVUSBDeviceList& head) {
    // Iteratively, so that a long list does not recurse in the destructors.
    while (head) head = std::move(head->next);
}

}  // namespace qv
