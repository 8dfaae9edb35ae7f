#pragma once
// The tool's USB transport. KTRVUSBCommunicator lists the machines on the
// bus with a "usb://" URI each, opens the one a URI names (its printer
// interface, number 0, claimed) and moves bytes on its bulk pipes;
// KTRVUSBCommunicatorController finds the machine whose model equals the
// tool's model name and opens it for every exchange and closes it after.
//
// Every wait (the look-up retries, the pauses between reads, the read
// time-outs) follows the given clock; the pipes' own time-outs are the
// bus's. Results: 0 success, 7 a failed listing or opening, 0xE00002BC (the
// general error) a missing buffer or URI, other I/O Kit codes from the
// pipes. Synchronous; one thread at a time per object.

#include "qv/Clock.h"
#include "qv/NotificationCenter.h"
#include "qv/Value.h"
#include "qv/usb/Usb.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::cablewise {

inline constexpr std::uint32_t kKTRVResultSuccess = 0;
inline constexpr std::uint32_t kKTRVResultFailure = 7;
inline constexpr std::uint32_t kKTRVResultGeneralError = 0xE00002BC;

// Apple's vendor ID: such devices are passed over.
inline constexpr std::uint16_t kKTRVAppleVendorID = 0x05AC;
// Pipe time-outs of every bulk transfer.
inline constexpr std::chrono::milliseconds kKTRVPipeNoDataTimeout{1000};
inline constexpr std::chrono::milliseconds kKTRVPipeCompletionTimeout{3000};
// One read of a pipe takes at most this many bytes.
inline constexpr std::size_t kKTRVReadBufferSize = 3072;
// A reply is read until an empty read, but never past this.
inline constexpr std::size_t kKTRVMaxReplySize = 64 * 1024;
// Devices examined by one listing.
inline constexpr std::size_t kKTRVMaxDevices = 256;
// The in-process notification that sets the cancel flag.
inline constexpr const char* kKTRVUSBCommunicatorCancel = "KTRVUSBCommunicatorCancel";

// Where the transport finds its bus and its time. A null bus is the real
// one (libusb), opened on first use.
struct KTRVUSBEnvironment {
    std::shared_ptr<usb::UsbBus> bus;
    Clock* clock = nullptr;  // null: the system clock
};

class KTRVUSBCommunicator {
public:
    explicit KTRVUSBCommunicator(KTRVUSBEnvironment environment = {});
    ~KTRVUSBCommunicator();
    KTRVUSBCommunicator(const KTRVUSBCommunicator&) = delete;
    KTRVUSBCommunicator& operator=(const KTRVUSBCommunicator&) = delete;

    void registNotification();
    void removeNotification();
    void setProcessCancelFlg(bool flag) { mProcessCancelFlg = flag; }
    bool processCancelFlg() const { return mProcessCancelFlg; }

    // {"deviceInformation": [{"modelName", "serialNumber", "deviceURI"}]}
    // of up to `maxCount` devices examined with success; none without a bus.
    Value picupUSBDevice(std::size_t maxCount);
    // 0 when the machine of `deviceURI` is open with its interface held, else 7.
    std::uint32_t openUSBDevice(const std::string& deviceURI);

    static Value dictionaryWithString(std::string_view text, char separator, char keyValueSeparator);
    // The serial-number string (low byte of each UTF-16 unit), or none.
    std::optional<std::string> requestSerialNumber(usb::UsbHandle& handle);
    // The device identifier as a dictionary, or none.
    Value requestDeviceName(usb::UsbHandle& handle);
    // The same from a GET_DEVICE_ID reply of `reply.size()` bytes received:
    // its length counts the two length bytes and is read up to 255 bytes
    // and never past what came; none when it is not UTF-8.
    static Value deviceIDFromReply(std::span<const std::uint8_t> reply);
    // The serial number from a string descriptor of `descriptor.size()`
    // bytes received.
    static std::optional<std::string> serialFromDescriptor(std::span<const std::uint8_t> descriptor);

    std::uint32_t dealWithDevice(const usb::DevicePtr& device);
    void dealWithInterface(const usb::InterfaceInfo& interface);
    void dealWithPipes();
    void abortAndResetPipes();
    std::uint32_t clearEndpointStall(std::uint8_t pipe);
    void clearEndpoints();
    // Clears the pipes, gives the interface back and closes the device.
    void closePipes();

    // One bulk transfer each; a missing buffer or a size of 0 gives the
    // general error. The read's size comes back as the bytes read.
    std::uint32_t writePipeWithBuffer(const std::uint8_t* buffer, std::uint32_t bufSize);
    std::uint32_t readPipeToBuffer(std::uint8_t* buffer, std::uint32_t& bufSize);

    Value makeInformationDictionary() const;
    // "usb://MFG/MDL?serial=..." unescaped, or "?location=%lx" without a
    // serial; none for a location of 0.
    static std::optional<std::string> createDeviceURI(const std::optional<std::string>& manufacturer,
                                                      const std::optional<std::string>& modelName,
                                                      const std::optional<std::string>& deviceSerial,
                                                      std::uint32_t locationID);

