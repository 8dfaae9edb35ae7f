#include "qvtest/StreamDecoder.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "qvtest/RunProgram.h"

namespace qvtest {
namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kFormFeed = 12;
constexpr std::string_view kUel = "\x1b%-12345X";
constexpr std::string_view kUserDef = "USERDEF";
constexpr size_t kGroupRows = 128;        // the seed and the blocks restart every 128 rows
constexpr size_t kBlockBytes = 16384;     // a block's data, unless it holds one longer row
constexpr size_t kMaxValueChars = 32;     // of one escape-sequence parameter
constexpr size_t kMaxFaxName = 16;        // letters of a fax command's name
constexpr size_t kMaxFaxArgument = 4096;  // bytes searched for a command's "]"
constexpr size_t kFaxWidth = 1728;        // pixels, unless a WIDTH command says otherwise
constexpr size_t kMaxSender = 20;         // characters of the USERNAME argument

std::string fmt(const char* f, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

// Printable form of a stream excerpt for a message.
std::string excerpt(std::string_view s, size_t max = 40) {
    std::string out;
    for (size_t i = 0; i < s.size() && i < max; ++i) {
        unsigned char c = s[i];
        if (c >= 32 && c < 127)
            out += char(c);
        else
            out += fmt("\\x%02x", c);
    }
    if (s.size() > max) out += "...";
    return out;
}

bool isValueChar(uint8_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
bool isFinalParam(uint8_t c) { return c >= 0x40 && c <= 0x5e; }
bool isInnerParam(uint8_t c) { return c >= 0x60 && c <= 0x7e; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<int> toInt(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// One "@PJL ..." line; false with a reason when its form is broken.
bool parsePjlLine(std::string_view line, PjlSetting& out, std::string& why) {
    out = {};
    if (line.rfind("@PJL", 0) != 0) {
        why = "not a job-language line";
        return false;
    }
    std::string_view rest = trim(line.substr(4));
    const size_t eq = rest.find('=');
    std::string_view names = trim(rest.substr(0, eq));
    const size_t blank = names.find_first_of(" \t");
    if (blank == std::string_view::npos) {
        (eq == std::string_view::npos ? out.verb : out.key) = names;
    } else {
        out.verb = names.substr(0, blank);
        out.key = trim(names.substr(blank));
    }
    if (eq == std::string_view::npos) {
        if (out.verb == "SET" || out.verb == "DEFAULT") {
            why = "a " + out.verb + " line without \"=\"";
            return false;
        }
        return true;
    }
    out.hasValue = true;
    if (out.key.empty() || out.key.find_first_of(" \t") != std::string::npos) {
        why = "no single name before \"=\"";
        return false;
    }
    std::string_view value = trim(rest.substr(eq + 1));
    if (!value.empty() && value.front() == '"') {
        const size_t close = value.find('"', 1);
        if (close == std::string_view::npos) {
            why = "a quoted value without its closing quote";
            return false;
        }
        if (!trim(value.substr(close + 1)).empty()) {
            why = "text after a quoted value";
            return false;
        }
        out.quoted = true;
        value = value.substr(1, close - 1);
    }
    out.value = value;
    if (out.verb == "PRINTLOG" && out.key == "ITEM") {
        const size_t comma = out.value.find(',');
        if (comma == std::string::npos || !toInt(trim(std::string_view(out.value).substr(0, comma)))) {
            why = "a job-log item that is not \"number,text\"";
            return false;
        }
    }
    return true;
}

// The seed row: the previous row as far as this reader knows it. After a
// reset nothing is known; after a blank row every byte is known to be 0, at
// any length. `known` tracks each byte so that a row which keeps a byte the
// machine never received is caught.
struct Seed {
    std::vector<uint8_t> bytes, known;
    bool tailUnknown = true;  // bytes past the end: unknown (else 0)
    bool undefined = true;    // reset and nothing written since
    size_t unknownCount = 0;

    void reset() {
        bytes.clear();
        known.clear();
        tailUnknown = true;
        undefined = true;
        unknownCount = 0;
    }
    void blank() {
        bytes.clear();
        known.clear();
        tailUnknown = false;
        undefined = false;
        unknownCount = 0;
    }
    void grow(size_t n) {
        if (n <= bytes.size()) return;
        if (tailUnknown) unknownCount += n - bytes.size();
        known.resize(n, tailUnknown ? 0 : 1);
        bytes.resize(n, 0);
    }
    void put(size_t i, uint8_t v) {
        bytes[i] = v;
        if (!known[i]) {
            known[i] = 1;
            --unknownCount;
        }
    }
};

class Decoder {
public:
    Decoder(std::span<const uint8_t> in, const DecodeOptions& opt, DecodedStream& out)
        : in_(in), opt_(opt), out_(out) {}

    void run();
    void finish();  // the job-language lines in structured form

private:
    std::span<const uint8_t> in_;
    size_t pos_ = 0;
    const DecodeOptions& opt_;
    DecodedStream& out_;
    size_t errorCount_ = 0;
    bool capped_ = false;

    bool pageOpen_ = false;
    bool zeroInPage_ = false;
    bool modeReported_ = false;
    std::vector<std::string> pendingPjl_;
    RowMode mode_ = RowMode::None;  // kept across pages until a reset

    // The rows of the current page.
    size_t pageRows_ = 0;
    size_t pageBytes_ = 0;
    bool rowsDropped_ = false;
    std::vector<uint8_t> rowTailUnknown_;
    Seed seed_;
    // The raster section: rows since the page start or the last row-mode
    // command, where the encoder's 128-row grid restarts.
    size_t sectionRow_ = 0;
    bool gridKnown_ = true;
    std::optional<size_t> prevBlockBytes_;

    // The fax stream.
    bool wideFax_ = false;  // FCLEX
    int faxRank_ = 0;       // of the furthest command kind met so far
    std::string faxRankName_;
    bool senderSeen_ = false, dateSeen_ = false, resolutionSeen_ = false;
    std::optional<size_t> openDial_;  // a DIALNUM waiting for its SENDFAX
    std::optional<size_t> pendingWidth_, pendingWidthAt_;

    bool atEnd() const { return pos_ >= in_.size(); }
    bool uelAt(size_t p) const {
        return in_.size() - std::min(p, in_.size()) >= kUel.size() &&
               std::memcmp(in_.data() + p, kUel.data(), kUel.size()) == 0;
    }
    std::string_view text(size_t from, size_t to) const {
        return {reinterpret_cast<const char*>(in_.data()) + from, to - from};
    }

    void report(std::vector<std::string>& where, std::string msg) {
        if (errorCount_ >= std::max<size_t>(opt_.maxErrors, 1)) {
            if (!capped_) out_.errors.push_back("too many errors; the rest are not reported");
            capped_ = true;
            return;
        }
        ++errorCount_;
        where.push_back(std::move(msg));
    }
    void streamError(std::string msg) { report(out_.errors, std::move(msg)); }
    void pageError(std::string msg) {
        if (pageOpen_)
            report(out_.pages.back().errors, std::move(msg));
        else
            streamError(std::move(msg));
    }
    DecodedPage& page() { return out_.pages.back(); }

    bool readPjl(std::vector<std::string>& lines, bool faxAllowed);
    void parsePcl();
    void parseFax();
    void faxCommand();
    void checkFaxCommand(const FaxCommand& cmd);
    void endFaxCommands();
    void skipToEscape(size_t from);
    void faxPage(FaxPage page);
    size_t scanT4(FaxPage& page);
    void decodeT4(FaxPage& page, size_t eols);
    void parseEscape();
    void parseBlock();
    void command(std::string cmd);
    void pageCommand(const std::string& cmd);
    std::vector<PjlSetting> parseLines(const std::vector<std::string>& lines, const char* where,
                                       std::vector<std::string>& errors);
    void resyncToUel();
    void openPage();
    void closePage();
    void restartSection();
    bool decodeRecord(std::span<const uint8_t> data, size_t& q, std::string& why);
    void endRow();
    void storeRow();
};

void Decoder::run() {
    if (!uelAt(0)) {
        streamError(in_.empty()
                        ? "the stream is empty"
                        : "the stream does not begin with UEL: " + excerpt(text(0, std::min<size_t>(in_.size(), 16))));
        return;
    }
    pos_ = kUel.size();
    bool first = true;
    for (;;) {
        std::vector<std::string> lines;
        if (readPjl(lines, first)) {
            if (first && (out_.language == "FCL" || out_.language == "FCLEX")) {
                out_.pjlHeader = std::move(lines);
                parseFax();
                return;
            }
            if (first) {
                out_.pjlHeader = std::move(lines);
            } else if (pageOpen_) {
                auto& pjl = page().pjl;
                pjl.insert(pjl.end(), lines.begin(), lines.end());
            } else {
                pendingPjl_.insert(pendingPjl_.end(), lines.begin(), lines.end());
            }
            first = false;
            parsePcl();
            if (atEnd()) {
                if (pageOpen_) closePage();
                streamError("the stream ends without a trailer");
                return;
            }
            pos_ += kUel.size();
            continue;
        }
        if (first) {
            // A header without pages: the trailer follows.
            out_.pjlHeader = std::move(lines);
            first = false;
            if (atEnd()) {
                streamError("the stream ends after the job header");
                return;
            }
            pos_ += kUel.size();
            continue;
        }
        if (pageOpen_) closePage();
        out_.trailer = std::move(lines);
        bool eoj = std::any_of(out_.trailer.begin(), out_.trailer.end(),
                               [](const std::string& l) { return l.rfind("@PJL EOJ", 0) == 0; });
        if (!eoj) streamError("the trailer has no @PJL EOJ line");
        if (atEnd()) {
            streamError("the trailer is not closed by UEL");
        } else {
            pos_ += kUel.size();
            if (!atEnd()) streamError(fmt("%zu bytes after the closing UEL", in_.size() - pos_));
        }
        return;
    }
}

// Reads job-language lines up to a UEL or the end (false), or through the
// ENTER LANGUAGE line (true). Only the job header may enter a fax language.
bool Decoder::readPjl(std::vector<std::string>& lines, bool faxAllowed) {
    while (!atEnd() && !uelAt(pos_)) {
        const size_t start = pos_;
        size_t p = pos_;
        while (p < in_.size() && in_[p] != '\n' && !(in_[p] == kEsc && uelAt(p))) ++p;
        std::string line(text(start, p));
        if (p < in_.size() && in_[p] == '\n')
            ++p;
        else
            streamError(fmt("job-language line at byte %zu has no line end: ", start) + excerpt(line));
        pos_ = p;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("@PJL", 0) != 0) {
            streamError(fmt("not a job-language line at byte %zu: ", start) + excerpt(line));
        } else if (line.rfind("@PJL ENTER LANGUAGE", 0) == 0) {
            size_t eq = line.find('=');
            std::string lang;
            if (eq != std::string::npos) {
                lang = line.substr(eq + 1);
                lang.erase(0, lang.find_first_not_of(' '));
                lang.erase(lang.find_last_not_of(' ') + 1);
            }
            if (lang != "PCL" && !(faxAllowed && (lang == "FCL" || lang == "FCLEX")))
                streamError("unexpected language: " + excerpt(line));
            if (out_.language.empty()) out_.language = lang;
            return true;
        }
        lines.push_back(std::move(line));
    }
    return false;
}

void Decoder::parsePcl() {
    while (!atEnd()) {
        const uint8_t b = in_[pos_];
        if (b == kEsc) {
            if (uelAt(pos_)) return;
            parseEscape();
        } else if (b >= '0' && b <= '9') {
            parseBlock();
        } else if (b == kFormFeed) {
            openPage();
            page().formFeed = true;
            closePage();
            ++pos_;
        } else if (b == 0) {
            size_t p = pos_;
            while (p < in_.size() && in_[p] == 0) ++p;
            out_.zeroPadding += p - pos_;
            if (pageOpen_) zeroInPage_ = true;
            pos_ = p;
        } else if (text(pos_, std::min(in_.size(), pos_ + kUserDef.size())) == kUserDef) {
            command(std::string(kUserDef));
            pos_ += kUserDef.size();
        } else {
            const size_t start = pos_;
            size_t p = pos_ + 1;
            while (p < in_.size() && in_[p] != kEsc && in_[p] != kFormFeed && in_[p] != 0 &&
                   !(in_[p] >= '0' && in_[p] <= '9') && in_[p] != 'U')
                ++p;
            pageError(fmt("%zu unexpected bytes at byte %zu: ", p - start, start) + excerpt(text(start, p)));
            pos_ = p;
        }
    }
}

void Decoder::parseEscape() {
    const size_t start = pos_;
    size_t p = pos_ + 1;
    if (p >= in_.size()) {
        pageError(fmt("escape byte at the end of the stream (byte %zu)", start));
        pos_ = p;
        return;
    }
    const uint8_t c = in_[p];
    std::string cmd;
    if (c >= 0x30 && c <= 0x7e) {
        cmd = char(c);
        ++p;
    } else if (c >= 0x21 && c <= 0x2f) {
        cmd = char(c);
        ++p;
        if (p < in_.size() && isInnerParam(in_[p])) cmd += char(in_[p++]);
        for (;;) {
            const size_t v = p;
            while (p < in_.size() && p - v < kMaxValueChars && isValueChar(in_[p])) ++p;
            if (p >= in_.size() || !(isFinalParam(in_[p]) || isInnerParam(in_[p]))) {
                pageError(fmt("unfinished escape sequence at byte %zu: ", start) + excerpt(text(start, p)));
                pos_ = p;
                return;
            }
            const uint8_t param = in_[p];
            cmd.append(text(v, p));
            cmd += char(param);
            ++p;
            if (isFinalParam(param)) break;
            // A lower-case parameter joins the next one to the same sequence,
            // except where the raster blocks ("<digits>w") follow.
            size_t q = p;
            while (q < in_.size() && q - p < kMaxValueChars && isValueChar(in_[q])) ++q;
            if (q == p || q >= in_.size() || in_[q] == 'w' || in_[q] == 'W' ||
                !(isFinalParam(in_[q]) || isInnerParam(in_[q])))
                break;
        }
    } else {
        pageError(fmt("escape byte followed by 0x%02x at byte %zu", c, start));
        pos_ = p;
        return;
    }
    pos_ = p;
    command(std::move(cmd));
}

void Decoder::command(std::string cmd) {
    openPage();
    if (cmd == "E") {
        mode_ = RowMode::None;
    } else if (cmd.size() >= 3 && cmd.compare(0, 2, "*b") == 0 && (cmd.back() == 'm' || cmd.back() == 'M') &&
               std::all_of(cmd.begin() + 2, cmd.end() - 1, [](char ch) { return isValueChar(uint8_t(ch)); })) {
        const std::string value = cmd.substr(2, cmd.size() - 3);
        mode_ = value == "1030" ? RowMode::Byte : value == "1032" ? RowMode::SixteenBit : RowMode::Other;
        page().rowMode = mode_;
        restartSection();
    } else if (cmd.size() > 2 && cmd.compare(0, 2, "&l") == 0) {
        pageCommand(cmd);
    } else if (cmd == kUserDef) {
        page().paper = cmd;
    }
    page().commands.push_back(std::move(cmd));
}

// "&l" sequences: each value-parameter pair is one setting, the tray's
// "<n>h1001H" a pair of pairs.
void Decoder::pageCommand(const std::string& cmd) {
    std::vector<std::pair<std::string_view, char>> params;
    std::string_view rest(cmd);
    rest.remove_prefix(2);
    while (!rest.empty()) {
        size_t n = 0;
        while (n < rest.size() && isValueChar(uint8_t(rest[n]))) ++n;
        if (n == rest.size()) break;
        params.emplace_back(rest.substr(0, n), rest[n]);
        rest.remove_prefix(n + 1);
    }
    DecodedPage& pg = page();
    // A joined parameter is lower case; otherwise it means the same.
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (size_t i = 0; i < params.size(); ++i) {
        const auto [value, param] = params[i];
        const auto number = toInt(value);
        switch (upper(param)) {
        case 'A': pg.paper = std::string(value); break;
        case 'X':
            if (number) pg.copies = number;
            break;
        case 'S':
            if (number) pg.duplexMode = number;
            break;
        case 'H':
            if (number && i + 1 < params.size() && upper(params[i + 1].second) == 'H' &&
                params[i + 1].first == "1001") {
                pg.traySlot = number;
                pg.manualFeed = false;
                ++i;
            } else if (number == 7) {
                pg.manualFeed = true;
                pg.traySlot.reset();
            }
            break;
        default: break;
        }
    }
}

std::vector<PjlSetting> Decoder::parseLines(const std::vector<std::string>& lines, const char* where,
                                            std::vector<std::string>& errors) {
    std::vector<PjlSetting> parsed;
    for (const auto& line : lines) {
        PjlSetting setting;
        std::string why;
        if (parsePjlLine(line, setting, why))
            parsed.push_back(std::move(setting));
        else
            report(errors, std::string(where) + " line \"" + excerpt(line, 60) + "\": " + why);
    }
    return parsed;
}

void Decoder::finish() {
    out_.pjlSettings = parseLines(out_.pjlHeader, "job header", out_.errors);
    for (const auto& s : out_.pjlSettings) {
        if (s.verb == "JOB" && s.key == "NAME") out_.jobName = s.value;
        if (s.verb == "PRINTLOG" && s.key == "ITEM") {
            const size_t comma = s.value.find(',');
            out_.printLog[*toInt(trim(std::string_view(s.value).substr(0, comma)))] = s.value.substr(comma + 1);
        }
    }
    for (const auto& s : parseLines(out_.trailer, "trailer", out_.errors))
        if (s.verb == "EOJ" && s.key == "NAME") out_.eojName = s.value;
    for (auto& pg : out_.pages) {
        for (const auto& s : parseLines(pg.pjl, "page section", pg.errors)) {
            if (s.verb == "SET" && s.key == "COPY") {
                if (auto n = toInt(s.value))
                    pg.sorterSet = n;
                else
                    report(pg.errors, "the set number \"" + excerpt(s.value) + "\" is not a number");
            }
        }
        pg.fingerprint = rowsFingerprint(pg.rows);
    }
}

// The fax stream: bracketed commands up to the closing UEL.
void Decoder::parseFax() {
    wideFax_ = out_.language == "FCLEX";
    while (!atEnd()) {
        const uint8_t b = in_[pos_];
        if (b == kEsc) {
            if (uelAt(pos_)) break;
            faxCommand();
        } else if (b == 0) {
            // A cancelled job ends in zero bytes before its UEL.
            size_t p = pos_;
            while (p < in_.size() && in_[p] == 0) ++p;
            out_.zeroPadding += p - pos_;
            pos_ = p;
        } else {
            const size_t start = pos_;
            size_t p = pos_ + 1;
            while (p < in_.size() && in_[p] != kEsc && in_[p] != 0) ++p;
            streamError(fmt("%zu unexpected bytes at byte %zu: ", p - start, start) + excerpt(text(start, p)));
            pos_ = p;
        }
    }
    endFaxCommands();
    if (atEnd()) {
        streamError("the fax stream ends without its closing UEL");
        return;
    }
    pos_ += kUel.size();
    if (!atEnd()) streamError(fmt("%zu bytes after the closing UEL", in_.size() - pos_));
}

void Decoder::skipToEscape(size_t from) {
    pos_ = std::min(from, in_.size());
    while (pos_ < in_.size() && in_[pos_] != kEsc) ++pos_;
}

void Decoder::faxCommand() {
    const size_t start = pos_;
    size_t p = pos_ + 1;
    while (p < in_.size() && p - start <= kMaxFaxName && in_[p] >= 'A' && in_[p] <= 'Z') ++p;
    if (p == start + 1 || p >= in_.size() || in_[p] != '[') {
        streamError(fmt("escape byte at byte %zu does not start a fax command: ", start) +
                    excerpt(text(start, std::min(in_.size(), start + 16))));
        skipToEscape(start + 1);
        return;
    }
    FaxCommand cmd;
    cmd.offset = start;
    cmd.name = text(start + 1, p);
    ++p;
    if (cmd.name == "PUTDATA") {
        size_t d = p;
        while (d < in_.size() && d - p < 10 && in_[d] >= '0' && in_[d] <= '9') ++d;
        if (d == p || d >= in_.size() || in_[d] != ',') {
            streamError(fmt("PUTDATA at byte %zu: its length is not up to 10 digits followed by \",\"", start));
            skipToEscape(p);
            return;
        }
        cmd.argument = text(p, d);
        const uint64_t length = std::stoull(cmd.argument);
        const size_t data = d + 1;
        if (length > in_.size() - data) {
            streamError(fmt("PUTDATA at byte %zu declares %llu bytes; only %zu remain", start,
                            (unsigned long long)length, in_.size() - data));
            pos_ = in_.size();
            return;
        }
        FaxPage page;
        page.offset = start;
        page.coded.assign(in_.begin() + ptrdiff_t(data), in_.begin() + ptrdiff_t(data + length));
        pos_ = data + size_t(length);
        if (in_.size() - pos_ >= 2 && in_[pos_] == ']' && in_[pos_ + 1] == '\n') {
            pos_ += 2;
        } else {
            report(page.errors, fmt("PUTDATA at byte %zu: its %llu bytes are not followed by \"]\\n\"", start,
                                    (unsigned long long)length));
            skipToEscape(pos_);
        }
        checkFaxCommand(cmd);
        out_.faxCommands.push_back(std::move(cmd));
        faxPage(std::move(page));
        return;
    }
    size_t close = p;
    while (close < in_.size() && close - p < kMaxFaxArgument && in_[close] != ']' && in_[close] != '\n' &&
           in_[close] != kEsc)
        ++close;
    if (close >= in_.size() || in_[close] != ']') {
        streamError(fmt("fax command %s at byte %zu has no closing \"]\"", cmd.name.c_str(), start));
        skipToEscape(close);
        return;
    }
    cmd.argument = text(p, close);
    pos_ = close + 1;
    if (!atEnd() && in_[pos_] == '\n')
        ++pos_;
    else
        streamError(fmt("fax command %s at byte %zu is not followed by a line end", cmd.name.c_str(), start));
    checkFaxCommand(cmd);
    out_.faxCommands.push_back(std::move(cmd));
}

// "dd/mm/yyyy(hh:mm:ss)" and a tab and the digit 2.
bool faxDateForm(std::string_view s) {
    constexpr std::string_view form = "00/00/0000(00:00:00)\t2";
    if (s.size() != form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i)
        if (form[i] == '0' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != form[i]) return false;
    auto num = [&](size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
    return num(0) >= 1 && num(0) <= 31 && num(3) >= 1 && num(3) <= 12 && num(11) <= 23 && num(14) <= 59 &&
           num(17) <= 60;
}

// The header's commands come once each and in order (sender, date,
// resolution, numbers to dial), then the pages.
void Decoder::checkFaxCommand(const FaxCommand& cmd) {
    static const std::map<std::string, int> kRank = {{"USERNAME", 0}, {"DATE", 1},  {"RESOLUTION", 2}, {"DIALNUM", 3},
                                                     {"SENDFAX", 3},  {"WIDTH", 4}, {"PUTDATA", 4}};
    const auto rank = kRank.find(cmd.name);
    const char* name = cmd.name.c_str();
    if (rank == kRank.end()) {
        streamError(fmt("unknown fax command %s at byte %zu", name, cmd.offset));
        return;
    }
    if (rank->second < faxRank_)
        streamError(fmt("%s at byte %zu comes after %s", name, cmd.offset, faxRankName_.c_str()));
    if (rank->second > faxRank_ || faxRankName_.empty()) {
        faxRank_ = rank->second;
        faxRankName_ = cmd.name;
    }
    if (cmd.name == "SENDFAX") {
        if (!openDial_) streamError(fmt("SENDFAX at byte %zu has no DIALNUM before it", cmd.offset));
        if (!cmd.argument.empty())
            streamError(fmt("SENDFAX at byte %zu has the argument \"", cmd.offset) + excerpt(cmd.argument) +
                        "\"; it takes none");
        openDial_.reset();
        return;
    }
    if (openDial_) {
        streamError(fmt("DIALNUM at byte %zu is not followed by SENDFAX", *openDial_));
        openDial_.reset();
    }
    auto once = [&](bool& seen) {
        if (seen) streamError(fmt("a second %s at byte %zu", name, cmd.offset));
        seen = true;
    };
    if (cmd.name == "USERNAME") {
        once(senderSeen_);
        if (cmd.argument.size() > kMaxSender)
            streamError(fmt("USERNAME at byte %zu has %zu characters, more than %zu", cmd.offset, cmd.argument.size(),
                            kMaxSender));
    } else if (cmd.name == "DATE") {
        once(dateSeen_);
        if (!faxDateForm(cmd.argument))
            streamError(fmt("DATE at byte %zu is not \"dd/mm/yyyy(hh:mm:ss)\\t2\": ", cmd.offset) +
                        excerpt(cmd.argument));
    } else if (cmd.name == "RESOLUTION") {
        once(resolutionSeen_);
    } else if (cmd.name == "DIALNUM") {
        if (cmd.argument.empty() || cmd.argument == "NULL")
            streamError(fmt("DIALNUM at byte %zu has no number: \"", cmd.offset) + excerpt(cmd.argument) + "\"");
        openDial_ = cmd.offset;
    } else if (cmd.name == "WIDTH") {
        if (pendingWidthAt_) streamError(fmt("WIDTH at byte %zu is not followed by PUTDATA", *pendingWidthAt_));
        pendingWidthAt_ = cmd.offset;
        pendingWidth_.reset();
        const auto w = toInt(cmd.argument);
        if (w && (*w == 1728 || *w == 2048 || *w == 2432))
            pendingWidth_ = size_t(*w);
        else
            streamError(fmt("WIDTH at byte %zu: \"", cmd.offset) + excerpt(cmd.argument) +
                        "\" is not a fax width (1728, 2048 or 2432)");
    }
}

void Decoder::endFaxCommands() {
    if (openDial_) streamError(fmt("DIALNUM at byte %zu is not followed by SENDFAX", *openDial_));
    if (pendingWidthAt_) streamError(fmt("WIDTH at byte %zu is not followed by PUTDATA", *pendingWidthAt_));
    if (!dateSeen_) streamError("the fax stream has no DATE command");
    if (!resolutionSeen_) streamError("the fax stream has no RESOLUTION command");
}

void Decoder::faxPage(FaxPage page) {
    page.widthPixels = pendingWidth_.value_or(kFaxWidth);
    pendingWidth_.reset();
    pendingWidthAt_.reset();
    // The job's language follows from the width, which is decided once a job.
    if (wideFax_ != (page.widthPixels > kFaxWidth))
        report(page.errors, fmt("a page %zu pixels wide in an %s job, whose pages are %s", page.widthPixels,
                                out_.language.c_str(), wideFax_ ? "wider than 1728 pixels" : "1728 pixels wide"));
    if (!out_.faxPages.empty() && out_.faxPages.front().widthPixels != page.widthPixels)
        report(page.errors, fmt("the page is %zu pixels wide, the first page %zu", page.widthPixels,
                                out_.faxPages.front().widthPixels));
    if (page.coded.empty()) {
        report(page.errors, "PUTDATA of no bytes");
    } else {
        const size_t eols = scanT4(page);
        if (!opt_.faxDecoder.empty()) decodeT4(page, eols);
    }
    out_.faxPages.push_back(std::move(page));
}

// The EOL pattern (eleven 0 bits and a 1, after any fill bits) cannot occur
// inside the codes of a row, so EOLs can be found without decoding: one
// before the first row, one after every row, six in a row at the end (RTC).
// Returns the number of EOLs.
size_t Decoder::scanT4(FaxPage& page) {
    size_t zeros = 0, eols = 0, rows = 0, run = 0;
    bool rowBits = false, bitsFirst = false, emptyReported = false, afterRtc = false;
    for (const uint8_t byte : page.coded) {
        for (int k = 7; k >= 0; --k) {
            if (!((byte >> k) & 1)) {
                ++zeros;
                continue;
            }
            if (zeros >= 11) {
                if (eols == 0) {
                    run = 1;
                } else if (rowBits) {
                    ++rows;
                    run = 1;
                } else {
                    ++run;
                }
                ++eols;
                rowBits = false;
            } else {
                if (eols == 0) {
                    bitsFirst = true;
                } else if (!rowBits && run >= 6) {
                    if (!afterRtc) report(page.errors, fmt("bits follow the RTC after row %zu", rows));
                    afterRtc = true;
                } else if (!rowBits && run >= 2 && !emptyReported) {
                    report(page.errors, fmt("%zu EOLs in a row after row %zu, where one ends a row", run, rows));
                    emptyReported = true;
                }
                rowBits = true;
            }
            zeros = 0;
        }
    }
    page.codedRows = rows;
    if (eols == 0) {
        report(page.errors, "the coded data holds no EOL");
        return eols;
    }
    if (bitsFirst) report(page.errors, "the coded data does not start with an EOL");
    if (rowBits) {
        if (!afterRtc)
            report(page.errors, fmt("the coded data does not end with RTC: row %zu is not followed by an EOL", rows));
    } else {
        if (run != 6) report(page.errors, fmt("the coded data ends with %zu EOLs in a row; RTC is six", run));
        if (zeros >= 8) report(page.errors, fmt("%zu zero bytes follow the RTC", zeros / 8));
    }
    return eols;
}

std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const size_t colon = std::min(dirs.find(':'), dirs.size());
        const std::string candidate = std::string(dirs.substr(0, colon)) + "/" + name;
        if (colon > 0 && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        dirs.remove_prefix(std::min(colon + 1, dirs.size()));
    }
    return {};
}

// A P4 picture: "P4", width, height, one blank, the rows.
bool readPbm(const std::string& pbm, size_t& width, size_t& height, size_t& dataAt) {
    size_t p = 0;
    auto blanks = [&] {
        while (p < pbm.size() && (pbm[p] == ' ' || pbm[p] == '\n' || pbm[p] == '\t' || pbm[p] == '\r')) ++p;
    };
    auto number = [&](size_t& v) {
        blanks();
        const size_t start = p;
        v = 0;
        while (p < pbm.size() && p - start < 9 && pbm[p] >= '0' && pbm[p] <= '9') v = v * 10 + size_t(pbm[p++] - '0');
        return p > start;
    };
    if (pbm.compare(0, 2, "P4") != 0) return false;
    p = 2;
    if (!number(width) || !number(height) || p >= pbm.size()) return false;
    dataAt = p + 1;
    return true;
}

std::string oneLine(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (auto& c : s)
        if (c == '\n') c = ' ';
    return excerpt(s, 300);
}

void Decoder::decodeT4(FaxPage& page, size_t eols) {
    const std::string& name = opt_.faxDecoder;
    const size_t rowBytes = page.widthPixels / 8;
    // A row ends at an EOL or the end of the data.
    if (eols + 1 > opt_.maxPageBytes / rowBytes) {
        report(page.errors,
               fmt("up to %zu rows of %zu bytes exceed the decoding limit; not decoded", eols + 1, rowBytes));
        return;
    }
    const std::string program = findProgram(name);
    if (program.empty()) {
        report(page.errors, "the fax decoder " + name + " is not found");
        return;
    }
    std::error_code ec;
    std::string file = (std::filesystem::temp_directory_path(ec) / "qv-fax-XXXXXX").string();
    const int fd = ::mkstemp(file.data());
    if (fd < 0) {
        report(page.errors, "no temporary file for the fax decoder: " + std::string(std::strerror(errno)));
        return;
    }
    size_t written = 0;
    while (written < page.coded.size()) {
        const ssize_t n = ::write(fd, page.coded.data() + written, page.coded.size() - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    ::close(fd);
    RunResult r;
    if (written == page.coded.size()) {
        RunOptions o;
        o.program = program;
        // -stop_error: any fault in the data, a row of another width included,
        // fails the run.
        o.argv = {program, "-width=" + std::to_string(page.widthPixels), "-stop_error", file};
        r = runProgram(o);
    }
    ::unlink(file.c_str());
    if (written != page.coded.size()) {
        report(page.errors, "the coded data could not be written for the fax decoder");
        return;
    }
    if (!r.started) {
        report(page.errors, "cannot run " + name + ": " + r.error);
        return;
    }
    if (r.timedOut) {
        report(page.errors, name + " did not finish in time");
        return;
    }
    if (r.exitStatus != 0) {
        report(page.errors, fmt("%s failed (exit status %d): ", name.c_str(), r.exitStatus) + oneLine(r.err));
        return;
    }
    if (!r.err.empty()) report(page.errors, name + ": " + oneLine(r.err));
    size_t width = 0, height = 0, at = 0;
    if (!readPbm(r.out, width, height, at)) {
        report(page.errors, name + " wrote no picture");
        return;
    }
    if (width != page.widthPixels) {
        report(page.errors, fmt("%s read rows of %zu pixels, not %zu", name.c_str(), width, page.widthPixels));
        return;
    }
    if (height > (r.out.size() - at) / rowBytes || r.out.size() - at != height * rowBytes) {
        report(page.errors,
               fmt("%s wrote %zu bytes for %zu rows of %zu bytes", name.c_str(), r.out.size() - at, height, rowBytes));
        return;
    }
    if (height != page.codedRows)
        report(page.errors, fmt("%s read %zu rows; the EOLs mark %zu", name.c_str(), height, page.codedRows));
    page.rows.reserve(height);
    for (size_t i = 0; i < height; ++i) {
        const auto* row = reinterpret_cast<const uint8_t*>(r.out.data() + at + i * rowBytes);
        page.rows.emplace_back(row, row + rowBytes);
    }
}

void Decoder::resyncToUel() {
    size_t p = pos_ + 1;
    while (p < in_.size() && !(in_[p] == kEsc && uelAt(p))) ++p;
    if (p > pos_ + 1) pageError(fmt("%zu bytes skipped up to the next UEL", p - pos_));
    pos_ = p;
}

void Decoder::openPage() {
    if (pageOpen_) return;
    out_.pages.emplace_back();
    page().pjl = std::move(pendingPjl_);
    pendingPjl_.clear();
    page().rowMode = mode_;
    pageOpen_ = true;
    zeroInPage_ = false;
    modeReported_ = false;
    pageRows_ = 0;
    pageBytes_ = 0;
    rowsDropped_ = false;
    rowTailUnknown_.clear();
    restartSection();
}

void Decoder::restartSection() {
    sectionRow_ = 0;
    gridKnown_ = true;
    prevBlockBytes_.reset();
    seed_.reset();
}

void Decoder::closePage() {
    DecodedPage& pg = page();
    auto& rows = pg.rows;
    size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    if (opt_.widthBytes) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].size() > *opt_.widthBytes)
                pageError(
                    fmt("row %zu is %zu bytes, longer than the expected %zu", i, rows[i].size(), *opt_.widthBytes));
        }
        width = *opt_.widthBytes;
    }
    if (!rows.empty() && width > opt_.maxPageBytes / rows.size()) {
        pageError(fmt("%zu rows of %zu bytes exceed the decoding limit; rows not kept", rows.size(), width));
        rows.clear();
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].size() < width && rowTailUnknown_[i])
            pageError(fmt("row %zu: bytes %zu to %zu come from an unknown seed", i, rows[i].size(), width - 1));
        rows[i].resize(width, 0);
    }
    pg.widthBytes = width;
    if (!pg.formFeed && !zeroInPage_) pageError("the page is not ended by a form feed");
    rowTailUnknown_.clear();
    pageOpen_ = false;
}

