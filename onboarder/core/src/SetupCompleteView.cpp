#include "qv/onboarder/SetupCompleteView.h"

#include "AtomicFile.h"

#include "qv/Bundle.h"
#include "qv/Paths.h"
#include "qv/Process.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace qv::onboarder {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxTemplateBytes = 64 * 1024;
constexpr const char* kFavouritesSchema = "org.gnome.shell";
constexpr const char* kFavouritesKey = "favorite-apps";

std::optional<fs::path> dashwellProgram() {
    auto bundle = Bundle::open(SetupCompleteView::dashwellPath());
    if (!bundle) return std::nullopt;
    const std::string name = bundle->objectForInfoKey("CFBundleExecutable").asString();
    if (name.empty() || !Paths::isPlainName(name)) return std::nullopt;
    fs::path exe = bundle->contentsPath() / "MacOS" / name;
    std::error_code ec;
    if (!fs::is_regular_file(exe, ec)) return std::nullopt;
    return exe;
}

std::optional<std::string> readSmallFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kMaxTemplateBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > kMaxTemplateBytes) return std::nullopt;
    text.resize(got);
    return text;
}

// The favourites list, where the desktop keeps one whose schema is installed.
void addToFavourites() {
    RunOptions o;
    o.captureStdout = true;
    const RunResult schemas = Process::run({"gsettings", "list-schemas"}, o);
    if (!schemas.status.success()) return;
    bool present = false;
    std::istringstream lines(schemas.output);
    for (std::string line; std::getline(lines, line);)
        if (line == kFavouritesSchema) present = true;
    if (!present) return;
    const RunResult current = Process::run({"gsettings", "get", kFavouritesSchema, kFavouritesKey}, o);
    if (!current.status.success()) return;
    if (auto list = SetupCompleteView::appendFavourite(current.output, kDockEntryFileName))
        Process::run({"gsettings", "set", kFavouritesSchema, kFavouritesKey, *list});
}

}  // namespace

PageContent SetupCompleteView::content() {
    PageContent c;
    c.page = Page::SetupCompleteView;
    c.title = T("INST_TXT_SETUPCOMPLETE", "Setup Complete");
    c.description = T("INST_TXT_SETUPCOMPLETE_DESC", "Driver installation is finished!");
    return c;
}

void SetupCompleteView::sendLog() { usageEvent("Installer.Onbdr.kQFSetupComplete"); }

fs::path SetupCompleteView::dashwellPath() {
    return Paths::printersFolder() / "Quorvel" / "Utilities" / "Dashwell" / "Dashwell.app";
}

fs::path SetupCompleteView::dockEntryPath() { return Paths::userDataFolder() / "applications" / kDockEntryFileName; }

bool SetupCompleteView::isQualifyingVersion(std::string_view version) {
    std::vector<long> parts;
    while (true) {
        const auto dot = version.find('.');
        const std::string_view part = version.substr(0, dot);
        long n = 0;
        for (char ch : part) {
            if (ch < '0' || ch > '9') break;
            n = n * 10 + (ch - '0');
            if (n > 1000000) break;
        }
        parts.push_back(n);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    while (parts.size() < 2) parts.push_back(0);
    return parts[0] > 1 && parts[1] > 9;
}

bool SetupCompleteView::isDashwellAPP() {
    std::error_code ec;
    if (!fs::is_directory(dashwellPath(), ec)) return false;
    auto bundle = Bundle::open(dashwellPath());
    if (!bundle) return false;
    return isQualifyingVersion(bundle->objectForInfoKey("CFBundleShortVersionString").asString());
}

bool SetupCompleteView::isDashwellIconInDock() {
    std::error_code ec;
    return fs::exists(fs::symlink_status(dockEntryPath(), ec));
}

std::optional<std::string> SetupCompleteView::fillDockEntry(std::string_view templ, const fs::path& program) {
    const std::string path = program.string();
    // The entry is a text file of lines: no control character may come in.
    for (unsigned char ch : path)
        if (ch < 0x20 || ch == 0x7f) return std::nullopt;
    // Exec quoting first, then the string escapes of the file.
    std::string quoted = "\"";
    for (char ch : path) {
        if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
        if (ch == '%') quoted += '%';
        quoted += ch;
    }
    quoted += '"';
    std::string value;
    for (char ch : quoted) {
        if (ch == '\\') value += '\\';
        value += ch;
    }
    std::string out(templ);
    const std::string marker = kDockEntryExecMarker;
    for (std::size_t at = 0; (at = out.find(marker, at)) != std::string::npos; at += value.size())
        out.replace(at, marker.size(), value);
    return out;
}

std::optional<std::string> SetupCompleteView::appendFavourite(std::string_view list, std::string_view entry) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    list = trim(list);
    if (list.starts_with("@as ")) list = trim(list.substr(4));
    if (list.size() < 2 || list.front() != '[' || list.back() != ']') return std::nullopt;
    std::string_view body = trim(list.substr(1, list.size() - 2));
    std::vector<std::string> raw;
    while (!body.empty()) {
        const char q = body.front();
        if (q != '\'' && q != '"') return std::nullopt;
        std::string value;
        std::size_t i = 1;
        bool closed = false;
        for (; i < body.size(); ++i) {
            if (body[i] == '\\' && i + 1 < body.size()) {
                value += body[++i];
            } else if (body[i] == q) {
                closed = true;
                break;
            } else {
                value += body[i];
            }
        }
        if (!closed) return std::nullopt;
        if (value == entry) return std::nullopt;
        raw.emplace_back(body.substr(0, i + 1));
        body = trim(body.substr(i + 1));
        if (body.empty()) break;
        if (body.front() != ',') return std::nullopt;
        body = trim(body.substr(1));
        if (body.empty()) return std::nullopt;
    }
    std::string added = "'";
    for (char ch : entry) {
        if (ch == '\'' || ch == '\\') added += '\\';
        added += ch;
    }
    added += "'";
    raw.push_back(added);
    std::string out = "[";
    for (std::size_t i = 0; i < raw.size(); ++i) out += (i ? ", " : "") + raw[i];
    return out + "]";
}

bool SetupCompleteView::addDW2IconToDock() {
    auto bundle = Bundle::mainBundle();
    if (!bundle) return false;
    const auto resource = bundle->pathForResource(kDockEntryResource, kDockEntryResourceType);
    if (!resource) return false;
    const auto templ = readSmallFile(*resource);
    const auto program = dashwellProgram();
    if (!templ || !program) return false;
    const auto entry = fillDockEntry(*templ, *program);
    if (!entry) return false;
    std::error_code ec;
    fs::create_directories(dockEntryPath().parent_path(), ec);
    if (!WriteFileAtomically(dockEntryPath(), *entry, 0644)) {
        std::fprintf(stderr, "! could not write %s\n", dockEntryPath().c_str());
        return false;
    }
    addToFavourites();
    return true;
}

bool SetupCompleteView::addToDock() {
    if (!isDashwellAPP() || isDashwellIconInDock()) return false;
    return addDW2IconToDock();
}

}  // namespace qv::onboarder