    void setDeviceToValid() { mDeviceValid = true; }
    void setDeviceToInvalid() { mDeviceValid = false; }
    bool deviceIsValid() const { return mDeviceValid; }

    const std::optional<std::string>& deviceName() const { return mDeviceName; }
    const std::optional<std::string>& vendorName() const { return m_vendorName; }
    const std::optional<std::string>& modelName() const { return m_modelName; }
    const std::optional<std::string>& deviceURI() const { return m_deviceURI; }
    void setDeviceURI(std::optional<std::string> uri) { m_deviceURI = std::move(uri); }
    std::optional<std::uint32_t> locationID() const { return m_locationID; }
    void setLocationID(std::optional<std::uint32_t> id) { m_locationID = id; }
    std::optional<std::uint16_t> vendorID() const { return m_vendorID; }
    std::optional<std::uint16_t> productID() const { return m_productID; }
    const usb::DevicePtr& ioService() const { return mIOService; }
    const std::optional<std::string>& serialNumber() const { return m_serialNumber; }
    std::uint8_t bulkPipeOut() const { return m_bulkPipeOut; }
    std::uint8_t bulkPipeIn() const { return m_bulkPipeIn; }
    std::uint8_t intPipeIn() const { return m_intPipeIn; }
    bool interfaceHeld() const { return m_inf.has_value(); }

    void initInstanceVariables();

    Clock& clock() const { return *clock_; }

private:
    usb::UsbBus* bus();
    const usb::EndpointInfo* pipe(std::uint8_t number) const;
    void forgetInterface();

    KTRVUSBEnvironment env_;
    Clock* clock_;
    bool busOpened_ = false;

    std::unique_ptr<usb::UsbHandle> mHandle;  // the open device
    std::optional<std::uint8_t> m_inf;        // the held interface's number
    std::uint8_t mAltSetting = 0;
    std::optional<std::uint16_t> m_vendorID;
    std::optional<std::uint16_t> m_productID;
    std::optional<std::uint32_t> m_locationID;
    std::optional<std::string> m_serialNumber;
    std::optional<std::string> mDeviceName;
    std::optional<std::string> m_vendorName;
    std::optional<std::string> m_modelName;
    std::optional<std::string> m_deviceURI;
    std::uint8_t m_bulkPipeOut = 0;
    std::uint8_t m_bulkPipeIn = 0;
    std::uint8_t m_intPipeIn = 0;
    std::uint8_t m_numPipes = 0;
    std::uint32_t m_maxBulkPacketSize = 0;
    std::uint32_t m_maxIntPacketSize = 0;
    usb::DevicePtr mIOService;
    bool mDeviceValid = false;
    bool mProcessCancelFlg = false;
    NotificationCenter::Token mCancelToken = 0;
};

class KTRVUSBCommunicatorController {
public:
    // Looks the machine up once (the URI stays none when it is not there yet).
    explicit KTRVUSBCommunicatorController(std::string modelName, KTRVUSBEnvironment environment = {});
    static std::unique_ptr<KTRVUSBCommunicatorController> initWithModelName(std::string modelName,
                                                                            KTRVUSBEnvironment environment = {});

    // The URI of the first listed device whose model equals `modelName`.
    std::optional<std::string> deviceURIWithModelName(const std::string& modelName);

    // Steps inside an exchange, on the opened machine.
    std::uint32_t sendDataToOpenedDevice(const std::string& data);
    std::optional<std::string> readDataFromOpenedDevice(double seconds);
    std::uint32_t readTrashDataFromOpenedDevice();

    // Each opens the machine by its URI, does its work and closes it.
    std::uint32_t sendData(const std::string& data);
    std::optional<std::string> readData(double seconds);
    std::optional<std::string> sendAndReadData(const std::string& data, double seconds);

    // Up to 15 look-ups 1 s apart; true when the URI was found.
    bool waitReadyAndSetDeviceURI();

    // ASCII out (1 when the text is not ASCII).
    std::uint32_t sendString(const std::string& text);
    // ASCII in.
    std::optional<std::string> readString(double seconds);
    // UTF-8 both ways; none on any failure or an answer that is not UTF-8.
    std::optional<std::string> sendAndReadString(const std::string& text, double seconds);

    const std::optional<std::string>& mDeviceURI() const { return mDeviceURI_; }
    void setMDeviceURI(std::optional<std::string> uri) { mDeviceURI_ = std::move(uri); }
    const std::optional<std::string>& mModelName() const { return mModelName_; }
    void setMModelName(std::optional<std::string> name) { mModelName_ = std::move(name); }

    KTRVUSBCommunicator& communicator() { return *_KTRVUSBCommunicator; }

private:
    std::unique_ptr<KTRVUSBCommunicator> _KTRVUSBCommunicator;
    std::optional<std::string> mDeviceURI_;
    std::optional<std::string> mModelName_;
};

// Small helpers shared with the protocol.
bool KTRVIsASCII(std::string_view text);
bool KTRVIsUTF8(std::string_view text);

}  // namespace qv::cablewise
