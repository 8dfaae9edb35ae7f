#include "qv/Locale.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace qv {

namespace {

struct Tag {
    std::string lang, script, region;

    std::string str() const {
        std::string s = lang;
        if (!script.empty()) s += "_" + script;
        if (!region.empty()) s += "_" + region;
        return s;
    }

    // Chinese folders are named by region as often as by script, and the
    // two scripts must never stand in for each other.
    std::string effectiveScript() const {
        if (!script.empty() || lang != "zh") return script;
        if (region == "CN" || region == "SG") return "Hans";
        if (region == "TW" || region == "HK" || region == "MO") return "Hant";
        return "";
    }
};

struct EnglishName {
    const char* name;
    Tag tag;
};

// Folder names of older bundles.
const EnglishName kEnglishNames[] = {
    {"English", {"en", "", ""}},
    {"Japanese", {"ja", "", ""}},
    {"French", {"fr", "", ""}},
    {"German", {"de", "", ""}},
    {"Spanish", {"es", "", ""}},
    {"Italian", {"it", "", ""}},
    {"Dutch", {"nl", "", ""}},
    {"Chinese", {"zh", "", ""}},
    {"SimplifiedChinese", {"zh", "Hans", ""}},
    {"SimpChinese", {"zh", "Hans", ""}},
    {"ChineseSimplified", {"zh", "Hans", ""}},
    {"TraditionalChinese", {"zh", "Hant", ""}},
    {"TradChinese", {"zh", "Hant", ""}},
    {"ChineseTraditional", {"zh", "Hant", ""}},
    {"Korean", {"ko", "", ""}},
    {"Portuguese", {"pt", "", ""}},
    {"BrazilianPortuguese", {"pt", "", "BR"}},
    {"Russian", {"ru", "", ""}},
    {"Swedish", {"sv", "", ""}},
    {"Danish", {"da", "", ""}},
    {"Norwegian", {"nb", "", ""}},
    {"Finnish", {"fi", "", ""}},
    {"Polish", {"pl", "", ""}},
    {"Czech", {"cs", "", ""}},
    {"Slovak", {"sk", "", ""}},
    {"Hungarian", {"hu", "", ""}},
    {"Turkish", {"tr", "", ""}},
    {"Greek", {"el", "", ""}},
    {"Arabic", {"ar", "", ""}},
    {"Hebrew", {"he", "", ""}},
    {"Thai", {"th", "", ""}},
    {"Vietnamese", {"vi", "", ""}},
    {"Indonesian", {"id", "", ""}},
    {"Ukrainian", {"uk", "", ""}},
    {"Catalan", {"ca", "", ""}},
    {"Croatian", {"hr", "", ""}},
    {"Romanian", {"ro", "", ""}},
};

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool allOf(std::string_view s, bool (*pred)(char)) { return !s.empty() && std::all_of(s.begin(), s.end(), pred); }

std::optional<Tag> parseTag(std::string_view name) {
    if (name.empty()) return Tag{"en", "", "US"};
    // Encoding and modifier go; a name that is nothing but them is none.
    name = name.substr(0, std::min(name.find('.'), name.find('@')));
    if (name.empty()) return std::nullopt;
    if (name == "C" || name == "POSIX") return Tag{"en", "", "US"};
    for (const auto& e : kEnglishNames)
        if (equalsIgnoreCase(name, e.name)) return e.tag;

    Tag tag;
    bool first = true;
    while (!name.empty()) {
        std::size_t cut = name.find_first_of("_-");
        std::string_view part = name.substr(0, cut);
        name = cut == std::string_view::npos ? std::string_view{} : name.substr(cut + 1);
        if (first) {
            if (part.size() < 2 || part.size() > 8 || !allOf(part, isAlpha)) return std::nullopt;
            for (char c : part) tag.lang += lower(c);
            first = false;
        } else if (part.size() == 4 && allOf(part, isAlpha) && tag.script.empty() && tag.region.empty()) {
            tag.script = upper(part[0]);
            for (char c : part.substr(1)) tag.script += lower(c);
        } else if (((part.size() == 2 && allOf(part, isAlpha)) || (part.size() == 3 && allOf(part, isDigit))) &&
                   tag.region.empty()) {
            for (char c : part) tag.region += upper(c);
        }
        // Variants and anything else after the language are dropped.
    }
    if (first) return std::nullopt;
    return tag;
}

void addUnique(std::vector<std::string>& list, std::string s) {
    if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(std::move(s));
}

void addWithFallback(std::vector<std::string>& list, std::string_view name) {
    auto tag = parseTag(name);
    if (!tag) return;
    addUnique(list, tag->str());
    addUnique(list, Tag{tag->lang, tag->effectiveScript(), ""}.str());
}

// 0: no match; higher is better (see localizationOrder).
int score(const Tag& pref, const Tag& avail) {
    if (pref.lang != avail.lang) return 0;
    std::string ps = pref.effectiveScript(), as = avail.effectiveScript();
    if (!ps.empty() && !as.empty() && ps != as) return 0;
    if (avail.region == pref.region && ps == as) return 4;
    if (avail.region.empty()) return ps == as ? 3 : 2;
    return 1;
}

std::mutex gOverrideMutex;
std::vector<std::string> gOverride;

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

}  // namespace

std::string Locale::normalize(std::string_view name) {
    auto tag = parseTag(name);
    return tag ? tag->str() : std::string();
}

std::string Locale::current() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = env(var)) {
            std::string s = normalize(v);
            return s.empty() ? "en_US" : s;
        }
    }
    return "en_US";
}

std::vector<std::string> Locale::preferredLanguages() {
    std::vector<std::string> out;
    {
        std::lock_guard lock(gOverrideMutex);
        for (const auto& l : gOverride) addWithFallback(out, l);
    }
    if (!out.empty()) return out;
    if (const char* list = env("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            std::size_t cut = rest.find(':');
            std::string_view item = rest.substr(0, cut);
            // An empty item would read as "C"; it is just a stray colon.
            if (!item.empty()) addWithFallback(out, item);
            rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
        }
    }
    addWithFallback(out, current());
    return out;
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
    std::vector<std::string> valid;
    for (const auto& l : languages) {
        std::string s = normalize(l);
        if (!s.empty()) valid.push_back(std::move(s));
    }
    std::lock_guard lock(gOverrideMutex);
    gOverride = std::move(valid);
}

std::vector<std::string> Locale::localizationOrder(const std::vector<std::string>& available,
                                                   const std::vector<std::string>& preferred,
                                                   std::string_view developmentRegion) {
    std::vector<std::pair<std::string, Tag>> folders;
    for (const auto& name : available)
        if (auto tag = parseTag(name); tag && !name.empty()) folders.emplace_back(name, *tag);

    std::vector<std::string> order;
    auto addBest = [&](std::string_view want) {
        auto pref = parseTag(want);
        if (!pref || want.empty()) return;
        int best = 0;
        const std::string* bestName = nullptr;
        for (const auto& [name, tag] : folders) {
            int s = score(*pref, tag);
            if (s > best) best = s, bestName = &name;
        }
        if (bestName) addUnique(order, *bestName);
    };
    for (const auto& p : preferred) addBest(p);
    for (std::string_view fallback : {developmentRegion, std::string_view("en"), std::string_view("Base")})
        addBest(fallback);
    return order;
}

std::optional<std::string> Locale::matchLocalization(const std::vector<std::string>& available,
                                                     const std::vector<std::string>& preferred,
                                                     std::string_view developmentRegion) {
    auto order = localizationOrder(available, preferred, developmentRegion);
    if (order.empty()) return std::nullopt;
    return order.front();
}

}  // namespace qv
