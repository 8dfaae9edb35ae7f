// The kernel side of emulated USB machines: sysfs entries made with umockdev
// and the usbfs ioctls that libusb's Linux backend sends, answered per
// machine on umockdev's thread.
#include "qvtest/usb/EmulatedBus.h"

#include <umockdev.h>

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#define QV_EMU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_EMU_ASAN 1
#endif
#endif
#ifdef QV_EMU_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace qvtest::usb {

namespace {

using namespace qv::usb;

std::string hexUpper(const std::vector<std::uint8_t>& v) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : v) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

std::string printf1(const char* f, unsigned a) {
    char b[64];
    std::snprintf(b, sizeof b, f, a);
    return b;
}

// A sysfs text attribute value: one line, as the kernel ends it.
std::string attrText(const std::string& v) {
    std::string s;
    for (char c : v) {
        if (c == '\\')
            s += "\\\\";
        else if (c == '\n')
            s += "\\n";
        else
            s += c;
    }
    return s + "\\n";
}

UMockdevIoctlData* resolveArg(UMockdevIoctlClient* client, std::size_t len) {
    return umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, len, nullptr);
}

std::vector<std::uint8_t> stringDescriptor(const std::string& utf8) {
    std::u16string u;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xF0 && i + 3 < utf8.size()) {
            cp = ((c & 7) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) | (utf8[i + 3] & 0x3F);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < utf8.size()) {
            cp = ((c & 0xF) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < utf8.size()) {
            cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            n = 2;
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            u += char16_t(0xD800 + (cp >> 10));
            u += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            u += char16_t(cp);
        }
    }
    if (u.size() > 126) u.resize(126);
    std::vector<std::uint8_t> d{std::uint8_t(2 + 2 * u.size()), 3};
    for (char16_t c : u) {
        d.push_back(std::uint8_t(c & 0xFF));
        d.push_back(std::uint8_t(c >> 8));
    }
    return d;
}

