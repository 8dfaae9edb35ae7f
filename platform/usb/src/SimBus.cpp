// The simulated bus: machines held in memory, answering as a USB printer
// would, with time-outs slept on the bus's clock.
#include "qv/usb/SimBus.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace qv::usb {

namespace {

std::vector<std::uint8_t> configBytes(const ConfigInfo& c) {
    std::vector<std::uint8_t> out{9, 2, 0, 0, std::uint8_t(c.interfaces.size()), c.configurationValue, 0, 0xC0, 1};
    for (const auto& i : c.interfaces)
        for (const auto& a : i.altSettings) {
            out.insert(out.end(), {9, 4, i.number, a.alternateSetting, std::uint8_t(a.endpoints.size()),
                                   a.interfaceClass, a.interfaceSubClass, a.interfaceProtocol, a.iInterface});
            for (const auto& e : a.endpoints)
                out.insert(out.end(), {7, 5, e.address, e.attributes, std::uint8_t(e.maxPacketSize & 0xFF),
                                       std::uint8_t(e.maxPacketSize >> 8), e.interval});
        }
    out[2] = std::uint8_t(out.size() & 0xFF);
    out[3] = std::uint8_t(out.size() >> 8);
    return out;
}

std::chrono::milliseconds finite(std::chrono::milliseconds t) {
    return t.count() <= 0 ? std::chrono::milliseconds(1) : t;
}

}  // namespace

class SimDevice final : public UsbDevice {
public:
    SimDevice(std::shared_ptr<SimMachine> m, Clock& clock) : machine_(std::move(m)), clock_(clock) {
        const SimMachineSpec& s = machine_->spec();
        info_.bus = s.bus;
        info_.address = s.address;
        info_.ports = s.ports;
        info_.locationId = makeLocationId(s.bus, s.ports, s.address);
        info_.descriptor = s.descriptor;
        info_.config = s.config;
        info_.sysManufacturer = s.sysManufacturer;
        info_.sysProduct = s.sysProduct;
        info_.sysSerial = s.sysSerial;
        info_.sysDeviceId = s.sysDeviceId;
    }
    const DeviceInfo& info() const override { return info_; }
    UsbResult open(std::unique_ptr<UsbHandle>& handle) override;

private:
    std::shared_ptr<SimMachine> machine_;
    Clock& clock_;
    DeviceInfo info_;
};

class SimHandle final : public UsbHandle {
public:
    SimHandle(std::shared_ptr<SimMachine> m, const DeviceInfo& info, Clock& clock)
        : m_(std::move(m)), info_(info), clock_(clock) {}
    ~SimHandle() override {
        std::lock_guard l(m_->m_);
        if (claimed_) {
            m_->claimed_ = false;
            m_->releases_++;
        }
        m_->handles_--;
    }
    const DeviceInfo& info() const override { return info_; }

    UsbResult claimInterface(std::uint8_t number) override {
        if (!info_.printerInterface(number)) return UsbResult::NotPermitted;
        std::lock_guard l(m_->m_);
        if (m_->gone_) return UsbResult::NoDevice;
        if (claimed_) return UsbResult::Ok;
        if (m_->busy_ || m_->claimed_) return UsbResult::Busy;
        if (m_->busyClaims_ > 0) {
            m_->busyClaims_--;
            return UsbResult::Busy;
        }
        m_->claimed_ = claimed_ = true;
        m_->claims_++;
        return UsbResult::Ok;
    }
    UsbResult releaseInterface(std::uint8_t number) override {
        std::lock_guard l(m_->m_);
        if (!claimed_ || number != 0) return UsbResult::NotFound;
        m_->claimed_ = claimed_ = false;
        m_->releases_++;
        return UsbResult::Ok;
    }
    UsbResult setAltSetting(std::uint8_t number, std::uint8_t setting) override {
        std::lock_guard l(m_->m_);
        if (m_->gone_) return UsbResult::NoDevice;
        if (!claimed_ || number != 0) return UsbResult::NotFound;
        const InterfaceInfo* i = info_.config ? info_.config->interface(0) : nullptr;
        if (!i || !i->alt(setting)) return UsbResult::NotFound;
        m_->alt_ = setting;
        return UsbResult::Ok;
    }

