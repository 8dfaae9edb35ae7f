// qv-rastergen: writes a CUPS raster stream of test pages.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvtest/RasterGen.h"

namespace {

const char kUsage[] =
    "usage: qv-rastergen [--compressed] [-o OUT] --page SPEC [--page SPEC ...]\n"
    "  writes the raster to OUT, or to standard output when OUT is absent or -\n"
    "  SPEC is key=value[,key=value...]:\n"
    "    size=NAME        A4 A5 A6 B5 Letter Legal Executive EnvDL Env10: PageSize and\n"
    "                     cupsPageSizeName (default A4)\n"
    "    pagesize=WxL     PageSize in points; name=TEXT  cupsPageSizeName\n"
    "    width=N height=N pixels (default: the page size at the resolution)\n"
    "    res=N resx=N resy=N  HWResolution (default 600)\n"
    "    bits=N           cupsBitsPerColor (1 or 8; default 1)   cspace=N  (default 3, black)\n"
    "    margins=L:B      Margins   bbox=L:B:R:T  ImagingBoundingBox (default the page)\n"
    "    duplex=0|1 tumble=0|1 copies=N media=N (cupsMediaType) mediatype=TEXT\n"
    "    bpl=N            cupsBytesPerLine written instead of the true value\n"
    "    fill=white|black|stripes[:N]|checker[:N]|text|random[:SEED]\n";

struct Size {
    const char* name;
    unsigned w, l;
};
const Size kSizes[] = {{"A4", 595, 842},        {"A5", 420, 595},     {"A6", 297, 420},
                       {"B5", 516, 729},        {"Letter", 612, 792}, {"Legal", 612, 1008},
                       {"Executive", 522, 756}, {"EnvDL", 312, 624},  {"Env10", 297, 684}};

bool toUnsigned(const std::string& s, unsigned& v) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9) return false;
    v = unsigned(std::strtoul(s.c_str(), nullptr, 10));
    return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

bool numbers(const std::string& s, char sep, std::vector<unsigned>& out, size_t count) {
    auto parts = split(s, sep);
    if (parts.size() != count) return false;
    out.resize(count);
    for (size_t i = 0; i < count; ++i)
        if (!toUnsigned(parts[i], out[i])) return false;
    return true;
}

bool parsePage(const std::string& spec, qvtest::PageDesc& page, std::string& why) {
    bool haveWidth = false, haveHeight = false, haveBox = false;
    for (const std::string& item : split(spec, ',')) {
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            why = "not key=value: " + item;
            return false;
        }
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        unsigned n = 0;
        std::vector<unsigned> v;
        bool good = true;
        if (key == "size") {
            good = false;
            for (const Size& s : kSizes) {
                if (value == s.name) {
                    page.pageWidthPt = s.w;
                    page.pageLengthPt = s.l;
                    good = true;
                }
            }
            page.pageSizeName = value;
        } else if (key == "pagesize") {
            good = numbers(value, 'x', v, 2);
            if (good) page.pageWidthPt = v[0], page.pageLengthPt = v[1];
        } else if (key == "name") {
            page.pageSizeName = value;
        } else if (key == "width") {
            good = haveWidth = toUnsigned(value, page.width);
        } else if (key == "height") {
            good = haveHeight = toUnsigned(value, page.height);
        } else if (key == "res") {
            good = toUnsigned(value, n) && n > 0;
            page.resX = page.resY = n;
        } else if (key == "resx") {
            good = toUnsigned(value, page.resX) && page.resX > 0;
        } else if (key == "resy") {
            good = toUnsigned(value, page.resY) && page.resY > 0;
        } else if (key == "bits") {
            good = toUnsigned(value, page.bitsPerColor);
        } else if (key == "cspace") {
            good = toUnsigned(value, page.colorSpace);
        } else if (key == "margins") {
            good = numbers(value, ':', v, 2);
            if (good) page.margins = {v[0], v[1]};
        } else if (key == "bbox") {
            good = haveBox = numbers(value, ':', v, 4);
            if (good) page.imagingBox = {v[0], v[1], v[2], v[3]};
        } else if (key == "duplex" || key == "tumble") {
            good = (value == "0" || value == "1");
            (key == "duplex" ? page.duplex : page.tumble) = value == "1";
        } else if (key == "copies") {
            good = toUnsigned(value, page.numCopies);
        } else if (key == "media") {
            good = toUnsigned(value, page.cupsMediaType);
        } else if (key == "mediatype") {
            page.mediaType = value;
        } else if (key == "bpl") {
            good = toUnsigned(value, n);
            page.bytesPerLine = n;
        } else if (key == "fill") {
            auto parts = split(value, ':');
            const std::string& kind = parts[0];
            if (parts.size() > 2)
                good = false;
            else if (kind == "white")
                page.fill = qvtest::Fill::White;
            else if (kind == "black")
                page.fill = qvtest::Fill::Black;
            else if (kind == "text")
                page.fill = qvtest::Fill::Text;
            else if (kind == "stripes" || kind == "checker") {
                page.fill = kind == "stripes" ? qvtest::Fill::Stripes : qvtest::Fill::Checker;
                if (parts.size() == 2) good = toUnsigned(parts[1], page.patternSize) && page.patternSize > 0;
            } else if (kind == "random") {
                page.fill = qvtest::Fill::Random;
                if (parts.size() == 2) {
                    good = toUnsigned(parts[1], n);
                    page.seed = n;
                }
            } else
                good = false;
            if (parts.size() == 2 && (kind == "white" || kind == "black" || kind == "text")) good = false;
        } else {
            why = "unknown key: " + key;
            return false;
        }
        if (!good) {
            why = "bad value: " + item;
            return false;
        }
    }
    if (!haveWidth) page.width = unsigned(uint64_t(page.pageWidthPt) * page.resX / 72);
    if (!haveHeight) page.height = unsigned(uint64_t(page.pageLengthPt) * page.resY / 72);
    if (!haveBox) page.imagingBox = {0, 0, page.pageWidthPt, page.pageLengthPt};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<qvtest::PageDesc> pages;
    std::string out = "-";
    auto format = qvtest::RasterFormat::Uncompressed;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--compressed") {
            format = qvtest::RasterFormat::Compressed;
        } else if ((arg == "-o" || arg == "--page") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "-o") {
                out = value;
                continue;
            }
            qvtest::PageDesc page;
            std::string why;
            if (!parsePage(value, page, why)) {
                std::fprintf(stderr, "qv-rastergen: %s\n%s", why.c_str(), kUsage);
                return 2;
            }
            pages.push_back(std::move(page));
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "qv-rastergen: unexpected argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (pages.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    bool ok = out == "-" ? qvtest::writeRaster(1, pages, format) : qvtest::writeRaster(out, pages, format);
    if (!ok) {
        std::fprintf(stderr, "qv-rastergen: cannot write %s\n", out == "-" ? "standard output" : out.c_str());
        return 1;
    }
    return 0;
}
