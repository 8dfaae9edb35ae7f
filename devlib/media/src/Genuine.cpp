#include "qv/media/Genuine.h"

#include "Hosts.h"
#include "MediaLists.h"
#include "qv/Bundle.h"
#include "qv/Locale.h"
#include "qv/Process.h"

#include <langinfo.h>
#include <locale.h>
#include <clocale>
#include <iostream>
#include <mutex>
#include <sstream>

namespace qv {

using namespace media_detail;

namespace {

constexpr std::size_t kMaxAddressBytes = 248;

std::mutex gOpenerMutex;
std::function<bool(std::string_view)> gOpener;

bool openAddress(std::string_view url) {
    std::function<bool(std::string_view)> opener;
    {
        std::lock_guard lock(gOpenerMutex);
        opener = gOpener;
    }
    return opener ? opener(url) : Process::openURL(url);
}

void removeEnds(std::string& s, std::string_view piece) {
    if (s.starts_with(piece)) s.erase(0, piece.size());
    if (s.size() >= piece.size() && s.ends_with(piece)) s.erase(s.size() - piece.size());
}

std::string trimSpace(std::string_view s) {
    const char* ws = " \t\n\r\f\v";
    std::size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

std::string supplyModel(std::optional<std::string_view> modelName) {
    if (!modelName) return {};
    std::string m(*modelName);
    removeEnds(m, "Quorvel ");
    removeEnds(m, " series");
    return trimSpace(m);
}

std::string address(std::string_view model, std::string_view country, std::string_view language) {
    std::string url = kGenuineRedirectPage;
    url +=
        "?model=" + percentEncode(model) + "&country=" + percentEncode(country) + "&gengo=" + percentEncode(language);
    return url;
}

}  // namespace

void QVSetURLOpenerForTesting(std::function<bool(std::string_view url)> opener) {
    std::lock_guard lock(gOpenerMutex);
    gOpener = std::move(opener);
}

std::optional<Value> QVGenuineCopyPlist() {
    auto bundle = Bundle::mainBundle();
    if (!bundle) return std::nullopt;
    auto path = bundle->pathForResource("QvGenuine", "plist");
    if (!path) return std::nullopt;
    auto mapping = Value::readPlistFile(*path, MediaPath::kMaxListBytes);
    if (!mapping || !mapping->isDict()) return std::nullopt;
    return mapping;
}

const Value* QVGenuineGetValueForCKey(const Value& dict, const char* key) {
    return key ? QVGenuineGetValue(dict, key) : nullptr;
}

const Value* QVGenuineGetValue(const Value& dict, std::string_view key) { return dict.find(key); }

int QVOpenGenuineSuppliesPage(std::optional<std::string_view> modelName) {
    std::string model = supplyModel(modelName);
    std::string country, language;
    LocaleCodes codes = currentLocaleCodes();
    std::optional<Value> mapping = QVGenuineCopyPlist();
    if (!codes.country.empty() && !codes.language.empty() && mapping) {
        if (const Value* c = QVGenuineGetValue((*mapping)["Country"], codes.country); c && c->isString())
            country = c->asString();
        const Value* l = QVGenuineGetValue((*mapping)["Language"], codes.language);
        const Value* lc = l ? QVGenuineGetValue(*l, codes.country) : nullptr;
        if (lc && lc->isString())
            language = lc->asString();
        else if (!lc && equalsIgnoreCase(codes.language, "en"))
            language = "ENG";
    }
    std::string url = address(model, country, language);
    if (url.size() > kMaxAddressBytes) url = address({}, {}, {});
    return openAddress(url) ? 0 : 1;
}

// ---- diagnostics ----

namespace {

struct LocaleLine {
    std::string identifier, country, language, script, displayName;
};

// The English names glibc keeps for an installed locale; the identifier
// itself when the computer has no data for it.
std::string displayName(const std::string& systemName, const std::string& identifier) {
    std::string name = identifier;
    locale_t loc = ::newlocale(LC_ALL_MASK, systemName.c_str(), static_cast<locale_t>(0));
    if (!loc) return name;
    std::string lang = ::nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, loc);
    std::string territory = ::nl_langinfo_l(_NL_IDENTIFICATION_TERRITORY, loc);
    ::freelocale(loc);
    if (!lang.empty()) name = territory.empty() ? lang : lang + " (" + territory + ")";
    return name;
}

// `identifier` normalized already; `systemName` the name glibc knows it by.
LocaleLine describe(const std::string& identifier, const std::string& systemName) {
    LocaleLine line;
    line.identifier = identifier;
    LocaleCodes codes = localeCodes(line.identifier);
    line.country = codes.country;
    line.language = codes.language;
    if (std::size_t a = line.identifier.find('_'); a != std::string::npos) {
        std::size_t b = line.identifier.find('_', a + 1);
        std::string part = line.identifier.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (part.size() == 4) line.script = part;
    }
    line.displayName = displayName(systemName, line.identifier);
    return line;
}

}  // namespace

void QVShowCurrentLocale(std::ostream& out) {
    // The very locale the readers take their region from, whatever the
    // environment says beside it.
    const std::string current = Locale::current();
    LocaleLine l = describe(current, current + ".UTF-8");
    if (l.displayName == current) l.displayName = describe(current, current).displayName;
    out << "Identifier:" << l.identifier << "\t CountryCode:" << l.country << "\t LanguageCode:" << l.language
        << "\t DisplayName:" << l.displayName << "\n";
}

void QVShowCurrentLocale() { QVShowCurrentLocale(std::cerr); }

void QVShowAllLocales(std::ostream& out) {
    out << "All locales for which locale data is available.\nAll locales are follows:\n";
    RunOptions options;
    options.captureStdout = true;
    RunResult listed = Process::run({"locale", "-a"}, options);
    std::istringstream names(listed.status.success() ? listed.output : std::string());
    int n = 0;
    for (std::string name; std::getline(names, name);) {
        if (name.empty()) continue;
        LocaleLine l = describe(Locale::normalize(name), name);
        out << ++n << "\t kCFLocaleIdentifier:" << l.identifier << "\t kCFLocaleCountryCode:" << l.country
            << "\t kCFLocaleLanguageCode:" << l.language << "\t kCFLocaleScriptCode:" << l.script
            << "\t DisplayName:" << l.displayName << "\n";
    }
}

void QVShowAllLocales() { QVShowAllLocales(std::cerr); }

}  // namespace qv
