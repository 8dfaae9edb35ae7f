#include "qv/discovery/QVmDNS.h"

#include "qv/PercentEscape.h"
#include "qv/bonjour/Bonjour.h"
#include "qv/discovery/QVNetService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <set>
#include <thread>

namespace qv {

namespace dnssd = bonjour::dnssd;

namespace {

constexpr const char* kPdl = "_pdl-datastream._tcp.";
constexpr auto kReplyWait = std::chrono::seconds(3);

// The running browse: its context, its holder and the resolutions it
// started, which end with it (their replies would land in a context the
// caller may already have dropped).
struct RunningBrowse {
    QVmDNSBrowseContext* context = nullptr;
    QVmDNSSocketHolder* holder = nullptr;
    std::set<QVmDNSSocketHolder*> resolves;
};
RunningBrowse gBrowse;

bool isOwnKey(std::string_view key) {
    for (const char* k : {kQVmDNSName, kQVmDNSType, kQVmDNSDomain, kQVmDNSRefCount, kQVmDNSDeviceURI, kQVmDNSAddress,
                          kQVmDNSModelName, kQVmDNSLocationInfo, kQVmDNSTXTRecordKeys})
        if (key == k) return true;
    return false;
}

std::optional<std::string> stringOf(const Value* entry, const char* key) {
    if (!entry) return std::nullopt;
    const Value* v = entry->find(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->asString();
}

void freeHolder(QVmDNSSocketHolder* holder) {
    if (!holder) return;
    if (holder->loop) QVmDNSSocketSourceRemove(*holder->loop, holder);
    gBrowse.resolves.erase(holder);
    *holder->alive = false;
    delete holder;
}

// A resolve started by the browse for the entry under `key`.
void resolveForBrowse(RunLoop& loop, std::uint32_t interface, const std::string& name, const std::string& type,
                      const std::string& domain, const std::string& key, QVmDNSBrowseContext* context) {
    auto* holder = new (std::nothrow) QVmDNSSocketHolder;
    if (!holder) return;
    holder->freeWhenEnded = true;
    bool used = false;
    const auto e = dnssd::resolve(
        holder->ref, interface, name, type, domain, [holder, key, context, used](const dnssd::ResolveReply& r) mutable {
            // Only the first reply of each resolve counts.
            if (used) return;
            used = true;
            if (r.error != dnssd::kNoError) return freeHolder(holder);
            Value* entry = nullptr;
            if (auto* table = context->serviceTable.mutableDict()) {
                auto it = table->find(key);
                if (it != table->end()) entry = &it->second;
            }
            if (entry)
                QVmDNSStoreResolvedInfo(r.hostTarget, r.port,
                                        static_cast<std::uint16_t>(std::min<std::size_t>(r.txt.size(), 0xffff)),
                                        r.txt.data(), entry);
            if (context->resolvedHook) context->resolvedHook(entry);
            if (!(r.flags & dnssd::kFlagMoreComing)) {
                if (context->resolveBatchHook) context->resolveBatchHook(entry);
                std::fflush(stdout);
            }
            freeHolder(holder);
        });
    if (e != dnssd::kNoError) {
        std::fprintf(stderr, "QVmDNS: cannot resolve %s: %d\n", name.c_str(), static_cast<int>(e));
        delete holder;
        return;
    }
    gBrowse.resolves.insert(holder);
    QVmDNSSocketSourceAdd(loop, holder);
}

void browseReply(RunLoop& loop, QVmDNSBrowseContext* context, const dnssd::BrowseReply& r) {
    if (r.error != dnssd::kNoError) return;
    const std::string key = QVmDNSServiceKey(r.name, r.type, r.domain);
    auto* table = context->serviceTable.mutableDict();
    auto* keys = context->keyList.mutableArray();
    if (!table || !keys) return;
    if (r.flags & dnssd::kFlagAdd) {
        auto it = table->find(key);
        Value* known = nullptr;
        if (it != table->end()) {
            known = &it->second;
            known->set(kQVmDNSRefCount, QVmDNSGetRefCount(known) + 1);
        } else {
            (*table)[key] = QVmDNSCreateServiceEntry(r.name, r.type, r.domain);
            keys->push_back(Value(key));
        }
        const int answer = context->addHook ? context->addHook(known) : 0;
        if (answer == 0) resolveForBrowse(loop, r.interface, r.name, r.type, r.domain, key, context);
    } else {
        auto it = table->find(key);
        if (it == table->end()) {
            if (context->removeHook) context->removeHook(nullptr);
        } else {
            const std::int32_t count = QVmDNSGetRefCount(&it->second) - 1;
            it->second.set(kQVmDNSRefCount, count);
            if (count <= 0) {
                Value gone = std::move(it->second);
                table->erase(it);
                std::erase(*keys, Value(key));
                if (context->removeHook) context->removeHook(&gone);
            } else if (context->removeHook) {
                context->removeHook(&it->second);
            }
        }
    }
    if (!(r.flags & dnssd::kFlagMoreComing)) {
        if (context->browseBatchHook) context->browseBatchHook(nullptr);
        std::fflush(stdout);
    }
}

}  // namespace

std::string QVmDNSServiceKey(std::string_view name, std::string_view type, std::string_view domain) {
    std::string key(name);
    key += '.';
    key += type;
    key += '.';
    key += domain;
    return key;
}

QVmDNSErrorType QVmDNSStartBrowse(QVmDNSSocketHolder** holder, std::string_view type, QVmDNSBrowseContext* context) {
    if (holder) *holder = nullptr;
    if (gBrowse.context) return dnssd::kNoMemory;
    RunLoop* loop = bonjour::currentRunLoop();
    if (!holder || type.empty() || !context || !loop) return 1;
    auto* h = new (std::nothrow) QVmDNSSocketHolder;
    if (!h) return 1;
    h->freeWhenEnded = false;
    const auto e = dnssd::browse(h->ref, dnssd::kAnyInterface, type, "",
                                 [loop, context](const dnssd::BrowseReply& r) { browseReply(*loop, context, r); });
    if (e != dnssd::kNoError) {
        delete h;
        return e;
    }
    gBrowse.context = context;
    gBrowse.holder = h;
    QVmDNSSocketSourceAdd(*loop, h);
    *holder = h;
    return dnssd::kNoError;
}

void QVmDNSStopBrowse(QVmDNSSocketHolder* holder) {
    auto resolves = std::move(gBrowse.resolves);
    gBrowse.resolves.clear();
    for (auto* r : resolves) freeHolder(r);
    if (holder) {
        if (holder->loop) QVmDNSSocketSourceRemove(*holder->loop, holder);
        holder->ref.reset();
        *holder->alive = false;
        delete holder;
    }
    gBrowse = {};
}

QVmDNSErrorType QVmDNSResolveService(std::string_view name, std::string_view type, std::string_view domain,
                                     std::optional<Value>* entry, bool* done) {
    bool localDone = false;
    if (!done) done = &localDone;
    *done = false;
    if (entry) entry->reset();
    Value resolved = QVmDNSCreateServiceEntry(name, type, domain);
    QVmDNSRef ref;
    const auto e =
        dnssd::resolve(ref, dnssd::kAnyInterface, name, type, domain, [&resolved](const dnssd::ResolveReply& r) {
            if (r.error != dnssd::kNoError) return;
            QVmDNSStoreResolvedInfo(r.hostTarget, r.port,
                                    static_cast<std::uint16_t>(std::min<std::size_t>(r.txt.size(), 0xffff)),
                                    r.txt.data(), &resolved);
        });
    if (e != dnssd::kNoError) return e;
    QVmDNSProcessUntilDone(ref, done);
    ref.reset();
    if (entry && resolved.contains(kQVmDNSAddress)) *entry = resolved;
    return dnssd::kNoError;
}

QVmDNSErrorType QVmDNSResolveServiceToList(std::string_view name, std::string_view type, std::string_view domain,
                                           std::optional<Value>* entry) {
    if (entry) entry->reset();
    const std::string key = QVmDNSServiceKey(name, type, domain);
    QVmDNSBrowseContext own;
    own.keyList.append(key);
    own.serviceTable.set(key, QVmDNSCreateServiceEntry(name, type, domain));
    QVmDNSRef ref;
    bool used = false;
    const auto e = dnssd::resolve(ref, dnssd::kAnyInterface, name, type, domain, [&](const dnssd::ResolveReply& r) {
        if (used || r.error != dnssd::kNoError) return;
        used = true;
        auto* table = own.serviceTable.mutableDict();
        auto it = table->find(key);
        if (it != table->end())
            QVmDNSStoreResolvedInfo(r.hostTarget, r.port,
                                    static_cast<std::uint16_t>(std::min<std::size_t>(r.txt.size(), 0xffff)),
                                    r.txt.data(), &it->second);
    });
    if (e != dnssd::kNoError) return e;
    bool done = false;
    QVmDNSProcessUntilDone(ref, &done);
    ref.reset();
    if (entry) {
        if (const Value* v = own.serviceTable.find(key)) *entry = *v;
    }
    return dnssd::kNoError;
}

Value QVmDNSCreateServiceEntry(std::string_view name, std::string_view type, std::string_view domain) {
    return Value::dict({
        {kQVmDNSName, std::string(name)},
        {kQVmDNSType, std::string(type)},
        {kQVmDNSDomain, std::string(domain)},
        {kQVmDNSRefCount, 1},
        {kQVmDNSDeviceURI, QVmDNSCopyDeviceURI(name, type, domain)},
    });
}

std::string QVmDNSCopyDeviceURI(std::string_view name, std::string_view type, std::string_view domain) {
    std::string uri = QVNetServiceCreateDeviceURIWith(name, type, domain);
    // The builder marks only the exact type; here any type that holds it.
    if (type != kPdl && type.find(kPdl) != std::string_view::npos) uri += "/?bidi";
    return uri;
}

std::optional<std::string> QVmDNSGetModelName(const Value* entry) { return stringOf(entry, kQVmDNSModelName); }
std::optional<std::string> QVmDNSGetName(const Value* entry) { return stringOf(entry, kQVmDNSName); }
std::optional<std::string> QVmDNSGetDeviceURI(const Value* entry) { return stringOf(entry, kQVmDNSDeviceURI); }
std::optional<std::string> QVmDNSGetAddress(const Value* entry) { return stringOf(entry, kQVmDNSAddress); }
std::optional<std::string> QVmDNSGetLocationInfo(const Value* entry) { return stringOf(entry, kQVmDNSLocationInfo); }

std::int32_t QVmDNSGetRefCount(const Value* entry) {
    if (!entry) return 0;
    const Value* v = entry->find(kQVmDNSRefCount);
    if (!v || !v->isInt()) return 0;
    const auto n = v->asInt();
    return n < INT32_MIN || n > INT32_MAX ? 0 : static_cast<std::int32_t>(n);
}

std::optional<std::string> QVmDNSCopyTXTValue(std::uint16_t txtLength, const std::uint8_t* txt, std::string_view key) {
    if (!txt || key.empty()) return std::nullopt;
    for (const auto& item : dnssd::txtItems(txt, txtLength, 256))
        if (item.key == key) {
            std::string value = item.value.value_or(std::string());
            if (!isValidUtf8(value)) return std::nullopt;
            return value;
        }
    return std::nullopt;
}

void QVmDNSStoreResolvedInfo(std::string_view hostTarget, std::uint16_t port, std::uint16_t txtLength,
                             const std::uint8_t* txt, Value* entry) {
    if (!entry) return;
    const auto model = QVmDNSCopyTXTValue(txtLength, txt, "usb_MDL");
    const auto note = QVmDNSCopyTXTValue(txtLength, txt, "note");
    Value items = Value::dict();
    Value keys = Value::array();
    for (const auto& item : dnssd::txtItems(txt, txtLength, 256)) {
        if (!isValidUtf8(item.key)) continue;
        if (!keys.asArray().empty() &&
            std::find(keys.asArray().begin(), keys.asArray().end(), Value(item.key)) != keys.asArray().end())
            continue;
        keys.append(item.key);
        std::string value = item.value.value_or(std::string());
        items.set(item.key, isValidUtf8(value) ? value : std::string());
    }
    const auto address = bonjour::dnssd::lookupHostAddress(hostTarget, port);
    if (address) entry->set(kQVmDNSAddress, *address);
    if (model) entry->set(kQVmDNSModelName, *model);
    entry->set(kQVmDNSLocationInfo, note.value_or(std::string()));
    // A machine's TXT item never replaces what the entry itself records.
    for (const auto& [k, v] : items.asDict())
        if (!isOwnKey(k)) entry->set(k, v);
    entry->set(kQVmDNSTXTRecordKeys, keys);
}

void QVmDNSSocketSourceAdd(RunLoop& loop, QVmDNSSocketHolder* holder) {
    if (!holder || !holder->ref.active()) return;
    holder->loop = &loop;
    holder->source = loop.watchFd(holder->ref.socket(), RunLoop::Read,
                                  [holder](int, unsigned) { QVmDNSSocketReadCallBack(holder); });
}

void QVmDNSSocketReadCallBack(QVmDNSSocketHolder* holder) {
    if (!holder) return;
    const std::shared_ptr<bool> alive = holder->alive;
    const auto e = holder->ref.process();
    if (!*alive) return;  // a reply ended the holder
    if (e == dnssd::kNoError) return;
    std::fprintf(stderr, "QVmDNS: processing a reply failed: %d\n", static_cast<int>(e));
    if (holder->loop) QVmDNSSocketSourceRemove(*holder->loop, holder);
    if (holder->freeWhenEnded) freeHolder(holder);
}

void QVmDNSSocketSourceRemove(RunLoop& loop, QVmDNSSocketHolder* holder) {
    if (!holder) return;
    if (holder->source) loop.unwatch(holder->source);
    holder->source = 0;
    holder->loop = nullptr;
    // Let the library's side of the socket settle before the reference goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    holder->ref.reset();
}

void QVmDNSSocketSourceFree(RunLoop& loop, QVmDNSSocketHolder* holder) {
    if (!holder) return;
    QVmDNSSocketSourceRemove(loop, holder);
    gBrowse.resolves.erase(holder);
    if (gBrowse.holder == holder) gBrowse = {};
    *holder->alive = false;
    delete holder;
}

void QVmDNSProcessUntilDone(QVmDNSRef& ref, bool* done) {
    bool local = false;
    if (!done) done = &local;
    while (!*done) {
        switch (dnssd::waitReadable(ref.socket(), kReplyWait)) {
        case dnssd::Wait::Interrupted: continue;
        case dnssd::Wait::Ready:
            if (ref.process() != dnssd::kNoError) *done = true;
            break;
        default: *done = true; break;
        }
    }
}

}  // namespace qv