    UsbResult control(const ControlSetup& s, std::span<std::uint8_t> data, std::chrono::milliseconds,
                      std::size_t& transferred) override {
        transferred = 0;
        SimMachine::ControlHook hook;
        {
            std::lock_guard l(m_->m_);
            if (m_->gone_) return UsbResult::NoDevice;
            m_->controls_.push_back(s);
            hook = m_->controlHook_;
        }
        if (hook)
            if (auto r = hook(s, data, transferred)) return *r;
        std::vector<std::uint8_t> reply;
        const SimMachineSpec& spec = m_->spec();
        auto stall = UsbResult::PipeStalled;
        if (s.requestType == 0x80 && s.request == 6) {
            const unsigned type = s.value >> 8, index = s.value & 0xFF;
            if (type == 1) {
                reply = spec.descriptor.bytes();
            } else if (type == 2 && index == 0) {
                reply = configBytes(spec.config);
            } else if (type == 3 && index == 0) {
                reply = {std::uint8_t(2 + 2 * spec.langIds.size()), 3};
                for (auto id : spec.langIds)
                    reply.insert(reply.end(), {std::uint8_t(id & 0xFF), std::uint8_t(id >> 8)});
            } else if (type == 3) {
                auto it = spec.strings.find(std::uint8_t(index));
                bool langOk =
                    s.index == 0 || std::find(spec.langIds.begin(), spec.langIds.end(), s.index) != spec.langIds.end();
                if (it == spec.strings.end() || !langOk) return stall;
                const std::size_t units = std::min<std::size_t>(it->second.size(), 126);
                reply = {std::uint8_t(2 + 2 * units), 3};
                for (std::size_t k = 0; k < units; ++k)
                    reply.insert(reply.end(), {std::uint8_t(it->second[k] & 0xFF), std::uint8_t(it->second[k] >> 8)});
            } else {
                return stall;
            }
        } else if (s.requestType == 0xA1 && s.request == 0) {
            // Device form (0, 0) or the interface form for the printer interface.
            if (!spec.deviceId || (s.index >> 8) != 0 || s.value != 0) return stall;
            const std::size_t n = spec.deviceId->size() + 2;
            reply = {std::uint8_t(n >> 8), std::uint8_t(n & 0xFF)};
            reply.insert(reply.end(), spec.deviceId->begin(), spec.deviceId->end());
        } else if (s.requestType == 0x81 && s.request == 10) {
            std::lock_guard l(m_->m_);
            reply = {m_->alt_};
        } else if (s.requestType == 0x01 && s.request == 11) {
            const InterfaceInfo* i = info_.config ? info_.config->interface(std::uint8_t(s.index)) : nullptr;
            if (!i || !i->alt(std::uint8_t(s.value))) return stall;
            std::lock_guard l(m_->m_);
            m_->alt_ = std::uint8_t(s.value);
            return UsbResult::Ok;
        } else if (s.requestType == 0x02 && s.request == 1) {
            std::lock_guard l(m_->m_);
            auto& st = m_->stalls_;
            st.erase(std::remove(st.begin(), st.end(), std::uint8_t(s.index)), st.end());
            return UsbResult::Ok;
        } else if (s.requestType == 0x80 && s.request == 0) {
            reply = {1, 0};
        } else {
            return stall;
        }
        if (s.requestType & 0x80) {
            transferred = std::min(reply.size(), data.size());
            std::memcpy(data.data(), reply.data(), transferred);
        }
        return UsbResult::Ok;
    }

