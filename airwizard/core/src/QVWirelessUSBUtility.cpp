#include "qv/airwizard/QVWirelessUSBUtility.h"

#include "qv/usb/QVDeviceID.h"
#include "qv/usb/QVUSBContext.h"
#include "qv/usb/QVUSBWatcher.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#ifndef QV_LABEL_MASS_STORAGE_PRODUCT_ID
#define QV_LABEL_MASS_STORAGE_PRODUCT_ID 0x2D5C
#endif

namespace qv::airwizard {

using namespace std::chrono_literals;
using usb::UsbResult;

namespace {

constexpr std::size_t kDeviceIDLength = 256;
constexpr std::size_t kMaxNameLength = 255;
constexpr auto kDeviceIDTimeout = 5000ms;

// The interrupt signal only wakes the loop of the running watch through a
// pipe; the stop itself runs there, never in the handler.
std::atomic<int> gInterruptWriteFd{-1};
int gInterruptReadFd = -1;
bool gInterruptInstalled = false;
struct sigaction gPreviousInterrupt {};

extern "C" void QVUSBSignalHandler(int) {
    const int saved = errno;
    const int fd = gInterruptWriteFd.load();
    if (fd >= 0) {
        const char byte = 1;
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

bool makeInterruptPipe() {
    if (gInterruptReadFd >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    gInterruptReadFd = fds[0];
    gInterruptWriteFd.store(fds[1]);
    return true;
}

void installInterrupt() {
    struct sigaction action {};
    action.sa_handler = QVUSBSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction previous {};
    if (!makeInterruptPipe() || ::sigaction(SIGINT, &action, &previous) != 0) {
        std::fputs("Could not establish new signal handler\n", stdout);
        std::fflush(stdout);
        return;
    }
    if (!gInterruptInstalled) gPreviousInterrupt = previous;
    gInterruptInstalled = true;
}

void restoreInterrupt() {
    if (!gInterruptInstalled) return;
    ::sigaction(SIGINT, &gPreviousInterrupt, nullptr);
    gInterruptInstalled = false;
}

bool isASCII(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::optional<std::string> asciiValue(std::string_view text, std::string_view key) {
    auto value = QVDeviceIDCopyWatcherValue(text, key);
    if (!value || !isASCII(*value)) return std::nullopt;
    return value;
}

// The identifier text of a GET_DEVICE_ID reply read into a zeroed buffer:
// after the two length bytes, up to the first NUL or the bytes received.
std::string replyText(const std::array<std::uint8_t, kDeviceIDLength>& buffer, std::size_t received) {
    std::string text;
    for (std::size_t i = 2; i < received && i < buffer.size() && buffer[i] != 0; ++i)
        text += static_cast<char>(buffer[i]);
    return text;
}

}  // namespace

std::uint16_t QVLabelPrinterMassStorageProductID() { return QV_LABEL_MASS_STORAGE_PRODUCT_ID; }

QVUSBDeviceIDNames QVUSBDeviceIDNamesFromText(std::string_view identifier) {
    QVUSBDeviceIDNames names;
    names.modelText = asciiValue(identifier, "MDL:");
    const auto manufacturer = asciiValue(identifier, "MFG:");
    if (manufacturer && names.modelText && manufacturer->size() + 1 + names.modelText->size() <= kMaxNameLength)
        names.combinedName = *manufacturer + " " + *names.modelText;
    return names;
}

QVUSBDeviceIDNames QVUSBCopyDeviceIDNames(usb::UsbDevice& device) {
    const usb::DeviceInfo& info = device.info();
    QVUSBDeviceIDNames names;
    names.productID = info.descriptor.productId;
    // Nothing but the maker's printers is ever opened or asked.
    if (info.descriptor.vendorId != QVUSBMakerVendorID() || !info.printerInterface(0)) return names;
    std::optional<std::string> text;
    std::unique_ptr<usb::UsbHandle> handle;
    if (device.open(handle) == UsbResult::Ok && handle && handle->claimInterface(0) == UsbResult::Ok) {
        std::array<std::uint8_t, kDeviceIDLength> buffer{};
        std::size_t received = 0;
        if (usb::getDeviceId(*handle, usb::DeviceIdRequest::deviceForm(), buffer, received, kDeviceIDTimeout) ==
                UsbResult::Ok &&
            received >= 2)
            text = replyText(buffer, received);
    } else {
        // Held by another program or closed to this user: what the kernel's
        // printer driver read from it, when it is bound.
        text = info.sysDeviceId;
    }
    handle.reset();  // releases interface 0; a detached printer driver gets it back
    if (!text) return names;
    const QVUSBDeviceIDNames read = QVUSBDeviceIDNamesFromText(*text);
    names.modelText = read.modelText;
    names.combinedName = read.combinedName;
    return names;
}

QVWirelessUSBUtility::QVWirelessUSBUtility(RunLoop& loop, NotificationCenter& center, std::shared_ptr<usb::UsbBus> bus,
                                           std::optional<std::vector<std::filesystem::path>> volumesFolders)
    : mLoop(loop), mCenter(center), mInjectedBus(std::move(bus)), mVolumesFolders(std::move(volumesFolders)) {}

QVWirelessUSBUtility::~QVWirelessUSBUtility() { QVUSBStopMonitoring(); }

int QVWirelessUSBUtility::startMonitoringUSBDevice(const Value& modelNames) {
    QVUSBStopMonitoring();
    installInterrupt();
    usb::UsbBus* bus = mInjectedBus ? mInjectedBus.get() : QVUSBBus();
    if (bus == nullptr) {
        std::printf("ERR: Couldn't create a master IOKit Port(%08x)\n", usb::ioReturn(UsbResult::Error));
        std::fflush(stdout);
        restoreInterrupt();
        return -1;
    }
    if (gInterruptReadFd >= 0)
        mSignalWatch = mLoop.watchFd(gInterruptReadFd, RunLoop::Read, [this](int fd, unsigned) {
            char bytes[64];
            while (::read(fd, bytes, sizeof bytes) > 0) {
            }
            QVUSBStopMonitoring();
        });
    mModelNames = modelNames;
    mBus = bus;
    const UsbResult r =
        bus->startWatching(mLoop, {[this](const usb::DevicePtr& d) { QVUSBDeviceAddedCallBack(d); },
                                   [this](const usb::DevicePtr& d) { QVUSBDeviceInterestCallBack(d); }});
    if (r != UsbResult::Ok) {
        std::puts("Can't create a USB matching dictionary");
        std::fflush(stdout);
        mBus = nullptr;
        QVUSBStopMonitoring();
        return -1;
    }
    return 0;
}

void QVWirelessUSBUtility::QVUSBStopMonitoring() {
    if (usb::UsbBus* bus = mBus) {
        mBus = nullptr;
        bus->stopWatching();
    }
    for (const RunLoop::Id id : mReleaseTimers) mLoop.cancelTimer(id);
    mReleaseTimers.clear();
    mWatched.clear();
    if (mSignalWatch != 0) {
        mLoop.unwatch(mSignalWatch);
        mSignalWatch = 0;
        restoreInterrupt();
    }
}

void QVWirelessUSBUtility::QVUSBDeviceAddedCallBack(const usb::DevicePtr& device) {
    if (!device || mBus == nullptr) return;
    const QVUSBDeviceIDNames names = QVUSBCopyDeviceIDNames(*device);
    if (names.modelText && names.combinedName) {
        const Value list = mModelNames;  // an observer may start the watch anew
        for (const Value& name : list.asArray()) {
            if (!name.isString() || name.asString() != *names.combinedName) continue;
            mWatched.insert(device);
            mCenter.post(kOnlineNotification, std::any(*names.modelText));
            return;
        }
        return;
    }
    const usb::DeviceInfo& info = device->info();
    if (info.descriptor.vendorId != QVUSBMakerVendorID() || names.productID != QVLabelPrinterMassStorageProductID())
        return;
    // The volume needs a moment to be mounted; the wait runs on the loop,
    // not blocking it.
    auto id = std::make_shared<RunLoop::Id>(0);
    *id = mLoop.addTimer(kReleaseDelay, std::nullopt, [this, id, list = mModelNames] {
        mReleaseTimers.erase(*id);
        if (mVolumesFolders)
            massStorageController::releaseMassStorageModes(list, *mVolumesFolders);
        else
            massStorageController::releaseMassStorageModes(list);
    });
    mReleaseTimers.insert(*id);
}

void QVWirelessUSBUtility::QVUSBDeviceInterestCallBack(const usb::DevicePtr& device) {
    if (!device || mWatched.count(device) == 0) return;
    // The whole watch ends with the machine; a later arrival needs a new start.
    QVUSBStopMonitoring();
    mCenter.post(kOfflineNotification);
}

}  // namespace qv::airwizard
