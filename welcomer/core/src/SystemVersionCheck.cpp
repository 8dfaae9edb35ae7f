#include "qv/welcomer/SystemVersionCheck.h"

#include "qv/Format.h"
#include "qv/SystemVersion.h"
#include "qv/welcomer/LauncherMedia.h"
#include "qv/welcomer/QVInstallerInfo.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>

namespace qv::welcomer {

namespace {

struct Version {
    int major = 0;
    int minor = 0;
    int revision = 0;
};

int partNumber(const std::vector<std::string>& parts, std::size_t i) {
    if (i >= parts.size()) return 0;
    Value text(parts[i]);
    return SystemVersionCheck::versionNumber(&text);
}

// The revision counts only when the version has exactly three parts.
Version running(const std::vector<std::string>& parts) {
    return {partNumber(parts, 0), partNumber(parts, 1), parts.size() == 3 ? partNumber(parts, 2) : 0};
}

bool isLetterX(const Value* v) { return v && v->isString() && (v->asString() == "x" || v->asString() == "X"); }

std::size_t countPlaceholders(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("%@"); at != std::string_view::npos; at = text.find("%@", at + 2)) ++n;
    return n;
}

}  // namespace

int SystemVersionCheck::versionNumber(const Value* entry) {
    if (!entry) return 0;
    constexpr auto kMax = std::numeric_limits<int>::max();
    constexpr auto kMin = std::numeric_limits<int>::min();
    if (entry->isInt()) {
        auto v = entry->asInt();
        return v > kMax ? kMax : v < kMin ? kMin : static_cast<int>(v);
    }
    if (entry->isDouble()) {
        double d = entry->asDouble();
        if (std::isnan(d)) return 0;
        return d >= kMax ? kMax : d <= kMin ? kMin : static_cast<int>(d);
    }
    if (entry->isBool()) return entry->asBool() ? 1 : 0;
    if (!entry->isString()) return 0;
    const std::string text = entry->asString();
    std::string_view s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range) return !s.empty() && s.front() == '-' ? kMin : kMax;
    if (ec != std::errc()) return 0;
    return v > kMax ? kMax : v < kMin ? kMin : static_cast<int>(v);
}

std::vector<std::string> SystemVersionCheck::getSystemVersion(const std::filesystem::path& osRelease) {
    std::vector<std::string> parts;
    auto text = SystemVersion::currentText(osRelease);
    if (!text) return parts;
    std::string_view rest(*text);
    while (true) {
        std::size_t dot = rest.find('.');
        parts.emplace_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return parts;
}

int SystemVersionCheck::supportedOSMaxCheck(const std::vector<std::string>& version, const Value& systemMax) {
    Version v = running(version);
    int major = versionNumber(systemMax.find("Major"));
    int minor = versionNumber(systemMax.find("Minor"));
    if (v.major != major) return v.major > major ? kSystemNewerThanMax : kSystemSupported;
    if (v.minor != minor) return v.minor > minor ? kSystemNewerThanMax : kSystemSupported;
    const Value* bugFix = systemMax.find("BugFix");
    if (isLetterX(bugFix)) return kSystemSupported;
    return v.revision >= versionNumber(bugFix) ? kSystemNewerThanMax : kSystemSupported;
}

int SystemVersionCheck::supportedOSMinCheck(const std::vector<std::string>& version, const Value& systemMin) {
    Version v = running(version);
    auto lowest = std::make_tuple(versionNumber(systemMin.find("Major")), versionNumber(systemMin.find("Minor")),
                                  versionNumber(systemMin.find("BugFix")));
    return std::make_tuple(v.major, v.minor, v.revision) < lowest ? kSystemOlderThanMin : kSystemSupported;
}

int SystemVersionCheck::installationCheck(const std::vector<std::string>& version, const QVInstallerInfo& info) {
    if (versionNumber(info.supportSystemMax().find("Major")) != 0) {
        if (int result = supportedOSMaxCheck(version, info.supportSystemMax()); result != 0) return result;
    }
    if (versionNumber(info.supportSystemMin().find("Major")) != 0)
        return supportedOSMinCheck(version, info.supportSystemMin());
    return kSystemSupported;
}

std::string SystemVersionCheck::supportSystemMinString(const Value& systemMin) {
    return std::to_string(versionNumber(systemMin.find("Major"))) + "." +
           std::to_string(versionNumber(systemMin.find("Minor"))) + "." +
           std::to_string(versionNumber(systemMin.find("BugFix")));
}

std::optional<AlertText> SystemVersionCheck::systemNotSpecifiedAlert(int type, const Value& systemMin) {
    if (type != kSystemOlderThanMin && type != kSystemNewerThanMax) return std::nullopt;
    AlertText alert;
    alert.style = AlertText::Style::Critical;
    alert.messageText =
        localized("INST_TXT_ALERT_OS", "This OS version is not supported.\nSoftware cannot be installed.");
    if (type == kSystemNewerThanMax) {
        alert.informativeText =
            localized("INST_TXT_ALERT_OSMAX",
                      "This software does not contain drivers for your computer operating system.\n"
                      "Please visit the Quorvel Solutions Center for the latest update information.");
    } else {
        std::string text =
            localized("INST_TXT_ALERT_OSMIN",
                      "Please check the system requirements for your model and install on proper OS version.\n"
                      "Please retry it after updating your system to Mac OS X %@ or greater.");
        std::string minimum = supportSystemMinString(systemMin);
        if (minimum.ends_with(".0")) minimum.resize(minimum.size() - 2);
        // The bundle's text is never a format: only "%@" is filled, and only
        // when it holds one or two of them.
        switch (countPlaceholders(text)) {
        case 1: text = formatAt(text, minimum); break;
        case 2: text = formatAt(text, minimum, minimum); break;
        default: break;
        }
        alert.informativeText = std::move(text);
    }
    alert.buttons = {localized("BTN_CLOSE", "Close")};
    return alert;
}

void SystemVersionCheck::showSystemNotSpecifiedAlert(AlertPort& port, int type, const Value& systemMin) {
    if (auto alert = systemNotSpecifiedAlert(type, systemMin)) port.runModalAlert(*alert);
}

}  // namespace qv::welcomer
