#pragma once
// The machine's cloud-server setting and cloud service switch, written and
// read over SNMP on objects of the maker's enterprise MIB (all integers).
// Each operation blocks its caller for the whole exchange.

#include "qv/Clock.h"
#include "qv/Value.h"

#include <cstdint>

namespace qv {

namespace cloud_oid {
inline constexpr const char* kServiceSwitch = "1.3.6.1.4.1.32473.2.4.3.32473.5.36.32.0";
inline constexpr const char* kServerSetting = "1.3.6.1.4.1.32473.2.4.3.32473.5.44.3.1.5.1";
inline constexpr const char* kServerSupported = "1.3.6.1.4.1.32473.2.4.3.32473.5.44.3.1.4.1";
}  // namespace cloud_oid

class QVDeviceSetting {
public:
    QVDeviceSetting() = delete;

    // With `check` the switch is set to 1 first; then the setting to 1 or 0.
    // The machine is the first entry of the record's "IP address list"; a
    // record without one sends nothing. Failed sets are logged, not reported.
    static void sendQOCServerSetting(const Value& device, bool check, Clock& clock = Clock::system());

    // The integer read, 0 when nothing was read.
    static std::int64_t getQOCServerSupported(const Value& device, Clock& clock = Clock::system());
    static std::int64_t getQOCServerSetting(const Value& device, Clock& clock = Clock::system());
    static std::int64_t getKelvoSetting(const Value& device, Clock& clock = Clock::system());
};

}  // namespace qv
