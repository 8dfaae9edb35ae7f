#pragma once
// The wizard's own USB watch: while the wizard asks for a USB cable it
// reports a machine of its model list ("USBTargetDeviceOnline", the model
// text as a std::string object) and that machine's unplugging
// ("USBTargetDeviceOffline", no object; the watch then stops), and it
// releases the mass-storage mode of the maker's label printers by writing a
// command block into a file on the printer's volume.
//
// Only the maker's devices (vendor id, a build setting) with a printer
// interface are ever opened and asked for their IEEE 1284 identifier;
// platform/usb detaches no kernel driver but the printer driver and gives it
// its interface back when the handle closes. Everything runs on the thread
// of the run loop given (the main thread); notices are posted there.

#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/Value.h"
#include "qv/airwizard/WizardPorts.h"
#include "qv/usb/Usb.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv::airwizard {

// The product id of the maker's label printers in mass-storage mode (a
// build setting).
std::uint16_t QVLabelPrinterMassStorageProductID();

// Names of a device from its identifier: "MFG:" value, a blank and "MDL:"
// value as the combined name, "MDL:" value as the model text.
struct QVUSBDeviceIDNames {
    std::optional<std::string> modelText;
    std::optional<std::string> combinedName;
    std::uint16_t productID = 0;
};

// The names of a device: only a maker's device with a printer interface 0
// is opened and asked (GET_DEVICE_ID, 256 bytes, with interface 0 claimed);
// when it cannot be asked (held by another program, its node closed to this
// user), the identifier the kernel's printer driver publishes is read. No
// names for other devices; the product id is always filled in.
QVUSBDeviceIDNames QVUSBCopyDeviceIDNames(usb::UsbDevice& device);
// The same reading of an identifier text.
QVUSBDeviceIDNames QVUSBDeviceIDNamesFromText(std::string_view identifier);

// The wizard's USB watch port (WizardPorts.h).
class QVWirelessUSBUtility final : public USBWatchPort {
public:
    static constexpr const char* kOnlineNotification = kUSBTargetDeviceOnline;
    static constexpr const char* kOfflineNotification = kUSBTargetDeviceOffline;
    // The wait between a label printer's arrival in mass-storage mode and
    // the release, so that its volume is mounted.
    static constexpr std::chrono::seconds kReleaseDelay{3};

    // `bus` null: the process's USB bus. `volumesFolders` none: the
    // system's (/media/$USER, /run/media/$USER). The loop and the center
    // must outlive the watch.
    QVWirelessUSBUtility(RunLoop& loop, NotificationCenter& center, std::shared_ptr<usb::UsbBus> bus = nullptr,
                         std::optional<std::vector<std::filesystem::path>> volumesFolders = std::nullopt);
    ~QVWirelessUSBUtility() override;
    QVWirelessUSBUtility(const QVWirelessUSBUtility&) = delete;
    QVWirelessUSBUtility& operator=(const QVWirelessUSBUtility&) = delete;

    // 0 when the watch is installed (machines already connected have been
    // looked at before it returns), -1 when not. A watch running already
    // is stopped first. Installs the interrupt handler: an interrupt signal
    // stops the watch (on the loop's thread) and the process goes on.
    int startMonitoringUSBDevice(const Value& modelNames) override;
    // Ends every notice and any release still waiting; idempotent. Puts
    // back the interrupt handler that was there before.
    void QVUSBStopMonitoring() override;
    bool isMonitoring() const { return mBus != nullptr; }

    // The handlers of the bus's arrival and departure notices.
    void QVUSBDeviceAddedCallBack(const usb::DevicePtr& device);
    void QVUSBDeviceInterestCallBack(const usb::DevicePtr& device);

private:
    RunLoop& mLoop;
    NotificationCenter& mCenter;
    std::shared_ptr<usb::UsbBus> mInjectedBus;
    std::optional<std::vector<std::filesystem::path>> mVolumesFolders;
    usb::UsbBus* mBus = nullptr;  // while watching
    Value mModelNames;
    std::set<usb::DevicePtr> mWatched;
    std::set<RunLoop::Id> mReleaseTimers;
    RunLoop::Id mSignalWatch = 0;
};

// Releases the mass-storage mode of a label printer: the control file
// "<volumes folder>/<model without the maker's name>/SVLITE.PRN" gets the
// 512-byte release command. The volume folder and the file are opened
// without following links, and the file is never created.
class massStorageController {
public:
    using Folders = std::vector<std::filesystem::path>;

    // Every "Quorvel " removed; none for none.
    static std::optional<std::string> deleteVendorModelName(const std::optional<std::string>& name);
    // The control file in the first volumes folder that holds it, else in
    // the first folder; none for none, for a name that is no plain file name
    // once the maker's word is gone, or without volumes folders.
    static std::optional<std::filesystem::path> massStorageControlFilePath(const std::optional<std::string>& name,
                                                                           const Folders& volumes);
    static std::optional<std::filesystem::path> massStorageControlFilePath(const std::optional<std::string>& name);
    static std::array<std::uint8_t, 512> getReleaseCommand();
    // Writes `data` over the existing regular file `path` (in place, cut to
    // its length); false when it is missing, a link, in a linked folder, or
    // the write fails.
    static bool overRideFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& data);
    static bool isDetectMassStorageDevice(const std::optional<std::string>& name, const Folders& volumes);
    static bool isDetectMassStorageDevice(const std::optional<std::string>& name);
    // True when the control file of any name of the list exists.
    static bool isDetectMassStorageDevices(const Value& names, const Folders& volumes);
    static bool isDetectMassStorageDevices(const Value& names);
    // True when released or nothing to do (no control file).
    static bool releaseMassStorageMode(const std::optional<std::string>& name, const Folders& volumes);
    static bool releaseMassStorageMode(const std::optional<std::string>& name);
    // True when every name was released; the first failure ends the walk.
    // False for no list.
    static bool releaseMassStorageModes(const Value& names, const Folders& volumes);
    static bool releaseMassStorageModes(const Value& names);
};

}  // namespace qv::airwizard
