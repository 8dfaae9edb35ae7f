// qv-streamdecode: checks a printer job stream and draws its pages.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "qvtest/StreamDecoder.h"

namespace {

const char kUsage[] =
    "usage: qv-streamdecode IN [--pbm OUT] [--png OUT] [--width PIXELS] [--strip-margin BYTES]\n"
    "  IN is a job stream file, or - for standard input. Prints a summary and every error.\n"
    "  --pbm, --png     write each page as a picture; with several pages the page number\n"
    "                   goes before the extension (out.png -> out-1.png, out-2.png, ...)\n"
    "  --width          picture width in pixels (default: the rows' byte width x 8)\n"
    "  --strip-margin   bytes dropped at the start of every row before drawing\n"
    "  Fax pages are drawn at their own width; --width and --strip-margin do not apply.\n"
    "  exit status: 0 no errors, 1 errors in the stream, 2 usage or file errors\n";

bool toSize(const char* s, size_t& v) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(s, &end, 10);
    if (!*s || *end || s[0] == '-') return false;
    v = size_t(n);
    return true;
}

std::string escaped(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127)
            out += char(c);
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string in, pbm, png;
    size_t width = 0, strip = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--pbm" && hasValue)
            pbm = argv[++i];
        else if (arg == "--png" && hasValue)
            png = argv[++i];
        else if (arg == "--width" && hasValue) {
            if (!toSize(argv[++i], width)) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (arg == "--strip-margin" && hasValue) {
            if (!toSize(argv[++i], strip)) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (in.empty() && (arg == "-" || arg[0] != '-')) {
            in = arg;
        } else {
            std::fprintf(stderr, "qv-streamdecode: unexpected argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (in.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::vector<uint8_t> bytes;
    if (in == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream f(in, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "qv-streamdecode: cannot read %s\n", in.c_str());
            return 2;
        }
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    const qvtest::DecodedStream s = qvtest::decode(bytes);
    std::printf("bytes: %zu\n", bytes.size());
    std::printf("job header: %zu lines; language: %s\n", s.pjlHeader.size(),
                s.language.empty() ? "(none)" : s.language.c_str());
    if (s.jobName) std::printf("job name: \"%s\"\n", escaped(*s.jobName).c_str());
    for (const auto& setting : s.pjlSettings) {
        if (setting.verb.empty() && setting.key.empty()) continue;  // the bare "@PJL"
        std::string text = setting.verb.empty() ? setting.key : setting.verb + " " + setting.key;
        if (text.back() == ' ') text.pop_back();
        if (setting.hasValue) text += setting.quoted ? " = \"" + setting.value + "\"" : " = " + setting.value;
        std::printf("  %s\n", escaped(text).c_str());
    }
    std::printf("pages: %zu\n", s.pages.size());
    for (size_t i = 0; i < s.pages.size(); ++i) {
        const auto& p = s.pages[i];
        std::printf("page %zu: %zu rows, %zu blocks, %zu bytes wide%s; commands:", i + 1, p.rows.size(),
                    p.blocks.size(), p.widthBytes, p.formFeed ? "" : ", no form feed");
        for (const auto& c : p.commands) std::printf(" %s", escaped(c).c_str());
        std::printf("\n");
        auto number = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string("-"); };
        const char* mode = p.rowMode == qvtest::RowMode::Byte         ? "byte"
                           : p.rowMode == qvtest::RowMode::SixteenBit ? "sixteen-bit"
                           : p.rowMode == qvtest::RowMode::Other      ? "other"
                                                                      : "none";
        std::printf(
            "page %zu setup: paper %s, copies %s, tray %s, duplex %s, set %s, row mode %s; %s, fingerprint %016llx\n",
            i + 1, p.paper.empty() ? "-" : escaped(p.paper).c_str(), number(p.copies).c_str(),
            p.manualFeed ? "manual" : number(p.traySlot).c_str(), number(p.duplexMode).c_str(),
            number(p.sorterSet).c_str(), mode, p.blank() ? "blank" : "ink", (unsigned long long)p.fingerprint);
    }
    if (!s.faxCommands.empty() || !s.faxPages.empty()) {
        std::printf("fax commands: %zu\n", s.faxCommands.size());
        for (const auto& c : s.faxCommands) {
            const std::string arg = c.name == "PUTDATA" ? c.argument + ",..." : c.argument;
            std::printf("  %s[%s]\n", escaped(c.name).c_str(), escaped(arg).c_str());
        }
        std::printf("fax pages: %zu\n", s.faxPages.size());
        for (size_t i = 0; i < s.faxPages.size(); ++i) {
            const auto& p = s.faxPages[i];
            const bool ink = std::any_of(p.rows.begin(), p.rows.end(), [](const std::vector<uint8_t>& r) {
                return std::any_of(r.begin(), r.end(), [](uint8_t b) { return b != 0; });
            });
            std::printf(
                "fax page %zu: %zu pixels wide, %zu coded bytes, %zu coded rows, %zu decoded rows; %s, "
                "fingerprint %016llx\n",
                i + 1, p.widthPixels, p.coded.size(), p.codedRows, p.rows.size(), ink ? "ink" : "blank",
                (unsigned long long)qvtest::rowsFingerprint(p.rows));
        }
    }
    std::printf("trailer: %zu lines", s.trailer.size());
    if (s.eojName) std::printf("; end of job: \"%s\"", escaped(*s.eojName).c_str());
    std::printf("\n");
    if (s.zeroPadding) std::printf("zero padding: %zu bytes\n", s.zeroPadding);
    const auto errors = s.allErrors();
    std::printf("errors: %zu\n", errors.size());
    for (const auto& e : errors) std::printf("  %s\n", e.c_str());

    bool written = true;
    for (size_t i = 0; i < s.pages.size(); ++i) {
        const auto& p = s.pages[i];
        for (const auto& [out, isPng] : {std::pair{pbm, false}, std::pair{png, true}}) {
            if (out.empty()) continue;
            const std::string path = qvtest::pagePath(out, i + 1, s.pages.size());
            bool ok = isPng ? qvtest::writePng(p, path, width, strip) : qvtest::writePbm(p, path, width, strip);
            if (!ok) {
                std::fprintf(stderr, "qv-streamdecode: no picture of page %zu written to %s\n", i + 1, path.c_str());
                written = false;
            }
        }
    }
    for (size_t i = 0; i < s.faxPages.size(); ++i) {
        qvtest::DecodedPage p;
        p.rows = s.faxPages[i].rows;
        p.widthBytes = s.faxPages[i].widthPixels / 8;
        for (const auto& [out, isPng] : {std::pair{pbm, false}, std::pair{png, true}}) {
            if (out.empty()) continue;
            const std::string path = qvtest::pagePath(out, i + 1, s.faxPages.size());
            bool ok = isPng ? qvtest::writePng(p, path) : qvtest::writePbm(p, path);
            if (!ok) {
                std::fprintf(stderr, "qv-streamdecode: no picture of fax page %zu written to %s\n", i + 1,
                             path.c_str());
                written = false;
            }
        }
    }
    if (!errors.empty()) return 1;
    return written ? 0 : 2;
}
