#include "qv/netconf/NetConf.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace qv::netconf {

namespace {

// The status of a failed read when the system names no error.
constexpr int kNoErrorCode = 1001;

std::optional<std::string> ipv4Text(const sockaddr* sa) {
    if (sa == nullptr || sa->sa_family != AF_INET) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<std::string> copyComputerName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name, ::strnlen(name, sizeof name));
}

std::vector<Interface> interfacesFrom(const ifaddrs* list) {
    std::vector<Interface> out;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_name == nullptr || (a->ifa_flags & IFF_UP) == 0) continue;
        const std::optional<std::string> address = ipv4Text(a->ifa_addr);
        if (!address) continue;
        Interface* found = nullptr;
        for (Interface& i : out)
            if (i.name == a->ifa_name) found = &i;
        if (found == nullptr) {
            out.push_back(Interface{a->ifa_name, (a->ifa_flags & IFF_LOOPBACK) != 0, {}, {}, {}});
            found = &out.back();
        }
        found->addresses.push_back(*address);
        // ifa_broadaddr shares its storage with the point-to-point peer, and
        // getifaddrs fills in the address itself where the kernel has no
        // broadcast address for it: that is none.
        if (a->ifa_flags & IFF_BROADCAST)
            if (auto b = ipv4Text(a->ifa_broadaddr); b && *b != *address) found->broadcastAddresses.push_back(*b);
        if (auto m = ipv4Text(a->ifa_netmask)) found->subnetMasks.push_back(*m);
    }
    return out;
}

int copyIPv4Interfaces(std::vector<Interface>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return errno != 0 ? errno : kNoErrorCode;
    out = interfacesFrom(list);
    ::freeifaddrs(list);
    return 0;
}

std::optional<std::string> copyIPv4AddressOfInterface(std::string_view name) {
    std::vector<Interface> interfaces;
    if (copyIPv4Interfaces(interfaces) != 0) return std::nullopt;
    for (const Interface& i : interfaces)
        if (i.name == name && !i.addresses.empty()) return i.addresses.front();
    return std::nullopt;
}

std::optional<std::string> copyPrimaryIPv4InterfaceName() {
    Fd s{::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)};
    if (s.fd < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(s.fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;

    int bestIndex = 0;
    std::uint32_t bestMetric = UINT32_MAX;
    bool haveBest = false;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        // The kernel answers a dump at once; the wait only guards against a hang.
        pollfd p{s.fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return std::nullopt;
        const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        auto len = static_cast<unsigned>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_seq != 1) continue;
            if (h->nlmsg_type == NLMSG_DONE) {
                if (!haveBest) return std::nullopt;
                char name[IF_NAMESIZE] = {};
                if (::if_indextoname(static_cast<unsigned>(bestIndex), name) == nullptr) return std::nullopt;
                return std::string(name);
            }
            if (h->nlmsg_type == NLMSG_ERROR) return std::nullopt;
            if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) continue;
            const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(h));
            if (route->rtm_family != AF_INET || route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) continue;
            std::uint32_t table = route->rtm_table;
            std::uint32_t metric = 0;
            int index = 0;
            int attrLen = static_cast<int>(RTM_PAYLOAD(h));
            for (auto* a = RTM_RTA(route); RTA_OK(a, attrLen); a = RTA_NEXT(a, attrLen)) {
                const std::size_t payload = RTA_PAYLOAD(a);
                if (a->rta_type == RTA_TABLE && payload >= sizeof(std::uint32_t))
                    std::memcpy(&table, RTA_DATA(a), sizeof table);
                else if (a->rta_type == RTA_PRIORITY && payload >= sizeof(std::uint32_t))
                    std::memcpy(&metric, RTA_DATA(a), sizeof metric);
                else if (a->rta_type == RTA_OIF && payload >= sizeof(int))
                    std::memcpy(&index, RTA_DATA(a), sizeof index);
                else if (a->rta_type == RTA_MULTIPATH && index == 0 && payload >= sizeof(rtnexthop)) {
                    // A route over several gateways: its first hop's interface.
                    const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(a));
                    if (hop->rtnh_len >= sizeof(rtnexthop) && hop->rtnh_len <= payload) index = hop->rtnh_ifindex;
                }
            }
            if (table != RT_TABLE_MAIN || index <= 0) continue;
            if (!haveBest || metric < bestMetric) {
                haveBest = true;
                bestMetric = metric;
                bestIndex = index;
            }
        }
    }
}

std::unique_ptr<InterfaceWatch> InterfaceWatch::start(RunLoop& loop, std::function<void()> changed) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return nullptr;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<InterfaceWatch>(new InterfaceWatch(loop, fd, std::move(changed)));
}

InterfaceWatch::InterfaceWatch(RunLoop& loop, int fd, std::function<void()> changed)
    : loop_(loop), fd_(fd), changed_(std::move(changed)) {
    watch_ = loop_.watchFd(fd_, RunLoop::Read, [this](int, unsigned) { readAll(); });
}

InterfaceWatch::~InterfaceWatch() {
    loop_.unwatch(watch_);
    ::close(fd_);
}

void InterfaceWatch::readAll() {
    // What changed does not matter: the reader reads everything again. A
    // full socket (ENOBUFS) lost some notices, which is a change as well.
    bool any = false;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOBUFS) {
            any = true;
            continue;
        }
        break;
    }
    // The callback may end this watch: nothing of it is used afterwards.
    if (any) {
        const std::function<void()> changed = changed_;
        changed();
    }
}

}  // namespace qv::netconf
