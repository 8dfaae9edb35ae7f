// The hot-plug watcher over the simulated bus: what is reported, how the
// device URI is made, the vendor filter, arrivals and removals.
#include "qv/Bundle.h"
#include "qv/RunLoop.h"
#include "qv/usb/QVUSBWatcher.h"
#include "qvtest/TempDir.h"

#include "SimFixture.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

using namespace qvusbtest;
using namespace std::chrono_literals;
using qv::QVUSBDeviceRecord;

struct Watcher : SimLibrary {
    qv::PollRunLoop loop{clock};
    std::vector<QVUSBDeviceRecord> added, removed;

    int start() {
        return qv::QVUSBStartDeviceNotification({[this](const QVUSBDeviceRecord& r) {
                                                     added.push_back(r);
                                                     return 0;
                                                 },
                                                 [this](const QVUSBDeviceRecord& r) {
                                                     removed.push_back(r);
                                                     return 0;
                                                 }},
                                                loop);
    }
    std::vector<std::string> addedURIs() const {
        std::vector<std::string> uris;
        for (const auto& r : added) uris.push_back(r.deviceURI);
        return uris;
    }
    // The URI the watcher reports for one machine plugged alone.
    std::optional<std::string> uriOf(const qv::usb::SimMachineSpec& spec) {
        bus->plug(spec);
        EXPECT_EQ(start(), 0);
        qv::QVUSBStopDeviceNotification();
        if (added.size() != 1) return std::nullopt;
        return added[0].deviceURI;
    }
};

TEST_F(Watcher, MachinesPresentAreReportedBeforeStartReturns) {
    bus->plug(printer("QV-L1000", "E1", 1));
    bus->plug(printer("QV-M2000 Series", "E2", 2));
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(addedURIs(), (std::vector<std::string>{"usb://Quorvel/QV-L1000?serial=E1",
                                                     "usb://Quorvel/QV-M2000%20Series?serial=E2"}));
    const QVUSBDeviceRecord& r = added[0];
    EXPECT_EQ(r.manufacturer, "Quorvel");
    EXPECT_EQ(r.model, "QV-L1000");
    EXPECT_EQ(r.locationID, 0x01100000u);
    EXPECT_TRUE(r.hasPrinterInterface);
    EXPECT_EQ(r.bulkOutPipe, 1);
    EXPECT_EQ(r.bulkInPipe, 2);
    EXPECT_EQ(r.bulkInPacketSize, 512);
    EXPECT_EQ(qv::QVUSBDeviceListCount(qv::QVUSBWatchedDevices().get()), 2u);
    // A restart after a stop reports the present machines again (once each).
    qv::QVUSBStopDeviceNotification();
    qv::QVUSBDeviceListFree(qv::QVUSBWatchedDevices());
    added.clear();
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(added.size(), 2u);
}

TEST_F(Watcher, UnpluggingOneOfSeveralReportsExactlyThatOne) {
    bus->plug(printer("QV-L1000", "E1", 1));
    auto second = bus->plug(printer("QV-L1000", "E2", 2));
    bus->plug(printer("QV-L1000", "E3", 3));
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(added.size(), 3u);

    bus->unplug(second);
    EXPECT_TRUE(loop.runUntil([&] { return !removed.empty(); }, clock.now() + 5s));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].deviceURI, "usb://Quorvel/QV-L1000?serial=E2");
    std::vector<std::string> left;
    for (auto* n = qv::QVUSBWatchedDevices().get(); n; n = n->next.get()) left.push_back(n->record->deviceURI);
    EXPECT_EQ(left, (std::vector<std::string>{"usb://Quorvel/QV-L1000?serial=E3", "usb://Quorvel/QV-L1000?serial=E1"}));

    // A later arrival comes through the run loop; after a stop nothing does.
    bus->plug(printer("QV-L1000", "E4", 4));
    EXPECT_TRUE(loop.runUntil([&] { return added.size() == 4; }, clock.now() + 5s));
    qv::QVUSBStopDeviceNotification();
    bus->plug(printer("QV-L1000", "E5", 5));
    loop.runUntil(clock.now() + 1s);
    EXPECT_EQ(added.size(), 4u);
}

TEST_F(Watcher, AnArrivalSeenTwiceIsReportedOnce) {
    bus->plug(printer("QV-L1000", "E1"));
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(added.size(), 1u);
    qv::QVUSBDeviceAdded(added[0].device);
    EXPECT_EQ(added.size(), 1u);
}

TEST_F(Watcher, AFailedRegistrationIsReported) {
    bus->plug(printer("QV-L1000", "E1"));
    bus->setWatchResult(qv::usb::UsbResult::NotPermitted);
    EXPECT_EQ(start(), -1);
    EXPECT_TRUE(added.empty());
}

