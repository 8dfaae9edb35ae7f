#include "qv/discovery/QVBonjourSearch.h"
#include "qv/discovery/QVDevice.h"

#include "DiscoveryFixture.h"
#include "qvtest/InstallerMedia.h"

namespace {

using namespace qvdisctest;
using qv::QVBonjourSearch;
using qv::Value;
namespace key = qv::device_key;

const char* const kPdl = "_pdl-datastream._tcp.";
const char* const kPrinter = "_printer._tcp.";

using SearchTest = DiscoveryTest;

TEST_F(SearchTest, OneBrowserReportsUpdatesThenUpdateAndRemoveByInterface) {
    open(2);
    auto observer = std::make_shared<RecordingDeviceObserver>();
    QVBonjourSearch search;
    search.addQVDeviceObserver(observer);
    search.startBrowsing({kPdl});
    const std::string name = "Büro 3/4 (Flur)";
    auto& pub = publish(name, "_pdl-datastream._tcp",
                        {"usb_MFG=Acme", "usb_MDL=LX 1", "note=Room 7", "pdl=application/vnd.x,image/urf"});

    // One resolution per add report, each after the browser marked it.
    ASSERT_TRUE(runUntil([&] {
        return !observer->events.empty() &&
               observer->events.back().device[key::kIPAddressList] == Value::array({"10.77.0.1", "10.77.1.1"});
    }));
    EXPECT_EQ(observer->count(DeviceEvent::Add), 0u);
    const Value& d = observer->events.back().device;
    EXPECT_EQ(d.getString(key::kDisplayName), name);
    EXPECT_EQ(d[key::kBonjourServiceType], Value::array({kPdl}));
    EXPECT_EQ(d.getString(key::kUsbMFG), "Acme");
    EXPECT_EQ(d.getString(key::kUsbMDL), "LX 1");
    EXPECT_EQ(d.getString(key::kLocation), "Room 7");
    EXPECT_EQ(d.getString(key::kDeviceURI), qv::QVNetServiceCreateDeviceURIWith(name, kPdl, "local."));
    EXPECT_EQ(d[key::kIsNetwork], Value(true));
    EXPECT_EQ(search.supportTypes(name, "local."), Value::array({kPdl}));
    EXPECT_EQ(search.supportTypes(std::nullopt, "local."), Value::array());

    observer->events.clear();
    ASSERT_TRUE(net_->setLink(0, false));
    ASSERT_TRUE(runUntil([&] { return !observer->events.empty(); }));
    EXPECT_EQ(observer->events.front().kind, DeviceEvent::Update);

    observer->events.clear();
    pub.stop();
    ASSERT_TRUE(runUntil([&] { return observer->count(DeviceEvent::Remove) == 1; }));
    const Value& gone = observer->events.back().device;
    EXPECT_EQ(gone.getString(key::kDisplayName), name);
    EXPECT_EQ(gone[key::kBonjourServiceType], Value::array());
}

TEST_F(SearchTest, TwoBrowsersAddThenUpdateAndListBothTypes) {
    open(1);
    auto observer = std::make_shared<RecordingDeviceObserver>();
    auto second = std::make_shared<RecordingDeviceObserver>();
    QVBonjourSearch search;
    search.addQVDeviceObserver(observer);
    search.addQVDeviceObserver(second);
    search.startBrowsing({kPdl, kPrinter});
    publish("Twin", "_pdl-datastream._tcp", {"usb_MDL=LX 1"});
    ASSERT_TRUE(runUntil([&] { return observer->events.size() >= 1; }));
    ASSERT_TRUE(runUntil([&] { return search.supportTypes("Twin", "local.").size() == 1; }));
    runFor(300ms);
    // The first browser's own type: marked resolved before anyone hears.
    ASSERT_EQ(observer->events.size(), 2u);
    EXPECT_EQ(observer->events[0].kind, DeviceEvent::Update);
    EXPECT_EQ(observer->events[1].kind, DeviceEvent::Update);

    // The second browser's type reaches us first through the first browser,
    // before the second has marked it: add, then update.
    observer->events.clear();
    publish("Twin", "_printer._tcp", {"usb_MDL=LX 1"});
    ASSERT_TRUE(runUntil([&] { return observer->events.size() >= 2; }));
    EXPECT_EQ(observer->events[0].kind, DeviceEvent::Add);
    EXPECT_EQ(observer->events[1].kind, DeviceEvent::Update);
    EXPECT_EQ(observer->events[1].device[key::kBonjourServiceType], Value::array({kPdl, kPrinter}));
    EXPECT_EQ(observer->events[1].device.getString(key::kDeviceURI), "dnssd://Twin._printer._tcp.local.");
    EXPECT_EQ(second->events.size(), observer->events.size() + 2);

    search.removeQVDeviceObserver(second);
    search.stopBrowsing();
    EXPECT_EQ(search.supportTypes("Twin", "local."), Value::array());
    observer->events.clear();
    publish("Third", "_printer._tcp");
    runFor(1s);
    EXPECT_TRUE(observer->events.empty());
}

TEST_F(SearchTest, TheSetupWizardsFormBrowsesTheMediasType) {
    open(1);
    qvtest::InstallerMedia media;
    media.commonInfo().set("BonjourNetwork", "_ipp._tcp.");
    media.write();
    qvtest::ScopedMainBundle app(media.wizardPath());

    auto observer = std::make_shared<RecordingDeviceObserver>();
    QVBonjourSearch search;
    search.addQVDeviceObserver(observer);
    search.startBrowsing();
    publish("Media Type", "_ipp._tcp", {"usb_MFG=Acme"});
    publish("Other Type", "_printer._tcp");
    ASSERT_TRUE(runUntil([&] { return !observer->events.empty(); }));
    runFor(500ms);
    for (const auto& e : observer->events) {
        EXPECT_EQ(e.device.getString(key::kDisplayName), "Media Type");
        EXPECT_EQ(e.device[key::kBonjourServiceType], Value::array({"_ipp._tcp."}));
    }
}

}  // namespace
