// The fax command stream: a job-language entry into the fax language, bracket
// commands with the sender, date, resolution and numbers, and every page cut
// and centred to the fax width and coded with the one-dimensional T.4 coding.
#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "filterstate.h"
#include "qv/printsettings/PrintSettingsKeys.h"

namespace rasterfilter {

namespace {

namespace ps = qv::printsettings;

// Fax widths by the largest page they take, in points.
struct FaxType {
    int width, length, pixels;
};
constexpr FaxType faxType[] = {{612, 1008, 1728}, {729, 1032, 2048}, {842, 1250, 2432}};

// The codes of T.4: terminating codes for runs 0..63, make-up codes for
// 64..1728 by steps of 64, and the make-up codes 1792..2560 both colours share.
const char* const white_table[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
const char* const white_tablee[27] = {"11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",
                                      "01100100",  "01100101",  "01101000",  "01100111",  "011001100", "011001101",
                                      "011010010", "011010011", "011010100", "011010101", "011010110", "011010111",
                                      "011011000", "011011001", "011011010", "011011011", "010011000", "010011001",
                                      "010011010", "011000",    "010011011"};
const char* const black_table[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111"};
const char* const black_tablee[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};
const char* const kSharedMakeupCodes[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011", "000000010100", "000000010101",
    "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", "000000011111"};

// Bits written most significant first into a zero-filled buffer. A streaming
// writer hands each full buffer on (or only counts it) and starts it again,
// so a page of any height is coded in a fixed amount of memory.
struct BitWriter {
    unsigned char* out;
    size_t capacity;
    size_t bit = 0;
    bool overflow = false;
    bool streaming = false;
    bool counting = false;    // streaming: count the bits, write nothing
    uint64_t passedBits = 0;  // streaming: bits already handed on
    bool writeFailed = false;
};

void PassOn(BitWriter* w, size_t bytes) {
    if (!w->counting && bytes > 0 && WriteBytes(w->out, bytes) != 0) w->writeFailed = true;
    w->passedBits += static_cast<uint64_t>(bytes) * 8;
    memset(w->out, 0, w->capacity);
    w->bit = 0;
}

void WriteMem(BitWriter* w, const char* code) {
    for (const char* c = code; *c != '\0'; ++c) {
        size_t byte = w->bit / 8;
        if (byte >= w->capacity) {
            if (!w->streaming) {
                w->overflow = true;
                return;
            }
            PassOn(w, w->capacity);
            byte = 0;
        }
        if (*c == '1') w->out[byte] |= static_cast<unsigned char>(0x80 >> (w->bit % 8));
        ++w->bit;
    }
}

void putEOL(BitWriter* w) { WriteMem(w, "000000000001"); }

void Encode(BitWriter* w, size_t run, bool black) {
    const char* const* terminating = black ? black_table : white_table;
    const char* const* makeup = black ? black_tablee : white_tablee;
    while (run >= 2560) {
        WriteMem(w, kSharedMakeupCodes[12]);
        run -= 2560;
    }
    if (run >= 64) {
        size_t step = run / 64;  // 1..39
        WriteMem(w, step <= 27 ? makeup[step - 1] : kSharedMakeupCodes[step - 28]);
        run -= step * 64;
    }
    WriteMem(w, terminating[run]);
}

// Pixels of one colour from x on, up to the other colour or the row end.
size_t get_run_length(const unsigned char* row, size_t width, size_t x, bool black) {
    size_t n = 0;
    while (x + n < width) {
        bool bit = (row[(x + n) / 8] >> (7 - (x + n) % 8)) & 1;
        if (bit != black) break;
        ++n;
    }
    return n;
}

// The coding's worst case: every pixel its own run costs at most 9 bits per
// two pixels, plus a leading white run, make-up codes and the row's EOL.
size_t CodedBound(size_t width, size_t rows) { return (rows * ((width * 9 + 1) / 2 + 8 + 26 + 12) + 12 * 7) / 8 + 8; }

std::string FaxArgument(const char* text) {
    // A bracket or a line break would end the command and start one of the sender's.
    std::string out = text != nullptr ? text : "";
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || c == '[' || c == ']') c = ' ';
    }
    return out;
}

bool HasNumber(const char* number) { return number != nullptr && *number != '\0' && strcmp(number, "NULL") != 0; }

int Dial(const char* number) {
    if (PrintOut("\x1b"
                 "DIALNUM[%s]\n",
                 FaxArgument(number).c_str()) != 0)
        return 1;
    return PrintOut(
        "\x1b"
        "SENDFAX[]\n");
}

bool PpdHasPageSize(ppd_file_t* ppd, const char* name) {
    for (int i = 0; ppd != nullptr && i < ppd->num_sizes; ++i) {
        if (strcmp(ppd->sizes[i].name, name) == 0) return true;
    }
    return false;
}

}  // namespace

int RawToG3(size_t width, size_t rows, const unsigned char* raster, unsigned char* output, size_t capacity,
            size_t* length, bool addRTC) {
    BitWriter w{output, capacity};
    const size_t rowBytes = width / 8;
    putEOL(&w);
    for (size_t y = 0; y < rows; ++y) {
        const unsigned char* row = raster + y * rowBytes;
        size_t x = 0;
        bool black = false;
        while (x < width) {
            size_t run = get_run_length(row, width, x, black);
            Encode(&w, run, black);
            x += run;
            black = !black;
        }
        putEOL(&w);
    }
    if (addRTC) {
        for (int i = 0; i < 5; ++i) putEOL(&w);
    }
    *length = (w.bit + 7) / 8;
    return w.overflow ? 0 : 1;
}

size_t FaxCodedBound(size_t width, size_t rows) { return CodedBound(width, rows); }

void ChgLsbMsb(const unsigned char* source, unsigned char* destination, size_t length) {
    for (size_t i = 0; i < length; ++i) destination[i] = kReversedBits[source[i]];
}

std::string GetDateTime_FAX(time_t when) {
    struct tm t {};
    localtime_r(&when, &t);
    char text[1024];
    snprintf(text, sizeof text, "%02d/%02d/%04d(%02d:%02d:%02d)", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
             t.tm_min, t.tm_sec);
    return text;
}

int MBeginJob_FAX(cups_page_header2_t* header, ppd_file_t* ppd, sdata* record) {
    record->faxWidth = static_cast<int32_t>(std::min<unsigned>(header->cupsWidth, INT32_MAX));
    record->bandLines = static_cast<int32_t>(std::min<unsigned>(header->cupsHeight, INT32_MAX));
    const char* icon = FindPPDAttrValue(ppd, "APPrinterIconPath");
    const int modelNumber = ppd != nullptr ? ppd->model_number : 0;
    int& gFAXMAX_WIDTH = gFilter.fax.gFAXMAX_WIDTH;
    gFAXMAX_WIDTH = 1728;
    if (icon != nullptr && strstr(icon, "QVInk") != nullptr && modelNumber == 10 && PpdHasPageSize(ppd, "QvA3")) {
        for (const FaxType& type : faxType) {
            if (type.width >= PagePoints(header->PageSize[0]) && type.length >= PagePoints(header->PageSize[1])) {
                gFAXMAX_WIDTH = type.pixels;
                break;
            }
        }
    }
    gFilter.fax.gFAXMAX_WIDTH_BYTE = gFAXMAX_WIDTH / 8;

    if (PrintOut("\x1b%%-12345X@PJL\n") != 0) return 1;
    if (PrintOut(gFAXMAX_WIDTH <= 1728 ? "@PJL ENTER LANGUAGE=FCL\n" : "@PJL ENTER LANGUAGE=FCLEX\n") != 0) return 1;

    int type = GetModelType(ppd);
    bool sender = (type == kLanguageColor && modelNumber > 4) || (type == kLanguageInk && modelNumber > 14) ||
                  (type == kLanguageMono && modelNumber > ((icon != nullptr && strstr(icon, "QVSInk")) ? 1 : 7));
    if (sender && PrintOut("\x1b"
                           "USERNAME[%s]\n",
                           FaxArgument(gFilter.job.gLoginUserName.substr(0, 20).c_str()).c_str()) != 0) {
        return 1;
    }
    if (PrintOut("\x1b"
                 "DATE[%s\t2]\n",
                 GetDateTime_FAX(time(nullptr)).c_str()) != 0)
        return 1;
    if (PrintOut("\x1b"
                 "RESOLUTION[FINE]\n") != 0)
        return 1;

    const char* number = GetOption(ps::kFaxNumber);
    if (HasNumber(number) && Dial(number) != 0) return 1;

    const char* countText = GetOption(ps::kFaxCount);
    if (countText == nullptr) return 0;
    long count = 0;
    if (!ParseWholeNumber(countText, &count, 0)) return 1;
    for (long i = 0; i < count && i < 10000; ++i) {
        char key[128];
        snprintf(key, sizeof key, "%s..a.%ld", ps::kFaxArray, i);
        const char* entry = GetOption(key);
        if (HasNumber(entry) && Dial(entry) != 0) return 1;
    }
    return 0;
}

int MEndJob_FAX() { return PrintOut("\x1b%%-12345X") != 0 ? 1 : 0; }

int MBeginPage_FAX(cups_page_header2_t*, sdata*, int) { return 0; }

// The page is coded and sent row by row: no page buffers are left to release.
int MEndPage_FAX(cups_page_header2_t*, sdata*) { return 0; }

int MSendData_FAX() { return 0; }

namespace {

// Where the page's rows go on the fax raster: rows [first, last) of the band,
// moved up by `first`, each cut to `kept` bytes from `from` and centred at `to`.
struct FaxLayout {
    const unsigned char* band = nullptr;
    size_t rowBytes = 0;
    size_t first = 0, last = 0;
    size_t from = 0, to = 0, kept = 0;
    size_t height = 0;  // rows coded: the page's height, white below what was kept
};

// Codes the page row by row with the RTC: counts the bits first (PUTDATA
// gives the length before the data), then writes them.
void Compress_FAX(const FaxLayout& layout, size_t width, BitWriter* w) {
    const size_t faxBytes = width / 8;
    std::vector<unsigned char> row(faxBytes, 0);
    putEOL(w);
    for (size_t r = 0; r < layout.height; ++r) {
        std::fill(row.begin(), row.end(), 0);
        size_t y = layout.first + r;
        if (layout.band != nullptr && y < layout.last && layout.kept > 0) {
            memcpy(row.data() + layout.to, layout.band + y * layout.rowBytes + layout.from, layout.kept);
        }
        size_t x = 0;
        bool black = false;
        while (x < width) {
            size_t run = get_run_length(row.data(), width, x, black);
            Encode(w, run, black);
            x += run;
            black = !black;
        }
        putEOL(w);
    }
    for (int i = 0; i < 5; ++i) putEOL(w);
}

int SendPage_FAX(const FaxLayout& layout) {
    const int gFAXMAX_WIDTH = gFilter.fax.gFAXMAX_WIDTH;
    const size_t width = static_cast<size_t>(gFAXMAX_WIDTH);
    std::vector<unsigned char> chunk(64 * 1024, 0);
    BitWriter count{chunk.data(), chunk.size()};
    count.streaming = count.counting = true;
    Compress_FAX(layout, width, &count);
    const uint64_t length = (count.passedBits + count.bit + 7) / 8;
    if (length == 0) return 0;
    if ((gFAXMAX_WIDTH == 2048 || gFAXMAX_WIDTH == 2432) && PrintOut("\x1b"
                                                                     "WIDTH[%ld]\n",
                                                                     static_cast<long>(gFAXMAX_WIDTH)) != 0) {
        return 1;
    }
    if (PrintOut("\x1b"
                 "PUTDATA[%llu,",
                 static_cast<unsigned long long>(length)) != 0)
        return 1;
    std::fill(chunk.begin(), chunk.end(), 0);
    BitWriter write{chunk.data(), chunk.size()};
    write.streaming = true;
    Compress_FAX(layout, width, &write);
    PassOn(&write, (write.bit + 7) / 8);
    if (write.writeFailed) return 1;
    return PrintOut("]\n");
}

}  // namespace

int MSendBandData_FAX(cups_page_header2_t* header, sdata* record) {
    if (header->cupsWidth == 0) {
        QVPrintErrorMessage("Invalid Parameter(s).\n");
        return 0;
    }
    const int gFAXMAX_WIDTH = gFilter.fax.gFAXMAX_WIDTH;
    const size_t faxBytes = static_cast<size_t>(gFilter.fax.gFAXMAX_WIDTH_BYTE);
    unsigned char* const Planes = gFilter.loop.Planes.get();
    const size_t height = header->cupsHeight;

    // 12 points at the top and the bottom of the page are never sent.
    long topMargin = static_cast<long>(header->PageSize[1]) - static_cast<long>(header->ImagingBoundingBox[3]);
    long bottomMargin = static_cast<long>(header->ImagingBoundingBox[1]);
    size_t skipTop = topMargin <= 11 ? static_cast<size_t>((12 - topMargin) * 200 / 72) : 0;
    size_t skipBottom = bottomMargin <= 11 ? static_cast<size_t>((12 - bottomMargin) * 200 / 72) : 0;
    FaxLayout layout;
    layout.height = height;
    layout.first = std::min(skipTop, height);
    layout.last = height > skipBottom ? height - skipBottom : 0;
    const size_t rows = static_cast<size_t>(record->bandRows > 0 ? record->bandRows : 0);
    layout.last = std::min(layout.last, rows);

    if (header->cupsColorSpace == CUPS_CSPACE_K && layout.first < layout.last && Planes != nullptr &&
        (header->cupsBitsPerColor == 1 || header->cupsBitsPerColor == 8)) {
        size_t rowBytes = header->cupsBytesPerLine;
        if (header->cupsBitsPerColor == 8) {
            // Gray fax pages are halftoned with the coarse 300 dpi graphics matrix,
            // whose dots survive the fax's 200 dpi.
            HalftoneWithMatrix(static_cast<int>(rows), Planes, header->cupsWidth, header->cupsBytesPerLine,
                               BuiltInMatrix(0));
            rowBytes = HalftoneRowBytes(header->cupsWidth);
        }
        size_t sourceBytes = std::min(rowBytes, (static_cast<size_t>(header->cupsWidth) + 7) / 8 + 3);
        size_t kept;
        if (gFAXMAX_WIDTH != 1728) {
            long inches = (static_cast<long>(header->PageSize[0]) - 18) / 72;
            kept = inches > 0 ? static_cast<size_t>(inches) * 200 / 8 : 0;
            kept = std::min(kept, sourceBytes);
        } else {
            kept = std::min<size_t>(sourceBytes, 200);
        }
        // A page wider than the fax keeps only what fits.
        kept = std::min(kept, faxBytes);
        layout.band = Planes;
        layout.rowBytes = rowBytes;
        layout.kept = kept;
        layout.from = (sourceBytes - kept) / 2;
        layout.to = (faxBytes - kept) / 2;
    }
    return SendPage_FAX(layout);
}

}  // namespace rasterfilter