class Machine final : public EmulatedMachine {
public:
    Machine(UMockdevTestbed* tb, const MachineModel& m) : testbed_(tb), model_(m), responder_(m) {
        config_ = toSimSpec(m).config;
        driver_ = m.kernelDriver;
        busyClaims_ = m.busyClaims;
        busy_ = m.busyForever;
        if (!m.staleBytes.empty()) toHost_.push_back(m.staleBytes);
        sysname_ = std::to_string(m.bus) + "-";
        for (std::size_t i = 0; i < m.ports.size(); ++i) sysname_ += (i ? "." : "") + std::to_string(m.ports[i]);
        devpath_ = "/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(m.bus) + "/" + sysname_;
        handler_ = umockdev_ioctl_base_new();
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), this);
        g_signal_connect(handler_, "client-connected", G_CALLBACK(onConnected), this);
        GError* err = nullptr;
        // Attach before the node exists, so no "add" races an open().
        if (!umockdev_testbed_attach_ioctl(testbed_, devnode().c_str(), handler_, &err)) {
            std::string what = err ? err->message : "?";
            g_clear_error(&err);
            throw std::runtime_error("umockdev attach_ioctl: " + what);
        }
    }

    ~Machine() override {
        {
            std::lock_guard l(mu_);
            for (auto* q : {&done_, &pending_})
                for (Urb& u : *q) g_object_unref(u.data);
            done_.clear();
            pending_.clear();
        }
        umockdev_testbed_detach_ioctl(testbed_, devnode().c_str(), nullptr);
        g_clear_object(&handler_);
    }

    void plug(unsigned nodeMode) {
        const MachineModel& m = model_;
        std::vector<std::uint8_t> all = deviceDescriptorBytes(m), cfg = configDescriptorBytes(m);
        all.insert(all.end(), cfg.begin(), cfg.end());
        const std::string minor = std::to_string((m.bus - 1) * 128 + m.address - 1);
        std::string s = "P: " + devpath_ + "\nN: " + devnode().substr(5) + "\n";
        auto E = [&](const std::string& k, const std::string& v) { s += "E: " + k + "=" + v + "\n"; };
        auto A = [&](const std::string& k, const std::string& v) { s += "A: " + k + "=" + attrText(v) + "\n"; };
        E("SUBSYSTEM", "usb");
        E("DEVTYPE", "usb_device");
        E("DRIVER", "usb");
        E("DEVNAME", devnode());
        E("BUSNUM", printf1("%03u", m.bus));
        E("DEVNUM", printf1("%03u", m.address));
        E("PRODUCT", printf1("%x", m.vendorId) + "/" + printf1("%x", m.productId) + "/100");
        E("TYPE", "0/0/0");
        E("MAJOR", "189");
        E("MINOR", minor);
        A("dev", "189:" + minor);
        A("busnum", std::to_string(m.bus));
        A("devnum", std::to_string(m.address));
        A("devpath", sysname_.substr(sysname_.find('-') + 1));
        A("speed", "480");
        A("bConfigurationValue", "1");
        A("bNumConfigurations", "1");
        A("bNumInterfaces", " 1");
        A("bDeviceClass", "00");
        A("idVendor", printf1("%04x", m.vendorId));
        A("idProduct", printf1("%04x", m.productId));
        A("manufacturer", m.manufacturer);
        A("product", m.product);
        if (m.serial) A("serial", *m.serial);
        s += "H: descriptors=" + hexUpper(all) + "\n";

        // Interface 0, with usblp's device id when usblp is bound to it.
        std::string i = "P: " + devpath_ + "/" + sysname_ + ":1.0\n";
        i += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n";
        if (!m.kernelDriver.empty()) i += "E: DRIVER=" + m.kernelDriver + "\n";
        i += "A: bInterfaceNumber=00\\n\nA: bAlternateSetting= 0\\n\n";
        i += "A: bInterfaceClass=" + printf1("%02x", m.interfaceClass) + "\\n\n";
        i += "A: bInterfaceSubClass=" + printf1("%02x", m.interfaceSubClass) + "\\n\n";
        i += "A: bInterfaceProtocol=" + printf1("%02x", m.interfaceProtocol) + "\\n\n";
        if (m.kernelDriver == "usblp" && m.deviceId) i += "A: ieee1284_id=" + attrText(*m.deviceId) + "\n";

        {
            std::lock_guard l(mu_);
            gone_ = false;
        }
        GError* err = nullptr;
        // The interface first under its parent's path would make a plain
        // folder of the device; so the device, then its interface.
        if (!umockdev_testbed_add_from_string(testbed_, s.c_str(), &err) ||
            !umockdev_testbed_add_from_string(testbed_, i.c_str(), &err)) {
            std::string what = err ? err->message : "?";
            g_clear_error(&err);
            throw std::runtime_error("umockdev add_from_string: " + what);
        }
        if (nodeMode != 0666) {
            gchar* root = umockdev_testbed_get_root_dir(testbed_);
            std::string node = std::string(root) + devnode();
            g_free(root);
            ::chmod(node.c_str(), nodeMode);
        }
        plugged_ = true;
    }

    void unplug() {
        if (!plugged_) return;
        {
            std::lock_guard l(mu_);
            gone_ = true;
            for (Urb& u : pending_) {
                auto* urb = reinterpret_cast<usbdevfs_urb*>(u.data->data);
                urb->status = -ESHUTDOWN;
                urb->actual_length = 0;
                done_.push_back(u);
            }
            pending_.clear();
        }
        const std::string sys = syspath();
        umockdev_testbed_uevent(testbed_, sys.c_str(), "remove");
        umockdev_testbed_remove_device(testbed_, (sys + "/" + sysname_ + ":1.0").c_str());
        umockdev_testbed_remove_device(testbed_, sys.c_str());
        plugged_ = false;
    }

    const MachineModel& model() const override { return model_; }
    Observed observed() const override {
        std::lock_guard l(mu_);
        Observed o = obs_;
        o.driver = driver_;
        o.altSetting = alt_;
        return o;
    }
    std::vector<std::string> commands() const override { return responder_.commands(); }
    void queueRead(const std::string& bytes) override {
        std::lock_guard l(mu_);
        if (!bytes.empty()) toHost_.push_back(bytes);
    }
    void setBusy(bool busy) override {
        std::lock_guard l(mu_);
        busy_ = busy;
    }
    void stallNext(unsigned endpoint) override {
        std::lock_guard l(mu_);
        stalls_.push_back(endpoint);
    }
    std::string devnode() const override {
        char b[32];
        std::snprintf(b, sizeof b, "/dev/bus/usb/%03u/%03u", unsigned(model_.bus), unsigned(model_.address));
        return b;
    }
    std::string syspath() const override { return "/sys" + devpath_; }

