#pragma once
// Synchronous access to one USB machine at a time. QVUSBController finds a
// device, claims one of its interfaces, records its bulk and interrupt pipes
// and reads and writes them with fixed pipe time-outs (its own search serves
// a scanner interface). QVUSBDeviceController finds the machine a "usb://"
// URI names (vendor, model and serial number), claims its printer interface
// and adds cancellable reads and writes with time-outs in seconds.
//
// Results are the platform's codes (QVUSBResult.h): 0, busy, timed out
// (kQVIOReturnBadArgument, as callers expect), stalled, ...; -1 when no
// device matched.

#include "qv/Clock.h"
#include "qv/Value.h"
#include "qv/usb/QVUSBResult.h"
#include "qv/usb/Usb.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv {

// Apple's vendor ID: such devices are never examined.
inline constexpr std::uint16_t kQVAppleVendorID = 0x05AC;

// UTF-16 string descriptor `index` as UTF-8 for a destination of
// `destinationSize` bytes (at least 6), read in two steps: its length, then
// exactly that many bytes.
QVIOReturn QVUSBGetStringDescriptorUTF8(usb::UsbHandle& handle, std::uint8_t index, std::string& destination,
                                        std::size_t destinationSize, std::uint16_t languageID);

class QVUSBController {
public:
    QVUSBController();
    virtual ~QVUSBController();
    QVUSBController(const QVUSBController&) = delete;
    QVUSBController& operator=(const QVUSBController&) = delete;

    // The scanner path: the filter set, the base search run, valid when it
    // found an interface.
    static std::unique_ptr<QVUSBController> initScannerWithVendorID(std::uint16_t vendorID);
    static std::unique_ptr<QVUSBController> initScannerWithLocationID(std::uint32_t locationID);

    // 0 with an interface held, else -1 (busy from the subclass).
    virtual QVIOReturn openUSBDevice();

    static Value dictionaryWithString(std::string_view text, char separator, char keyValueSeparator);
    // "MFG MDL" of the device's identifier.
    virtual std::optional<std::string> requestDeviceName(usb::UsbHandle& handle);

    void abortAndResetPipes();
    QVIOReturn clearEndpointStall(std::uint8_t pipe);
    void clearEndpoints();
    void closePipes();

    // One bulk write of the whole buffer (5000 ms / 10000 ms); 0 without
    // effect when no interface is held.
    virtual QVIOReturn writePipeWithBuffer(const std::uint8_t* buffer, std::uint32_t size);
    // One bulk read into the buffer, the size coming back as the bytes read.
    virtual QVIOReturn readPipeToBuffer(std::uint8_t* buffer, std::uint32_t& size);

    void setDeviceToValid() { mDeviceValid = true; }
    void setDeviceToInvalid() { mDeviceValid = false; }
    bool deviceIsValid() const { return mDeviceValid; }

    const std::optional<std::string>& deviceName() const { return mDeviceName; }
    void setDeviceName(std::optional<std::string> name) { mDeviceName = std::move(name); }
    std::optional<std::uint32_t> locationID() const { return m_locationID; }
    void setLocationID(std::optional<std::uint32_t> id) { m_locationID = id; }
    std::optional<std::uint16_t> vendorID() const { return m_vendorID; }
    void setVendorID(std::optional<std::uint16_t> id) { m_vendorID = id; }
    std::optional<std::uint16_t> productID() const { return m_productID; }
    void setProductID(std::optional<std::uint16_t> id) { m_productID = id; }
    const usb::DevicePtr& ioService() const { return mIOService; }
    void setIOService(usb::DevicePtr service) { mIOService = std::move(service); }
    const std::optional<std::string>& serialNumber() const { return m_serialNumber; }
    void setSerialNumber(std::optional<std::string> serial) { m_serialNumber = std::move(serial); }
    const std::optional<std::string>& vendorName() const { return mVendorName; }
    void setVendorName(std::optional<std::string> name) { mVendorName = std::move(name); }

    std::uint8_t bulkPipeIn() const { return m_bulkPipeIn; }
    std::uint8_t bulkPipeOut() const { return m_bulkPipeOut; }
    std::uint8_t intPipeIn() const { return m_intPipeIn; }
    std::uint8_t numPipes() const { return m_numPipes; }
    std::uint32_t maxBulkPacketSize() const { return m_maxBulkPacketSize; }
    std::uint32_t maxIntPacketSize() const { return m_maxIntPacketSize; }

