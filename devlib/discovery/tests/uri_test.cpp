#include "qv/discovery/QVNetService.h"

#include "DiscoveryFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace qvdisctest;
using qv::Value;

struct UriCase {
    const char* name;
    const char* type;
    const char* uri;
};

TEST(DeviceURI, EscapesTheNameAndMarksTheDataStreamType) {
    const UriCase cases[] = {
        {"Office Printer", "_pdl-datastream._tcp.", "dnssd://Office%20Printer._pdl-datastream._tcp.local./?bidi"},
        {"A/B", "_ipp._tcp.", "dnssd://A%2FB._ipp._tcp.local."},
        {"My.Printer", "_printer._tcp.", "dnssd://My.Printer._printer._tcp.local."},
        {"100% #1", "_ipp._tcp.", "dnssd://100%25%20%231._ipp._tcp.local."},
        {"a();:@&=+,/?b", "_ipp._tcp.", "dnssd://a%28%29%3B%3A%40%26%3D%2B%2C%2F%3Fb._ipp._tcp.local."},
        {"x-_.!~*'$y", "_ipp._tcp.", "dnssd://x-_.!~*'$y._ipp._tcp.local."},
        {"Büro<\"[]>", "_scanner._tcp.", "dnssd://B%C3%BCro%3C%22%5B%5D%3E._scanner._tcp.local."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::QVNetServiceCreateDeviceURIWith(c.name, c.type, "local."), c.uri) << c.name;
    EXPECT_EQ(qv::QVNetServiceCopyDeviceURI(nullptr), std::nullopt);
}

TEST(DeviceURIParser, RefusesWhatIsNoServiceURIAtOnce) {
    const char* refused[] = {
        "usb://Maker/Model?serial=1",
        "dnssd://Name._ipp._xcp.local.",    // no protocol label
        "dnssd://Name._ipp._tcp.example.",  // no "local." after it
        "dnssd://local._ipp._tcp.",         // "local." only before it
        "mdns://_tcp.local.",               // no type before the label
        "dnssd://Bad%zzName._ipp._tcp.local.",
        "dnssd://Bad%FFName._ipp._tcp.local.",  // not UTF-8
        "file:///tmp/x",                        // no host
        "garbage",
    };
    for (const char* uri : refused) {
        const auto start = std::chrono::steady_clock::now();
        Value list = Value("unset");
        EXPECT_EQ(qv::QVDeviceURICopyAddressList(uri, &list, 5), 1) << uri;
        EXPECT_TRUE(list.isNone()) << uri;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << uri;
    }
}

// What the builder writes the parser reads back, whatever the name holds,
// protocol labels and "local." included.
TEST(DeviceURIParser, ReadsBackTheServiceTheBuilderNamed) {
    const std::pair<const char*, const char*> services[] = {
        {"My.Printer", "_ipp._tcp."},         {"Office Printer", "_pdl-datastream._tcp."},
        {"Lab._tcp.Printer", "_ipp._tcp."},   {"x._udp.local.y", "_ipp._tcp."},
        {"a._tcp.local.b", "_scanner._udp."}, {"100% #1 / Büro?", "_printer._tcp."},
        {"trailing.", "_ipp._tcp."},
    };
    for (const auto& [name, type] : services) {
        const std::string uri = qv::QVNetServiceCreateDeviceURIWith(name, type, "local.");
        EXPECT_EQ(qv::QVDeviceURIServiceOf(uri), (qv::QVDeviceURIService{name, type, "local."})) << uri;
    }
    EXPECT_EQ(qv::QVDeviceURIServiceOf("mdns://My.Printer._ipp._tcp.local."),
              (qv::QVDeviceURIService{"My.Printer", "_ipp._tcp.", "local."}));
    EXPECT_EQ(qv::QVDeviceURIServiceOf("ipp://127.0.0.1/"), std::nullopt);
}

TEST(DeviceURIParser, OtherURIsGiveTheirHostsFirstAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"ipp://127.0.0.1:631/printers/x", "127.0.0.1"},
        {"socket://user@10.1.2.3", "10.1.2.3"},
        {"http://[::1]:80/", "::1"},
        {"lpd://localhost/queue", nullptr},  // either family, as the resolver says
    };
    for (const auto& [uri, address] : cases) {
        Value list;
        ASSERT_EQ(qv::QVDeviceURICopyAddressList(uri, &list, 1), 0) << uri;
        ASSERT_EQ(list.size(), 1u) << uri;
        if (address) {
            EXPECT_EQ(list.at(0).asString(), address) << uri;
        }
    }
}

using DeviceURIRoundTrip = DiscoveryTest;

// The parser finds the very service the builder named, whatever its name.
TEST_F(DeviceURIRoundTrip, ParsedNamesResolveToTheirService) {
    open(1);
    const std::pair<std::string, std::string> services[] = {
        {"My.Printer", "_ipp._tcp"},
        {"Lab._tcp.Printer", "_ipp._tcp"},
        {"100% #1 / Büro (2F)", "_pdl-datastream._tcp"},
        {"日本語 プリンタ", "_printer._tcp"},
    };
    for (const auto& [name, type] : services) publish(name, type);
    for (const auto& [name, type] : services) {
        const std::string uri = qv::QVNetServiceCreateDeviceURIWith(name, type + ".", "local.");
        Value list;
        ASSERT_EQ(qv::QVDeviceURICopyAddressList(uri, &list, 5), 0) << uri;
        EXPECT_EQ(list, Value::array({"10.77.0.1"})) << uri;
    }
    Value list;
    EXPECT_EQ(qv::QVDeviceURICopyAddressList("dnssd://Nobody._ipp._tcp.local.", &list, 2), 1);
    EXPECT_TRUE(list.isNone());
}

}  // namespace
