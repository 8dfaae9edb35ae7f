#include "qv/airwizard/QVWiFiInfoController.h"

#include "qv/Process.h"
#include "qv/airwizard/WizardLog.h"

#include <filesystem>

namespace qv::airwizard {

std::shared_ptr<QVWiFiInfoOfAP> QVWiFiInfoOfAP::initWirelessWizInfo(const std::optional<QVWiFiInfoConfig>& config) {
    if (!config) return nullptr;
    return std::make_shared<QVWiFiInfoOfAP>(*config);
}

void QVWiFiInfoOfAP::launchAPChecker() {
    const auto& infoPath = config_.wifiInfoPath();
    const auto& checker = config_.apCheckerPath();
    if (!infoPath || infoPath->empty() || !checker || checker->empty()) return;
    std::error_code ec;
    if (!std::filesystem::exists(*checker, ec)) return;
    // The media's path is run as it stands, never looked up in PATH.
    RunOptions options;
    options.searchPath = false;
    const RunResult r = Process::run({*checker}, options);
    if (r.status.error != 0) log("! The access point checker cannot be started.");
}

std::optional<std::string> QVWiFiInfoOfAP::escapeSpaceChar(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string out;
    for (char c : *text) {
        if (c == ' ') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace qv::airwizard