TEST_F(Watcher, DeviceIdentifiers) {
    struct Case {
        const char* name;
        std::string deviceId;
        std::optional<std::string> model;  // none: not reported
    } cases[] = {
        {"entries in any order, inner blanks kept", "CMD:PJL;MDL:QV L1000 Plus;MFG:Quorvel;", "QV L1000 Plus"},
        {"a quote ends a value", "MFG:Quorvel;MDL:QV\"L;", "QV"},
        {"long keys only", "MANUFACTURER:Quorvel;MODEL:QV-L1000;", std::nullopt},
        {"no model", "MFG:Quorvel;CMD:PJL;", std::nullopt},
        {"a model without its end", "MFG:Quorvel;MDL:QV-L1000", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        added.clear();
        auto m = bus->plug(printer("QV-L1000", "E1", 1, c.deviceId));
        ASSERT_EQ(start(), 0);
        qv::QVUSBStopDeviceNotification();
        if (c.model) {
            ASSERT_EQ(added.size(), 1u);
            EXPECT_EQ(added[0].model, *c.model);
        } else {
            EXPECT_TRUE(added.empty());
        }
        qv::QVUSBDeviceListFree(qv::QVUSBWatchedDevices());
        bus->unplug(m);
    }
}

TEST_F(Watcher, ALongIdentifierIsAskedAgainWithItsOwnLength) {
    // The serial number stands past the first 256 bytes.
    const std::string id = "MFG:Quorvel;MDL:QV-L1000;CMD:PJL;DES:" + std::string(300, 'x') + ";SERN:ABC;";
    auto m = bus->plug(printer("QV-L1000", "E1", 1, id));
    std::vector<std::size_t> lengths;
    m->setControlHook([&](const qv::usb::ControlSetup& s, std::span<std::uint8_t> data, std::size_t&) {
        if (s.requestType == 0xA1) lengths.push_back(data.size());
        return std::optional<qv::usb::UsbResult>();
    });
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(added.size(), 1u);
    // The device form once (256 bytes), the interface form twice.
    EXPECT_EQ(lengths, (std::vector<std::size_t>{256, 256, id.size() + 2}));
    // The serial number of the identifier wins over the string descriptor.
    EXPECT_EQ(added[0].deviceURI, "usb://Quorvel/QV-L1000?serial=ABC");
}

TEST_F(Watcher, SerialNumberOrLocation) {
    // No serial-number string: its location as the serial number.
    EXPECT_EQ(uriOf(printer("QV-L1000", std::nullopt, 1)), "usb://Quorvel/QV-L1000?serial=1100000");
    qv::QVUSBDeviceListFree(qv::QVUSBWatchedDevices());
    added.clear();
    SimLibrary::bus = std::make_shared<qv::usb::SimBus>(clock);
    qv::QVUSBSetBusForTesting(bus, &clock);
    // An empty serial-number string: the location form.
    EXPECT_EQ(uriOf(printer("QV-L1000", std::string(), 2)), "usb://Quorvel/QV-L1000?location=1200000");
}

TEST_F(Watcher, ASerialNumberStringThatCannotBeReadDropsTheMachine) {
    auto m = bus->plug(printer("QV-L1000", "E1"));
    m->setControlHook([](const qv::usb::ControlSetup& s, std::span<std::uint8_t>, std::size_t&) {
        const bool serialString = s.requestType == 0x80 && s.request == 6 && s.value == 0x0303;
        return serialString ? std::optional(qv::usb::UsbResult::PipeStalled) : std::nullopt;
    });
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(m->openHandles(), 0);
}

TEST_F(Watcher, NamesAreEscapedInTheURI) {
    EXPECT_EQ(uriOf(printer("QV~L1000 A/B?#", "E 1")), "usb://Quorvel/QV%7EL1000%20A%2FB%3F%23?serial=E%201");
}

TEST_F(Watcher, ABusyOrUnopenableMachineIsReportedFromWhatTheKernelPublishes) {
    auto busy = bus->plug(printer("QV-L1000", "E1", 1));
    busy->setBusy(true);
    auto locked = bus->plug(printer("QV-M2000", "E2", 2));
    locked->setOpenResult(qv::usb::UsbResult::NotPermitted);
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(addedURIs(),
              (std::vector<std::string>{"usb://Quorvel/QV-L1000?serial=E1", "usb://Quorvel/QV-M2000?serial=E2"}));
    EXPECT_EQ(busy->claims(), 0);
}

TEST_F(Watcher, AMachineHeldWithoutThePrinterDriverIsListedByItsStrings) {
    auto spec = printer("QV-L1000", "E1");
    spec.sysDeviceId.reset();  // no usblp: the kernel published no identifier
    auto held = bus->plug(spec);
    held->setBusy(true);
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].model, "QV-L1000");
    EXPECT_EQ(added[0].deviceURI, "usb://Quorvel/QV-L1000?serial=E1");
}

TEST_F(Watcher, ANonPrinterDeviceIsNeverClaimed) {
    auto spec = printer("QV-K1", "E1");
    spec.config.interfaces[0].altSettings[0].interfaceClass = 3;  // a keyboard
    spec.sysDeviceId.reset();
    auto keyboard = bus->plug(spec);
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(keyboard->claims(), 0);
    EXPECT_EQ(keyboard->opens(), 0);
}

