// The libusb-1.0 backend.
//
// Hot-plug: libusb's callback only queues the event (with a reference to the
// device) and posts a drain to the watcher's run loop; the devices are
// examined and reported there, never inside libusb's callback. libusb's own
// event descriptors (its event fd and timer fd) are watched on that run loop,
// so events are handled there; a synchronous transfer on another thread may
// handle them instead, which is why the callback itself does no more than
// queue and post.
#include "qv/usb/LibusbBus.h"

#include <libusb.h>
#include <linux/usbdevice_fs.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace qv::usb {

UsbResult fromLibusb(int e) {
    if (e >= 0) return UsbResult::Ok;
    switch (e) {
    case LIBUSB_ERROR_IO: return UsbResult::Error;
    case LIBUSB_ERROR_INVALID_PARAM: return UsbResult::BadArgument;
    case LIBUSB_ERROR_ACCESS: return UsbResult::NotPermitted;
    case LIBUSB_ERROR_NO_DEVICE: return UsbResult::NoDevice;
    case LIBUSB_ERROR_NOT_FOUND: return UsbResult::NotFound;
    case LIBUSB_ERROR_BUSY: return UsbResult::Busy;
    case LIBUSB_ERROR_TIMEOUT: return UsbResult::Timeout;
    case LIBUSB_ERROR_OVERFLOW: return UsbResult::Overrun;
    case LIBUSB_ERROR_PIPE: return UsbResult::PipeStalled;
    case LIBUSB_ERROR_INTERRUPTED: return UsbResult::Aborted;
    case LIBUSB_ERROR_NOT_SUPPORTED: return UsbResult::Unsupported;
    default: return UsbResult::Error;
    }
}

