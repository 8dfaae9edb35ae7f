// The interface readers, the cached list and its netlink refresh, in a
// network namespace of the test's own whose interfaces the test sets up.

#include "qv/snmp/SysConfig.h"
#include "SnmpFixture.h"
#include "SysConfigInternal.h"
#include "qv/Clock.h"
#include "qv/RunLoop.h"

#include <chrono>

using namespace qvsnmptest;
using qv::Value;

namespace {

Value texts(std::initializer_list<const char*> t) {
    Value a = Value::array();
    for (const char* s : t) a.append(s);
    return a;
}

Value freshList() {
    Value list;
    EXPECT_EQ(QVSysConfigCopyCurrentLocalAddressList(list), 0);
    return list;
}

bool holds(const Value& list, const char* address) {
    for (const Value& i : list.asArray())
        for (const Value& a : i["Addresses"].asArray())
            if (a == Value(address)) return true;
    return false;
}

class SysConfigTest : public NamespaceTest {
protected:
    // lo; v0 (up, two addresses, the second without a broadcast address)
    // and its peer v1 (up, no address); v2 down with an address; the test's
    // thread inside.
    void makeInterfaces() {
        ASSERT_TRUE(ipIn(*ns_, {"link", "add", "v0", "type", "veth", "peer", "name", "v1"}));
        ASSERT_TRUE(ipIn(*ns_, {"addr", "add", "10.88.0.1/16", "brd", "+", "dev", "v0"}));
        ASSERT_TRUE(ipIn(*ns_, {"addr", "add", "10.99.1.1/24", "dev", "v0"}));
        ASSERT_TRUE(ipIn(*ns_, {"link", "set", "v0", "up"}));
        ASSERT_TRUE(ipIn(*ns_, {"link", "set", "v1", "up"}));
        ASSERT_TRUE(ipIn(*ns_, {"link", "add", "v2", "type", "veth", "peer", "name", "v3"}));
        ASSERT_TRUE(ipIn(*ns_, {"addr", "add", "10.55.0.1/24", "dev", "v2"}));
        enter();
    }
    void TearDown() override {
        RemoveNetworkInterfaceListChangeCallbackSCF();  // while its loop lives
        NamespaceTest::TearDown();
    }
    qv::PollRunLoop loop_;
};

TEST_F(SysConfigTest, ListHoldsTheInterfacesThatAreUpWithTheirIPv4Configuration) {
    makeInterfaces();
    Value list = freshList();
    EXPECT_EQ(list, Value::array({
                        Value::dict({{"Addresses", texts({"127.0.0.1"})}, {"SubnetMasks", texts({"255.0.0.0"})}}),
                        Value::dict({{"Addresses", texts({"10.88.0.1", "10.99.1.1"})},
                                     {"BroadcastAddresses", texts({"10.88.255.255"})},
                                     {"SubnetMasks", texts({"255.255.0.0", "255.255.255.0"})}}),
                    }));
    // The out value must be empty on entry.
    EXPECT_EQ(QVSysConfigCopyCurrentLocalAddressList(list), 1);

    EXPECT_EQ(QVSysConfigAddressListCount(list), 2u);
    EXPECT_EQ(QVSysConfigAddressListCount(Value("no list")), 0u);
    EXPECT_EQ(QVSysConfigAddressAtIndex(list, 1), "10.88.0.1");
    EXPECT_EQ(QVSysConfigSubnetMaskAtIndex(list, 1), "255.255.0.0");
    EXPECT_EQ(QVSysConfigBroadcastAddressAtIndex(list, 1), "10.88.255.255");
    EXPECT_EQ(QVSysConfigBroadcastAddressAtIndex(list, 0), std::nullopt);  // loopback has none
    EXPECT_EQ(QVSysConfigAddressAtIndex(list, 2), std::nullopt);
    EXPECT_EQ(QVSysConfigValueAtIndex(list, 1, "Router"), std::nullopt);
    EXPECT_EQ(QVSysConfigValueAtIndex(Value::array({Value::dict({{"Addresses", Value::array()}})}), 0, "Addresses"),
              std::nullopt);

    EXPECT_EQ(QVSCcurrentAddressWithInterfaceName("v0"), "10.88.0.1");
    EXPECT_EQ(QVSCcurrentAddressWithInterfaceName("lo"), "127.0.0.1");
    EXPECT_EQ(QVSCcurrentAddressWithInterfaceName("v1"), std::nullopt);
    EXPECT_EQ(QVSCcurrentAddressWithInterfaceName("v2"), std::nullopt);  // down
    EXPECT_EQ(QVSCcurrentAddressWithInterfaceName("nothing"), std::nullopt);
}

TEST_F(SysConfigTest, PrimaryInterfaceIsThatOfTheDefaultRoute) {
    makeInterfaces();
    EXPECT_EQ(QVSCCopyCurrentInterfaceName(), std::nullopt);
    ASSERT_TRUE(ipIn(*ns_, {"route", "add", "default", "via", "10.99.1.254", "dev", "v0", "metric", "50"}));
    EXPECT_EQ(QVSCCopyCurrentInterfaceName(), "v0");
    // A second default route of a lower metric wins.
    ASSERT_TRUE(ipIn(*ns_, {"addr", "add", "10.66.0.1/24", "dev", "v1"}));
    ASSERT_TRUE(ipIn(*ns_, {"route", "add", "default", "via", "10.66.0.254", "dev", "v1", "metric", "10"}));
    EXPECT_EQ(QVSCCopyCurrentInterfaceName(), "v1");
}

TEST_F(SysConfigTest, SameSubnetSearchOverTheCachedList) {
    makeInterfaces();
    AddNetworkInterfaceListChangeCallbackSCF(loop_);
    struct Case {
        const char* address;
        std::optional<std::string> local;
    };
    for (const Case& c :
         {Case{"10.88.3.4", "10.88.0.1"}, Case{"127.9.9.9", "127.0.0.1"},
          // Only the first address and mask of an interface count.
          Case{"10.99.1.20", std::nullopt}, Case{"10.55.0.2", std::nullopt}, Case{"192.0.2.1", std::nullopt},
          Case{"not an address", std::nullopt}, Case{"::1", std::nullopt}}) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(QVSysConfigCopyLocalAddressInSubnet(c.address), c.local);
    }
    EXPECT_EQ(QVSysConfigCopyLocalAddressInSubnet(nullptr), std::nullopt);
}