    UsbResult bulkWrite(std::uint8_t ep, std::span<const std::uint8_t> data, std::chrono::milliseconds timeout,
                        std::size_t& transferred) override {
        transferred = 0;
        std::function<void(SimMachine&, const std::string&)> onWrite;
        std::string chunk;
        bool timedOut = false;
        {
            std::lock_guard l(m_->m_);
            if (UsbResult r = checkPipe(ep, false, TransferType::Bulk); r != UsbResult::Ok) return r;
            if (m_->writesTimeOut_) {
                timedOut = true;
            } else {
                std::size_t n = data.size();
                if (m_->writeChunk_ && n > m_->writeChunk_) {
                    n = m_->writeChunk_;
                    timedOut = true;
                }
                chunk.assign(reinterpret_cast<const char*>(data.data()), n);
                m_->written_ += chunk;
                m_->writeSizes_.push_back(n);
                transferred = n;
                onWrite = m_->onWrite_;
            }
        }
        if (onWrite && !chunk.empty()) onWrite(*m_, chunk);
        if (timedOut) {
            clock_.sleep(finite(timeout));
            return UsbResult::Timeout;
        }
        return UsbResult::Ok;
    }

    UsbResult bulkRead(std::uint8_t ep, std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                       std::size_t& transferred) override {
        return read(ep, TransferType::Bulk, buffer, timeout, transferred);
    }
    UsbResult interruptRead(std::uint8_t ep, std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                            std::size_t& transferred) override {
        return read(ep, TransferType::Interrupt, buffer, timeout, transferred);
    }

    UsbResult clearHalt(std::uint8_t ep) override {
        std::lock_guard l(m_->m_);
        if (m_->gone_) return UsbResult::NoDevice;
        auto& st = m_->stalls_;
        st.erase(std::remove(st.begin(), st.end(), ep), st.end());
        m_->clearedHalts_.push_back(ep);
        return UsbResult::Ok;
    }

private:
    // Called with the machine's lock held.
    UsbResult checkPipe(std::uint8_t ep, bool in, TransferType type) {
        if (m_->gone_) return UsbResult::NoDevice;
        if (!claimed_) return UsbResult::NotOpen;
        const InterfaceInfo* i = info_.config ? info_.config->interface(0) : nullptr;
        const AltSettingInfo* a = i ? i->alt(m_->alt_) : nullptr;
        bool found = false;
        if (a)
            for (const auto& e : a->endpoints)
                if (e.address == ep && e.isIn() == in && e.type() == type) found = true;
        if (!found) return UsbResult::NotFound;
        auto it = std::find(m_->stalls_.begin(), m_->stalls_.end(), ep);
        if (it != m_->stalls_.end()) return UsbResult::PipeStalled;
        return UsbResult::Ok;
    }

    UsbResult read(std::uint8_t ep, TransferType type, std::span<std::uint8_t> buffer,
                   std::chrono::milliseconds timeout, std::size_t& transferred) {
        transferred = 0;
        timeout = finite(timeout);
        std::function<void(SimMachine&)> onRead;
        {
            std::lock_guard l(m_->m_);
            onRead = m_->onRead_;
        }
        if (onRead) onRead(*m_);
        std::unique_lock l(m_->m_);
        if (UsbResult r = checkPipe(ep, true, type); r != UsbResult::Ok) return r;
        auto ready = [&] { return m_->gone_ || (!m_->neverAnswers_ && !m_->reads_.empty()); };
        if (!ready()) {
            if (clock_.isVirtual()) {
                l.unlock();
                clock_.sleep(timeout);
                if (onRead) onRead(*m_);
                l.lock();
            } else {
                m_->cv_.wait_for(l, timeout, ready);
                if (onRead && !ready()) {
                    l.unlock();
                    onRead(*m_);
                    l.lock();
                }
            }
        }
        if (m_->gone_) return UsbResult::NoDevice;
        if (m_->neverAnswers_ || m_->reads_.empty()) return UsbResult::Timeout;
        std::string& front = m_->reads_.front();
        transferred = std::min(front.size(), buffer.size());
        std::memcpy(buffer.data(), front.data(), transferred);
        front.erase(0, transferred);
        if (front.empty()) m_->reads_.pop_front();
        return UsbResult::Ok;
    }

