// The interface readers over platform/netconf, and the cached list that a
// netlink watch keeps current.

#include "qv/snmp/SysConfig.h"

#include "SysConfigInternal.h"
#include "qv/netconf/NetConf.h"

#include <arpa/inet.h>

#include <memory>
#include <mutex>

namespace {

constexpr const char* kAddresses = "Addresses";
constexpr const char* kBroadcastAddresses = "BroadcastAddresses";
constexpr const char* kSubnetMasks = "SubnetMasks";

// The cached list is replaced on the watch's loop and may be read from any
// thread (the wizards search off the main thread): one lock for both.
std::mutex gMutex;
qv::Value gCached;
std::unique_ptr<qv::netconf::InterfaceWatch> gWatch;

qv::Value texts(const std::vector<std::string>& v) {
    qv::Value a = qv::Value::array();
    for (const std::string& s : v) a.append(s);
    return a;
}

qv::Value readList() {
    qv::Value list;
    QVSysConfigCopyCurrentLocalAddressList(list);
    return list;
}

void refresh() {
    qv::Value list = readList();
    std::lock_guard lock(gMutex);
    gCached = std::move(list);
}

bool parse(const std::optional<std::string>& text, in_addr& out) {
    return text && ::inet_pton(AF_INET, text->c_str(), &out) == 1;
}

}  // namespace

qv::Value QVSysConfigListFrom(const std::vector<qv::netconf::Interface>& interfaces) {
    qv::Value list = qv::Value::array();
    for (const qv::netconf::Interface& i : interfaces) {
        qv::Value d = qv::Value::dict();
        if (!i.addresses.empty()) d.set(kAddresses, texts(i.addresses));
        if (!i.broadcastAddresses.empty()) d.set(kBroadcastAddresses, texts(i.broadcastAddresses));
        if (!i.subnetMasks.empty()) d.set(kSubnetMasks, texts(i.subnetMasks));
        list.append(std::move(d));
    }
    return list;
}

int QVSysConfigCopyCurrentLocalAddressList(qv::Value& list) {
    if (!list.isNone()) return 1;
    std::vector<qv::netconf::Interface> interfaces;
    if (const int status = qv::netconf::copyIPv4Interfaces(interfaces); status != 0) return status;
    list = QVSysConfigListFrom(interfaces);
    return 0;
}

void AddNetworkInterfaceListChangeCallbackSCF(qv::RunLoop& loop) {
    refresh();
    std::lock_guard lock(gMutex);
    if (gWatch == nullptr) gWatch = qv::netconf::InterfaceWatch::start(loop, refresh);
}

void RemoveNetworkInterfaceListChangeCallbackSCF() {
    std::unique_ptr<qv::netconf::InterfaceWatch> watch;
    {
        std::lock_guard lock(gMutex);
        watch = std::move(gWatch);
    }
}

qv::Value QVSysConfigCopyCachedAddressList() {
    std::lock_guard lock(gMutex);
    return gCached;
}

std::size_t QVSysConfigAddressListCount(const qv::Value& list) { return list.isArray() ? list.size() : 0; }

std::optional<std::string> QVSysConfigValueAtIndex(const qv::Value& list, std::size_t index,
                                                   std::string_view property) {
    if (index >= QVSysConfigAddressListCount(list)) return std::nullopt;
    const qv::Value& first = list.at(index)[property].at(0);
    if (!first.isString()) return std::nullopt;
    return first.asString();
}

std::optional<std::string> QVSysConfigAddressAtIndex(const qv::Value& list, std::size_t index) {
    return QVSysConfigValueAtIndex(list, index, kAddresses);
}
std::optional<std::string> QVSysConfigSubnetMaskAtIndex(const qv::Value& list, std::size_t index) {
    return QVSysConfigValueAtIndex(list, index, kSubnetMasks);
}
std::optional<std::string> QVSysConfigBroadcastAddressAtIndex(const qv::Value& list, std::size_t index) {
    return QVSysConfigValueAtIndex(list, index, kBroadcastAddresses);
}

std::optional<std::string> QVSysConfigLocalAddressInSubnetOf(const qv::Value& list, const char* address) {
    in_addr given{};
    if (address == nullptr || ::inet_pton(AF_INET, address, &given) != 1) return std::nullopt;
    for (std::size_t i = 0; i < QVSysConfigAddressListCount(list); ++i) {
        const std::optional<std::string> local = QVSysConfigAddressAtIndex(list, i);
        in_addr l{}, m{};
        if (!parse(local, l) || !parse(QVSysConfigSubnetMaskAtIndex(list, i), m)) return std::nullopt;
        if (((l.s_addr ^ given.s_addr) & m.s_addr) == 0) return *local;
    }
    return std::nullopt;
}

std::optional<std::string> QVSysConfigCopyLocalAddressInSubnet(const char* address) {
    return QVSysConfigLocalAddressInSubnetOf(QVSysConfigCopyCachedAddressList(), address);
}

std::optional<std::string> QVSCcurrentAddressWithInterfaceName(std::string_view interfaceName) {
    return qv::netconf::copyIPv4AddressOfInterface(interfaceName);
}

std::optional<std::string> QVSCCopyCurrentInterfaceName() { return qv::netconf::copyPrimaryIPv4InterfaceName(); }