namespace {

unsigned int finiteMs(std::chrono::milliseconds t) {
    // libusb takes 0 as "wait for ever"; we never do.
    if (t.count() <= 0) return 1;
    if (t.count() > INT_MAX) return INT_MAX;
    return static_cast<unsigned int>(t.count());
}

// One libusb context, shared by the bus and every device and handle made
// from it, so that libusb_exit runs after the last of them is gone.
struct Context {
    libusb_context* ctx = nullptr;
    ~Context() {
        if (ctx) libusb_exit(ctx);
    }
};
using ContextPtr = std::shared_ptr<Context>;

std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    std::string t = s.str();
    if (t.size() > 4096) t.resize(4096);  // a sysfs attribute is one page at most
    while (!t.empty() && (t.back() == '\n' || t.back() == '\0')) t.pop_back();
    return t;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The kernel's view of the device, readable without opening its node: the
// string attributes and usblp's device id. Found by bus and device number.
void readSysfs(DeviceInfo& info) {
    const std::string root = "/sys/bus/usb/devices/";
    DIR* d = opendir(root.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.') continue;
        names.push_back(n);
    }
    closedir(d);
    std::string mine;
    for (const auto& n : names) {
        if (n.find(':') != std::string::npos) continue;  // an interface
        const std::string busnum = readText(root + n + "/busnum"), devnum = readText(root + n + "/devnum");
        if (busnum.empty() || devnum.empty()) continue;
        if (std::atoi(busnum.c_str()) == info.bus && std::atoi(devnum.c_str()) == info.address) {
            mine = n;
            break;
        }
    }
    if (mine.empty()) return;
    auto opt = [&](const std::string& attr) -> std::optional<std::string> {
        const std::string p = root + mine + "/" + attr;
        if (!exists(p)) return std::nullopt;
        return readText(p);
    };
    info.sysManufacturer = opt("manufacturer");
    info.sysProduct = opt("product");
    info.sysSerial = opt("serial");
    // Interface 0 of whichever configuration: "<name>:<config>.0".
    for (const auto& n : names) {
        if (n.size() <= mine.size() + 1 || n.compare(0, mine.size() + 1, mine + ":") != 0) continue;
        if (n.size() < 2 || n.compare(n.size() - 2, 2, ".0") != 0) continue;
        const std::string p = root + n + "/ieee1284_id";
        if (exists(p)) {
            info.sysDeviceId = readText(p);
            break;
        }
    }
}

ConfigInfo toConfig(const libusb_config_descriptor* c) {
    ConfigInfo out;
    out.configurationValue = c->bConfigurationValue;
    for (int i = 0; i < c->bNumInterfaces; ++i) {
        const libusb_interface& itf = c->interface[i];
        InterfaceInfo ii;
        for (int a = 0; a < itf.num_altsetting; ++a) {
            const libusb_interface_descriptor& d = itf.altsetting[a];
            ii.number = d.bInterfaceNumber;
            AltSettingInfo as;
            as.interfaceNumber = d.bInterfaceNumber;
            as.alternateSetting = d.bAlternateSetting;
            as.interfaceClass = d.bInterfaceClass;
            as.interfaceSubClass = d.bInterfaceSubClass;
            as.interfaceProtocol = d.bInterfaceProtocol;
            as.iInterface = d.iInterface;
            for (int k = 0; k < d.bNumEndpoints; ++k) {
                const libusb_endpoint_descriptor& e = d.endpoint[k];
                as.endpoints.push_back({e.bEndpointAddress, e.bmAttributes, e.wMaxPacketSize, e.bInterval});
            }
            ii.altSettings.push_back(std::move(as));
        }
        if (!ii.altSettings.empty()) out.interfaces.push_back(std::move(ii));
    }
    return out;
}

DeviceInfo describe(libusb_device* dev) {
    DeviceInfo info;
    info.bus = libusb_get_bus_number(dev);
    info.address = libusb_get_device_address(dev);
    std::uint8_t ports[8];
    int n = libusb_get_port_numbers(dev, ports, sizeof ports);
    if (n > 0) info.ports.assign(ports, ports + n);
    info.locationId = makeLocationId(info.bus, info.ports, info.address);
    libusb_device_descriptor dd{};
    if (libusb_get_device_descriptor(dev, &dd) == 0)
        info.descriptor =
            DeviceDescriptor{dd.bcdUSB,          dd.bDeviceClass, dd.bDeviceSubClass, dd.bDeviceProtocol,
                             dd.bMaxPacketSize0, dd.idVendor,     dd.idProduct,       dd.bcdDevice,
                             dd.iManufacturer,   dd.iProduct,     dd.iSerialNumber,   dd.bNumConfigurations};
    libusb_config_descriptor* c = nullptr;
    if (libusb_get_active_config_descriptor(dev, &c) != 0) {
        c = nullptr;
        if (libusb_get_config_descriptor(dev, 0, &c) != 0) c = nullptr;
    }
    if (c) {
        info.config = toConfig(c);
        libusb_free_config_descriptor(c);
    }
    readSysfs(info);
    return info;
}

// The name of the kernel driver bound to `interface`, "" for none. Asked of
// the kernel directly: libusb tells only whether one is bound.
std::string boundDriver(const DeviceInfo& info, std::uint8_t interface) {
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", unsigned(info.bus), unsigned(info.address));
    int fd = ::open(node, O_RDWR | O_CLOEXEC);
    if (fd < 0) return {};
    usbdevfs_getdriver gd{};
    gd.interface = interface;
    std::string name;
    if (ioctl(fd, USBDEVFS_GETDRIVER, &gd) == 0) {
        gd.driver[sizeof gd.driver - 1] = '\0';
        name = gd.driver;
    }
    ::close(fd);
    return name;
}

class LibusbHandle final : public UsbHandle {
public:
    LibusbHandle(ContextPtr ctx, libusb_device_handle* h, const DeviceInfo& info)
        : ctx_(std::move(ctx)), h_(h), info_(info) {}
    ~LibusbHandle() override {
        for (std::uint8_t n : std::set<std::uint8_t>(claimed_)) releaseInterface(n);
        libusb_close(h_);
    }
    const DeviceInfo& info() const override { return info_; }

