#pragma once
// The wizard's SNMP facade in the place of the library's controller:
// information types 1 (integer), 2 (text) and 3 (raw octets), the type of
// a value to set inferred from its kind, requests tried 5 times 1 s apart,
// all over the wizard's IPv4 transport. An object holds only the clock its
// pauses wait on and, for requests that must end with a search, the flag
// that ends them.

#include "qv/Clock.h"
#include "qv/Value.h"
#include "qv/snmp/Table.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv::airwizard {

class QVWirelessNetUtility {
public:
    // With `stop`, the tries end (and give up) as soon as *stop is set.
    explicit QVWirelessNetUtility(qv::Clock& clock = qv::Clock::system(), const std::atomic<bool>* stop = nullptr)
        : clock_(clock), stop_(stop) {}

    // Entries and columns from identifier texts and type numbers; 0, or 1
    // when any failed ("! Detect Unknown InformationType" for a type other
    // than 1, 2, 3).
    static int makeQvOIDWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                      std::vector<QVSNMPTableEntry>& entries);
    static int makeQvTableColumnWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                              std::vector<QvTableColumn>& columns);
    static int makeQvTableDescWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                            QVSNMPTable& table);

    // The community of the following requests: false (nothing changed)
    // while a setup on another thread holds it.
    static bool setSNMPRWCommunityStringForQuorvelAsIs();
    static bool setSNMPRWCommunityStringForVarn();

    // A number is set as INTEGER, a text as its UTF-8 bytes and data as it
    // is (both OCTET STRING). True once the machine acknowledged the set.
    bool setDeviceInformationsWithObjectID(std::string_view objectID, const qv::Value& value,
                                           std::string_view ipAddress);

    // Identifier text to value, or none. *connectionErrorStatus is cleared
    // at each try and tells whether the last one failed on the connection.
    qv::Value getDeviceInformationsWithObjectIDs(const qv::Value& objectIDs, const qv::Value& informationTypes,
                                                 std::string_view ipAddress, std::uint8_t* connectionErrorStatus);
    qv::Value getDeviceInformationWithObjectID(std::string_view objectID, int informationType,
                                               std::string_view ipAddress, std::uint8_t* connectionErrorStatus);

    static constexpr int kTries = 5;

private:
    bool stopped() const { return stop_ != nullptr && stop_->load(); }
    bool pause();

    qv::Clock& clock_;
    const std::atomic<bool>* stop_;
};

}  // namespace qv::airwizard
