#pragma once
// What the applications use for SNMP: objects named by dotted identifier
// texts with an information type (1 integer, 2 text), results keyed by
// those texts. Holds no state but the clock its retries wait on.

#include "qv/Clock.h"
#include "qv/Value.h"
#include "qv/snmp/Table.h"

#include <cstdint>
#include <string_view>
#include <vector>

class QVSNMPController {
public:
    explicit QVSNMPController(qv::Clock& clock = qv::Clock::system()) : clock_(clock) {}

    // Entries from texts and type numbers (arrays): 0, or 1 when any entry
    // failed; every entry is processed. `count` replaces the texts' count.
    int makeQvOIDWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                               std::vector<QVSNMPTableEntry>& entries) const;
    int makeQvOIDWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                               std::vector<QVSNMPTableEntry>& entries, int count) const;
    int makeQvTableColumnWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                       std::vector<QvTableColumn>& columns) const;
    int makeQvTableDescWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes, QVSNMPTable& table,
                                     int count) const;
    int makeQvTableDescWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                     QVSNMPTable& table) const;

    // True when the machine acknowledged the set within `tryNum` tries,
    // 1 s apart (also after the last). The value is a number for type 1, a
    // text for type 2.
    bool setDeviceInformationsWithObjectID(std::string_view objectID, int informationType, const qv::Value& value,
                                           std::string_view ipAddress, int tryNum);
    bool setDeviceInformationsWithObjectID(std::string_view objectID, int informationType, const qv::Value& value,
                                           std::string_view ipAddress);

    // Identifier text to value, or none. *connectionErrorStatus is set to 1
    // when no usable reply came, never cleared.
    qv::Value getDeviceInformationsWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                                 std::string_view ipAddress, std::uint8_t* connectionErrorStatus);
    qv::Value getDeviceInformationWithObjectID(std::string_view objectID, int informationType,
                                               std::string_view ipAddress, std::uint8_t* connectionErrorStatus);

private:
    qv::Clock& clock_;
};