    UsbResult claimInterface(std::uint8_t number) override {
        if (!info_.printerInterface(number)) return UsbResult::NotPermitted;
        if (claimed_.count(number)) return UsbResult::Ok;
        int r = libusb_claim_interface(h_, number);
        if (r == LIBUSB_ERROR_BUSY && libusb_kernel_driver_active(h_, number) == 1 &&
            boundDriver(info_, number) == "usblp") {
            int d = libusb_detach_kernel_driver(h_, number);
            if (d != 0) return fromLibusb(d);
            detached_.insert(number);
            r = libusb_claim_interface(h_, number);
            if (r != 0) {
                libusb_attach_kernel_driver(h_, number);
                detached_.erase(number);
            }
        }
        if (r != 0) return fromLibusb(r);
        claimed_.insert(number);
        return UsbResult::Ok;
    }

    UsbResult releaseInterface(std::uint8_t number) override {
        if (!claimed_.count(number)) return UsbResult::NotFound;
        claimed_.erase(number);
        int r = libusb_release_interface(h_, number);
        if (detached_.erase(number)) libusb_attach_kernel_driver(h_, number);
        return fromLibusb(r);
    }

    UsbResult setAltSetting(std::uint8_t number, std::uint8_t setting) override {
        if (!claimed_.count(number)) return UsbResult::NotFound;
        return fromLibusb(libusb_set_interface_alt_setting(h_, number, setting));
    }

    UsbResult control(const ControlSetup& s, std::span<std::uint8_t> data, std::chrono::milliseconds timeout,
                      std::size_t& transferred) override {
        transferred = 0;
        if (data.size() > 0xFFFF) return UsbResult::BadArgument;
        int r = libusb_control_transfer(h_, s.requestType, s.request, s.value, s.index, data.data(),
                                        std::uint16_t(data.size()), finiteMs(timeout));
        if (r < 0) return fromLibusb(r);
        transferred = std::min<std::size_t>(std::size_t(r), data.size());
        return UsbResult::Ok;
    }

    UsbResult bulkWrite(std::uint8_t ep, std::span<const std::uint8_t> data, std::chrono::milliseconds timeout,
                        std::size_t& transferred) override {
        return transfer(ep & 0x7F, const_cast<std::uint8_t*>(data.data()), data.size(), timeout, transferred, false,
                        false);
    }
    UsbResult bulkRead(std::uint8_t ep, std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                       std::size_t& transferred) override {
        return transfer(ep | 0x80, buffer.data(), buffer.size(), timeout, transferred, true, false);
    }
    UsbResult interruptRead(std::uint8_t ep, std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                            std::size_t& transferred) override {
        return transfer(ep | 0x80, buffer.data(), buffer.size(), timeout, transferred, true, true);
    }

    UsbResult clearHalt(std::uint8_t ep) override { return fromLibusb(libusb_clear_halt(h_, ep)); }

private:
    UsbResult transfer(std::uint8_t ep, std::uint8_t* data, std::size_t size, std::chrono::milliseconds timeout,
                       std::size_t& transferred, bool in, bool interrupt) {
        transferred = 0;
        if (size > std::size_t(INT_MAX)) return UsbResult::BadArgument;
        int got = 0;
        int r = interrupt ? libusb_interrupt_transfer(h_, ep, data, int(size), &got, finiteMs(timeout))
                          : libusb_bulk_transfer(h_, ep, data, int(size), &got, finiteMs(timeout));
        transferred = got > 0 ? std::min<std::size_t>(std::size_t(got), size) : 0;
        if (r == LIBUSB_ERROR_TIMEOUT && in && transferred > 0) return UsbResult::Ok;
        return fromLibusb(r);
    }

