#pragma once
// An in-process simulated bus behind the same interface, for unit tests and
// for paths the emulated kernel cannot reach: failing hot-plug registration,
// a machine busy for a given number of claims, partial and timed-out writes,
// and waits in virtual time (reads and writes that time out sleep on the
// given Clock, so a ManualClock makes them instant).
//
// A simulated machine is scripted by its spec and its behaviour setters; all
// of them are thread-safe, and plug()/unplug() may be called from any thread
// (watchers hear of it on their run loop).

#include "qv/Clock.h"
#include "qv/usb/Usb.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qv::usb {

struct SimMachineSpec {
    std::uint8_t bus = 1;
    std::vector<std::uint8_t> ports{1};
    std::uint8_t address = 2;
    DeviceDescriptor descriptor;
    ConfigInfo config;
    // String descriptors by index, the same in every language id; index 0
    // (the language list) is made from `langIds`.
    std::map<std::uint8_t, std::u16string> strings;
    std::vector<std::uint16_t> langIds{kLangIdEnglishUS};
    // GET_DEVICE_ID payload without its length bytes (the machine adds them,
    // big-endian, counting themselves). Unset: the request stalls.
    std::optional<std::string> deviceId;
    // What sysfs would publish (DeviceInfo's sys* fields).
    std::optional<std::string> sysManufacturer, sysProduct, sysSerial, sysDeviceId;
};

class SimMachine {
public:
    explicit SimMachine(SimMachineSpec spec) : spec_(std::move(spec)) {}

    const SimMachineSpec& spec() const { return spec_; }

    // Behaviour.
    void setOpenResult(UsbResult r);    // e.g. NotPermitted: the node can't be opened
    void setBusy(bool busy);            // claims give Busy (another client holds it)
    void setBusyForClaims(int count);   // the next `count` claims give Busy, then free
    void setNeverAnswers(bool on);      // bulk reads time out; control requests time out
    void queueRead(std::string bytes);  // bytes for the following bulk reads, in order
    void stallNext(std::uint8_t endpoint);
    void setWriteChunk(
        std::size_t maxPerCall);     // 0: whole writes; else each write takes at most this and then times out
    void setWritesTimeOut(bool on);  // every write times out with nothing written
    // Called (without the machine's lock) for every bulk write with its bytes;
    // it may call queueRead() to answer.
    void setOnWrite(std::function<void(SimMachine&, const std::string&)> onWrite);
    // Called (without the machine's lock) when a bulk read starts and again
    // after it waited, so a machine may queue an answer whose time has come.
    void setOnRead(std::function<void(SimMachine&)> onRead);
    // A control request the machine should answer itself: return a result to
    // answer, or nullopt for the standard behaviour.
    using ControlHook =
        std::function<std::optional<UsbResult>(const ControlSetup&, std::span<std::uint8_t>, std::size_t&)>;
    void setControlHook(ControlHook hook);

    // What happened.
    std::string written() const;  // every bulk write, concatenated
    std::vector<std::size_t> writeSizes() const;
    std::vector<ControlSetup> controls() const;
    std::vector<std::uint8_t> clearedHalts() const;
    int opens() const;
    int claims() const;  // successful ones
    int releases() const;
    int openHandles() const;
    std::uint8_t altSetting() const;  // of interface 0

private:
    friend class SimBus;
    friend class SimHandle;
    friend class SimDevice;
    SimMachineSpec spec_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    UsbResult openResult_ = UsbResult::Ok;
    bool busy_ = false;
    int busyClaims_ = 0;
    bool neverAnswers_ = false;
    bool gone_ = false;
    std::deque<std::string> reads_;
    std::vector<std::uint8_t> stalls_;
    std::size_t writeChunk_ = 0;
    bool writesTimeOut_ = false;
    std::function<void(SimMachine&, const std::string&)> onWrite_;
    std::function<void(SimMachine&)> onRead_;
    ControlHook controlHook_;
    std::string written_;
    std::vector<std::size_t> writeSizes_;
    std::vector<ControlSetup> controls_;
    std::vector<std::uint8_t> clearedHalts_;
    int opens_ = 0, claims_ = 0, releases_ = 0, handles_ = 0;
    bool claimed_ = false;
    std::uint8_t alt_ = 0;
};

class SimBus final : public UsbBus {
public:
    // `clock` must outlive the bus; time-outs are slept on it.
    explicit SimBus(Clock& clock = Clock::system());
    ~SimBus() override;

    std::shared_ptr<SimMachine> plug(SimMachineSpec spec);
    void plug(const std::shared_ptr<SimMachine>& machine);
    void unplug(const std::shared_ptr<SimMachine>& machine);

    // Faults of the backend itself.
    void setWatchResult(UsbResult r);  // startWatching() fails with it

    UsbResult devices(std::vector<DevicePtr>& out) override;
    UsbResult startWatching(RunLoop& loop, HotplugHandler handler) override;
    void stopWatching() override;

    Clock& clock() { return clock_; }

private:
    struct Entry {
        std::shared_ptr<SimMachine> machine;
        DevicePtr device;
    };
    struct Watch;
    DevicePtr deviceFor(const std::shared_ptr<SimMachine>& m);

    Clock& clock_;
    std::mutex m_;
    std::vector<Entry> present_;
    UsbResult watchResult_ = UsbResult::Ok;
    std::shared_ptr<Watch> watch_;
};

// A spec with the usual shape of a printer: one configuration, interface 0
// of the printer class (7/1/2) with a bulk OUT 0x01 and a bulk IN 0x82 of 512
// bytes, strings 1 to 3 for manufacturer, product and serial (an empty
// `serial` still has its string, a missing one has no index).
SimMachineSpec simPrinterSpec(std::uint16_t vendorId, std::uint16_t productId, const std::string& manufacturer,
                              const std::string& product, const std::optional<std::string>& serial,
                              const std::optional<std::string>& deviceId);

}  // namespace qv::usb
