#include "qv/usb/QVDeviceURI.h"

#include <gtest/gtest.h>

namespace {

using qv::Value;

TEST(DeviceURIEscape, UrlRulesPlusSeparatorsTildeAndPercentLeftAlone) {
    struct Case {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"QV-L1000 Series", "QV-L1000%20Series"},
        {"Model~2", "Model%7E2"},
        {"100%", "100%"},  // a "%" is not escaped again
        {"A/B?C#D", "A%2FB%3FC%23D"},
        {"a;b:c@d&e=f+g$h,i!j*k'l(m)n", "a;b:c@d&e=f+g$h,i!j*k'l(m)n"},
        {"<\"[\\]^`{|}>", "%3C%22%5B%5C%5D%5E%60%7B%7C%7D%3E"},
        {"Büro", "B%C3%BCro"},
        {"tab\tnl\n", "tab%09nl%0A"},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::QVURICreateEscapedString(c.text), c.escaped) << c.text;
}

TEST(DeviceURIBuild, SerialOrLocationQuery) {
    EXPECT_EQ(qv::QVUSBCreateDeviceURIWith("Quorvel", "QV-L1000 Series", "E12345678", 0x14200000),
              "usb://Quorvel/QV-L1000%20Series?serial=E12345678");
    EXPECT_EQ(qv::QVUSBCreateDeviceURIWith("Quorvel", "QV-L1000", "", 0x14200000),
              "usb://Quorvel/QV-L1000?location=14200000");
    EXPECT_EQ(qv::QVUSBCreateDeviceURIWith("A/B", "C?D", "E#F", 1), "usb://A%2FB/C%3FD?serial=E%23F");
}

TEST(DeviceURIParse, UsbParts) {
    struct Case {
        const char* uri;
        const char* vendor;
        const char* model;
        const char* serial;  // nullptr: no "SerialNumber"
    } cases[] = {
        {"usb://Quorvel/QV-L1000?serial=E12345678", "Quorvel", "QV-L1000", "E12345678"},
        {"usb://Quorvel/QV-L1000?location=14200000", "Quorvel", "QV-L1000", "14200000"},
        {"usb://Quor%20vel/QV%7EL1000%20Series?serial=1", "Quor vel", "QV~L1000 Series", "1"},
        // Split before unescaping: escaped separators stay in the names.
        {"usb://A%2FB/C%3FD?serial=E%3FF", "A/B", "C?D", "E?F"},
        // The last key=value piece wins, whatever its key.
        {"usb://Q/M?serial=1?location=ff", "Q", "M", "ff"},
        {"usb://Q/M?junk?serial=a=b", "Q", "M", "a=b"},
        {"usb://Q/M", "Q", "M", nullptr},
        {"usb://Q/M/extra?serial=1", "Q", "M", nullptr},
    };
    for (const auto& c : cases) {
        const Value d = qv::QVDeviceURICopyDict(c.uri, "");
        ASSERT_TRUE(d.isDict()) << c.uri;
        EXPECT_EQ(d.getString("Location"), "USB") << c.uri;
        EXPECT_EQ(d.getString("VendorName"), c.vendor) << c.uri;
        EXPECT_EQ(d.getString("ModelName"), c.model) << c.uri;
        if (c.serial)
            EXPECT_EQ(d.getString("SerialNumber"), c.serial) << c.uri;
        else
            EXPECT_FALSE(d.contains("SerialNumber")) << c.uri;
    }
}

TEST(DeviceURIParse, RoundTripOfAwkwardNames) {
    const char* names[] = {"Quorvel", "QV L1000/Series?2#x", "~tilde~", "Büro Drucker", "a&b=c;d", ""};
    for (const char* vendor : names)
        for (const char* model : names) {
            const Value d = qv::QVDeviceURICopyDict(qv::QVUSBCreateDeviceURIWith(vendor, model, model, 0xabc), "");
            EXPECT_EQ(d.getString("VendorName"), vendor);
            EXPECT_EQ(d.getString("ModelName"), model);
            EXPECT_EQ(d.getString("SerialNumber"), *model ? model : "abc");
        }
}

TEST(DeviceURIParse, Refused) {
    const char* refused[] = {
        "usb://Quorvel",             // no model part
        "USB://Quorvel/M?serial=1",  // the scheme's case counts
        "ipp://host/printers/q",
        "socket://10.0.0.1:9100",
        "usb:Quorvel/M",
        "Quorvel/M",
        "://x/y",
        "usb://Q%zz/M",  // broken escape
        "usb://Q/M%FF",  // not UTF-8
        "usb://Q/M?serial=%4",
        "",
    };
    for (const char* uri : refused) EXPECT_TRUE(qv::QVDeviceURICopyDict(uri, "").isNone()) << uri;
}

TEST(DeviceURIParse, DnssdServiceNameGivesVendorModelAndLocation) {
    Value d = qv::QVDeviceURICopyDict(
        "dnssd://Quorvel%20QV-L1000%20Series%20%5B0a1b2c%5D._pdl-datastream._tcp.local./?bidi", "Quorvel");
    EXPECT_EQ(d.getString("VendorName"), "Quorvel");
    EXPECT_EQ(d.getString("ModelName"), "QV-L1000 Series");
    EXPECT_EQ(d.getString("Location"), "local");
    EXPECT_FALSE(d.contains("SerialNumber"));

    d = qv::QVDeviceURICopyDict("dnssd://Office%20%20Printer%20.hidden%20[x%20y]._ipp._tcp.local.", "Quorvel");
    EXPECT_EQ(d.getString("VendorName"), "");
    EXPECT_EQ(d.getString("ModelName"), "Office Printer");

    // Two pieces or fewer: no location.
    d = qv::QVDeviceURICopyDict("dnssd://Name._ipp", "");
    EXPECT_FALSE(d.contains("Location"));
    EXPECT_EQ(d.getString("ModelName"), "Name");
}

}  // namespace
