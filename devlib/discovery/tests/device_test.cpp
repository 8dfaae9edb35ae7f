#include "qv/discovery/QVDevice.h"
#include "qv/discovery/QVNetService.h"
#include "qv/netconf/NetConf.h"

#include <gtest/gtest.h>

namespace {

using qv::Value;
using qv::bonjour::Service;
namespace key = qv::device_key;

const char* const kAllKeys[] = {key::kDisplayName, key::kBonjourServiceType, key::kUsbMFG,
                                key::kUsbMDL,      key::kLocation,           key::kIsUSB,
                                key::kIsNetwork,   key::kDeviceURI,          key::kIPAddressList};

void expectEveryKey(const Value& record) {
    EXPECT_EQ(record.size(), std::size(kAllKeys));
    for (const char* k : kAllKeys) EXPECT_TRUE(record.contains(k)) << k;
}

std::shared_ptr<Service> resolved(const char* name, const char* type, std::vector<std::string> txt,
                                  std::vector<std::string> addresses = {"10.0.0.5"}) {
    auto s = Service::create(name, type, "local.");
    s->setResolvedForTesting(std::move(addresses), std::move(txt));
    return s;
}

struct TxtCase {
    const char* type;
    std::vector<std::string> txt;
    std::optional<std::string> manufacturer, model, note;
    bool urf;
};

TEST(TxtFields, FollowTheServiceType) {
    const std::vector<std::string> printerTxt{
        "usb_MFG=Acme", "usb_MDL=LX 1", "note=2nd floor", "pdl=application/pdf,IMAGE/URF", "mfg=Other", "mdl=Other"};
    const TxtCase cases[] = {
        {"_pdl-datastream._tcp.", printerTxt, "Acme", "LX 1", "2nd floor", true},
        {"_printer._tcp.", printerTxt, "Acme", "LX 1", "2nd floor", true},
        {"_ipp._tcp.", printerTxt, "Acme", "LX 1", "2nd floor", true},
        {"_scanner._tcp.", printerTxt, "Other", "Other", "2nd floor", true},
        {"_http._tcp.", printerTxt, std::nullopt, std::nullopt, "2nd floor", true},
        {"_ipp._tcp.", {"USB_mfg=Upper", "pdl=image/png"}, "Upper", std::nullopt, std::nullopt, false},
        // Not UTF-8: no text at all.
        {"_ipp._tcp.", {"usb_MFG=\xff\xfe", "note=\xc3"}, std::nullopt, std::nullopt, std::nullopt, false},
        {"_ipp._tcp.", {}, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto s = resolved("M", c.type, c.txt);
        EXPECT_EQ(qv::QVNetServiceCopyManufacturer(s), c.manufacturer) << c.type;
        EXPECT_EQ(qv::QVNetServiceCopyModelName(s), c.model) << c.type;
        EXPECT_EQ(qv::QVNetServiceCopyNote(s), c.note) << c.type;
        EXPECT_EQ(qv::QVNetServiceSupportsURF(s), c.urf) << c.type;
    }
    EXPECT_EQ(qv::QVNetServiceCopyModelName(nullptr), std::nullopt);
    EXPECT_EQ(qv::QVNetServiceGetName(nullptr), nullptr);
    EXPECT_FALSE(qv::QVNetServiceSupportsURF(nullptr));
}

TEST(NetworkRecord, HasEveryKeyResolvedOrNot) {
    auto unresolvedService = Service::create("Office Printer", "_pdl-datastream._tcp.", "local.");
    const Value unresolved = qv::QVDevice::initWithService(unresolvedService, Value::array({"_pdl-datastream._tcp."}));
    expectEveryKey(unresolved);
    EXPECT_EQ(unresolved.getString(key::kDeviceURI), "dnssd://Office%20Printer._pdl-datastream._tcp.local./?bidi");
    EXPECT_EQ(unresolved[key::kIPAddressList], Value::array());
    EXPECT_EQ(unresolved.getString(key::kDisplayName), "Office Printer");
    EXPECT_EQ(unresolved.getString(key::kUsbMFG), "");
    EXPECT_EQ(unresolved[key::kIsNetwork], Value(true));
    EXPECT_EQ(unresolved[key::kIsUSB], Value(false));

    auto s = resolved("Office Printer", "_printer._tcp.", {"usb_MFG=Acme", "usb_MDL=LX 1", "note=Hall"},
                      {"10.0.0.5", "fe80::1%eth0"});
    const Value full = qv::QVDevice::initWithService(s, Value());
    expectEveryKey(full);
    EXPECT_EQ(full[key::kBonjourServiceType], Value::array());
    EXPECT_EQ(full.getString(key::kUsbMFG), "Acme");
    EXPECT_EQ(full.getString(key::kUsbMDL), "LX 1");
    EXPECT_EQ(full.getString(key::kLocation), "Hall");
    EXPECT_EQ(full[key::kIPAddressList], Value::array({"10.0.0.5", "fe80::1%eth0"}));

    const Value none = qv::QVDevice::initWithService(nullptr, Value());
    expectEveryKey(none);
    for (const char* k : {key::kDisplayName, key::kUsbMFG, key::kUsbMDL, key::kLocation, key::kDeviceURI})
        EXPECT_EQ(none[k], Value("")) << k;
    EXPECT_EQ(none[key::kIPAddressList], Value::array());
}

TEST(UsbRecord, JoinsMakerAndModelOrEmptiesEveryText) {
    const std::string computer = qv::netconf::copyComputerName().value_or("");
    ASSERT_FALSE(computer.empty());
    struct Case {
        std::optional<std::string_view> mfg, mdl, uri;
        const char *name, *location, *outMfg, *outMdl, *outUri;
    };
    const Case cases[] = {
        {"Acme", "LX 1", "usb://Acme/LX%201?serial=7", "Acme LX 1", computer.c_str(), "Acme", "LX 1",
         "usb://Acme/LX%201?serial=7"},
        {"Acme", std::nullopt, "usb://Acme/LX", "", "", "", "", ""},
        {std::nullopt, "LX 1", "usb://Acme/LX", "", "", "", "", ""},
        {"Acme", "LX 1", std::nullopt, "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const Value r = qv::QVDevice::initWithUsbMFG(c.mfg, c.mdl, c.uri);
        expectEveryKey(r);
        EXPECT_EQ(r.getString(key::kDisplayName), c.name);
        EXPECT_EQ(r.getString(key::kLocation), c.location);
        EXPECT_EQ(r.getString(key::kUsbMFG), c.outMfg);
        EXPECT_EQ(r.getString(key::kUsbMDL), c.outMdl);
        EXPECT_EQ(r.getString(key::kDeviceURI), c.outUri);
        EXPECT_EQ(r[key::kIsUSB], Value(true));
        EXPECT_EQ(r[key::kIsNetwork], Value(false));
        EXPECT_EQ(r[key::kBonjourServiceType], Value::array());
        EXPECT_EQ(r[key::kIPAddressList], Value::array());
    }
}

}  // namespace