    std::shared_ptr<SimMachine> m_;
    DeviceInfo info_;
    Clock& clock_;
    bool claimed_ = false;
};

UsbResult SimDevice::open(std::unique_ptr<UsbHandle>& handle) {
    handle.reset();
    {
        std::lock_guard l(machine_->m_);
        if (machine_->gone_) return UsbResult::NoDevice;
        if (machine_->openResult_ != UsbResult::Ok) return machine_->openResult_;
        machine_->opens_++;
        machine_->handles_++;
    }
    handle = std::make_unique<SimHandle>(machine_, info_, clock_);
    return UsbResult::Ok;
}

// ---- SimMachine -------------------------------------------------------------

void SimMachine::setOpenResult(UsbResult r) {
    std::lock_guard l(m_);
    openResult_ = r;
}
void SimMachine::setBusy(bool busy) {
    std::lock_guard l(m_);
    busy_ = busy;
}
void SimMachine::setBusyForClaims(int count) {
    std::lock_guard l(m_);
    busyClaims_ = count;
}
void SimMachine::setNeverAnswers(bool on) {
    std::lock_guard l(m_);
    neverAnswers_ = on;
    cv_.notify_all();
}
void SimMachine::queueRead(std::string bytes) {
    if (bytes.empty()) return;
    std::lock_guard l(m_);
    reads_.push_back(std::move(bytes));
    cv_.notify_all();
}
void SimMachine::stallNext(std::uint8_t endpoint) {
    std::lock_guard l(m_);
    stalls_.push_back(endpoint);
}
void SimMachine::setWriteChunk(std::size_t maxPerCall) {
    std::lock_guard l(m_);
    writeChunk_ = maxPerCall;
}
void SimMachine::setWritesTimeOut(bool on) {
    std::lock_guard l(m_);
    writesTimeOut_ = on;
}
void SimMachine::setOnWrite(std::function<void(SimMachine&, const std::string&)> f) {
    std::lock_guard l(m_);
    onWrite_ = std::move(f);
}
void SimMachine::setOnRead(std::function<void(SimMachine&)> f) {
    std::lock_guard l(m_);
    onRead_ = std::move(f);
}
void SimMachine::setControlHook(ControlHook hook) {
    std::lock_guard l(m_);
    controlHook_ = std::move(hook);
}
std::string SimMachine::written() const {
    std::lock_guard l(m_);
    return written_;
}
std::vector<std::size_t> SimMachine::writeSizes() const {
    std::lock_guard l(m_);
    return writeSizes_;
}
std::vector<ControlSetup> SimMachine::controls() const {
    std::lock_guard l(m_);
    return controls_;
}
std::vector<std::uint8_t> SimMachine::clearedHalts() const {
    std::lock_guard l(m_);
    return clearedHalts_;
}
int SimMachine::opens() const {
    std::lock_guard l(m_);
    return opens_;
}
int SimMachine::claims() const {
    std::lock_guard l(m_);
    return claims_;
}
int SimMachine::releases() const {
    std::lock_guard l(m_);
    return releases_;
}
int SimMachine::openHandles() const {
    std::lock_guard l(m_);
    return handles_;
}
std::uint8_t SimMachine::altSetting() const {
    std::lock_guard l(m_);
    return alt_;
}

// ---- SimBus -------------------------------------------------------------------

struct SimBus::Watch {
    RunLoop* loop = nullptr;
    HotplugHandler handler;
    bool active = true;  // touched on the loop's thread only
    std::set<UsbDevice*> reported;
};

SimBus::SimBus(Clock& clock) : clock_(clock) {}

SimBus::~SimBus() { stopWatching(); }

std::shared_ptr<SimMachine> SimBus::plug(SimMachineSpec spec) {
    auto m = std::make_shared<SimMachine>(std::move(spec));
    plug(m);
    return m;
}

