#include "qv/setup/QVDeviceSetting.h"

#include "qv/discovery/QVDevice.h"
#include "qv/snmp/Log.h"
#include "qv/snmp/QVSNMPController.h"

#include <string>

namespace qv {

namespace {

constexpr int kInteger = 1;

std::string addressOf(const Value& device) {
    const Value& first = device[device_key::kIPAddressList].at(0);
    return first.isString() ? first.asString() : std::string();
}

void set(QVSNMPController& snmp, const char* oid, int value, const std::string& address) {
    if (!snmp.setDeviceInformationsWithObjectID(oid, kInteger, Value(value), address))
        QVSNMPLog("! cloud setting not written: " + std::string(oid) + " = " + std::to_string(value) + " at " +
                  address);
}

std::int64_t read(const Value& device, const char* oid, Clock& clock) {
    const std::string address = addressOf(device);
    if (address.empty()) return 0;
    QVSNMPController snmp(clock);
    std::uint8_t connectionError = 0;
    const Value answer = snmp.getDeviceInformationWithObjectID(oid, kInteger, address, &connectionError);
    return answer.isInt() ? answer.asInt() : 0;
}

}  // namespace

void QVDeviceSetting::sendQOCServerSetting(const Value& device, bool check, Clock& clock) {
    const std::string address = addressOf(device);
    if (address.empty()) return;
    QVSNMPController snmp(clock);
    if (check) set(snmp, cloud_oid::kServiceSwitch, 1, address);
    set(snmp, cloud_oid::kServerSetting, check ? 1 : 0, address);
}

std::int64_t QVDeviceSetting::getQOCServerSupported(const Value& device, Clock& clock) {
    return read(device, cloud_oid::kServerSupported, clock);
}

std::int64_t QVDeviceSetting::getQOCServerSetting(const Value& device, Clock& clock) {
    return read(device, cloud_oid::kServerSetting, clock);
}

std::int64_t QVDeviceSetting::getKelvoSetting(const Value& device, Clock& clock) {
    return read(device, cloud_oid::kServiceSwitch, clock);
}

}  // namespace qv
