#include "qv/usb/QVUSBContext.h"

#include "qv/usb/LibusbBus.h"

#include <mutex>

namespace qv {

namespace {

struct Context {
    std::mutex mutex;
    std::shared_ptr<usb::UsbBus> bus;
    bool opened = false;  // the real bus was tried
    Clock* clock = nullptr;
};

Context& context() {
    static Context c;
    return c;
}

}  // namespace

usb::UsbBus* QVUSBBus() {
    Context& c = context();
    std::lock_guard lock(c.mutex);
    if (!c.bus && !c.opened) {
        c.opened = true;
        c.bus = usb::openLibusbBus();
    }
    return c.bus.get();
}

Clock& QVUSBClock() {
    Context& c = context();
    std::lock_guard lock(c.mutex);
    return c.clock ? *c.clock : Clock::system();
}

void QVUSBSetBusForTesting(std::shared_ptr<usb::UsbBus> bus, Clock* clock) {
    Context& c = context();
    std::lock_guard lock(c.mutex);
    c.opened = false;
    c.bus = std::move(bus);
    c.clock = clock;
}

}  // namespace qv