    Clock& clock() const { return clock_; }

protected:
    virtual QVIOReturn dealWithDevice(const usb::DevicePtr& device);
    virtual QVIOReturn dealWithInterface(const usb::InterfaceInfo& interface);
    // Claims the interface when it has this number and takes its pipes,
    // moving to setting 1 when setting 0 has none: 0, or
    // kQVIOReturnExclusiveAccess when another client holds it.
    QVIOReturn claimInterfaceNumbered(const usb::InterfaceInfo& interface, std::uint8_t number);
    // The pipes of the current setting of the held interface; false (and
    // the interface forgotten) at the first pipe that is not there.
    bool dealWithPipes();
    // Releases and forgets the held interface (and the device).
    void forgetInterface();
    // GET_INTERFACE and, when not 0, SET_INTERFACE 0 on the held interface.
    void resetAlternateSetting(bool clearStalls);
    // One endpoint of the held interface's current setting, by pipe number.
    const usb::EndpointInfo* pipe(std::uint8_t number) const;

    std::unique_ptr<usb::UsbHandle> mHandle;  // the open device
    std::optional<std::uint8_t> m_inf;        // the claimed interface's number
    std::uint8_t mAltSetting = 0;             // its current setting
    std::optional<std::uint16_t> m_vendorID;
    std::optional<std::uint16_t> m_productID;
    std::optional<std::uint32_t> m_locationID;
    std::optional<std::string> m_serialNumber;
    std::optional<std::string> mDeviceName;
    std::optional<std::string> mVendorName;
    std::uint8_t m_bulkPipeOut = 0;
    std::uint8_t m_bulkPipeIn = 0;
    std::uint8_t m_intPipeIn = 0;
    std::uint8_t m_numPipes = 0;
    std::uint32_t m_maxBulkPacketSize = 0;
    std::uint32_t m_maxIntPacketSize = 0;
    usb::DevicePtr mIOService;
    bool mDeviceValid = false;
    Clock& clock_;
};

class QVUSBDeviceController : public QVUSBController {
public:
    // From the device-URI dictionary: "VendorName", "ModelName" and
    // "SerialNumber" must be there. Nothing is opened.
    static std::unique_ptr<QVUSBDeviceController> initWithDeviceURIDict(const Value& dict);

    const Value& deviceCMD() const { return mDeviceCMD; }
    void setDeviceCMD(Value commands) { mDeviceCMD = std::move(commands); }

    // 0 when the matching machine's printer interface is held; busy when the
    // machine (or its interface) is held by another client; -1 otherwise.
    QVIOReturn openUSBDevice() override;
    void closeUSBDevice();

    // The device identifier as a dictionary; none when it can't be read or
    // is not ASCII.
    Value requestDevice(usb::UsbHandle& handle);
    Value requestDeviceCMD(usb::UsbHandle& handle);
    std::optional<std::string> requestVendorName(usb::UsbHandle& handle);
    std::optional<std::string> requestDeviceName(usb::UsbHandle& handle) override;

    QVIOReturn writePipeWithBuffer(const std::uint8_t* buffer, std::uint32_t size) override;
    // One short read (200 ms); nothing there is an empty read.
    QVIOReturn readPipeToBuffer(std::uint8_t* buffer, std::uint32_t& size) override;
    // Writes until all is written; gives up (timed out) after 3 s of
    // failures, or with the failure when cancelled. The time-outs are not
    // used.
    QVIOReturn writePipeWithBuffer(const std::uint8_t* buffer, std::uint32_t size, std::uint32_t noDataTimeout,
                                   std::uint32_t completionTimeout);
    // Collects a reply until the first empty read after data: timed out
    // when nothing came within `noDataTimeout` seconds or all took longer
    // than `completionTimeout`; `size` is the bytes read in every case.
    QVIOReturn readPipeToBuffer(std::uint8_t* buffer, std::uint32_t& size, std::uint32_t noDataTimeout,
                                std::uint32_t completionTimeout);

    void clearCancelPipe() { mCancel = 0; }
    void cancelPipe() { mCancel = 1; }
    bool didCanceled() const { return mCancel != 0; }

protected:
    QVIOReturn dealWithDevice(const usb::DevicePtr& device) override;
    QVIOReturn dealWithInterface(const usb::InterfaceInfo& interface) override;

private:
    Value mDeviceCMD;
    std::atomic<int> mCancel{0};
};

}  // namespace qv
