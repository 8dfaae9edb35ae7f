#include "qv/airwizard/QVWirelessNetUtility.h"

#include "qv/airwizard/WizardSNMP.h"
#include "qv/snmp/QVSNMPController.h"

#include <chrono>
#include <string>

namespace qv::airwizard {

namespace {

// Raw octets travel as OCTET STRING: the library's makers know types 1 and
// 2 only, so type 3 is handed to them as 2.
qv::Value libraryTypes(const qv::Value& types) {
    qv::Value out = qv::Value::array();
    for (const auto& t : types.asArray()) out.append(t.isInt() && t.asInt() == 3 ? qv::Value(2) : t);
    return out;
}

qv::Value oneOf(std::string_view text) { return qv::Value::array({qv::Value(std::string(text))}); }
qv::Value oneOf(int type) { return qv::Value::array({qv::Value(type)}); }

}  // namespace

int QVWirelessNetUtility::makeQvOIDWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                                 std::vector<QVSNMPTableEntry>& entries) {
    return QVSNMPController().makeQvOIDWithObjectIDs(objectIDs, libraryTypes(informationTypes), entries);
}

int QVWirelessNetUtility::makeQvTableColumnWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                                         std::vector<QvTableColumn>& columns) {
    const int r = QVSNMPController().makeQvTableColumnWithObjectIDs(objectIDs, libraryTypes(informationTypes), columns);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const qv::Value& t = informationTypes.at(i);
        if (t.isInt() && t.asInt() == 3) columns[i].converter = QVSNMPStoreOctetsAsData;
    }
    return r;
}

int QVWirelessNetUtility::makeQvTableDescWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                                       QVSNMPTable& table) {
    table.count = static_cast<std::int32_t>(objectIDs.size());
    if (int r = makeQvOIDWithObjectIDs(objectIDs, informationTypes, table.entries); r != 0) return r;
    return makeQvTableColumnWithObjectIDs(objectIDs, informationTypes, table.columns);
}

bool QVWirelessNetUtility::setSNMPRWCommunityStringForQuorvelAsIs() { return QVWizardChooseCommunity(false); }

bool QVWirelessNetUtility::setSNMPRWCommunityStringForVarn() { return QVWizardChooseCommunity(true); }

bool QVWirelessNetUtility::pause() { return sleepUnlessStopped(clock_, std::chrono::seconds(1), stop_); }

bool QVWirelessNetUtility::setDeviceInformationsWithObjectID(std::string_view objectID, const qv::Value& value,
                                                             std::string_view ipAddress) {
    if (objectID.empty() || value.isNone() || ipAddress.empty()) return false;
    const std::string key(objectID);
    int type = 0;
    qv::Value values;
    if (value.isInt()) {
        type = 1;
        values = qv::Value::dict({{key, value}});
    } else if (value.isString()) {
        type = 2;
        values = qv::Value::dict({{key, qv::Value::data(value.asString())}});
    } else if (value.isData()) {
        type = 3;
        values = qv::Value::dict({{key, value}});
    }
    const std::string host(ipAddress);
    for (int i = 0; i < kTries && !stopped(); ++i) {
        QVSNMPTable table;
        if (makeQvTableDescWithObjectIDs(oneOf(objectID), oneOf(type), table) == 0) {
            std::uint8_t connectionError = 0;
            if (!qv::airwizard::QVSNMPSetTableRetry(table, host.c_str(), &connectionError, values).isNone())
                return true;
        }
        if (!pause()) break;
    }
    return false;
}

qv::Value QVWirelessNetUtility::getDeviceInformationsWithObjectIDs(const qv::Value& objectIDs,
                                                                   const qv::Value& informationTypes,
                                                                   std::string_view ipAddress,
                                                                   std::uint8_t* connectionErrorStatus) {
    if (!objectIDs.isArray() || !informationTypes.isArray() || ipAddress.empty() || connectionErrorStatus == nullptr)
        return {};
    if (objectIDs.size() != informationTypes.size()) return {};
    QVSNMPTable table;
    if (makeQvTableDescWithObjectIDs(objectIDs, informationTypes, table) != 0) return {};
    std::uint32_t errorStatus = 1, errorIndex = 1;
    const std::string host(ipAddress);
    for (int i = 0; i < kTries && !stopped(); ++i) {
        *connectionErrorStatus = 0;
        qv::Value result =
            qv::airwizard::QVSNMPGetTableRetry(table, host.c_str(), connectionErrorStatus, &errorStatus, &errorIndex);
        if (!result.isNone() && *connectionErrorStatus == 0 && errorStatus == 0 && errorIndex == 0) {
            result.erase("Connection");
            result.erase("IPaddress");
            return result;
        }
        if (!pause()) break;
    }
    return {};
}

qv::Value QVWirelessNetUtility::getDeviceInformationWithObjectID(std::string_view objectID, int informationType,
                                                                 std::string_view ipAddress,
                                                                 std::uint8_t* connectionErrorStatus) {
    if (connectionErrorStatus == nullptr) return {};
    const qv::Value all =
        getDeviceInformationsWithObjectIDs(oneOf(objectID), oneOf(informationType), ipAddress, connectionErrorStatus);
    if (*connectionErrorStatus != 0) return {};
    const qv::Value* v = all.find(objectID);
    return v != nullptr ? *v : qv::Value();
}

}  // namespace qv::airwizard