    ContextPtr ctx_;
    libusb_device_handle* h_;
    DeviceInfo info_;
    std::set<std::uint8_t> claimed_;
    std::set<std::uint8_t> detached_;
};

class LibusbDevice final : public UsbDevice {
public:
    LibusbDevice(ContextPtr ctx, libusb_device* dev) : ctx_(std::move(ctx)), dev_(libusb_ref_device(dev)) {
        info_ = describe(dev_);
    }
    ~LibusbDevice() override { libusb_unref_device(dev_); }
    const DeviceInfo& info() const override { return info_; }
    UsbResult open(std::unique_ptr<UsbHandle>& handle) override {
        handle.reset();
        libusb_device_handle* h = nullptr;
        int r = libusb_open(dev_, &h);
        if (r != 0) return fromLibusb(r);
        handle = std::make_unique<LibusbHandle>(ctx_, h, info_);
        return UsbResult::Ok;
    }
    libusb_device* raw() const { return dev_; }

private:
    ContextPtr ctx_;
    libusb_device* dev_;
    DeviceInfo info_;
};

class LibusbBus final : public UsbBus {
public:
    explicit LibusbBus(ContextPtr ctx) : ctx_(std::move(ctx)) {}
    ~LibusbBus() override { stopWatching(); }

    UsbResult devices(std::vector<DevicePtr>& out) override {
        out.clear();
        libusb_device** list = nullptr;
        ssize_t n = libusb_get_device_list(ctx_->ctx, &list);
        if (n < 0) return fromLibusb(int(n));
        std::shared_ptr<Watch> w;
        {
            std::lock_guard l(watchMutex_);
            w = watch_;
        }
        for (ssize_t i = 0; i < n; ++i) {
            DevicePtr known = w ? w->find(list[i]) : nullptr;
            out.push_back(known ? known : std::make_shared<LibusbDevice>(ctx_, list[i]));
        }
        libusb_free_device_list(list, 1);
        return UsbResult::Ok;
    }

    UsbResult startWatching(RunLoop& loop, HotplugHandler handler) override {
        {
            std::lock_guard l(watchMutex_);
            if (watch_) return UsbResult::Busy;
        }
        if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return UsbResult::Unsupported;
        auto w = std::make_shared<Watch>();
        w->bus = this;
        w->loop = &loop;
        w->handler = std::move(handler);
        w->ctx = ctx_;
        // Registration with ENUMERATE reports the devices present through the
        // callback, here and now; they are queued like any arrival and
        // reported below, before we return.
        int r = libusb_hotplug_register_callback(
            ctx_->ctx, libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            &Watch::onEvent, w.get(), &w->callback);
        if (r != 0) {
            w->drop();
            return fromLibusb(r);
        }
        {
            std::lock_guard l(w->m);
            w->registered = true;
        }
        // Watch libusb's event descriptors. Only those present now: the
        // descriptors of devices opened later are handled by the transfers
        // that wait on them.
        if (const libusb_pollfd** fds = libusb_get_pollfds(ctx_->ctx)) {
            for (int i = 0; fds[i]; ++i) {
                unsigned ev = 0;
                if (fds[i]->events & POLLIN) ev |= RunLoop::Read;
                if (fds[i]->events & POLLOUT) ev |= RunLoop::Write;
                std::weak_ptr<Watch> weak = w;
                w->fdWatches.push_back(loop.watchFd(fds[i]->fd, ev, [weak](int, unsigned) {
                    if (auto s = weak.lock()) s->handleEvents();
                }));
            }
            libusb_free_pollfds(fds);
        }
        if (!libusb_pollfds_handle_timeouts(ctx_->ctx)) {
            std::weak_ptr<Watch> weak = w;
            w->timer = loop.addTimer(std::chrono::milliseconds(100), std::chrono::milliseconds(100), [weak] {
                if (auto s = weak.lock()) s->handleEvents();
            });
        }
        {
            std::lock_guard l(watchMutex_);
            watch_ = w;
        }
        w->drain();
        return UsbResult::Ok;
    }

