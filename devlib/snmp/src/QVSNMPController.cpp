#include "qv/snmp/QVSNMPController.h"

#include "qv/snmp/Log.h"

#include <chrono>
#include <string>

namespace {

constexpr std::size_t kMaxTextArcs = 255;

bool typeNumber(const qv::Value& types, std::size_t i, std::int64_t& out) {
    const qv::Value& t = types.at(i);
    if (!t.isInt()) return false;
    out = t.asInt();
    return true;
}

// One identifier text into arcs. Every piece must be a decimal number that
// fits an arc: anything else would address another object than the one named.
bool parseIdentifier(const std::string& text, oidm& oid) {
    std::size_t pieces = 1;
    for (char c : text)
        if (c == '.') ++pieces;
    if (pieces > kMaxTextArcs) {
        QVSNMPLog("! OID element count is invalid");
        return false;
    }
    std::size_t n = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view piece =
            std::string_view(text).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        std::uint32_t value = 0;
        bool ok = !piece.empty();
        for (char c : piece) {
            if (c < '0' || c > '9') {
                ok = false;
                break;
            }
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            if (value > 65535) {
                ok = false;
                break;
            }
        }
        if (!ok) {
            QVSNMPLog("! OID element is invalid");
            return false;
        }
        oid.arcs[n++] = static_cast<std::uint16_t>(value);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    oid.count = static_cast<std::uint16_t>(n);
    oid.requestedCount = static_cast<std::uint16_t>(n);
    return true;
}

qv::Value oneOf(std::string_view text) { return qv::Value::array({qv::Value(std::string(text))}); }
qv::Value oneOf(int type) { return qv::Value::array({qv::Value(type)}); }

}  // namespace

int QVSNMPController::makeQvOIDWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                             std::vector<QVSNMPTableEntry>& entries) const {
    return makeQvOIDWithObjectIDs(objectIDs, informationTypes, entries, static_cast<int>(objectIDs.size()));
}

int QVSNMPController::makeQvOIDWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                             std::vector<QVSNMPTableEntry>& entries, int count) const {
    if (count < 1) return 0;
    entries.assign(static_cast<std::size_t>(count), QVSNMPTableEntry{});
    int result = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QVSNMPTableEntry& e = entries[i];
        const qv::Value& text = objectIDs.at(i);
        if (!text.isString() || !parseIdentifier(text.asString(), e.oid)) result = 1;
        std::int64_t type = 0;
        if (typeNumber(informationTypes, i, type) && type == 2) {
            e.valueType = kQVTypeOctets;
        } else if (typeNumber(informationTypes, i, type) && type == 1) {
            e.valueType = kQVTypeInteger;
        } else {
            QVSNMPLog("! Detect Unknown InformationType");
            result = 1;
        }
    }
    return result;
}

int QVSNMPController::makeQvTableColumnWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                                     std::vector<QvTableColumn>& columns) const {
    columns.assign(objectIDs.size(), QvTableColumn{});
    int result = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        columns[i].key = objectIDs.at(i).asString();
        std::int64_t type = 0;
        if (typeNumber(informationTypes, i, type) && type == 2) {
            columns[i].converter = QVSNMPStoreStringValue;
        } else if (typeNumber(informationTypes, i, type) && type == 1) {
            columns[i].converter = QVSNMPStoreIntegerValue;
        } else {
            QVSNMPLog("! Detect Unknown InformationType");
            result = 1;
        }
    }
    return result;
}

int QVSNMPController::makeQvTableDescWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                                   QVSNMPTable& table, int count) const {
    table.count = count;
    if (int r = makeQvOIDWithObjectIDs(objectIDs, informationTypes, table.entries, count); r != 0) return r;
    return makeQvTableColumnWithObjectIDs(objectIDs, informationTypes, table.columns);
}

int QVSNMPController::makeQvTableDescWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                                   QVSNMPTable& table) const {
    return makeQvTableDescWithObjectIDs(objectIDs, informationTypes, table, static_cast<int>(objectIDs.size()));
}

bool QVSNMPController::setDeviceInformationsWithObjectID(std::string_view objectID, int informationType,
                                                         const qv::Value& value, std::string_view ipAddress,
                                                         int tryNum) {
    if (objectID.empty() || ipAddress.empty()) return false;
    const std::string key(objectID);
    const std::string host(ipAddress);
    qv::Value values;
    if (informationType == 2 && value.isString())
        values = qv::Value::dict({{key, qv::Value::data(value.asString())}});
    else if (informationType == 1 && value.isInt())
        values = qv::Value::dict({{key, value}});
    if (tryNum < 1) return false;
    for (int i = 0; i < tryNum; ++i) {
        QVSNMPTable table;
        if (makeQvTableDescWithObjectIDs(oneOf(objectID), oneOf(informationType), table) == 0) {
            std::uint8_t connectionError = 0;
            if (!QVSNMPSetTableRetry(table, host.c_str(), &connectionError, values).isNone()) return true;
        }
        clock_.sleep(std::chrono::seconds(1));
    }
    return false;
}

bool QVSNMPController::setDeviceInformationsWithObjectID(std::string_view objectID, int informationType,
                                                         const qv::Value& value, std::string_view ipAddress) {
    return setDeviceInformationsWithObjectID(objectID, informationType, value, ipAddress, 5);
}

qv::Value QVSNMPController::getDeviceInformationsWithObjectIDs(const qv::Value& objectIDs,
                                                               const qv::Value& informationTypes,
                                                               std::string_view ipAddress,
                                                               std::uint8_t* connectionErrorStatus) {
    if (!objectIDs.isArray() || !informationTypes.isArray() || ipAddress.empty() || connectionErrorStatus == nullptr)
        return {};
    if (objectIDs.size() != informationTypes.size()) return {};
    QVSNMPTable table;
    if (makeQvTableDescWithObjectIDs(objectIDs, informationTypes, table, static_cast<int>(objectIDs.size())) != 0)
        return {};
    std::uint32_t errorStatus = 1, errorIndex = 1;
    const std::string host(ipAddress);
    qv::Value result = QVSNMPGetTableRetry(table, host.c_str(), connectionErrorStatus, &errorStatus, &errorIndex);
    if (*connectionErrorStatus != 0) return {};
    if (result.isNone() || errorStatus != 0 || errorIndex != 0) return {};
    result.erase("Connection");
    result.erase("IPaddress");
    return result;
}

qv::Value QVSNMPController::getDeviceInformationWithObjectID(std::string_view objectID, int informationType,
                                                             std::string_view ipAddress,
                                                             std::uint8_t* connectionErrorStatus) {
    const qv::Value all =
        getDeviceInformationsWithObjectIDs(oneOf(objectID), oneOf(informationType), ipAddress, connectionErrorStatus);
    const qv::Value* v = all.find(objectID);
    return v != nullptr ? *v : qv::Value();
}
