#include "qv/usb/QVUSBController.h"

#include "qv/usb/QVDeviceID.h"
#include "qv/usb/QVUSBContext.h"
#include "qv/usb/QVUSBDescriptor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace qv {

using namespace std::chrono_literals;
using usb::UsbResult;

namespace {

// Fixed pipe time-outs of the plain reads and writes.
constexpr auto kPipeNoDataTimeout = 5000ms;
constexpr auto kPipeCompletionTimeout = 10000ms;
// Control requests of the search.
constexpr auto kControlTimeout = 5000ms;
// One read attempt of a timed read: short, so that an exchange never waits
// long on an empty attempt; shorter still when draining old input or once
// data has come, where an empty attempt ends the reply.
constexpr auto kReadAttemptFirst = 500ms;
constexpr auto kReadAttemptShort = 200ms;
constexpr auto kReadPause = 100ms;
// A failed write is tried again after this pause until 3 s have passed.
constexpr auto kWriteRetryPause = 100ms;
constexpr auto kWriteGiveUp = 3000ms;

constexpr std::uint8_t kVendorSpecific = 255;

QVIOReturn code(UsbResult r) { return QVUSBResult(r); }

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// GET_DEVICE_ID in its device form into 256 bytes; the identifier text.
std::optional<std::string> deviceIDText(usb::UsbHandle& handle, UsbResult* failure = nullptr) {
    std::array<std::uint8_t, 256> buffer{};
    std::size_t got = 0;
    const UsbResult r = usb::getDeviceId(handle, usb::DeviceIdRequest::deviceForm(), buffer, got, kControlTimeout);
    if (failure) *failure = r;
    if (r != UsbResult::Ok) return std::nullopt;
    auto text = QVDeviceIDTextFromReply(buffer.data(), got);
    if (!text) return std::nullopt;
    return std::string(*text);
}

Value identifierDictionary(const std::optional<std::string>& text) {
    if (!text || !isAscii(*text)) return {};
    return QVDeviceIDDictionaryWithString(*text, ';', ':');
}

Value splitCommands(const Value& id) {
    const Value* cmd = id.find("CMD");
    if (!cmd || !cmd->isString()) return {};
    Value list = Value::array();
    const std::string text = cmd->asString();
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        list.append(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return list;
}

std::optional<std::string> stringOf(const Value& v, std::string_view key) {
    const Value* found = v.find(key);
    if (!found || !found->isString()) return std::nullopt;
    return found->asString();
}

}  // namespace

QVIOReturn QVUSBGetStringDescriptorUTF8(usb::UsbHandle& handle, std::uint8_t index, std::string& destination,
                                        std::size_t destinationSize, std::uint16_t languageID) {
    destination.clear();
    if (destinationSize < 6) return kQVIOReturnBadArgument;
    std::array<std::uint8_t, 256> buffer{};
    std::size_t got = 0;
    UsbResult r = usb::getDescriptor(handle, 3, index, languageID, std::span(buffer.data(), 2), got, kControlTimeout);
    if (r != UsbResult::Ok && r != UsbResult::Overrun) {
        r = usb::getDescriptor(handle, 3, index, languageID, buffer, got, kControlTimeout);
        if (r != UsbResult::Ok && r != UsbResult::Underrun) return code(r);
    }
    if (got < 1 || buffer[0] == 0) return kQVIOReturnSuccess;
    if (got < 2 || buffer[1] != 3) return kQVIOReturnDeviceError;
    const std::size_t length = buffer[0] & ~1u;
    r = usb::getDescriptor(handle, 3, index, languageID, std::span(buffer.data(), length), got, kControlTimeout);
    if (r != UsbResult::Ok && r != UsbResult::Underrun) return code(r);
    if (got >= 2 && buffer[1] != 3) return kQVIOReturnDeviceError;
    destination = QVUSBUTF8FromDescriptor(buffer.data(), got, destinationSize);
    return kQVIOReturnSuccess;
}

namespace {

// The device's serial number string, when it has one and it can be read.
std::optional<std::string> serialNumberOf(usb::UsbHandle& handle, const usb::DeviceInfo& info) {
    if (info.descriptor.iSerialNumber == 0) return std::nullopt;
    std::string text;
    if (QVUSBGetStringDescriptorUTF8(handle, info.descriptor.iSerialNumber, text, 256, 0) != 0) return std::nullopt;
    return text;
}

}  // namespace

// ---------------------------------------------------------------- base

QVUSBController::QVUSBController() : clock_(QVUSBClock()) {}

QVUSBController::~QVUSBController() {
    if (mDeviceValid || m_inf) closePipes();
    mIOService.reset();
}

std::unique_ptr<QVUSBController> QVUSBController::initScannerWithVendorID(std::uint16_t vendorID) {
    auto controller = std::make_unique<QVUSBController>();
    controller->m_vendorID = vendorID;
    if (controller->QVUSBController::openUSBDevice() == kQVIOReturnSuccess)
        controller->setDeviceToValid();
    else
        controller->setDeviceToInvalid();
    return controller;
}

std::unique_ptr<QVUSBController> QVUSBController::initScannerWithLocationID(std::uint32_t locationID) {
    auto controller = std::make_unique<QVUSBController>();
    controller->m_locationID = locationID;
    if (controller->QVUSBController::openUSBDevice() == kQVIOReturnSuccess)
        controller->setDeviceToValid();
    else
        controller->setDeviceToInvalid();
    return controller;
}

QVIOReturn QVUSBController::openUSBDevice() {
    usb::UsbBus* bus = QVUSBBus();
    if (bus == nullptr) return -1;
    std::vector<usb::DevicePtr> devices;
    if (bus->devices(devices) != UsbResult::Ok) return -1;
    for (const auto& device : devices) {
        if (m_inf) break;
        QVUSBController::dealWithDevice(device);
    }
    return m_inf ? kQVIOReturnSuccess : -1;
}

Value QVUSBController::dictionaryWithString(std::string_view text, char separator, char keyValueSeparator) {
    return QVDeviceIDDictionaryWithString(text, separator, keyValueSeparator);
}

std::optional<std::string> QVUSBController::requestDeviceName(usb::UsbHandle& handle) {
    const Value id = identifierDictionary(deviceIDText(handle));
    auto mfg = stringOf(id, "MFG"), mdl = stringOf(id, "MDL");
    if (!mfg || !mdl) return std::nullopt;
    return *mfg + " " + *mdl;
}

QVIOReturn QVUSBController::dealWithDevice(const usb::DevicePtr& device) {
    std::unique_ptr<usb::UsbHandle> handle;
    if (const UsbResult r = device->open(handle); r != UsbResult::Ok) return code(r);
    const usb::DeviceInfo& info = device->info();
    if (m_vendorID && info.descriptor.vendorId != *m_vendorID) return 0;
    if (m_locationID && info.locationId != *m_locationID) return 0;
    m_vendorID = info.descriptor.vendorId;
    m_productID = info.descriptor.productId;
    mDeviceName = requestDeviceName(*handle);
    if (auto serial = serialNumberOf(*handle, info)) m_serialNumber = std::move(serial);
    mHandle = std::move(handle);
    mIOService = device;
    if (info.config) {
        for (const auto& interface : info.config->interfaces) {
            const usb::AltSettingInfo* alt0 = interface.alt(0);
            if (!alt0 || alt0->interfaceClass != kVendorSpecific || alt0->interfaceSubClass != kVendorSpecific ||
                alt0->interfaceProtocol != kVendorSpecific)
                continue;
            QVUSBController::dealWithInterface(interface);
            if (m_inf) break;
        }
    }
    if (m_inf) resetAlternateSetting(false);
    if (!m_inf) forgetInterface();
    return 0;
}

QVIOReturn QVUSBController::dealWithInterface(const usb::InterfaceInfo& interface) {
    // The scanner's interface is number 2.
    return claimInterfaceNumbered(interface, 2);
}

QVIOReturn QVUSBController::claimInterfaceNumbered(const usb::InterfaceInfo& interface, std::uint8_t number) {
    if (interface.number != number || !mHandle) return 0;
    const UsbResult r = mHandle->claimInterface(interface.number);
    if (r != UsbResult::Ok) return r == UsbResult::Busy ? kQVIOReturnExclusiveAccess : 0;
    m_inf = interface.number;
    mAltSetting = 0;
    const usb::AltSettingInfo* alt = interface.alt(0);
    m_numPipes = alt ? static_cast<std::uint8_t>(alt->endpoints.size()) : 0;
    if (m_numPipes == 0) {
        if (!interface.alt(1) || mHandle->setAltSetting(interface.number, 1) != UsbResult::Ok) {
            forgetInterface();
            return 0;
        }
        mAltSetting = 1;
        m_numPipes = 13;
    }
    dealWithPipes();
    return 0;
}

const usb::EndpointInfo* QVUSBController::pipe(std::uint8_t number) const {
    if (!mIOService || !m_inf || number == 0 || !mIOService->info().config) return nullptr;
    const usb::InterfaceInfo* interface = mIOService->info().config->interface(*m_inf);
    const usb::AltSettingInfo* alt = interface ? interface->alt(mAltSetting) : nullptr;
    if (!alt || number > alt->endpoints.size()) return nullptr;
    return &alt->endpoints[number - 1];
}

bool QVUSBController::dealWithPipes() {
    for (std::uint8_t number = 1; number <= m_numPipes; ++number) {
        const usb::EndpointInfo* ep = pipe(number);
        if (!ep) {
            forgetInterface();
            return false;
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
    return true;
}

void QVUSBController::forgetInterface() {
    if (mHandle && m_inf) mHandle->releaseInterface(*m_inf);
    m_inf.reset();
    mAltSetting = 0;
    m_bulkPipeIn = m_bulkPipeOut = m_intPipeIn = 0;
    m_numPipes = 0;
    m_maxBulkPacketSize = m_maxIntPacketSize = 0;
    mHandle.reset();
}

void QVUSBController::resetAlternateSetting(bool clearStalls) {
    if (!mHandle || !m_inf) return;
    std::array<std::uint8_t, 1> setting{};
    std::size_t got = 0;
    UsbResult r = mHandle->control({0x81, 10, 0, 0}, setting, kControlTimeout, got);
    if (r == UsbResult::PipeStalled && clearStalls) {
        clearEndpoints();
    } else if (r != UsbResult::Ok || got != 1) {
        forgetInterface();
        return;
    }
    if (r != UsbResult::Ok || setting[0] == 0) return;
    r = mHandle->setAltSetting(*m_inf, 0);
    if (r == UsbResult::Ok) {
        mAltSetting = 0;
    } else if (r == UsbResult::PipeStalled && clearStalls) {
        clearEndpoints();
    } else {
        forgetInterface();
    }
}

QVIOReturn QVUSBController::clearEndpointStall(std::uint8_t number) {
    const usb::EndpointInfo* ep = pipe(number);
    if (!mHandle || !ep) return kQVIOReturnBadArgument;
    return code(mHandle->clearHalt(ep->address));
}

void QVUSBController::clearEndpoints() {
    if (!mHandle || !m_inf) return;
    if (m_bulkPipeIn) clearEndpointStall(m_bulkPipeIn);
    if (m_bulkPipeOut) clearEndpointStall(m_bulkPipeOut);
}

void QVUSBController::closePipes() {
    clearEndpoints();
    forgetInterface();
}

void QVUSBController::abortAndResetPipes() {
    // Nothing is pending between calls here: every transfer is synchronous,
    // so a reset is what is left of it.
    if (!mHandle || !m_inf) return;
    for (std::uint8_t number : {m_bulkPipeOut, m_bulkPipeIn, m_intPipeIn})
        if (number) clearEndpointStall(number);
}

QVIOReturn QVUSBController::writePipeWithBuffer(const std::uint8_t* buffer, std::uint32_t size) {
    const usb::EndpointInfo* ep = pipe(m_bulkPipeOut);
    if (!mHandle || !m_inf || !ep) return 0;
    std::size_t sent = 0;
    return code(mHandle->bulkWrite(ep->address, std::span(buffer, size), kPipeCompletionTimeout, sent));
}

QVIOReturn QVUSBController::readPipeToBuffer(std::uint8_t* buffer, std::uint32_t& size) {
    const usb::EndpointInfo* ep = pipe(m_bulkPipeIn);
    if (!mHandle || !m_inf || !ep) return 0;
    std::size_t got = 0;
    const UsbResult r = mHandle->bulkRead(ep->address, std::span(buffer, size), kPipeCompletionTimeout, got);
    size = static_cast<std::uint32_t>(got);
    return code(r);
}

// ---------------------------------------------------------------- device

std::unique_ptr<QVUSBDeviceController> QVUSBDeviceController::initWithDeviceURIDict(const Value& dict) {
    auto vendor = stringOf(dict, "VendorName"), model = stringOf(dict, "ModelName"),
         serial = stringOf(dict, "SerialNumber");
    if (!vendor || !model || !serial) return nullptr;
    std::unique_ptr<QVUSBDeviceController> controller(new QVUSBDeviceController());
    controller->mVendorName = std::move(vendor);
    controller->mDeviceName = std::move(model);
    controller->m_serialNumber = std::move(serial);
    return controller;
}

QVIOReturn QVUSBDeviceController::openUSBDevice() {
    clearCancelPipe();
    usb::UsbBus* bus = QVUSBBus();
    std::vector<usb::DevicePtr> devices;
    if (bus == nullptr || bus->devices(devices) != UsbResult::Ok) {
        setDeviceToInvalid();
        return -1;
    }
    QVIOReturn busy = 0;
    for (const auto& device : devices) {
        if (m_inf) break;
        if (dealWithDevice(device) == kQVIOReturnExclusiveAccess) {
            busy = kQVIOReturnExclusiveAccess;
            break;
        }
    }
    if (m_inf) {
        setDeviceToValid();
        return kQVIOReturnSuccess;
    }
    setDeviceToInvalid();
    return busy ? busy : -1;
}

void QVUSBDeviceController::closeUSBDevice() {
    closePipes();
    setDeviceToInvalid();
}

Value QVUSBDeviceController::requestDevice(usb::UsbHandle& handle) {
    return identifierDictionary(deviceIDText(handle));
}

Value QVUSBDeviceController::requestDeviceCMD(usb::UsbHandle& handle) { return splitCommands(requestDevice(handle)); }

std::optional<std::string> QVUSBDeviceController::requestVendorName(usb::UsbHandle& handle) {
    return stringOf(requestDevice(handle), "MFG");
}

std::optional<std::string> QVUSBDeviceController::requestDeviceName(usb::UsbHandle& handle) {
    return stringOf(requestDevice(handle), "MDL");
}

QVIOReturn QVUSBDeviceController::dealWithDevice(const usb::DevicePtr& device) {
    const usb::DeviceInfo& info = device->info();
    const std::uint16_t vendor = info.descriptor.vendorId;
    if (vendor == kQVAppleVendorID || (m_vendorID && vendor != *m_vendorID)) return 0;
    if (m_locationID && info.locationId != *m_locationID) return 0;

    std::unique_ptr<usb::UsbHandle> handle;
    const UsbResult opened = device->open(handle);
    if (opened == UsbResult::Busy) {
        // Held by another client: it is the busy machine if the kernel says
        // it is ours.
        const Value id = identifierDictionary(info.sysDeviceId);
        const bool modelMatches = !mDeviceName || stringOf(id, "MDL") == mDeviceName;
        const bool serialMatches = !m_serialNumber || info.sysSerial == m_serialNumber;
        return modelMatches && serialMatches && info.sysSerial ? kQVIOReturnExclusiveAccess : 0;
    }
    if (opened != UsbResult::Ok) return 0;

    // The identifier cannot be asked while another client holds the printer
    // interface; then the serial number alone tells whether this is the
    // busy machine.
    UsbResult idResult = UsbResult::Ok;
    auto idText = deviceIDText(*handle, &idResult);
    const bool heldElsewhere = idResult == UsbResult::Busy;
    if (!idText && info.sysDeviceId) idText = info.sysDeviceId;
    const Value id = identifierDictionary(idText);
    const auto model = stringOf(id, "MDL");
    if (mDeviceName && !heldElsewhere && model != mDeviceName) return 0;
    if (mDeviceName && heldElsewhere && model && model != mDeviceName) return 0;

    const std::optional<std::string> serial = serialNumberOf(*handle, info);
    if (m_serialNumber && serial != m_serialNumber) return 0;

    m_vendorID = vendor;
    m_productID = info.descriptor.productId;
    mVendorName = stringOf(id, "MFG");
    mDeviceName = model;
    m_serialNumber = serial;
    mDeviceCMD = splitCommands(id);

    mHandle = std::move(handle);
    mIOService = device;
    QVIOReturn busy = 0;
    if (info.config) {
        for (const auto& interface : info.config->interfaces) {
            if (dealWithInterface(interface) == kQVIOReturnExclusiveAccess) busy = kQVIOReturnExclusiveAccess;
            if (m_inf) break;
        }
    }
    if (!m_inf) {
        forgetInterface();
        return busy;
    }
    resetAlternateSetting(true);
    return 0;
}

QVIOReturn QVUSBDeviceController::dealWithInterface(const usb::InterfaceInfo& interface) {
    // Only the printer interface, number 0, is ever claimed.
    return claimInterfaceNumbered(interface, 0);
}

QVIOReturn QVUSBDeviceController::writePipeWithBuffer(const std::uint8_t* buffer, std::uint32_t size) {
    return QVUSBController::writePipeWithBuffer(buffer, size);
}

QVIOReturn QVUSBDeviceController::readPipeToBuffer(std::uint8_t* buffer, std::uint32_t& size) {
    const usb::EndpointInfo* ep = pipe(m_bulkPipeIn);
    if (!mHandle || !m_inf || !ep) {
        size = 0;
        return 0;
    }
    std::size_t got = 0;
    UsbResult r = mHandle->bulkRead(ep->address, std::span(buffer, size), kReadAttemptShort, got);
    if (r == UsbResult::Timeout && got == 0) r = UsbResult::Ok;  // nothing there is an empty read
    size = static_cast<std::uint32_t>(got);
    return code(r);
}

QVIOReturn QVUSBDeviceController::writePipeWithBuffer(const std::uint8_t* buffer, std::uint32_t size, std::uint32_t,
                                                      std::uint32_t) {
    const usb::EndpointInfo* ep = pipe(m_bulkPipeOut);
    if (!mHandle || !m_inf || !ep) return 0;
    if (buffer == nullptr && size != 0) return kQVIOReturnBadArgument;
    auto start = clock_.now();
    std::size_t sent = 0;
    for (;;) {
        std::size_t moved = 0;
        const UsbResult r =
            mHandle->bulkWrite(ep->address, std::span(buffer + sent, size - sent), kPipeNoDataTimeout, moved);
        moved = std::min<std::size_t>(moved, size - sent);
        sent += moved;
        if (r == UsbResult::Ok && sent >= size) return kQVIOReturnSuccess;
        // A machine that takes the data slowly is still taking it: only
        // time without progress counts towards giving up.
        if (moved > 0) start = clock_.now();
        if (didCanceled()) return r == UsbResult::Ok ? kQVIOReturnAborted : code(r);
        if (clock_.now() - start > kWriteGiveUp) return kQVIOReturnBadArgument;
        clock_.sleep(kWriteRetryPause);
    }
}

QVIOReturn QVUSBDeviceController::readPipeToBuffer(std::uint8_t* buffer, std::uint32_t& size,
                                                   std::uint32_t noDataTimeout, std::uint32_t completionTimeout) {
    const std::uint32_t capacity = size;
    size = 0;
    const auto start = clock_.now();
    if (didCanceled()) return 0;
    const usb::EndpointInfo* ep = pipe(m_bulkPipeIn);
    if (!mHandle || !m_inf || !ep) return 0;
    if (buffer == nullptr && capacity != 0) return kQVIOReturnBadArgument;
    const auto noData = std::chrono::seconds(noDataTimeout);
    const auto completion = std::chrono::seconds(completionTimeout);
    std::uint32_t got = 0;
    for (;;) {
        if (got == capacity) break;  // full: nothing more can be taken
        const auto attempt = (noDataTimeout == 0 || got > 0) ? kReadAttemptShort : kReadAttemptFirst;
        std::size_t moved = 0;
        const UsbResult r = mHandle->bulkRead(ep->address, std::span(buffer + got, capacity - got), attempt, moved);
        // A time-out is an empty read, or a read of what came before it.
        if (r != UsbResult::Ok && r != UsbResult::Timeout) {
            size = got + static_cast<std::uint32_t>(std::min<std::size_t>(moved, capacity - got));
            return code(r);
        }
        moved = std::min<std::size_t>(moved, capacity - got);
        if (moved == 0 && got > 0) break;
        got += static_cast<std::uint32_t>(moved);
        const auto elapsed = clock_.now() - start;
        if (elapsed > completion || (got == 0 && elapsed > noData)) {
            size = got;
            return kQVIOReturnBadArgument;
        }
        clock_.sleep(kReadPause);
        if (didCanceled()) break;
    }
    size = got;
    return kQVIOReturnSuccess;
}

}  // namespace qv
