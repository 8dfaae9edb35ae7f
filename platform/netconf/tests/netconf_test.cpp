#include "qv/netconf/NetConf.h"

#include "qv/Process.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>

namespace {

using qv::netconf::Interface;

TEST(NetConf, ComputerNameIsWhatTheSystemsToolReports) {
    auto ours = qv::Process::run({"hostname"}, {.searchPath = true, .captureStdout = true});
    ASSERT_TRUE(ours.status.success());
    std::string expected = ours.output;
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
    EXPECT_EQ(qv::netconf::copyComputerName(), expected);
}

// A getifaddrs list built by hand, for entries a test machine cannot make.
class FakeIfaddrs {
public:
    // Addresses are IPv4 texts; an empty text leaves the field null, "v6"
    // makes an IPv6 address.
    void add(const char* name, unsigned flags, const char* address, const char* mask = "", const char* broadcast = "") {
        entries_.push_back({});
        ifaddrs& e = entries_.back();
        e.ifa_name = const_cast<char*>(name);
        e.ifa_flags = flags;
        e.ifa_addr = sockaddr(address);
        e.ifa_netmask = sockaddr(mask);
        e.ifa_broadaddr = sockaddr(broadcast);
        if (entries_.size() > 1) entries_[entries_.size() - 2].ifa_next = &e;
    }
    const ifaddrs* list() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    ::sockaddr* sockaddr(const char* text) {
        if (text[0] == '\0') return nullptr;
        addresses_.push_back({});
        sockaddr_storage& s = addresses_.back();
        if (std::string(text) == "v6") {
            s.ss_family = AF_INET6;
        } else {
            auto& in = reinterpret_cast<sockaddr_in&>(s);
            in.sin_family = AF_INET;
            EXPECT_EQ(::inet_pton(AF_INET, text, &in.sin_addr), 1) << text;
        }
        return reinterpret_cast<::sockaddr*>(&s);
    }
    std::deque<ifaddrs> entries_;
    std::deque<sockaddr_storage> addresses_;
};

TEST(NetConf, InterfacesAreGroupedInTheSystemsOrderWithTheirIPv4Configuration) {
    const unsigned up = IFF_UP | IFF_BROADCAST;
    FakeIfaddrs f;
    f.add("lo", IFF_UP | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0");
    f.add("eth0", up, "v6");
    f.add("eth0", up, "192.168.1.20", "255.255.255.0", "192.168.1.255");
    f.add("wlan0", IFF_BROADCAST, "10.0.0.5", "255.0.0.0", "10.255.255.255");            // down
    f.add("tun0", IFF_UP | IFF_POINTOPOINT, "10.8.0.2", "255.255.255.255", "10.8.0.1");  // a peer, no broadcast
    f.add("eth0", up, "192.168.7.1", "", "192.168.7.255");                               // no mask
    f.add("eth1", up, "172.16.0.1", "255.255.0.0", "172.16.0.1");                        // no broadcast of its own
    f.add("eth2", up, "", "255.0.0.0");                                                  // no address
    f.add("eth3", up, "v6");
    const std::vector<Interface> expected = {
        {"lo", true, {"127.0.0.1"}, {}, {"255.0.0.0"}},
        {"eth0", false, {"192.168.1.20", "192.168.7.1"}, {"192.168.1.255", "192.168.7.255"}, {"255.255.255.0"}},
        {"tun0", false, {"10.8.0.2"}, {}, {"255.255.255.255"}},
        {"eth1", false, {"172.16.0.1"}, {}, {"255.255.0.0"}},
    };
    EXPECT_EQ(qv::netconf::interfacesFrom(f.list()), expected);
    EXPECT_TRUE(qv::netconf::interfacesFrom(nullptr).empty());
}

TEST(NetConf, ThisMachineHasItsLoopback) {
    std::vector<Interface> interfaces{{"stale", false, {}, {}, {}}};
    ASSERT_EQ(qv::netconf::copyIPv4Interfaces(interfaces), 0);
    bool loopback = false;
    for (const Interface& i : interfaces)
        if (i.loopback && !i.addresses.empty() && i.addresses.front() == "127.0.0.1") loopback = true;
    EXPECT_TRUE(loopback);
    for (const Interface& i : interfaces) EXPECT_NE(i.name, "stale");
}

}  // namespace