void SimBus::plug(const std::shared_ptr<SimMachine>& machine) {
    std::shared_ptr<Watch> w;
    DevicePtr dev;
    {
        std::lock_guard l(m_);
        for (const auto& e : present_)
            if (e.machine == machine) return;
        {
            std::lock_guard ml(machine->m_);
            machine->gone_ = false;
        }
        dev = std::make_shared<SimDevice>(machine, clock_);
        present_.push_back({machine, dev});
        w = watch_;
    }
    if (w)
        w->loop->post([w, dev] {
            if (!w->active || !w->reported.insert(dev.get()).second) return;
            if (w->handler.arrived) w->handler.arrived(dev);
        });
}

void SimBus::unplug(const std::shared_ptr<SimMachine>& machine) {
    std::shared_ptr<Watch> w;
    DevicePtr dev;
    {
        std::lock_guard l(m_);
        auto it = std::find_if(present_.begin(), present_.end(), [&](const Entry& e) { return e.machine == machine; });
        if (it == present_.end()) return;
        dev = it->device;
        present_.erase(it);
        w = watch_;
    }
    {
        std::lock_guard ml(machine->m_);
        machine->gone_ = true;
        machine->cv_.notify_all();
    }
    if (w)
        w->loop->post([w, dev] {
            if (!w->active || w->reported.erase(dev.get()) == 0) return;
            if (w->handler.departed) w->handler.departed(dev);
        });
}

void SimBus::setWatchResult(UsbResult r) {
    std::lock_guard l(m_);
    watchResult_ = r;
}

UsbResult SimBus::devices(std::vector<DevicePtr>& out) {
    out.clear();
    std::lock_guard l(m_);
    for (const auto& e : present_) out.push_back(e.device);
    return UsbResult::Ok;
}

UsbResult SimBus::startWatching(RunLoop& loop, HotplugHandler handler) {
    std::shared_ptr<Watch> w;
    std::vector<DevicePtr> now;
    {
        std::lock_guard l(m_);
        if (watchResult_ != UsbResult::Ok) return watchResult_;
        if (watch_) return UsbResult::Busy;
        w = std::make_shared<Watch>();
        w->loop = &loop;
        w->handler = std::move(handler);
        watch_ = w;
        for (const auto& e : present_) now.push_back(e.device);
    }
    for (const auto& d : now) {
        if (!w->active) break;
        if (w->reported.insert(d.get()).second && w->handler.arrived) w->handler.arrived(d);
    }
    return UsbResult::Ok;
}

void SimBus::stopWatching() {
    std::shared_ptr<Watch> w;
    {
        std::lock_guard l(m_);
        w.swap(watch_);
    }
    if (w) w->active = false;
}

SimMachineSpec simPrinterSpec(std::uint16_t vendorId, std::uint16_t productId, const std::string& manufacturer,
                              const std::string& product, const std::optional<std::string>& serial,
                              const std::optional<std::string>& deviceId) {
    SimMachineSpec s;
    auto u16 = [](const std::string& t) { return std::u16string(t.begin(), t.end()); };
    s.descriptor =
        DeviceDescriptor{0x0200, 0, 0, 0, 64, vendorId, productId, 0x0100, 1, 2, std::uint8_t(serial ? 3 : 0), 1};
    s.strings[1] = u16(manufacturer);
    s.strings[2] = u16(product);
    if (serial) s.strings[3] = u16(*serial);
    AltSettingInfo a;
    a.interfaceClass = kClassPrinter;
    a.interfaceSubClass = 1;
    a.interfaceProtocol = 2;
    a.endpoints = {{0x01, 2, 512, 0}, {0x82, 2, 512, 0}};
    s.config.configurationValue = 1;
    s.config.interfaces = {InterfaceInfo{0, {a}}};
    s.deviceId = deviceId;
    s.sysManufacturer = manufacturer;
    s.sysProduct = product;
    s.sysSerial = serial;
    s.sysDeviceId = deviceId;
    return s;
}

}  // namespace qv::usb
