// The wizard's device records, address lists and device URIs, from
// services built by hand.

#include "qv/airwizard/WizardDiscovery.h"
#include "qv/discovery/QVDevice.h"
#include "qv/netconf/NetConf.h"

#include <gtest/gtest.h>

namespace {

using qv::Value;
using qv::bonjour::Service;
namespace key = qv::device_key;
namespace awkey = qv::airwizard::device_key;
using qv::airwizard::QVDevice;

std::shared_ptr<Service> resolved(const char* name, const char* type, std::vector<std::string> txt,
                                  std::vector<std::string> addresses) {
    auto s = Service::create(name, type, "local.");
    s->setResolvedForTesting(std::move(addresses), std::move(txt));
    return s;
}

TEST(WizardRecord, AScannerServiceIsANetworkMachineWithTheWizardsKeys) {
    const Value types = Value::array({"_scanner._tcp."});
    const Value r = QVDevice::initWithService(
        resolved("Office Scanner", "_scanner._tcp.", {"mfg=Quorvel", "mdl=MF 20", "note=Hall", "pdl=image/jpeg"},
                 {"fe80::1%eth0", "169.254.10.1", "2001:db8::5", "10.0.0.5"}),
        types);
    EXPECT_EQ(r, Value::dict({
                     {key::kDisplayName, "Office Scanner"},
                     {key::kBonjourServiceType, types},
                     {key::kUsbMFG, "Quorvel"},
                     {key::kUsbMDL, "MF 20"},
                     {key::kLocation, "Hall"},
                     {awkey::kLocationID, 0},
                     {key::kIsUSB, false},
                     {key::kIsNetwork, true},
                     {key::kDeviceURI, "dnssd://Office%20Scanner._scanner._tcp.local."},
                     {key::kIPAddressList, Value::array({"169.254.10.1", "10.0.0.5"})},
                     {awkey::kIsEnableAirPrint, false},
                 }));
    EXPECT_FALSE(r.contains(awkey::kConnectedDeviceTypeByUSB));
}

TEST(WizardRecord, AirPrintFollowsThePdlEntryAndOnlyIPv6MeansNoAddresses) {
    const Value r = QVDevice::initWithService(
        resolved("P", "_pdl-datastream._tcp.", {"usb_MFG=Q", "usb_MDL=M", "pdl=application/pdf,Image/URF"},
                 {"fe80::1%eth0"}),
        Value());
    EXPECT_TRUE(r.getBool(awkey::kIsEnableAirPrint));
    EXPECT_EQ(r[key::kIPAddressList], Value::array());
    EXPECT_EQ(r[key::kBonjourServiceType], Value::array());
    EXPECT_EQ(r.getString(key::kDeviceURI), "dnssd://P._pdl-datastream._tcp.local./?bidi");

    const Value none = QVDevice::initWithService(nullptr, Value());
    EXPECT_EQ(none.getString(key::kDisplayName), "");
    EXPECT_EQ(none.getString(key::kDeviceURI), "");
    EXPECT_FALSE(none.getBool(awkey::kIsEnableAirPrint));
    EXPECT_EQ(none.getInt(awkey::kLocationID, -1), 0);
    EXPECT_EQ(none[key::kIPAddressList], Value::array());
}

TEST(WizardRecord, UsbFormNeedsAllFourPartsAndCarriesTheConnectedTypeOnlyWhenGiven) {
    const Value full =
        QVDevice::initWithUsbMFG("Quorvel", "ML 1", "usb://Quorvel/ML%201?serial=9", 0x14100000, Value(2));
    EXPECT_EQ(full.getString(key::kDisplayName), "Quorvel ML 1");
    EXPECT_EQ(full.getString(key::kLocation), qv::netconf::copyComputerName().value_or(""));
    EXPECT_EQ(full.getInt(awkey::kLocationID), 0x14100000);
    EXPECT_TRUE(full.getBool(key::kIsUSB));
    EXPECT_FALSE(full.getBool(key::kIsNetwork));
    EXPECT_EQ(full[awkey::kConnectedDeviceTypeByUSB], Value(2));

    const Value partial = QVDevice::initWithUsbMFG("Quorvel", "ML 1", std::nullopt, 7);
    EXPECT_EQ(partial.getString(key::kDisplayName), "");
    EXPECT_EQ(partial.getString(key::kUsbMFG), "");
    EXPECT_EQ(partial.getInt(awkey::kLocationID, -1), 0);
    EXPECT_FALSE(partial.contains(awkey::kConnectedDeviceTypeByUSB));
}

TEST(WizardAddresses, OnlyIPv4InThePlatformsOrder) {
    EXPECT_EQ(qv::airwizard::QVNetServiceCopyAddressList(
                  resolved("A", "_ipp._tcp.", {}, {"::1", "10.0.0.2", "fe80::2%lo", "10.0.0.1"})),
              Value::array({"10.0.0.2", "10.0.0.1"}));
    EXPECT_TRUE(qv::airwizard::QVNetServiceCopyAddressList(resolved("A", "_ipp._tcp.", {}, {"::1"})).isNone());
    EXPECT_TRUE(qv::airwizard::QVNetServiceCopyAddressList(nullptr).isNone());
}

TEST(WizardURIs, AlwaysDnssdAndOtherSchemesLookedUpForIPv4) {
    EXPECT_EQ(qv::airwizard::QVNetServiceCreateDeviceURIWith("a b/c(d)", "_pdl-datastream._tcp.", "local."),
              "dnssd://a%20b%2Fc%28d%29._pdl-datastream._tcp.local./?bidi");
    struct Case {
        const char* uri;
        int result;
        Value list;
    };
    const Case cases[] = {
        {"usb://Quorvel/ML?serial=1", 1, Value()},
        {"socket://127.0.0.1:9100", 0, Value::array({"127.0.0.1"})},
        {"ipp://user@127.0.0.1/ipp/print", 0, Value::array({"127.0.0.1"})},
        {"ipp://[::1]:631/", 1, Value()},
        {"lpd:///queue", 1, Value()},
        {"no scheme at all", 1, Value()},
    };
    for (const auto& c : cases) {
        Value list = Value("untouched");
        EXPECT_EQ(qv::airwizard::QVDeviceURICopyAddressList(c.uri, &list, 1), c.result) << c.uri;
        EXPECT_EQ(list, c.list) << c.uri;
    }
    const std::string longHost = "ipp://" + std::string(1025, 'a') + "/";
    EXPECT_EQ(qv::airwizard::QVDeviceURICopyAddressList(longHost, nullptr, 1), 1);
}

}  // namespace