void Decoder::parseBlock() {
    const size_t start = pos_;
    size_t p = pos_;
    uint64_t length = 0;
    size_t digits = 0;
    while (p < in_.size() && in_[p] >= '0' && in_[p] <= '9') {
        if (digits < 12) length = length * 10 + (in_[p] - '0');
        ++digits;
        ++p;
    }
    openPage();
    if (digits > 9) {
        pageError(fmt("block length at byte %zu has %zu digits", start, digits));
        pos_ = p;
        resyncToUel();
        return;
    }
    if (p >= in_.size() || in_[p] != 'w') {
        pageError(
            fmt("block length %s at byte %zu is not followed by 'w'", std::string(text(start, p)).c_str(), start));
        pos_ = p;
        resyncToUel();
        return;
    }
    ++p;
    if (length < 2) {
        pageError(fmt("block at byte %zu: length %llu leaves no room for its two header bytes", start,
                      (unsigned long long)length));
        pos_ = p;
        resyncToUel();
        return;
    }
    if (length > in_.size() - p) {
        pageError(fmt("block at byte %zu declares %llu bytes; only %zu remain", start, (unsigned long long)length,
                      in_.size() - p));
        pos_ = in_.size();
        return;
    }
    const uint8_t zero = in_[p];
    DecodedBlock blk;
    blk.offset = start;
    blk.startRow = pageRows_;
    blk.rowCountByte = in_[p + 1];
    const auto data = in_.subspan(p + 2, size_t(length) - 2);
    blk.dataLength = data.size();
    pos_ = p + size_t(length);

    if (zero != 0) pageError(fmt("block at byte %zu: the byte after 'w' is %u, not 0", start, zero));
    if (data.empty()) pageError(fmt("block at byte %zu holds no row records", start));
    if (mode_ != RowMode::Byte && mode_ != RowMode::SixteenBit) {
        if (mode_ == RowMode::None) {
            pageError(fmt("block at byte %zu comes before any row-mode command", start));
        } else if (!modeReported_) {
            pageError("unsupported row mode");
            modeReported_ = true;
        }
        page().blocks.push_back(blk);
        return;
    }

    const size_t sectionStart = sectionRow_;
    size_t firstRecord = 0;
    bool parsed = true;
    for (size_t q = 0; q < data.size();) {
        const size_t recStart = q;
        if (sectionRow_ % kGroupRows == 0) seed_.reset();
        std::string why;
        if (!decodeRecord(data, q, why)) {
            pageError(fmt("block at byte %zu, row %zu: ", start, pageRows_) + why);
            parsed = false;
            seed_.reset();
            break;
        }
        if (blk.rows == 0) firstRecord = q - recStart;
        ++blk.rows;
        ++sectionRow_;
    }
    if (parsed && (blk.rows & 0xff) != blk.rowCountByte)
        pageError(fmt("block at byte %zu: row count byte is %u, the block holds %zu rows", start, blk.rowCountByte,
                      blk.rows));
    if (blk.rows > kGroupRows)
        pageError(fmt("block at byte %zu holds %zu rows, more than %zu", start, blk.rows, kGroupRows));
    if (data.size() > kBlockBytes && blk.rows > 1)
        pageError(fmt("block at byte %zu holds %zu bytes in %zu rows; only a single row may exceed %zu", start,
                      data.size(), blk.rows, kBlockBytes));
    if (gridKnown_ && blk.rows > 0) {
        const size_t last = sectionStart + blk.rows - 1;
        if (sectionStart / kGroupRows != last / kGroupRows)
            pageError(fmt("block at byte %zu holds rows %zu to %zu, across a %zu-row boundary", start, blk.startRow,
                          blk.startRow + blk.rows - 1, kGroupRows));
        if (sectionStart % kGroupRows != 0 && prevBlockBytes_ && *prevBlockBytes_ + firstRecord <= kBlockBytes)
            pageError(
                fmt("block at byte %zu starts at row %zu inside a %zu-row group although the previous block "
                    "(%zu bytes) had room for its first row (%zu bytes)",
                    start, blk.startRow, kGroupRows, *prevBlockBytes_, firstRecord));
    }
    if (!parsed) gridKnown_ = false;
    prevBlockBytes_ = data.size();
    page().blocks.push_back(blk);
}