TEST(SameSubnet, EndsAtTheFirstInterfaceWithoutAddressOrMask) {
    const Value matching = Value::dict({{"Addresses", texts({"10.1.0.7"})}, {"SubnetMasks", texts({"255.255.0.0"})}});
    struct Case {
        const char* what;
        Value ahead;
        std::optional<std::string> local;
    };
    const Case cases[] = {
        {"an interface that does not match",
         Value::dict({{"Addresses", texts({"10.2.0.1"})}, {"SubnetMasks", texts({"255.255.0.0"})}}), "10.1.0.7"},
        {"an interface without a mask", Value::dict({{"Addresses", texts({"10.2.0.1"})}}), std::nullopt},
        {"an interface with an empty mask list",
         Value::dict({{"Addresses", texts({"10.2.0.1"})}, {"SubnetMasks", Value::array()}}), std::nullopt},
        {"an interface without an address", Value::dict({{"SubnetMasks", texts({"255.0.0.0"})}}), std::nullopt},
        {"a mask that is no address", Value::dict({{"Addresses", texts({"10.2.0.1"})}, {"SubnetMasks", texts({"x"})}}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QVSysConfigLocalAddressInSubnetOf(Value::array({c.ahead, matching}), "10.1.200.1"), c.local);
    }
    EXPECT_EQ(QVSysConfigLocalAddressInSubnetOf(Value("no list"), "10.1.200.1"), std::nullopt);
}

// The cached list follows the namespace's changes through the netlink watch
// on the run loop, and stops following them once the watch ends.
TEST_F(SysConfigTest, CachedListIsReadAgainWhenAnAddressComesOrGoes) {
    makeInterfaces();
    AddNetworkInterfaceListChangeCallbackSCF(loop_);
    ASSERT_EQ(QVSysConfigCopyCachedAddressList(), freshList());
    EXPECT_FALSE(holds(QVSysConfigCopyCachedAddressList(), "10.66.0.1"));

    const auto within = [&](auto done) {
        return loop_.runUntil(done, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    };
    ASSERT_TRUE(ipIn(*ns_, {"addr", "add", "10.66.0.1/24", "dev", "v1"}));
    EXPECT_TRUE(within([] { return holds(QVSysConfigCopyCachedAddressList(), "10.66.0.1"); }));
    EXPECT_EQ(QVSysConfigCopyLocalAddressInSubnet("10.66.0.9"), "10.66.0.1");

    // An interface going down takes its addresses out of the list.
    ASSERT_TRUE(ipIn(*ns_, {"link", "set", "v1", "down"}));
    EXPECT_TRUE(within([] { return !holds(QVSysConfigCopyCachedAddressList(), "10.66.0.1"); }));

    ASSERT_TRUE(ipIn(*ns_, {"addr", "del", "10.99.1.1/24", "dev", "v0"}));
    EXPECT_TRUE(within([] { return !holds(QVSysConfigCopyCachedAddressList(), "10.99.1.1"); }));
    EXPECT_EQ(QVSysConfigCopyCachedAddressList(), freshList());

    // A second call reads again and keeps the one watch.
    AddNetworkInterfaceListChangeCallbackSCF(loop_);
    RemoveNetworkInterfaceListChangeCallbackSCF();
    ASSERT_TRUE(ipIn(*ns_, {"addr", "add", "10.77.0.1/24", "dev", "v0"}));
    loop_.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
    EXPECT_FALSE(holds(QVSysConfigCopyCachedAddressList(), "10.77.0.1"));
}

}  // namespace
