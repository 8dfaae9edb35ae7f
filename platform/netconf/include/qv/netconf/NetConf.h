#pragma once
// The computer's network configuration, as far as the library needs it: its
// name, its IPv4 interfaces and the primary one, and a watch that tells when
// any of them changes. Everything is read in the network namespace of the
// calling thread.

#include "qv/RunLoop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;

namespace qv::netconf {

// The computer's name as the network knows it (the host name); none when
// the system gives none.
std::optional<std::string> copyComputerName();

// One interface that is up and has IPv4 addresses, with its addresses, their
// broadcast addresses and subnet masks as numeric texts, in the system's
// order. An address without a broadcast address (loopback, point-to-point)
// or without a mask adds nothing to that list, so the lists are parallel
// only where every address has both.
struct Interface {
    std::string name;
    bool loopback = false;
    std::vector<std::string> addresses;
    std::vector<std::string> broadcastAddresses;
    std::vector<std::string> subnetMasks;
    friend bool operator==(const Interface&, const Interface&) = default;
};

// The interfaces that are up and have an IPv4 address, loopback included,
// in the order the system lists them: 0, or the system's error code (1001
// when it gives none), with `out` left empty.
int copyIPv4Interfaces(std::vector<Interface>& out);
// The same from a list in getifaddrs' form.
std::vector<Interface> interfacesFrom(const ifaddrs* list);

// The first IPv4 address of the interface of that name, or none.
std::optional<std::string> copyIPv4AddressOfInterface(std::string_view name);

// The interface of the IPv4 default route (of the lowest metric in the main
// table), or none when there is no such route.
std::optional<std::string> copyPrimaryIPv4InterfaceName();

// Tells when an interface or an IPv4 address comes, goes or changes, through
// a netlink route socket watched on a run loop. Create, use and destroy it
// on the loop's thread; `changed` runs there, once for every batch of
// changes read together.
class InterfaceWatch {
public:
    // None when the socket cannot be set up.
    static std::unique_ptr<InterfaceWatch> start(RunLoop& loop, std::function<void()> changed);
    ~InterfaceWatch();
    InterfaceWatch(const InterfaceWatch&) = delete;
    InterfaceWatch& operator=(const InterfaceWatch&) = delete;

private:
    InterfaceWatch(RunLoop& loop, int fd, std::function<void()> changed);
    void readAll();

    RunLoop& loop_;
    int fd_;
    RunLoop::Id watch_ = 0;
    std::function<void()> changed_;
};

}  // namespace qv::netconf