// Extension bytes: a run of 255s and one closing byte below 255, all added.
bool readExtension(std::span<const uint8_t> data, size_t& q, uint64_t& v) {
    v = 0;
    while (q < data.size()) {
        const uint8_t b = data[q++];
        v += b;
        if (b != 255) return true;
    }
    return false;
}

bool Decoder::decodeRecord(std::span<const uint8_t> data, size_t& q, std::string& why) {
    // Sixteen-bit records count offsets and lengths in words of two bytes and
    // open with a two-byte header; the commands are laid out as in byte mode.
    const bool wide = mode_ == RowMode::SixteenBit;
    const uint64_t unit = wide ? 2 : 1;
    unsigned head = 0;
    bool blankRow = false, equalRow = false;
    if (!wide) {
        head = data[q++];
        blankRow = head == 255;
        equalRow = head == 0;
    } else {
        if (data.size() - q < 2) {
            why = "record header cut off: one byte left in the block";
            return false;
        }
        const uint8_t h0 = data[q], h1 = data[q + 1];
        q += 2;
        blankRow = h0 == 255 && h1 == 255;
        equalRow = h0 == 0 && h1 == 0;
        if (!blankRow && !equalRow) {
            if ((h0 & 0xf0) != 0x30) {
                why = fmt("record header 0x%02x 0x%02x is neither 0x3n n nor 0 0 nor 255 255", h0, h1);
                return false;
            }
            head = unsigned(h0 & 0x0f) << 8 | h1;
            if (head == 0) {
                why = "record header 0x30 0x00 announces no commands (an equal row is 0 0)";
                return false;
            }
        }
    }
    if (blankRow) {
        seed_.blank();
        storeRow();
        return true;
    }
    if (equalRow) {
        if (seed_.undefined) {
            pageError(fmt("row %zu: equal-row marker with no seed row (first row of the page or of a %zu-row group)",
                          pageRows_, kGroupRows));
            seed_.blank();  // reported once, not again for every copy
        }
        storeRow();
        return true;
    }
    uint64_t pos = 0;
    for (unsigned i = 0; i < head; ++i) {
        if (q >= data.size()) {
            why = fmt("record ends after %u of its %u commands", i, head);
            return false;
        }
        const uint8_t c = data[q++];
        const bool repeat = c & 0x80;
        uint64_t offset = repeat ? (c >> 5) & 3 : (c >> 3) & 15;
        uint64_t count = repeat ? (c & 31) + 2 : (c & 7) + 1;
        uint64_t v = 0;
        if (offset == (repeat ? 3u : 15u)) {
            if (!readExtension(data, q, v)) {
                why = fmt("command %u: offset extension runs past the block", i + 1);
                return false;
            }
            offset += v;
        }
        if (count == (repeat ? 33u : 8u)) {
            if (!readExtension(data, q, v)) {
                why = fmt("command %u: count extension runs past the block", i + 1);
                return false;
            }
            count += v;
        }
        const uint64_t at = pos + offset;
        if ((at + count) * unit > opt_.maxRowBytes) {
            why = fmt("command %u reaches byte %llu, past the %zu-byte row limit", i + 1,
                      (unsigned long long)((at + count) * unit), opt_.maxRowBytes);
            return false;
        }
        const size_t first = size_t(at * unit), bytes = size_t(count * unit);
        if (repeat) {
            if (data.size() - q < unit) {
                why = fmt("command %u: repeat has no value %s", i + 1, wide ? "word" : "byte");
                return false;
            }
            seed_.grow(first + bytes);
            for (size_t k = 0; k < bytes; ++k) seed_.put(first + k, data[q + k % unit]);
            q += unit;
        } else {
            if (bytes > data.size() - q) {
                why = wide ? fmt("command %u: %llu literal words, only %zu bytes left in the block", i + 1,
                                 (unsigned long long)count, data.size() - q)
                           : fmt("command %u: %llu literal bytes, only %zu left in the block", i + 1,
                                 (unsigned long long)count, data.size() - q);
                return false;
            }
            seed_.grow(first + bytes);
            for (size_t k = 0; k < bytes; ++k) seed_.put(first + k, data[q + k]);
            q += bytes;
        }
        seed_.undefined = false;
        pos = at + count;
    }
    endRow();
    storeRow();
    return true;
}