private:
    struct Urb {
        UMockdevIoctlClient* client;  // identity only
        UMockdevIoctlData* data;      // our reference to the resolved urb
    };

    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<Machine*>(self)->handle(client);
    }
    static void onConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* m = static_cast<Machine*>(self);
        {
            std::lock_guard l(m->mu_);
            m->obs_.opens++;
        }
        // umockdev flips the client's "connected" when its descriptor closes.
        g_signal_connect(client, "notify::connected", G_CALLBACK(onNotify), self);
    }
    static void onNotify(GObject* obj, GParamSpec*, gpointer self) {
        auto* client = UMOCKDEV_IOCTL_CLIENT(obj);
        if (!umockdev_ioctl_client_get_connected(client)) static_cast<Machine*>(self)->drop(client);
    }
    void drop(UMockdevIoctlClient* client) {
        std::lock_guard l(mu_);
        if (claimedBy_ == client) claimedBy_ = nullptr;  // the kernel releases a closed file's claims
        for (auto* q : {&done_, &pending_})
            for (auto it = q->begin(); it != q->end();) {
                if (it->client == client) {
                    g_object_unref(it->data);
                    it = q->erase(it);
                } else {
                    ++it;
                }
            }
    }

    const AltSettingInfo* currentAlt() const {
        const InterfaceInfo* i = config_.interface(0);
        return i ? i->alt(std::uint8_t(alt_)) : nullptr;
    }
    const EndpointInfo* endpoint(unsigned address) const {
        const AltSettingInfo* a = currentAlt();
        if (!a) return nullptr;
        for (const auto& e : a->endpoints)
            if (e.address == address) return &e;
        return nullptr;
    }
    // Who holds interface 0 for usbfs clients other than `client`.
    bool heldAgainst(UMockdevIoctlClient* client) const { return busy_ || (claimedBy_ && claimedBy_ != client); }

    // Every path ends in umockdev_ioctl_client_complete().
    gboolean handle(UMockdevIoctlClient* client) {
        const unsigned long req = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        std::lock_guard l(mu_);
        auto fail = [&](int e) {
            umockdev_ioctl_client_complete(client, -1, e);
            return TRUE;
        };
        auto ok = [&](long r = 0) {
            umockdev_ioctl_client_complete(client, r, 0);
            return TRUE;
        };
        if (gone_ && req != USBDEVFS_REAPURBNDELAY && req != USBDEVFS_REAPURB) return fail(ENODEV);

        switch (req) {
        case USBDEVFS_GET_CAPABILITIES: {
            g_autoptr(UMockdevIoctlData) d = resolveArg(client, sizeof(std::uint32_t));
            *reinterpret_cast<std::uint32_t*>(d->data) =
                USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            return ok();
        }
        case USBDEVFS_GET_SPEED: return ok(3);
        case USBDEVFS_GETDRIVER: {
            g_autoptr(UMockdevIoctlData) d = resolveArg(client, sizeof(usbdevfs_getdriver));
            auto* gd = reinterpret_cast<usbdevfs_getdriver*>(d->data);
            if (gd->interface != 0) return fail(ENODATA);
            std::string name = !driver_.empty() ? driver_ : heldAgainst(nullptr) ? "usbfs" : "";
            if (name.empty()) return fail(ENODATA);
            std::snprintf(gd->driver, sizeof gd->driver, "%s", name.c_str());
            return ok();
        }
        case USBDEVFS_IOCTL: {
            g_autoptr(UMockdevIoctlData) d = resolveArg(client, sizeof(usbdevfs_ioctl));
            auto* c = reinterpret_cast<usbdevfs_ioctl*>(d->data);
            if (c->ifno != 0) return fail(EINVAL);
            if (c->ioctl_code == int(USBDEVFS_DISCONNECT)) {
                if (driver_.empty()) return fail(ENODATA);
                detachedDriver_ = driver_;
                driver_.clear();
                obs_.detaches++;
                return ok();
            }
            if (c->ioctl_code == int(USBDEVFS_CONNECT)) {
                if (claimedBy_) return fail(EBUSY);
                if (!detachedDriver_.empty()) {
                    driver_ = detachedDriver_;
                    detachedDriver_.clear();
                    obs_.attaches++;
                }
                return ok();
            }
            return fail(ENOTTY);
        }
        case USBDEVFS_DISCONNECT_CLAIM: {
            g_autoptr(UMockdevIoctlData) d = resolveArg(client, sizeof(usbdevfs_disconnect_claim));
            auto* c = reinterpret_cast<usbdevfs_disconnect_claim*>(d->data);
            if (c->interface != 0) return fail(ENOENT);
            if (heldAgainst(client)) return fail(EBUSY);
            if (!driver_.empty()) {
                detachedDriver_ = driver_;
                driver_.clear();
                obs_.detaches++;
            }
            claimedBy_ = client;
            obs_.claims++;
            return ok();
        }
        case USBDEVFS_CLAIMINTERFACE: {
            g_autoptr(UMockdevIoctlData) d = resolveArg(client, sizeof(unsigned));
            unsigned ifc = *reinterpret_cast<unsigned*>(d->data);
            if (ifc != 0) return fail(ENOENT);
            if (claimedBy_ == client) return ok();
            if (!driver_.empty() || heldAgainst(client)) {
                obs_.refusedClaims++;
                return fail(EBUSY);
            }
            if (busyClaims_ > 0) {
                busyClaims_--;
                obs_.refusedClaims++;
                return fail(EBUSY);
            }
            claimedBy_ = client;
            obs_.claims++;
            return ok();
        }
        case USBDEVFS_RELEASEINTERFACE: {
            if (claimedBy_ != client) return fail(EINVAL);
            claimedBy_ = nullptr;
            obs_.releases++;
            return ok();
        }
        case USBDEVFS_SETINTERFACE: {
            g_autoptr(UMockdevIoctlData) d = resolveArg(client, sizeof(usbdevfs_setinterface));
            auto* si = reinterpret_cast<usbdevfs_setinterface*>(d->data);
            const InterfaceInfo* i = config_.interface(std::uint8_t(si->interface));
            if (claimedBy_ != client || !i || !i->alt(std::uint8_t(si->altsetting))) return fail(EINVAL);
            alt_ = si->altsetting;
            return ok();
        }
        case USBDEVFS_SETCONFIGURATION: {
            g_autoptr(UMockdevIoctlData) d = resolveArg(client, sizeof(int));
            int v = *reinterpret_cast<int*>(d->data);
            return (v == 1 || v == -1 || v == 0) ? ok() : fail(EINVAL);
        }
        case USBDEVFS_CLEAR_HALT: {
            g_autoptr(UMockdevIoctlData) d = resolveArg(client, sizeof(unsigned));
            unsigned ep = *reinterpret_cast<unsigned*>(d->data);
            obs_.clearedHalts.push_back(ep);
            stalls_.erase(std::remove(stalls_.begin(), stalls_.end(), ep), stalls_.end());
            return ok();
        }
        case USBDEVFS_RESET: return ok();
        case USBDEVFS_SUBMITURB: submit(client, arg); return TRUE;
        case USBDEVFS_DISCARDURB: {
            const gulong addr = *reinterpret_cast<gulong*>(arg->data);
            for (auto it = pending_.begin(); it != pending_.end(); ++it)
                if (it->client == client && it->data->client_addr == addr) {
                    reinterpret_cast<usbdevfs_urb*>(it->data->data)->status = -ENOENT;
                    done_.push_back(*it);
                    pending_.erase(it);
                    return ok();
                }
            return fail(EINVAL);
        }
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            for (auto it = pending_.begin(); it != pending_.end();) {
                auto* urb = reinterpret_cast<usbdevfs_urb*>(it->data->data);
                if (it->client == client && urb->endpoint == 0x82 && fill(urb)) {
                    done_.push_back(*it);
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
            auto it = std::find_if(done_.begin(), done_.end(), [&](const Urb& u) { return u.client == client; });
            if (it == done_.end()) return fail(gone_ ? ENODEV : EAGAIN);
            Urb u = *it;
            done_.erase(it);
            g_autoptr(UMockdevIoctlData) slot = resolveArg(client, sizeof(void*));
            umockdev_ioctl_data_set_ptr(slot, 0, u.data);
            g_object_unref(u.data);
            return ok();
        }
        default: obs_.unknownIoctls.push_back(req); return fail(ENOTTY);
        }
    }

    // Called with mu_ held.
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        UMockdevIoctlData* ud = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(ud->data);
        g_autoptr(UMockdevIoctlData) buf = urb->buffer_length > 0
                                               ? umockdev_ioctl_data_resolve(ud, offsetof(usbdevfs_urb, buffer),
                                                                             std::size_t(urb->buffer_length), nullptr)
                                               : nullptr;
        auto* bytes = static_cast<std::uint8_t*>(urb->buffer);
#ifdef QV_EMU_ASAN
        if (buf &&
            __asan_region_is_poisoned(reinterpret_cast<void*>(buf->client_addr), std::size_t(urb->buffer_length))) {
            std::fprintf(stderr, "emulated usb: URB buffer %#lx+%d is not fully addressable\n", buf->client_addr,
                         urb->buffer_length);
            obs_.badBuffers++;
        }
#endif
        urb->actual_length = 0;
        urb->status = 0;
        const bool ours = claimedBy_ == client;
        const unsigned ep = urb->endpoint;
        auto complete = [&] {
            done_.push_back({client, ud});
            umockdev_ioctl_client_complete(client, 0, 0);
        };
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL && ep == 0 && urb->buffer_length >= 8) {
            control(urb, bytes);
            return complete();
        }
        const EndpointInfo* e = endpoint(ep);
        if (!e || (urb->type == USBDEVFS_URB_TYPE_BULK) != (e->type() == TransferType::Bulk)) {
            g_object_unref(ud);
            umockdev_ioctl_client_complete(client, -1, ENOENT);
            return;
        }
        if (!ours) obs_.unclaimedUse++;
        if (std::find(stalls_.begin(), stalls_.end(), ep) != stalls_.end()) {
            urb->status = -EPIPE;
            return complete();
        }
        if (!e->isIn() && model_.outLimit && obs_.bulkOut.size() + std::size_t(urb->buffer_length) > model_.outLimit) {
            pending_.push_back({client, ud});  // a full machine: the write waits
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        if (!e->isIn()) {
            std::string chunk(reinterpret_cast<char*>(bytes), std::size_t(urb->buffer_length));
            urb->actual_length = urb->buffer_length;
            if (ep == 0x01) {
                obs_.bulkOut += chunk;
                if (!model_.neverAnswers) {
                    std::string reply = responder_.feed(chunk);
                    if (model_.jobs) reply += model_.jobs->feed(chunk);
                    if (!reply.empty()) toHost_.push_back(reply);
                }
            }
            return complete();
        }
        if (ep == 0x82 && fill(urb)) return complete();
        // Nothing to say yet: stays in flight until data comes or it is discarded.
        pending_.push_back({client, ud});
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    bool fill(usbdevfs_urb* urb) {
        if (model_.jobs && !model_.neverAnswers)
            if (std::string late = model_.jobs->due(); !late.empty()) toHost_.push_back(std::move(late));
        if (toHost_.empty()) return false;
        std::string& front = toHost_.front();
        std::size_t n = std::min(front.size(), std::size_t(urb->buffer_length));
        std::memcpy(urb->buffer, front.data(), n);
        urb->actual_length = int(n);
        urb->status = 0;
        front.erase(0, n);
        if (front.empty()) toHost_.pop_front();
        return true;
    }

    void control(usbdevfs_urb* urb, std::uint8_t* buf) {
        const std::uint8_t type = buf[0], request = buf[1];
        const unsigned value = buf[2] | buf[3] << 8, index = buf[4] | buf[5] << 8, length = buf[6] | buf[7] << 8;
        char s[64];
        std::snprintf(s, sizeof s, "%02x:%02x:%04x:%04x:%04x", type, request, value, index, length);
        obs_.controls.push_back(s);

        std::vector<std::uint8_t> reply;
        bool stall = false;
        if (type == 0x80 && request == 6) {
            const unsigned dt = value >> 8, di = value & 0xFF;
            const bool langOk = index == 0 || index == kLangIdEnglishUS;
            if (dt == 1)
                reply = deviceDescriptorBytes(model_);
            else if (dt == 2 && di == 0)
                reply = configDescriptorBytes(model_);
            else if (dt == 3 && di == 0)
                reply = {4, 3, 0x09, 0x04};
            else if (dt == 3 && di == 1 && langOk)
                reply = stringDescriptor(model_.manufacturer);
            else if (dt == 3 && di == 2 && langOk)
                reply = stringDescriptor(model_.product);
            else if (dt == 3 && di == 3 && langOk && model_.serial)
                reply = stringDescriptor(*model_.serial);
            else
                stall = true;
        } else if (type == 0x80 && request == 0) {
            reply = {1, 0};
        } else if (type == 0xA1 && request == 0) {
            // Device form: 0, 0. Interface form: configuration index, interface << 8 | setting.
            if (!model_.deviceId || value != 0 || (index >> 8) != 0) {
                stall = true;
            } else {
                const std::size_t n = model_.deviceId->size() + 2;
                reply = {std::uint8_t(n >> 8), std::uint8_t(n & 0xFF)};
                reply.insert(reply.end(), model_.deviceId->begin(), model_.deviceId->end());
            }
        } else if (type == 0xA1 && request == 1) {
            reply = {0x18};
        } else if (type == 0x81 && request == 10) {
            reply = {std::uint8_t(alt_)};
        } else if (type == 0x01 && request == 11) {
            const InterfaceInfo* i = config_.interface(std::uint8_t(index));
            if (!i || !i->alt(std::uint8_t(value)))
                stall = true;
            else
                alt_ = value;
        } else if (type == 0x02 && request == 1) {
            stalls_.erase(std::remove(stalls_.begin(), stalls_.end(), index), stalls_.end());
        } else if ((type == 0x21 || type == 0x23) && request == 2) {
            toHost_.clear();
        } else {
            stall = true;
        }
        if (stall) {
            urb->status = -EPIPE;
            return;
        }
        if (type & 0x80) {
            std::size_t n = std::min<std::size_t>({reply.size(), length, std::size_t(urb->buffer_length - 8)});
            std::memcpy(buf + 8, reply.data(), n);
            urb->actual_length = int(n);
        }
    }

    UMockdevTestbed* testbed_;
    UMockdevIoctlBase* handler_ = nullptr;
    MachineModel model_;
    ConfigInfo config_;
    std::string sysname_, devpath_;
    bool plugged_ = false;
    PjlResponder responder_;

    mutable std::mutex mu_;  // guards everything below
    std::deque<Urb> done_, pending_;
    std::deque<std::string> toHost_;
    UMockdevIoctlClient* claimedBy_ = nullptr;
    std::string driver_, detachedDriver_;
    int busyClaims_ = 0;
    bool busy_ = false;
    bool gone_ = false;
    unsigned alt_ = 0;
    std::vector<unsigned> stalls_;
    Observed obs_;
};

}  // namespace

