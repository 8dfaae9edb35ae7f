#include "qv/cablewise/KTRVUSBCommunicator.h"

#include "qv/cablewise/KTRVLog.h"
#include "qv/usb/LibusbBus.h"

#include <array>
#include <cstdio>
#include <vector>

namespace qv::cablewise {

using namespace std::chrono_literals;
using usb::UsbResult;

namespace {

constexpr auto kControlTimeout = 5000ms;
constexpr auto kReadPause = 100ms;
constexpr auto kDrainLimit = 5000ms;
constexpr auto kLookupPause = 1s;
constexpr int kLookupCount = 15;
// The identifier's length counts its two length bytes and is read up to this.
constexpr std::size_t kMaxDeviceIDLength = 255;

std::uint32_t code(UsbResult r) { return usb::ioReturn(r); }

// The process's real bus, shared by every transport that was given none.
std::shared_ptr<usb::UsbBus> realBus() {
    static std::shared_ptr<usb::UsbBus> bus = [] {
        std::shared_ptr<usb::UsbBus> b(usb::openLibusbBus());
        return b;
    }();
    return bus;
}

std::optional<std::string> stringOf(const Value& dict, std::string_view key) {
    const Value* v = dict.find(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->asString();
}

std::chrono::steady_clock::duration secondsOf(double seconds) {
    if (!(seconds > 0)) return {};
    // Beyond a day is beyond any wait of this tool.
    if (seconds > 86400) seconds = 86400;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

bool KTRVIsASCII(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool KTRVIsUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// ---------------------------------------------------------------- communicator

KTRVUSBCommunicator::KTRVUSBCommunicator(KTRVUSBEnvironment environment)
    : env_(std::move(environment)), clock_(env_.clock ? env_.clock : &Clock::system()) {
    initInstanceVariables();
    registNotification();
}

KTRVUSBCommunicator::~KTRVUSBCommunicator() {
    removeNotification();
    closePipes();
}

void KTRVUSBCommunicator::registNotification() {
    if (mCancelToken) return;
    mCancelToken = NotificationCenter::defaultCenter().addObserver(
        kKTRVUSBCommunicatorCancel, [this](const Notification&) { setProcessCancelFlg(true); });
}

void KTRVUSBCommunicator::removeNotification() {
    if (!mCancelToken) return;
    NotificationCenter::defaultCenter().removeObserver(mCancelToken);
    mCancelToken = 0;
}

usb::UsbBus* KTRVUSBCommunicator::bus() {
    if (!env_.bus && !busOpened_) {
        env_.bus = realBus();
        busOpened_ = true;
    }
    return env_.bus.get();
}

void KTRVUSBCommunicator::initInstanceVariables() {
    forgetInterface();
    // The vendor ID stays: it is the filter of a search.
    m_productID.reset();
    m_locationID.reset();
    m_serialNumber.reset();
    mDeviceName.reset();
    m_vendorName.reset();
    m_modelName.reset();
    m_deviceURI.reset();
    mIOService.reset();
    mProcessCancelFlg = false;
}

Value KTRVUSBCommunicator::picupUSBDevice(std::size_t maxCount) {
    initInstanceVariables();
    usb::UsbBus* b = bus();
    std::vector<usb::DevicePtr> devices;
    if (!b || b->devices(devices) != UsbResult::Ok) return {};
    Value list = Value::array();
    std::size_t examined = 0;
    for (const auto& device : devices) {
        if (examined >= maxCount) break;
        if (dealWithDevice(device) != kKTRVResultSuccess) {
            initInstanceVariables();
            continue;
        }
        ++examined;
        if (Value entry = makeInformationDictionary(); !entry.isNone()) list.append(std::move(entry));
        initInstanceVariables();
    }
    return Value::dict({{"deviceInformation", std::move(list)}});
}

std::uint32_t KTRVUSBCommunicator::openUSBDevice(const std::string& deviceURI) {
    initInstanceVariables();
    m_deviceURI = deviceURI;
    usb::UsbBus* b = bus();
    std::vector<usb::DevicePtr> devices;
    if (!b || b->devices(devices) != UsbResult::Ok) return kKTRVResultFailure;
    for (const auto& device : devices) {
        if (dealWithDevice(device) == kKTRVResultSuccess && m_inf) return kKTRVResultSuccess;
        if (!m_inf) {
            // Keep the URI to open; forget the device just examined.
            initInstanceVariables();
            m_deviceURI = deviceURI;
        }
    }
    return m_inf ? kKTRVResultSuccess : kKTRVResultFailure;
}

Value KTRVUSBCommunicator::dictionaryWithString(std::string_view text, char separator, char keyValueSeparator) {
    Value dict = Value::dict();
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(separator, at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(at, end - at);
        if (auto sep = piece.find(keyValueSeparator); sep != std::string_view::npos) {
            std::string_view value = piece.substr(sep + 1);
            value = value.substr(0, value.find(keyValueSeparator));
            dict.set(std::string(piece.substr(0, sep)), std::string(value));
        }
        at = end + 1;
    }
    return dict;
}

Value KTRVUSBCommunicator::deviceIDFromReply(std::span<const std::uint8_t> reply) {
    if (reply.size() < 2) return {};
    std::size_t length = std::size_t(reply[0]) << 8 | reply[1];
    length = std::min({length, kMaxDeviceIDLength, reply.size()});
    if (length < 2) return {};
    const std::string text(reinterpret_cast<const char*>(reply.data()) + 2, length - 2);
    if (!KTRVIsUTF8(text)) return {};
    return dictionaryWithString(text, ';', ':');
}

Value KTRVUSBCommunicator::requestDeviceName(usb::UsbHandle& handle) {
    std::array<std::uint8_t, 256> reply{};
    std::size_t got = 0;
    const UsbResult r = usb::getDeviceId(handle, usb::DeviceIdRequest::deviceForm(), reply, got, kControlTimeout);
    if (r == UsbResult::Ok) return deviceIDFromReply(std::span(reply.data(), std::min(got, reply.size())));
    // While the kernel's printer driver holds the interface the request
    // can't be made; the kernel publishes the identifier it read.
    if (!handle.info().sysDeviceId) return {};
    const std::string text = handle.info().sysDeviceId->substr(0, kMaxDeviceIDLength - 2);
    if (!KTRVIsUTF8(text)) return {};
    return dictionaryWithString(text, ';', ':');
}

std::optional<std::string> KTRVUSBCommunicator::serialFromDescriptor(std::span<const std::uint8_t> d) {
    if (d.size() < 2) return std::nullopt;
    const std::size_t length = d[0];
    if (length <= 2 || length % 2 != 0 || d[1] != 3) return std::nullopt;
    const std::size_t end = std::min(length, d.size());
    std::string text;
    for (std::size_t i = 2; i + 1 < end; i += 2) text += static_cast<char>(d[i]);
    if (text.empty() || !KTRVIsUTF8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> KTRVUSBCommunicator::requestSerialNumber(usb::UsbHandle& handle) {
    const std::uint8_t index = handle.info().descriptor.iSerialNumber;
    if (index == 0) return std::nullopt;
    std::array<std::uint8_t, 256> d{};
    std::size_t got = 0;
    const UsbResult r = usb::getDescriptor(handle, 3, index, 0, d, got, kControlTimeout);
    if (r != UsbResult::Ok && r != UsbResult::Underrun) return std::nullopt;
    return serialFromDescriptor(std::span(d.data(), std::min(got, d.size())));
}

std::optional<std::string> KTRVUSBCommunicator::createDeviceURI(const std::optional<std::string>& manufacturer,
                                                                const std::optional<std::string>& modelName,
                                                                const std::optional<std::string>& deviceSerial,
                                                                std::uint32_t locationID) {
    std::string uri = "usb://" + manufacturer.value_or("Unknown") + "/" + modelName.value_or("Unknown");
    if (deviceSerial) return uri + "?serial=" + *deviceSerial;
    if (locationID == 0) return std::nullopt;
    char hex[32];
    std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(locationID));
    return uri + "?location=" + hex;
}

std::uint32_t KTRVUSBCommunicator::dealWithDevice(const usb::DevicePtr& device) {
    const usb::DeviceInfo& info = device->info();
    // Only machines with a printer interface are opened at all.
    if (!info.printerInterface(0)) return kKTRVResultFailure;
    std::unique_ptr<usb::UsbHandle> handle;
    if (device->open(handle) != UsbResult::Ok || !handle) return kKTRVResultFailure;

    if (info.descriptor.vendorId == kKTRVAppleVendorID) return kKTRVResultFailure;
    if (m_locationID && *m_locationID != info.locationId) return kKTRVResultFailure;

    const Value id = requestDeviceName(*handle);
    const auto mfg = stringOf(id, "MFG"), mdl = stringOf(id, "MDL");
    std::optional<std::string> name;
    if (mfg && mdl) name = *mfg + " " + *mdl;
    if (auto serial = requestSerialNumber(*handle)) m_serialNumber = std::move(serial);

    const auto uri = createDeviceURI(mfg, mdl, m_serialNumber, info.locationId);
    if (!uri) return kKTRVResultFailure;
    const bool opening = m_deviceURI.has_value();
    if (opening && *m_deviceURI != *uri) return kKTRVResultFailure;

    m_vendorID = info.descriptor.vendorId;
    m_productID = info.descriptor.productId;
    m_vendorName = mfg;
    m_modelName = mdl;
    mDeviceName = name;
    m_deviceURI = uri;
    if (!opening) return kKTRVResultSuccess;  // listing: the handle closes here

    mHandle = std::move(handle);
    if (info.config)
        for (const auto& interface : info.config->interfaces) {
            if (m_inf) break;
            dealWithInterface(interface);
        }
    if (!m_inf) {
        mHandle.reset();
        return kKTRVResultSuccess;
    }
    mIOService = device;
    // The current setting, then SET_INTERFACE to it; a stall clears both
    // bulk pipes and goes on.
    std::array<std::uint8_t, 1> alt{};
    std::size_t got = 0;
    UsbResult r = mHandle->control({0x81, 10, 0, 0}, alt, kControlTimeout, got);
    if (r == UsbResult::Ok && got != 1) r = UsbResult::Underrun;
    if (r == UsbResult::PipeStalled) {
        clearEndpoints();
        alt[0] = mAltSetting;
        r = UsbResult::Ok;
    }
    if (r == UsbResult::Ok) {
        r = mHandle->setAltSetting(*m_inf, alt[0]);
        if (r == UsbResult::Ok)
            mAltSetting = alt[0];
        else if (r == UsbResult::PipeStalled) {
            clearEndpoints();
            r = UsbResult::Ok;
        }
    }
    if (r != UsbResult::Ok) forgetInterface();
    return kKTRVResultSuccess;
}

void KTRVUSBCommunicator::dealWithInterface(const usb::InterfaceInfo& interface) {
    if (!mHandle || interface.number != 0) return;
    const usb::AltSettingInfo* alt0 = interface.alt(0);
    // Only the printer interface is ever claimed.
    if (!alt0 || alt0->interfaceClass != usb::kClassPrinter) return;
    if (mHandle->claimInterface(interface.number) != UsbResult::Ok) return;
    m_inf = interface.number;
    mAltSetting = 0;
    m_numPipes = static_cast<std::uint8_t>(alt0->endpoints.size());
    if (m_numPipes == 0) {
        if (!interface.alt(1) || mHandle->setAltSetting(interface.number, 1) != UsbResult::Ok) {
            forgetInterface();
            return;
        }
        mAltSetting = 1;
        m_numPipes = 13;
    }
    dealWithPipes();
}

const usb::EndpointInfo* KTRVUSBCommunicator::pipe(std::uint8_t number) const {
    if (!mHandle || !m_inf || number == 0) return nullptr;
    const auto& config = mHandle->info().config;
    if (!config) return nullptr;
    const usb::InterfaceInfo* interface = config->interface(*m_inf);
    const usb::AltSettingInfo* alt = interface ? interface->alt(mAltSetting) : nullptr;
    if (!alt || number > alt->endpoints.size()) return nullptr;
    return &alt->endpoints[number - 1];
}

void KTRVUSBCommunicator::dealWithPipes() {
    for (std::uint8_t number = 1; number <= m_numPipes; ++number) {
        const usb::EndpointInfo* ep = pipe(number);
        if (!ep) {
            forgetInterface();
            return;
        }
        if (ep->type() == usb::TransferType::Bulk) {
            if (ep->isIn() && m_bulkPipeIn == 0) {
                m_bulkPipeIn = number;
                m_maxBulkPacketSize = ep->maxPacketSize;
            } else if (!ep->isIn() && m_bulkPipeOut == 0) {
                m_bulkPipeOut = number;
                m_maxBulkPacketSize = ep->maxPacketSize;
            }
        } else if (ep->type() == usb::TransferType::Interrupt && ep->isIn() && m_intPipeIn == 0) {
            m_intPipeIn = number;
            m_maxIntPacketSize = ep->maxPacketSize;
        }
    }
}

void KTRVUSBCommunicator::forgetInterface() {
    if (mHandle && m_inf) mHandle->releaseInterface(*m_inf);
    m_inf.reset();
    mAltSetting = 0;
    m_bulkPipeIn = m_bulkPipeOut = m_intPipeIn = 0;
    m_numPipes = 0;
    m_maxBulkPacketSize = m_maxIntPacketSize = 0;
    mHandle.reset();
}

std::uint32_t KTRVUSBCommunicator::clearEndpointStall(std::uint8_t number) {
    const usb::EndpointInfo* ep = pipe(number);
    if (!mHandle || !ep) return kKTRVResultGeneralError;
    return code(mHandle->clearHalt(ep->address));
}

void KTRVUSBCommunicator::clearEndpoints() {
    if (m_bulkPipeIn) clearEndpointStall(m_bulkPipeIn);
    if (m_bulkPipeOut) clearEndpointStall(m_bulkPipeOut);
}

void KTRVUSBCommunicator::abortAndResetPipes() {
    // Every transfer here is synchronous: nothing is left in flight, so
    // what remains of an abort is the reset.
    for (std::uint8_t number : {m_bulkPipeOut, m_bulkPipeIn, m_intPipeIn})
        if (number) clearEndpointStall(number);
}

void KTRVUSBCommunicator::closePipes() {
    if (mHandle && m_inf) clearEndpoints();
    forgetInterface();
    mIOService.reset();
}

std::uint32_t KTRVUSBCommunicator::writePipeWithBuffer(const std::uint8_t* buffer, std::uint32_t bufSize) {
    if (!buffer || bufSize == 0) return kKTRVResultGeneralError;
    const usb::EndpointInfo* ep = pipe(m_bulkPipeOut);
    if (!ep) return kKTRVResultGeneralError;
    std::size_t sent = 0;
    const UsbResult r = mHandle->bulkWrite(ep->address, std::span(buffer, bufSize), kKTRVPipeCompletionTimeout, sent);
    if (r == UsbResult::Ok && sent != bufSize) return code(UsbResult::Underrun);
    return code(r);
}

std::uint32_t KTRVUSBCommunicator::readPipeToBuffer(std::uint8_t* buffer, std::uint32_t& bufSize) {
    const std::uint32_t capacity = bufSize;
    bufSize = 0;
    if (!buffer || capacity == 0) return kKTRVResultGeneralError;
    const usb::EndpointInfo* ep = pipe(m_bulkPipeIn);
    if (!ep) return kKTRVResultGeneralError;
    std::size_t got = 0;
    const UsbResult r = mHandle->bulkRead(ep->address, std::span(buffer, capacity), kKTRVPipeNoDataTimeout, got);
    bufSize = static_cast<std::uint32_t>(std::min<std::size_t>(got, capacity));
    return code(r);
}

Value KTRVUSBCommunicator::makeInformationDictionary() const {
    if (!m_modelName || !m_serialNumber || !m_deviceURI) return {};
    return Value::dict({{"modelName", *m_modelName}, {"serialNumber", *m_serialNumber}, {"deviceURI", *m_deviceURI}});
}

// ---------------------------------------------------------------- controller

KTRVUSBCommunicatorController::KTRVUSBCommunicatorController(std::string modelName, KTRVUSBEnvironment environment)
    : _KTRVUSBCommunicator(std::make_unique<KTRVUSBCommunicator>(std::move(environment))) {
    mDeviceURI_ = deviceURIWithModelName(modelName);
    mModelName_ = std::move(modelName);
}

std::unique_ptr<KTRVUSBCommunicatorController> KTRVUSBCommunicatorController::initWithModelName(
    std::string modelName, KTRVUSBEnvironment environment) {
    return std::make_unique<KTRVUSBCommunicatorController>(std::move(modelName), std::move(environment));
}

std::optional<std::string> KTRVUSBCommunicatorController::deviceURIWithModelName(const std::string& modelName) {
    const Value list = _KTRVUSBCommunicator->picupUSBDevice(kKTRVMaxDevices);
    for (const Value& entry : list.getArray("deviceInformation"))
        if (entry.getString("modelName") == modelName) {
            if (const Value* uri = entry.find("deviceURI"); uri && uri->isString()) return uri->asString();
        }
    return std::nullopt;
}

bool KTRVUSBCommunicatorController::waitReadyAndSetDeviceURI() {
    if (!mModelName_ || mModelName_->empty()) return false;
    Clock& clock = _KTRVUSBCommunicator->clock();
    for (int i = 0; i < kLookupCount; ++i) {
        if (auto uri = deviceURIWithModelName(*mModelName_)) {
            mDeviceURI_ = std::move(uri);
            return true;
        }
        clock.sleep(kLookupPause);
    }
    log("! Wating device timeout");
    return false;
}

std::uint32_t KTRVUSBCommunicatorController::sendDataToOpenedDevice(const std::string& data) {
    const std::uint32_t r = _KTRVUSBCommunicator->writePipeWithBuffer(
        reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<std::uint32_t>(data.size()));
    if (r != kKTRVResultSuccess) log("! Cannot write the device");
    return r;
}

std::optional<std::string> KTRVUSBCommunicatorController::readDataFromOpenedDevice(double seconds) {
    Clock& clock = _KTRVUSBCommunicator->clock();
    const auto start = clock.now();
    const auto limit = secondsOf(seconds);
    std::string reply;
    std::array<std::uint8_t, kKTRVReadBufferSize> buffer{};
    for (;;) {
        std::uint32_t size = buffer.size();
        const std::uint32_t r = _KTRVUSBCommunicator->readPipeToBuffer(buffer.data(), size);
        // A read whose time-out passed with nothing is an empty read.
        const bool empty = size == 0 && (r == kKTRVResultSuccess || r == code(UsbResult::Timeout));
        if (!empty && r != kKTRVResultSuccess && r != code(UsbResult::Timeout)) {
            char line[96];
            std::snprintf(line, sizeof line, " ! Getting data is false. Error Code = %x, readSize = %ld", r,
                          static_cast<long>(size));
            log(line);
            return std::nullopt;
        }
        if (size > 0) {
            if (reply.size() + size > kKTRVMaxReplySize) {
                log("! Getting data is too long");
                return std::nullopt;
            }
            reply.append(reinterpret_cast<const char*>(buffer.data()), size);
            continue;  // a long answer comes in several reads: on to the empty one
        }
        if (!reply.empty()) return reply;
        if (clock.now() - start > limit) {
            log("! Getting data is time out");
            return std::nullopt;
        }
        clock.sleep(kReadPause);
    }
}

std::uint32_t KTRVUSBCommunicatorController::readTrashDataFromOpenedDevice() {
    Clock& clock = _KTRVUSBCommunicator->clock();
    const auto start = clock.now();
    std::array<std::uint8_t, kKTRVReadBufferSize> buffer{};
    for (;;) {
        std::uint32_t size = buffer.size();
        std::uint32_t r = _KTRVUSBCommunicator->readPipeToBuffer(buffer.data(), size);
        if (r == code(UsbResult::Timeout) && size == 0) r = kKTRVResultSuccess;
        if (r == kKTRVResultSuccess && size == 0) return kKTRVResultSuccess;
        if (r != kKTRVResultSuccess) log("! Getting trash data is false");
        if (clock.now() - start > kDrainLimit) {
            log("! Getting trash data is time out");
            return r;
        }
        clock.sleep(kReadPause);
    }
}

std::uint32_t KTRVUSBCommunicatorController::sendData(const std::string& data) {
    if (!mDeviceURI_) {
        log("! Target machine's deviceURI is invalid.");
        return kKTRVResultGeneralError;
    }
    if (const std::uint32_t r = _KTRVUSBCommunicator->openUSBDevice(*mDeviceURI_); r != kKTRVResultSuccess) {
        log("! Can not open device. (Send Data)");
        _KTRVUSBCommunicator->closePipes();
        return r;
    }
    const std::uint32_t r = sendDataToOpenedDevice(data);
    _KTRVUSBCommunicator->closePipes();
    return r;
}

std::optional<std::string> KTRVUSBCommunicatorController::readData(double seconds) {
    if (!mDeviceURI_) {
        log("! getData: Target machine's deviceURI is invalid.");
        return std::nullopt;
    }
    if (_KTRVUSBCommunicator->openUSBDevice(*mDeviceURI_) != kKTRVResultSuccess) {
        log("! Can not open device. (Read Data)");
        _KTRVUSBCommunicator->closePipes();
        return std::nullopt;
    }
    auto reply = readDataFromOpenedDevice(seconds);
    _KTRVUSBCommunicator->closePipes();
    return reply;
}

std::optional<std::string> KTRVUSBCommunicatorController::sendAndReadData(const std::string& data, double seconds) {
    if (!mDeviceURI_) {
        log("! Target machine's deviceURI is invalid.");
        return std::nullopt;
    }
    if (_KTRVUSBCommunicator->openUSBDevice(*mDeviceURI_) != kKTRVResultSuccess) {
        log("! Can not open device. (Send And Read Data)");
        _KTRVUSBCommunicator->closePipes();
        return std::nullopt;
    }
    std::optional<std::string> reply;
    if (readTrashDataFromOpenedDevice() == kKTRVResultSuccess && sendDataToOpenedDevice(data) == kKTRVResultSuccess)
        reply = readDataFromOpenedDevice(seconds);
    _KTRVUSBCommunicator->closePipes();
    return reply;
}

std::uint32_t KTRVUSBCommunicatorController::sendString(const std::string& text) {
    if (!KTRVIsASCII(text)) return 1;
    return sendData(text);
}

std::optional<std::string> KTRVUSBCommunicatorController::readString(double seconds) {
    auto reply = readData(seconds);
    if (!reply || !KTRVIsASCII(*reply)) return std::nullopt;
    return reply;
}

std::optional<std::string> KTRVUSBCommunicatorController::sendAndReadString(const std::string& text, double seconds) {
    if (!KTRVIsUTF8(text)) return std::nullopt;
    auto reply = sendAndReadData(text, seconds);
    if (!reply || !KTRVIsUTF8(*reply)) return std::nullopt;
    return reply;
}

}  // namespace qv::cablewise