// A delta row keeps every byte it does not write from the seed: each kept
// byte the reader does not know is one the machine never received.
void Decoder::endRow() {
    if (seed_.unknownCount == 0) return;
    size_t first = seed_.known.size();
    for (size_t i = 0; i < seed_.known.size(); ++i) {
        if (!seed_.known[i]) {
            first = std::min(first, i);
            seed_.known[i] = 1;
        }
    }
    pageError(fmt("row %zu: %zu bytes, the first at byte %zu, come from an unknown seed", pageRows_, seed_.unknownCount,
                  first));
    seed_.unknownCount = 0;
}

void Decoder::storeRow() {
    ++pageRows_;
    if (rowsDropped_) return;
    auto& rows = page().rows;
    if (seed_.bytes.size() > opt_.maxPageBytes - std::min(pageBytes_, opt_.maxPageBytes)) {
        pageError(fmt("decoded rows exceed %zu bytes; rows not kept", opt_.maxPageBytes));
        rowsDropped_ = true;
        rows.clear();
        rows.shrink_to_fit();
        rowTailUnknown_.clear();
        return;
    }
    pageBytes_ += seed_.bytes.size();
    rows.push_back(seed_.bytes);
    rowTailUnknown_.push_back(seed_.tailUnknown);
}

// The row as a picture line: skipBytes dropped, cut or padded to the width,
// bits past the width 0.
std::vector<std::vector<uint8_t>> pictureLines(const DecodedPage& page, size_t& widthPixels, size_t skipBytes) {
    std::vector<std::vector<uint8_t>> lines;
    if (page.rows.empty() || page.widthBytes <= skipBytes) return lines;
    if (widthPixels == 0) widthPixels = (page.widthBytes - skipBytes) * 8;
    const size_t bytes = (widthPixels + 7) / 8;
    lines.reserve(page.rows.size());
    for (const auto& row : page.rows) {
        std::vector<uint8_t> line(bytes, 0);
        if (row.size() > skipBytes) {
            const size_t n = std::min(bytes, row.size() - skipBytes);
            std::copy_n(row.begin() + ptrdiff_t(skipBytes), n, line.begin());
        }
        if (widthPixels % 8) line.back() &= uint8_t(0xff00u >> (widthPixels % 8));
        lines.push_back(std::move(line));
    }
    return lines;
}

