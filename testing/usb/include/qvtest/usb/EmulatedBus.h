#pragma once
// USB machines emulated at the kernel's interface with umockdev: a sysfs
// device with its descriptors and string attributes, a /dev/bus/usb node
// whose usbfs ioctls (URBs, claims, drivers, halts) are answered here, and
// udev "add"/"remove" events. The real libusb and anything else in this
// process, or in a child it starts, then meets "a machine on USB".
//
// Needs libumockdev-preload in LD_PRELOAD (umockdev-wrapper). Create the
// bus before libusb_init (openLibusbBus) and destroy it after the libusb
// context is gone. The ioctl handlers run on umockdev's thread; every
// accessor here is thread-safe.

#include "qvtest/usb/MachineModel.h"

#include <memory>
#include <string>
#include <vector>

namespace qvtest::usb {

// What a machine saw.
struct Observed {
    std::string bulkOut;                // everything written to EP 0x01
    std::vector<std::string> controls;  // "bmRequestType:bRequest:wValue:wIndex:wLength" hex
    std::vector<unsigned> clearedHalts;
    std::vector<unsigned long> unknownIoctls;  // asked and not emulated
    int unclaimedUse = 0;                      // pipe URBs without a claim
    int badBuffers = 0;                        // ASan builds: a URB buffer not fully addressable
    int claims = 0, releases = 0, detaches = 0, attaches = 0, opens = 0, refusedClaims = 0;
    std::string driver;  // the kernel driver bound to interface 0 now
    unsigned altSetting = 0;
};

class EmulatedMachine {
public:
    virtual ~EmulatedMachine() = default;
    virtual const MachineModel& model() const = 0;
    virtual Observed observed() const = 0;
    virtual std::vector<std::string> commands() const = 0;  // job-language lines received
    virtual void queueRead(const std::string& bytes) = 0;
    virtual void setBusy(bool busy) = 0;
    virtual void stallNext(unsigned endpoint) = 0;
    virtual std::string devnode() const = 0;  // "/dev/bus/usb/001/002"
    virtual std::string syspath() const = 0;  // under /sys
};

class EmulatedBus {
public:
    // True when the preload is in place (else tests exit 77).
    static bool available();

    EmulatedBus();
    ~EmulatedBus();
    EmulatedBus(const EmulatedBus&) = delete;
    EmulatedBus& operator=(const EmulatedBus&) = delete;

    // Adds the machine and sends "add". The node is made with `nodeMode`
    // (0 for a node its user cannot open).
    EmulatedMachine& plug(const MachineModel& m, unsigned nodeMode = 0666);
    // Sends "remove" and deletes the device; its URBs die with ENODEV.
    void unplug(EmulatedMachine& m);

    std::string rootDir() const;  // the testbed ($UMOCKDEV_DIR)

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvtest::usb
