#pragma once
// The USB hot-plug watcher: reports the maker's machines (and machines of
// other vendors named in the application's "QVDeviceSearchID" resource) with
// their manufacturer, model and "usb://" device URI through an added
// callback, and their departure through a removed callback. Process-wide
// state: one watcher per process, used from the thread that started it.

#include "qv/RunLoop.h"
#include "qv/Value.h"
#include "qv/usb/QVUSBResult.h"
#include "qv/usb/Usb.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The maker's USB vendor ID (a build setting).
std::uint16_t QVUSBMakerVendorID();

// One reported machine.
struct QVUSBDeviceRecord {
    usb::DevicePtr device;     // never opened by the watcher after its arrival
    std::string registryName;  // the product name the kernel publishes, or empty
    std::uint32_t locationID = 0;
    std::string manufacturer;  // "MFG:" of the device identifier
    std::string model;         // "MDL:"
    std::string deviceURI;
    bool hasPrinterInterface = false;  // interface 0 was found
    std::uint8_t bulkInPipe = 0;       // 1-based pipe numbers, 0: none
    std::uint8_t bulkOutPipe = 0;
    std::uint16_t bulkInPacketSize = 0;
    std::uint16_t bulkOutPacketSize = 0;
};

// The callbacks table: added first, removed second. Their answers are not
// read.
using QVUSBDeviceCallback = std::function<int(const QVUSBDeviceRecord&)>;
struct QVUSBDeviceCallbacks {
    QVUSBDeviceCallback added;
    QVUSBDeviceCallback removed;
};

// 0 once watching: machines already connected have been reported before it
// returns, later arrivals and removals come through `loop`, which must be
// the calling thread's. -1 when there is no bus or the watch could not be
// registered (nothing is watched then). Installs the SIGINT handler.
int QVUSBStartDeviceNotification(const QVUSBDeviceCallbacks& callbacks, RunLoop& loop);
// Ends every notice; idempotent. The list of machines is kept.
void QVUSBStopDeviceNotification();
// Ends the process at once with status 0; the kernel releases the machines.
void QVUSBWatcherSignalHandler(int signal);

// The two notices: a device arrived (examined, and reported when it passes),
// a device departed (reported when it was).
void QVUSBDeviceAdded(const usb::DevicePtr& device);
void QVUSBDeviceInterest(const usb::DevicePtr& device);

// The "usb://" URI of a device: from its interface-form identifier over
// `handle` (claimed interface 0) or, without a handle, from what the kernel
// publishes; the descriptor's strings fill in a missing manufacturer, model
// or serial number. None when the printer interface is missing or a serial
// number string cannot be read.
std::optional<std::string> QVUSBCopyDeviceURI(usb::UsbHandle* handle, const usb::DeviceInfo& info,
                                              bool hasPrinterInterface, std::uint32_t locationID);

// A control request on the default pipe with the 60000 ms no-data time-out;
// `length` comes back as the bytes moved.
QVIOReturn QVUSBInterfaceControlRequest(usb::UsbHandle& handle, const usb::ControlSetup& setup, std::uint8_t* data,
                                        std::uint16_t& length);
// String descriptor `index` (language 0x0409) as text; -1 for index 0.
QVIOReturn QVUSBCopyStringDescriptor(usb::UsbHandle& handle, std::uint8_t index, std::optional<std::string>& text);

// The vendor filter: whether a foreign vendor's device passes, given the
// resource's root dictionary (none: no resource).
bool QVUSBVendorFilterPasses(const Value& filter, std::uint16_t vendorID, std::uint16_t productID);
// The resource "QVDeviceSearchID.plist" of the main bundle, read afresh;
// none when missing or unreadable.
Value QVUSBCopyVendorFilter();

// The watched-device list.
struct QVUSBDeviceListNode {
    std::unique_ptr<QVUSBDeviceRecord> record;
    std::unique_ptr<QVUSBDeviceListNode> next;
};
using QVUSBDeviceList = std::unique_ptr<QVUSBDeviceListNode>;

std::size_t QVUSBDeviceListCount(const QVUSBDeviceListNode* head);
QVUSBDeviceList QVUSBDeviceListNewNode(std::unique_ptr<QVUSBDeviceRecord> record);
QVUSBDeviceListNode* QVUSBDeviceListFindByLocation(QVUSBDeviceListNode* head, std::uint32_t locationID);
// The first node whose model occurs in `text` (case-sensitive).
QVUSBDeviceListNode* QVUSBDeviceListFindByModel(QVUSBDeviceListNode* head, std::string_view text);
QVUSBDeviceList QVUSBDeviceListRemoveByLocation(QVUSBDeviceList head, std::uint32_t locationID);
// Removes exactly the node of `record`.
QVUSBDeviceList QVUSBDeviceListRemoveRecord(QVUSBDeviceList head, const QVUSBDeviceRecord* record);
void QVUSBDeviceListFree(QVUSBDeviceList& head);

// The head of the watcher's list (for the application's look-ups, and for
// tests that free it).
QVUSBDeviceList& QVUSBWatchedDevices();

}  // namespace qv