bool pngRows(FILE* f, size_t width, const std::vector<std::vector<uint8_t>>& lines) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(lines.size()), 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (const auto& line : lines) png_write_row(png, line.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool DecodedPage::blank() const {
    return std::all_of(rows.begin(), rows.end(), [](const std::vector<uint8_t>& r) {
        return std::all_of(r.begin(), r.end(), [](uint8_t b) { return b == 0; });
    });
}

std::optional<std::string> DecodedStream::setting(const std::string& key, const std::string& verb) const {
    std::optional<std::string> v;
    for (const auto& s : pjlSettings)
        if (s.verb == verb && s.key == key) v = s.value;
    return v;
}

size_t DecodedStream::settingCount(const std::string& key, const std::string& verb) const {
    return size_t(std::count_if(pjlSettings.begin(), pjlSettings.end(),
                                [&](const PjlSetting& s) { return s.verb == verb && s.key == key; }));
}

std::vector<PjlSetting> parsePjl(const std::vector<std::string>& lines) {
    std::vector<PjlSetting> out;
    for (const auto& line : lines) {
        PjlSetting s;
        std::string why;
        if (parsePjlLine(line, s, why)) out.push_back(std::move(s));
    }
    return out;
}

uint64_t rowsFingerprint(const std::vector<std::vector<uint8_t>>& rows) {
    // FNV-1a over each row's length without its trailing zeros, then its bytes.
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (const auto& row : rows) {
        size_t n = row.size();
        while (n > 0 && row[n - 1] == 0) --n;
        for (int shift = 0; shift < 64; shift += 8) mix(uint8_t(uint64_t(n) >> shift));
        for (size_t i = 0; i < n; ++i) mix(row[i]);
    }
    return h;
}

DecodedPage turned180(const DecodedPage& page, size_t widthPixels, size_t skipBytes) {
    DecodedPage out;
    out.widthBytes = std::max(page.widthBytes, skipBytes + (widthPixels + 7) / 8);
    out.rows.reserve(page.rows.size());
    auto bit = [](const std::vector<uint8_t>& row, size_t i) {
        return i / 8 < row.size() && (row[i / 8] & (0x80 >> (i % 8)));
    };
    for (auto it = page.rows.rbegin(); it != page.rows.rend(); ++it) {
        std::vector<uint8_t> row(out.widthBytes, 0);
        std::copy_n(it->begin(), std::min(skipBytes, it->size()), row.begin());
        const size_t base = skipBytes * 8;
        for (size_t x = 0; x < widthPixels; ++x)
            if (bit(*it, base + widthPixels - 1 - x)) row[(base + x) / 8] |= uint8_t(0x80 >> ((base + x) % 8));
        out.rows.push_back(std::move(row));
    }
    out.fingerprint = rowsFingerprint(out.rows);
    return out;
}

bool DecodedStream::ok() const {
    return errors.empty() &&
           std::all_of(pages.begin(), pages.end(), [](const DecodedPage& p) { return p.errors.empty(); }) &&
           std::all_of(faxPages.begin(), faxPages.end(), [](const FaxPage& p) { return p.errors.empty(); });
}

std::vector<std::string> DecodedStream::allErrors() const {
    std::vector<std::string> all = errors;
    for (size_t i = 0; i < pages.size(); ++i)
        for (const auto& e : pages[i].errors) all.push_back(fmt("page %zu: ", i + 1) + e);
    for (size_t i = 0; i < faxPages.size(); ++i)
        for (const auto& e : faxPages[i].errors) all.push_back(fmt("fax page %zu: ", i + 1) + e);
    return all;
}

DecodedStream decode(std::span<const uint8_t> stream, const DecodeOptions& options) {
    DecodedStream out;
    Decoder d(stream, options, out);
    d.run();
    d.finish();
    return out;
}

bool writePbm(const DecodedPage& page, const std::string& path, size_t widthPixels, size_t skipBytes) {
    const auto lines = pictureLines(page, widthPixels, skipBytes);
    if (lines.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fprintf(f, "P4\n%zu %zu\n", widthPixels, lines.size()) > 0;
    for (const auto& line : lines)
        if (ok) ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    return std::fclose(f) == 0 && ok;
}

bool writePng(const DecodedPage& page, const std::string& path, size_t widthPixels, size_t skipBytes) {
    auto lines = pictureLines(page, widthPixels, skipBytes);
    if (lines.empty() || widthPixels > 0x7fffffff || lines.size() > 0x7fffffff) return false;
    // Grey 1 is white in the picture, so ink bits are inverted.
    for (auto& line : lines)
        for (auto& b : line) b = uint8_t(~b);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = pngRows(f, widthPixels, lines);
    return std::fclose(f) == 0 && ok;
}

std::string pagePath(const std::string& path, size_t pageNumber, size_t pageCount) {
    if (pageCount <= 1) return path;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const std::string n = "-" + std::to_string(pageNumber);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return path + n;
    return path.substr(0, dot) + n + path.substr(dot);
}

}  // namespace qvtest