    void stopWatching() override {
        std::shared_ptr<Watch> w;
        {
            std::lock_guard l(watchMutex_);
            w.swap(watch_);
        }
        if (!w) return;
        for (auto id : w->fdWatches) w->loop->unwatch(id);
        if (w->timer) w->loop->cancelTimer(w->timer);
        bool registered;
        {
            std::lock_guard l(w->m);
            registered = w->registered;
        }
        if (registered) libusb_hotplug_deregister_callback(ctx_->ctx, w->callback);
        w->drop();
        // libusb may still hold the pointer given as user data in a callback
        // running on another thread; keep the watch until the bus goes.
        retired_.push_back(w);
    }

private:
    struct Watch : std::enable_shared_from_this<Watch> {
        LibusbBus* bus = nullptr;
        RunLoop* loop = nullptr;
        HotplugHandler handler;
        ContextPtr ctx;
        libusb_hotplug_callback_handle callback{};
        bool registered = false;
        std::vector<RunLoop::Id> fdWatches;
        RunLoop::Id timer = 0;
        // Changed on the loop's thread only; read by devices() on any thread.
        std::mutex reportedMutex;
        std::map<libusb_device*, DevicePtr> reported;

        DevicePtr find(libusb_device* dev) {
            std::lock_guard l(reportedMutex);
            auto it = reported.find(dev);
            return it == reported.end() ? nullptr : it->second;
        }

        std::mutex m;  // guards the fields below, touched by libusb's callback
        bool active = true;
        bool drainPosted = false;
        struct Event {
            libusb_device* dev;  // referenced
            bool arrived;
        };
        std::deque<Event> queue;

        static int LIBUSB_CALL onEvent(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* user) {
            auto* w = static_cast<Watch*>(user);
            std::lock_guard l(w->m);
            if (!w->active) return 0;
            w->queue.push_back({libusb_ref_device(dev), event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED});
            // During registration we drain ourselves; afterwards the loop does.
            if (w->registered && !w->drainPosted) {
                w->drainPosted = true;
                std::weak_ptr<Watch> weak = w->weak_from_this();
                w->loop->post([weak] {
                    if (auto s = weak.lock()) s->drain();
                });
            }
            return 0;
        }

        void handleEvents() {
            timeval zero{0, 0};
            libusb_handle_events_timeout_completed(ctx->ctx, &zero, nullptr);
        }

        // On the loop's thread: report what was queued, each attachment once.
        void drain() {
            for (;;) {
                Event e;
                {
                    std::lock_guard l(m);
                    drainPosted = false;
                    if (!active || queue.empty()) return;
                    e = queue.front();
                    queue.pop_front();
                }
                if (e.arrived) {
                    if (find(e.dev)) {  // libusb reports some arrivals twice
                        libusb_unref_device(e.dev);
                        continue;
                    }
                    auto d = std::make_shared<LibusbDevice>(ctx, e.dev);
                    {
                        std::lock_guard l(reportedMutex);
                        reported[e.dev] = d;
                    }
                    libusb_unref_device(e.dev);
                    if (handler.arrived) handler.arrived(d);
                } else {
                    DevicePtr d;
                    {
                        std::lock_guard l(reportedMutex);
                        auto it = reported.find(e.dev);
                        if (it != reported.end()) {
                            d = it->second;
                            reported.erase(it);
                        }
                    }
                    libusb_unref_device(e.dev);
                    if (d && handler.departed) handler.departed(d);
                }
            }
        }

        void drop() {
            std::deque<Event> q;
            {
                std::lock_guard l(m);
                active = false;
                q.swap(queue);
            }
            for (auto& e : q) libusb_unref_device(e.dev);
            std::map<libusb_device*, DevicePtr> gone;
            {
                std::lock_guard l(reportedMutex);
                gone.swap(reported);
            }
        }
    };

    ContextPtr ctx_;
    std::mutex watchMutex_;  // devices() may run on another thread than the watch
    std::shared_ptr<Watch> watch_;
    std::vector<std::shared_ptr<Watch>> retired_;
};

}  // namespace

std::unique_ptr<UsbBus> openLibusbBus(UsbResult* result) {
    auto ctx = std::make_shared<Context>();
    int r = libusb_init(&ctx->ctx);
    if (r != 0) {
        ctx->ctx = nullptr;
        if (result) *result = fromLibusb(r);
        return nullptr;
    }
    if (result) *result = UsbResult::Ok;
    return std::make_unique<LibusbBus>(ctx);
}

}  // namespace qv::usb
