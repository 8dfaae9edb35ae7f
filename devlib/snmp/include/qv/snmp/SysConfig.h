#pragma once
// The library's readers of the local network configuration: the IPv4
// interfaces, a cached list of them that follows changes, the primary
// interface and the local address in a given subnet.
//
// An interface list is an array with one dictionary per interface that is
// up and has an IPv4 address, loopback included, in the system's order:
// "Addresses", "BroadcastAddresses" and "SubnetMasks", each an array of
// numeric texts, present when not empty.

#include "qv/RunLoop.h"
#include "qv/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A fresh interface list into `list`, which must be none on entry (else 1
// and nothing is read): 0, or the system's error code (1001 when it gives
// none).
int QVSysConfigCopyCurrentLocalAddressList(qv::Value& list);

// Fills the cached list and keeps it up to date from then on: a netlink
// watch on `loop` reads it again whenever an interface or an IPv4 address
// changes. Call it on the loop's thread; the cached list changes there. When
// the watch cannot be set up the list stays as read. A second call reads the
// list again and keeps the watch it already has.
void AddNetworkInterfaceListChangeCallbackSCF(qv::RunLoop& loop);
// Ends the watch (on its loop's thread, before that loop goes away); the
// cached list stays as last read.
void RemoveNetworkInterfaceListChangeCallbackSCF();
// The cached list, or none before it was filled.
qv::Value QVSysConfigCopyCachedAddressList();

// The number of interfaces of a list (0 for anything that is not an array).
std::size_t QVSysConfigAddressListCount(const qv::Value& list);
// The first text of `property` of interface `index`, or none for an index
// past the list or a property that is missing or empty.
std::optional<std::string> QVSysConfigValueAtIndex(const qv::Value& list, std::size_t index, std::string_view property);
std::optional<std::string> QVSysConfigAddressAtIndex(const qv::Value& list, std::size_t index);
std::optional<std::string> QVSysConfigSubnetMaskAtIndex(const qv::Value& list, std::size_t index);
std::optional<std::string> QVSysConfigBroadcastAddressAtIndex(const qv::Value& list, std::size_t index);

// The first local IPv4 address of the cached list in the same subnet as
// `address` (a numeric IPv4 text): interface by interface, its first address
// and first mask. The search ends with none at the first interface that
// lacks either, and after the last.
std::optional<std::string> QVSysConfigCopyLocalAddressInSubnet(const char* address);

// The first IPv4 address of the named interface, or none.
std::optional<std::string> QVSCcurrentAddressWithInterfaceName(std::string_view interfaceName);
// The name of the primary IPv4 interface (that of the default route), or none.
std::optional<std::string> QVSCCopyCurrentInterfaceName();
