#pragma once
// USB access: a bus that lists and watches devices, a device as the bus
// describes it (without opening it), and an open handle for requests and
// pipes. Backends: libusb-1.0 (LibusbBus.h) and an in-process simulation for
// tests (SimBus.h). Knows nothing of printers beyond the USB printer class.

#include "qv/RunLoop.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::usb {

// One result type for every operation. The values are the macOS I/O Kit
// return codes, so code written against those codes hands them on as they
// are (`ioReturn`).
enum class UsbResult : std::uint32_t {
    Ok = 0,
    Error = 0xE00002BC,     // general failure
    NoDevice = 0xE00002C0,  // the device has gone
    BadArgument = 0xE00002C2,
    Busy = 0xE00002C5,  // exclusive access: another client holds it
    NotOpen = 0xE00002CD,
    Unsupported = 0xE00002C7,
    Timeout = 0xE00002D6,       // a transfer's time-out passed
    NotPermitted = 0xE00002E2,  // no access to the device node; a claim we refuse
    Underrun = 0xE00002E7,
    Overrun = 0xE00002E8,
    DeviceError = 0xE00002E9,
    Aborted = 0xE00002EB,
    NotFound = 0xE00002F0,
    PipeStalled = 0xE000404F,
};

constexpr std::uint32_t ioReturn(UsbResult r) { return static_cast<std::uint32_t>(r); }
// A short name ("busy", "time-out", ...) for messages and test output.
const char* toString(UsbResult r);

enum class TransferType : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

inline constexpr std::uint8_t kClassPrinter = 7;
inline constexpr std::uint16_t kLangIdEnglishUS = 0x0409;

struct EndpointInfo {
    std::uint8_t address = 0;  // bit 7 set: IN
    std::uint8_t attributes = 0;
    std::uint16_t maxPacketSize = 0;
    std::uint8_t interval = 0;

    bool isIn() const { return (address & 0x80) != 0; }
    std::uint8_t number() const { return address & 0x0F; }
    TransferType type() const { return static_cast<TransferType>(attributes & 3); }
};

struct AltSettingInfo {
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::uint8_t iInterface = 0;
    std::vector<EndpointInfo> endpoints;
};

struct InterfaceInfo {
    std::uint8_t number = 0;
    std::vector<AltSettingInfo> altSettings;  // in descriptor order; [0] is setting 0
    const AltSettingInfo* alt(std::uint8_t setting) const;
};

struct ConfigInfo {
    std::uint8_t configurationValue = 0;
    std::vector<InterfaceInfo> interfaces;
    const InterfaceInfo* interface(std::uint8_t number) const;
};

struct DeviceDescriptor {
    std::uint16_t bcdUSB = 0;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubClass = 0;
    std::uint8_t deviceProtocol = 0;
    std::uint8_t maxPacketSize0 = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0;
    std::uint8_t iManufacturer = 0;
    std::uint8_t iProduct = 0;
    std::uint8_t iSerialNumber = 0;
    std::uint8_t numConfigurations = 0;

    // The 18 bytes of the standard descriptor, little-endian fields.
    std::vector<std::uint8_t> bytes() const;
};

// The location ID in the macOS form: bus number in the top byte, then one
// nibble per port from the root down (ports above 15 are kept as 15, deeper
// than six tiers are cut). Never 0: a device without ports (a root hub)
// gets its address in the low byte.
std::uint32_t makeLocationId(std::uint8_t bus, std::span<const std::uint8_t> ports, std::uint8_t address);

// What the bus says of a device without opening it.
struct DeviceInfo {
    std::uint8_t bus = 0;
    std::uint8_t address = 0;
    std::vector<std::uint8_t> ports;  // port path from the root hub
    std::uint32_t locationId = 0;     // makeLocationId(bus, ports, address)
    DeviceDescriptor descriptor;
    std::optional<ConfigInfo> config;  // the active (else the first) configuration

    // What the kernel publishes in sysfs, readable by every user: the
    // string attributes, and the IEEE 1284 device id of interface 0 when the
    // printer driver (usblp) is bound (its `ieee1284_id`, without length
    // bytes). Unset when the kernel publishes none.
    std::optional<std::string> sysManufacturer;
    std::optional<std::string> sysProduct;
    std::optional<std::string> sysSerial;
    std::optional<std::string> sysDeviceId;

    // Interface `number`'s printer-class setting 0, or none.
    const AltSettingInfo* printerInterface(std::uint8_t number = 0) const;
};

// Setup stage of a control request.
struct ControlSetup {
    std::uint8_t requestType = 0;  // bmRequestType; bit 7 set: device to host
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    // wLength is the size of the data span given with the request.
};

// An open device. Closing it (the destructor) releases the claimed
// interfaces and gives a detached printer driver its interface back.
// One handle is used by one thread at a time; different handles may be used
// on different threads.
class UsbHandle {
public:
    virtual ~UsbHandle() = default;