TEST_F(Watcher, TheExaminationLeavesTheMachineFree) {
    auto m = bus->plug(printer("QV-L1000", "E1"));
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(m->claims(), 1);
    EXPECT_EQ(m->releases(), 1);
    EXPECT_EQ(m->openHandles(), 0);
}

struct VendorFilter : Watcher {
    qvtest::TempDir app;

    void resource(const std::string& xml) {
        const auto resources = app / "Tool.app/Contents/Resources";
        std::filesystem::create_directories(resources);
        std::ofstream(resources / "QVDeviceSearchID.plist") << xml;
        qv::Bundle::setMainBundlePathForTesting(app / "Tool.app");
    }
    ~VendorFilter() override { qv::Bundle::setMainBundlePathForTesting(std::nullopt); }

    static std::string plist(const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
    }
    std::size_t reportedForeign() {
        bus->plug(printer("Other", "E1", 1, std::nullopt, 0x04B8, 0x0ABC));
        EXPECT_EQ(start(), 0);
        return added.size();
    }
};

TEST_F(VendorFilter, AForeignVendorWithoutTheResourceIsNeverReported) {
    qv::Bundle::setMainBundlePathForTesting(app.path());  // no bundle at all
    EXPECT_EQ(reportedForeign(), 0u);
}

TEST_F(VendorFilter, Cases) {
    struct Case {
        const char* name;
        std::string body;  // none: a file that is no property list
        bool reported;
    } cases[] = {
        {"vendor listed, empty product dictionary",
         "<key>VendorID</key><dict><key>Other</key><string>0x04B8</string></dict>"
         "<key>ProductID</key><dict><key>Other</key><dict/></dict>",
         true},
        {"hex digits in any case",
         "<key>VendorID</key><dict><key>O</key><string>0x04b8</string></dict>"
         "<key>ProductID</key><dict><key>O</key><dict><key>p</key><string>0x0abc</string></dict></dict>",
         true},
        {"another product",
         "<key>VendorID</key><dict><key>O</key><string>0x04B8</string></dict>"
         "<key>ProductID</key><dict><key>O</key><dict><key>p</key><string>0x0ABD</string></dict></dict>",
         false},
        {"another vendor", "<key>VendorID</key><dict><key>O</key><string>0x04B9</string></dict>", false},
        {"no vendor dictionary lets every vendor pass", "<key>ProductID</key><dict/>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resource(plist(c.body));
        EXPECT_EQ(reportedForeign(), c.reported ? 1u : 0u);
        qv::QVUSBStopDeviceNotification();
        qv::QVUSBDeviceListFree(qv::QVUSBWatchedDevices());
        added.clear();
        bus = std::make_shared<qv::usb::SimBus>(clock);
        qv::QVUSBSetBusForTesting(bus, &clock);
    }
    resource("not a property list");
    EXPECT_EQ(reportedForeign(), 0u);
}

TEST(WatchedDeviceList, FindAndRemove) {
    qv::QVUSBDeviceList head;
    for (std::uint32_t loc : {1u, 2u, 3u}) {
        auto r = std::make_unique<QVUSBDeviceRecord>();
        r->locationID = loc;
        r->model = "QV-L" + std::to_string(loc);
        auto node = qv::QVUSBDeviceListNewNode(std::move(r));
        node->next = std::move(head);
        head = std::move(node);
    }
    EXPECT_EQ(qv::QVUSBDeviceListCount(head.get()), 3u);
    EXPECT_EQ(qv::QVUSBDeviceListFindByLocation(head.get(), 2)->record->model, "QV-L2");
    EXPECT_EQ(qv::QVUSBDeviceListFindByModel(head.get(), "Quorvel QV-L1 Series")->record->locationID, 1u);
    EXPECT_EQ(qv::QVUSBDeviceListFindByModel(head.get(), "qv-l1"), nullptr);
    head = qv::QVUSBDeviceListRemoveByLocation(std::move(head), 9);
    EXPECT_EQ(qv::QVUSBDeviceListCount(head.get()), 3u);
    head = qv::QVUSBDeviceListRemoveByLocation(std::move(head), 2);
    EXPECT_EQ(qv::QVUSBDeviceListCount(head.get()), 2u);
    EXPECT_EQ(qv::QVUSBDeviceListFindByLocation(head.get(), 2), nullptr);
    EXPECT_EQ(qv::QVUSBDeviceListNewNode(nullptr), nullptr);
    qv::QVUSBDeviceListFree(head);
    EXPECT_EQ(head, nullptr);
}

TEST(WatcherSignal, SigintEndsTheProcessAtOnceWithStatusZero) {
    EXPECT_EXIT(
        {
            qv::PollRunLoop loop;
            qv::QVUSBSetBusForTesting(std::make_shared<qv::usb::SimBus>(), nullptr);
            qv::QVUSBStartDeviceNotification({}, loop);
            std::atexit([] { std::fputs("exit handlers ran\n", stderr); });
            std::raise(SIGINT);
            std::fputs("still running\n", stderr);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