struct EmulatedBus::Impl {
    UMockdevTestbed* testbed = nullptr;
    std::list<std::unique_ptr<Machine>> machines;
};

bool EmulatedBus::available() {
    // The answer is cached at the first question and is only true once a
    // testbed exists: ask with one.
    static const bool mocked = [] {
        UMockdevTestbed* probe = umockdev_testbed_new();
        bool m = umockdev_in_mock_environment();
        g_object_unref(probe);
        return m;
    }();
    return mocked;
}

EmulatedBus::EmulatedBus() : impl_(std::make_unique<Impl>()) {
    if (!available()) throw std::runtime_error("not running under umockdev-wrapper");
    impl_->testbed = umockdev_testbed_new();
}

EmulatedBus::~EmulatedBus() {
    impl_->machines.clear();
    g_clear_object(&impl_->testbed);
}

EmulatedMachine& EmulatedBus::plug(const MachineModel& m, unsigned nodeMode) {
    auto machine = std::make_unique<Machine>(impl_->testbed, m);
    machine->plug(nodeMode);
    impl_->machines.push_back(std::move(machine));
    return *impl_->machines.back();
}

void EmulatedBus::unplug(EmulatedMachine& m) {
    for (auto& p : impl_->machines)
        if (p.get() == &m) p->unplug();
}

std::string EmulatedBus::rootDir() const {
    gchar* d = umockdev_testbed_get_root_dir(impl_->testbed);
    std::string r = d;
    g_free(d);
    return r;
}

}  // namespace qvtest::usb