    virtual const DeviceInfo& info() const = 0;

    // Claims `number`. Only an interface whose setting 0 is of the printer
    // class is ever claimed (else NotPermitted); only the kernel's printer
    // driver (usblp) is ever detached for it; any other holder gives Busy.
    virtual UsbResult claimInterface(std::uint8_t number) = 0;
    virtual UsbResult releaseInterface(std::uint8_t number) = 0;
    // SET_INTERFACE on a claimed interface.
    virtual UsbResult setAltSetting(std::uint8_t number, std::uint8_t setting) = 0;

    // A control request on the default pipe; `data` is the data stage (its
    // size is wLength). `transferred` is the data-stage bytes moved.
    // Every request has a finite time-out: 0 or less counts as 1 ms.
    virtual UsbResult control(const ControlSetup& setup, std::span<std::uint8_t> data,
                              std::chrono::milliseconds timeout, std::size_t& transferred) = 0;

    // Bulk and interrupt pipes on a claimed interface, by endpoint address.
    // A read that times out with no bytes gives Timeout with 0 bytes; one that
    // got bytes before its time-out gives Ok with them. A write that times
    // out gives Timeout with the bytes written before it in `transferred`, so
    // the caller resends only the rest.
    virtual UsbResult bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data,
                                std::chrono::milliseconds timeout, std::size_t& transferred) = 0;
    virtual UsbResult bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                               std::size_t& transferred) = 0;
    virtual UsbResult interruptRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                    std::chrono::milliseconds timeout, std::size_t& transferred) = 0;

    // CLEAR_FEATURE(ENDPOINT_HALT) on the device and the host's toggle reset.
    virtual UsbResult clearHalt(std::uint8_t endpoint) = 0;
};

// A device on the bus. The same object stands for one attachment from its
// arrival to its departure; a device plugged in again is a new object.
class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    virtual const DeviceInfo& info() const = 0;
    // NotPermitted when the user may not open the device node, NoDevice when
    // it has gone, Busy when another client holds it exclusively.
    virtual UsbResult open(std::unique_ptr<UsbHandle>& handle) = 0;
};

using DevicePtr = std::shared_ptr<UsbDevice>;

struct HotplugHandler {
    std::function<void(const DevicePtr&)> arrived;
    std::function<void(const DevicePtr&)> departed;  // the same object `arrived` gave
};

class UsbBus {
public:
    virtual ~UsbBus() = default;

    // The devices present now.
    virtual UsbResult devices(std::vector<DevicePtr>& out) = 0;

    // Watches arrivals and departures. Devices already present are reported
    // through `arrived` before this returns; later ones are delivered by
    // `loop`, which must run on the calling thread, outside the backend's own
    // callbacks. Each attachment is reported once on arrival and once on
    // departure. A failed registration returns its error and watches nothing.
    // One watch per bus (Busy otherwise); call stopWatching() before
    // starting again, and before `loop` goes.
    virtual UsbResult startWatching(RunLoop& loop, HotplugHandler handler) = 0;
    // Idempotent; no callback is made after it returns.
    virtual void stopWatching() = 0;
};

// ---- Requests built on UsbHandle::control --------------------------------

// The IEEE 1284 GET_DEVICE_ID class request (0xA1, 0). The device form sends
// value 0 and index 0; the interface form sends value = configuration index,
// index = interface << 8 | alternate setting. `buffer` receives the raw
// reply (two big-endian length bytes first); its size is wLength.
struct DeviceIdRequest {
    std::uint16_t configIndex = 0;
    std::uint8_t interfaceNumber = 0;
    std::uint8_t altSetting = 0;
    static DeviceIdRequest deviceForm() { return {}; }
};
UsbResult getDeviceId(UsbHandle& h, const DeviceIdRequest& req, std::span<std::uint8_t> buffer,
                      std::size_t& transferred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// GET_DESCRIPTOR (0x80, 6) of type `type` and `index` with `langId` as
// wIndex, into `buffer` (its size is wLength).
UsbResult getDescriptor(UsbHandle& h, std::uint8_t type, std::uint8_t index, std::uint16_t langId,
                        std::span<std::uint8_t> buffer, std::size_t& transferred,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// String descriptor `index` in `langId` (0x0409, or 0 as some hosts send it)
// decoded from UTF-16LE to UTF-8, bounded by the bytes received. Index 0 is
// BadArgument; a reply that is not a string descriptor DeviceError.
UsbResult getStringDescriptor(UsbHandle& h, std::uint8_t index, std::uint16_t langId, std::string& utf8,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// UTF-16LE code units to UTF-8; lone surrogates become U+FFFD.
std::string utf16leToUtf8(std::span<const std::uint8_t> bytes);

}  // namespace qv::usb
