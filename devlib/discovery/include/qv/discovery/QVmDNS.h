#pragma once
// The lower-level way to find and resolve machines: plain functions over
// the DNS Service Discovery interface that keep their results in
// dictionaries of their own keys. One browse runs at a time; resolutions
// either feed the running browse's table or fill one entry synchronously.
//
// Browse replies and the resolutions a browse starts are handled on the
// run loop of the thread that started the browse
// (qv::bonjour::currentRunLoop()); the synchronous resolves block their
// caller for at least 3 s.

#include "qv/RunLoop.h"
#include "qv/Value.h"
#include "qv/bonjour/DnsSd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Keys of a service entry.
inline constexpr const char* kQVmDNSName = "QVmDNS_name";
inline constexpr const char* kQVmDNSType = "QVmDNS_type";
inline constexpr const char* kQVmDNSDomain = "QVmDNS_domain";
inline constexpr const char* kQVmDNSRefCount = "QVmDNS_refCount";
inline constexpr const char* kQVmDNSDeviceURI = "QVmDNS_DeviceURI";
inline constexpr const char* kQVmDNSAddress = "QVmDNS_address";
inline constexpr const char* kQVmDNSModelName = "QVmDNS_ModelName";
inline constexpr const char* kQVmDNSLocationInfo = "QVmDNS_LocationInfo";
inline constexpr const char* kQVmDNSTXTRecordKeys = "QVmDNS_TXTRecordKeys";

using QVmDNSErrorType = bonjour::dnssd::ErrorCode;
using QVmDNSRef = bonjour::dnssd::Operation;

// Given by the caller and kept by reference while browsing. Entries are
// dicts in `serviceTable` under their service key; a hook gets the entry
// (null for none) and may be missing. The add hook's 0 means "resolve it".
struct QVmDNSBrowseContext {
    Value keyList = Value::array();
    Value serviceTable = Value::dict();
    std::function<int(Value* entry)> addHook;
    std::function<void(Value* entry)> removeHook;
    std::function<void(Value* entry)> browseBatchHook;
    std::function<void(Value* entry)> resolvedHook;
    std::function<void(Value* entry)> resolveBatchHook;
};

// One running browse or resolve on a run loop: the operation and the watch
// on its socket. A resolve's holder frees itself when its operation ends;
// the browse's holder is freed by QVmDNSStopBrowse.
struct QVmDNSSocketHolder {
    QVmDNSRef ref;
    RunLoop* loop = nullptr;
    RunLoop::Id source = 0;
    bool freeWhenEnded = false;
    // Cleared when the holder is freed, so that a read callback under way
    // knows not to touch it again.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// "<name>.<type>.<domain>".
std::string QVmDNSServiceKey(std::string_view name, std::string_view type, std::string_view domain);

// 0 or a DNS-SD code: kNoMemory while a browse runs (the running one is
// left alone), 1 without a type, context or current run loop, or when no
// holder can be made.
QVmDNSErrorType QVmDNSStartBrowse(QVmDNSSocketHolder** holder, std::string_view type, QVmDNSBrowseContext* context);
// Ends the browse and the resolutions it started; harmless with none.
void QVmDNSStopBrowse(QVmDNSSocketHolder* holder);

// Resolves on all interfaces, storing every reply, until no reply has come
// for 3 s. *entry is the entry only when an address was stored.
QVmDNSErrorType QVmDNSResolveService(std::string_view name, std::string_view type, std::string_view domain,
                                     std::optional<Value>* entry, bool* done);
// Resolves as a browse would, into a table of its own; *entry is the entry
// with or without an address.
QVmDNSErrorType QVmDNSResolveServiceToList(std::string_view name, std::string_view type, std::string_view domain,
                                           std::optional<Value>* entry);

Value QVmDNSCreateServiceEntry(std::string_view name, std::string_view type, std::string_view domain);
std::string QVmDNSCopyDeviceURI(std::string_view name, std::string_view type, std::string_view domain);

std::optional<std::string> QVmDNSGetModelName(const Value* entry);
std::optional<std::string> QVmDNSGetName(const Value* entry);
std::optional<std::string> QVmDNSGetDeviceURI(const Value* entry);
std::optional<std::string> QVmDNSGetAddress(const Value* entry);
std::optional<std::string> QVmDNSGetLocationInfo(const Value* entry);
std::int32_t QVmDNSGetRefCount(const Value* entry);

// Stores a resolution into the entry: address (looked up from the host
// target), model name, location and every TXT item with the key list.
void QVmDNSStoreResolvedInfo(std::string_view hostTarget, std::uint16_t port, std::uint16_t txtLength,
                             const std::uint8_t* txt, Value* entry);
// The key's value; "" for a key without a value; none when the key is
// missing or its value is not UTF-8.
std::optional<std::string> QVmDNSCopyTXTValue(std::uint16_t txtLength, const std::uint8_t* txt, std::string_view key);

// Run-loop glue.
void QVmDNSSocketSourceAdd(RunLoop& loop, QVmDNSSocketHolder* holder);
void QVmDNSSocketReadCallBack(QVmDNSSocketHolder* holder);
void QVmDNSSocketSourceRemove(RunLoop& loop, QVmDNSSocketHolder* holder);
void QVmDNSSocketSourceFree(RunLoop& loop, QVmDNSSocketHolder* holder);

// Processes replies until *done: each wait for the socket lasts at most
// 3 s; a wait without data, or a failure to process, sets *done.
void QVmDNSProcessUntilDone(QVmDNSRef& ref, bool* done);

}  // namespace qv
