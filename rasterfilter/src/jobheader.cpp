// The job-language header that opens a job and the trailer that closes it.
#include <iconv.h>
#include <strings.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filterstate.h"
#include "jobheader.h"
#include "qv/printsettings/PrintSettingsKeys.h"

namespace rasterfilter {

namespace {

const char kUEL[] = "\x1b%-12345X";
namespace ps = qv::printsettings;

// The format of the job option that holds element i of a number array.
std::string NumberArrayElement(const char* key) { return std::string(key) + "..a.%d..n."; }

// The header's numbers are the machine's ints: a larger one is none.
bool Number(const char* text, long* value) { return ParseWholeNumber(text, value, INT_MIN, INT_MAX); }

// The range of a custom option's integer parameter: the option's own limits,
// the fallback when the parameter is missing, 0 to 0 without a custom option.
void CustomRange(ppd_file_t* ppd, const char* option, const char* param, int fallbackMin, int fallbackMax, int* minimum,
                 int* maximum) {
    ppd_coption_t* custom = ppd != nullptr ? ppdFindCustomOption(ppd, option) : nullptr;
    if (custom == nullptr) {
        *minimum = *maximum = 0;
        return;
    }
    ppd_cparam_t* p = ppdFindCustomParam(custom, param);
    if (p == nullptr) {
        *minimum = fallbackMin;
        *maximum = fallbackMax;
        return;
    }
    switch (p->type) {
    case PPD_CUSTOM_INT:
        *minimum = p->minimum.custom_int;
        *maximum = p->maximum.custom_int;
        break;
    case PPD_CUSTOM_REAL:
    case PPD_CUSTOM_CURVE:
    case PPD_CUSTOM_INVCURVE:
    case PPD_CUSTOM_POINTS:
        *minimum = static_cast<int>(p->minimum.custom_real);
        *maximum = static_cast<int>(p->maximum.custom_real);
        break;
    default:
        *minimum = fallbackMin;
        *maximum = fallbackMax;
        break;
    }
}

// A value of a custom option in CUPS's own form: "Custom.V" (the option's
// only parameter) or "{Param=V ...}". Gives V for `param`; false for any
// other value (a plain choice).
bool CustomOptionValue(const char* value, const char* param, std::string* out) {
    if (value == nullptr) return false;
    if (strncasecmp(value, "Custom.", 7) == 0) {
        *out = value + 7;
        return true;
    }
    size_t length = strlen(value);
    if (length < 2 || value[0] != '{' || value[length - 1] != '}') return false;
    std::string inner(value + 1, length - 2);
    size_t at = 0;
    while (at < inner.size()) {
        while (at < inner.size() && isspace(static_cast<unsigned char>(inner[at]))) ++at;
        size_t eq = inner.find('=', at);
        if (eq == std::string::npos) return false;
        std::string name = inner.substr(at, eq - at);
        size_t start = eq + 1, end;
        std::string text;
        if (start < inner.size() && (inner[start] == '"' || inner[start] == '\'')) {
            char quote = inner[start];
            end = inner.find(quote, start + 1);
            if (end == std::string::npos) return false;
            text = inner.substr(start + 1, end - start - 1);
            ++end;
        } else {
            end = start;
            while (end < inner.size() && !isspace(static_cast<unsigned char>(inner[end]))) ++end;
            text = inner.substr(start, end - start);
        }
        if (strcasecmp(name.c_str(), param) == 0) {
            *out = text;
            return true;
        }
        at = end;
    }
    return false;
}

constexpr unsigned char kBlank = ' ';

// Roman-8 codes 0xA1..0xFE and the Latin-1 character each stands for (0: none in Latin-1).
constexpr unsigned char kRoman8ToLatin1[94] = {
    0xC0, 0xC2, 0xC8, 0xCA, 0xCB, 0xCE, 0xCF, 0xB4, 0x00, 0x00, 0xA8, 0x00, 0xD9, 0xDB, 0x00,        // A1-AF
    0xAF, 0xDD, 0xFD, 0xB0, 0xC7, 0xE7, 0xD1, 0xF1, 0xA1, 0xBF, 0xA4, 0xA3, 0xA5, 0xA7, 0x00, 0xA2,  // B0-BF
    0xE2, 0xEA, 0xF4, 0xFB, 0xE1, 0xE9, 0xF3, 0xFA, 0xE0, 0xE8, 0xF2, 0xF9, 0xE4, 0xEB, 0xF6, 0xFC,  // C0-CF
    0xC5, 0xEE, 0xD8, 0xC6, 0xE5, 0xED, 0xF8, 0xE6, 0xC4, 0xEC, 0xD6, 0xDC, 0xC9, 0xEF, 0xDF, 0xD4,  // D0-DF
    0xC1, 0xC3, 0xE3, 0xD0, 0xF0, 0xCD, 0xCC, 0xD3, 0xD2, 0xD5, 0xF5, 0x00, 0x00, 0xDA, 0x00, 0xFF,  // E0-EF
    0xDE, 0xFE, 0xB7, 0xB5, 0xB6, 0xBE, 0x00, 0xBC, 0xBD, 0xAA, 0xBA, 0xAB, 0x00, 0xBB, 0xB1,        // F0-FE
};

constexpr std::array<unsigned char, 96> MakeLatin1ToRoman8() {
    std::array<unsigned char, 96> t{};
    for (auto& c : t) c = kBlank;
    t[0] = 0xA0;  // the no-break space keeps its code
    for (int i = 0; i < 94; ++i) {
        if (kRoman8ToLatin1[i] != 0) t[kRoman8ToLatin1[i] - 0xA0] = static_cast<unsigned char>(0xA1 + i);
    }
    return t;
}
constexpr auto kLatin1ToRoman8Table = MakeLatin1ToRoman8();

// A table of the bytes 128..255 of one Windows code page in an ISO 8859 set.
struct CodeTable {
    unsigned char bytes[128];
};

CodeTable BuildTable(const char* from, const char* to) {
    CodeTable table;
    for (int i = 0; i < 128; ++i) table.bytes[i] = kBlank;
    iconv_t cd = iconv_open(to, from);
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        for (int i = 0; i < 128; ++i) {
            char in = static_cast<char>(128 + i), out = 0;
            char *ip = &in, *op = &out;
            size_t il = 1, ol = 1;
            if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 0) {
                table.bytes[i] = static_cast<unsigned char>(out);
            }
            (void)iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        }
        iconv_close(cd);
    }
    return table;
}

}  // namespace

const unsigned char kLatin1ToRoman8[96] = {
#define R(i) kLatin1ToRoman8Table[i]
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10), R(11), R(12), R(13), R(14), R(15),
    R(16), R(17), R(18), R(19), R(20), R(21), R(22), R(23), R(24), R(25), R(26), R(27), R(28), R(29), R(30), R(31),
    R(32), R(33), R(34), R(35), R(36), R(37), R(38), R(39), R(40), R(41), R(42), R(43), R(44), R(45), R(46), R(47),
    R(48), R(49), R(50), R(51), R(52), R(53), R(54), R(55), R(56), R(57), R(58), R(59), R(60), R(61), R(62), R(63),
    R(64), R(65), R(66), R(67), R(68), R(69), R(70), R(71), R(72), R(73), R(74), R(75), R(76), R(77), R(78), R(79),
    R(80), R(81), R(82), R(83), R(84), R(85), R(86), R(87), R(88), R(89), R(90), R(91), R(92), R(93), R(94), R(95),
#undef R
};

std::string PJLText(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || c == '"') c = ' ';
    }
    return out;
}

void CheckReprintChar(std::string* text) {
    for (char& c : *text) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 1 && u <= 31) || strchr("\"*+,/;=?\\|", c) != nullptr) c = ' ';
    }
}

void ConvChar(std::string* text, unsigned char firstCode, const unsigned char* table, bool blankControls) {
    for (char& c : *text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= firstCode) {
            c = static_cast<char>(table[u - firstCode]);
        } else if (blankControls && u < 32) {
            c = ' ';
        }
    }
}

void ConvString(std::string* text, bool blankControls, int codePage) {
    // The tables are the C library's character sets: made once, when first needed.
    switch (codePage) {
    case 1252: ConvChar(text, 0xA0, kLatin1ToRoman8, blankControls); break;
    case 1251: {
        static const CodeTable cyrillic = BuildTable("CP1251", "ISO-8859-5");
        ConvChar(text, 0x80, cyrillic.bytes, blankControls);
        break;
    }
    case 1250: {
        static const CodeTable centralEuropean = BuildTable("CP1250", "ISO-8859-2");
        ConvChar(text, 0x80, centralEuropean.bytes, blankControls);
        break;
    }
    default:
        if (blankControls) {
            for (char& c : *text) {
                if (static_cast<unsigned char>(c) < 32) c = ' ';
            }
        }
        break;
    }
}

void CreateNamefromArray(std::string* buffer, const char* countKey, const char* elementFormat) {
    buffer->clear();
    long count = 0;
    if (!Number(GetOption(countKey), &count) || count <= 0) return;
    for (long i = 0; i < count && buffer->size() < 80; ++i) {
        char key[256];
        snprintf(key, sizeof key, elementFormat, static_cast<int>(i));
        long value = 0;
        if (!Number(GetOption(key), &value) || value < 0 || value > 255) break;
        // A byte 0 would end the name in the machine's eyes.
        if (value == 0) break;
        buffer->push_back(static_cast<char>(value));
    }
}

int SendHoldOffPJL() {
    if (PrintOut("@PJL SET HOLD=OFF\n") != 0) return 1;
    if (PrintOut("@PJL SET JOBNAME=\"%s\"\n", PJLText(gFilter.job.gLogJobName).c_str()) != 0) return 1;
    return PrintOut("@PJL SET USERNAME=\"%s\"\n", PJLText(gFilter.job.gLoginUserName).c_str());
}

int SendSecurePrintPJL(const std::string& jobName, const std::string& userName, const std::string& pin) {
    if (PrintOut("@PJL SET COLLATE=OFF\n") != 0) return 1;
    if (PrintOut("@PJL COPIES=%d\n", 1) != 0) return 1;
    if (PrintOut("@PJL SET HOLD=STORE\n") != 0) return 1;
    if (PrintOut("@PJL SET HOLDTYPE=PRIVATE\n") != 0) return 1;
    if (PrintOut("@PJL SET HOLDKEY=%s\n", pin.c_str()) != 0) return 1;
    if (PrintOut("@PJL SET JOBNAME=\"%s\"\n", jobName.substr(0, 80).c_str()) != 0) return 1;
    return PrintOut("@PJL SET USERNAME=\"%s\"\n", userName.substr(0, 80).c_str());
}

int SecureFunc(ppd_file_t* ppd) {
    if (ppd == nullptr || ppdFindAttr(ppd, "QVSecureCode", nullptr) == nullptr) {
        return SendHoldOffPJL();
    }
    const char* secure = GetOption(ps::kSecurePrint);
    if (secure == nullptr) return 0;
    if (strcmp(secure, "ON") != 0) return SendHoldOffPJL();

    std::string user, job;
    CreateNamefromArray(&user, ps::kUserNameCount, NumberArrayElement(ps::kUserName).c_str());
    CreateNamefromArray(&job, ps::kJobNameCount, NumberArrayElement(ps::kJobName).c_str());
    for (std::string* name : {&user, &job}) {
        if (name->empty()) continue;
        ConvString(name, true, 1252);
        CheckReprintChar(name);
    }
    const char* password = GetOption(ps::kPassword);
    std::string pin = password != nullptr ? password : "";
    // A PIN that could end its line is no PIN.
    bool pinOk = pin.size() == 4 && PJLText(pin) == pin;
    if (!pinOk) return SendHoldOffPJL();
    return SendSecurePrintPJL(job, user, pin);
}

std::string JobLogTime(time_t when) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm t {};
    gmtime_r(&when, &t);
    char text[64];
    snprintf(text, sizeof text, "%s,%d %s %d %d:%d:%d", kDays[t.tm_wday % 7], t.tm_mday, kMonths[t.tm_mon % 12],
             t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string JobTimeText(time_t when) {
    struct tm t {};
    localtime_r(&when, &t);
    char text[64];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    return text;
}

int StartJobLogFunc(const char* user, const char* title) {
    if (user == nullptr || title == nullptr) return 1;
    std::string safeUser = PJLText(user), safeTitle = PJLText(title);
    if (PrintOut("@PJL JOB NAME=\"%s\"\n", safeTitle.c_str()) != 0) return 1;
    if (PrintOut("@PJL PRINTLOG ITEM = %d,%s\n", 1, "PRINTER") != 0) return 1;
    if (PrintOut("@PJL PRINTLOG ITEM = %d,%s\n", 2, JobLogTime(time(nullptr)).c_str()) != 0) return 1;
    if (PrintOut("@PJL PRINTLOG ITEM = %d,%s\n", 3, safeUser.c_str()) != 0) return 1;
    if (PrintOut("@PJL PRINTLOG ITEM = %d,%s\n", 4, "Macintosh") != 0) return 1;
    return PrintOut("@PJL SET STRINGCODESET=%s", "HPROMAN8\n");
}

int EndJobLogFunc(const char* title) {
    return PrintOut("@PJL EOJ NAME=\"%s\"\n", PJLText(title != nullptr ? title : "").c_str());
}

int FunctionLock(ppd_file_t*) {
    return PrintOut("@PJL SET LOGINUSER=\"%s\"\n", PJLText(gFilter.job.gLoginUserName).c_str());
}

int GetDensityAdjustment(ppd_file_t* ppd) {
    const char* option = GetOption("QVDensityAdjustment");
    if (option == nullptr) return 0;
    int minimum = 0, maximum = 0;
    CustomRange(ppd, "QVDensityAdjustment", "Density", -6, 6, &minimum, &maximum);
    const char* mode = GetOption(ps::kDensityMode);
    // A custom value chosen in a standard dialog stands in for a missing setting.
    std::string custom;
    if (mode == nullptr && CustomOptionValue(option, "Density", &custom)) mode = custom.c_str();
    if (mode == nullptr || strcmp(mode, "Default") == 0) return 0;
    long value = 0;
    if (!Number(mode, &value) || value < minimum || value > maximum) value = 0;
    if (PrintOut("@PJL SET DENSITY = %ld\n", value) != 0) return 1;
    return PrintOut("@PJL SET DEVBIASADJUST = %ld\n", value);
}

int GetSleepMode(ppd_file_t* ppd) {
    long sleep = 1;
    if (const char* option = GetOption("QVSleepTime")) {
        int minimum = 0, maximum = 0;
        CustomRange(ppd, "QVSleepTime", "Time", 1, 60, &minimum, &maximum);
        const char* mode = GetOption(ps::kSleepMode);
        const char* minutes = GetOption(ps::kSleep);
        // A custom value chosen in a standard dialog stands in for missing settings.
        std::string custom;
        if (mode == nullptr && minutes == nullptr && CustomOptionValue(option, "Time", &custom)) {
            mode = "Custom";
            minutes = custom.c_str();
        }
        if (mode == nullptr || strcmp(mode, "Default") == 0 || minutes == nullptr) return 0;
        if (!Number(minutes, &sleep) || sleep < minimum || sleep > maximum) sleep = 5;
    }
    if (PrintOut("@PJL DEFAULT AUTOSLEEP = ON\n") != 0) return 1;
    if (PrintOut("@PJL DEFAULT TIMEOUTSLEEP = %ld\n", sleep) != 0) return 1;
    if (PrintOut("@PJL SET AUTOSLEEP = ON\n") != 0) return 1;
    return PrintOut("@PJL SET TIMEOUTSLEEP = %ld\n", sleep);
}

void GetDuplexCommand(const cups_page_header2_t* header, std::string* command) {
    *command = !header->Duplex ? "\x1b&l0S" : header->Tumble ? "\x1b&l2S" : "\x1b&l1S";
}

void GetPaperCommand(const cups_page_header2_t* header, std::string* command, int* widthOffset) {
    if (PageSizeName(*header).find("Custom") != std::string::npos) {
        *command = "\x1b&l101A";
        *widthOffset = 612 - PagePoints(header->PageSize[0]);
    } else {
        checkSendCUPSPaper(command, PagePoints(header->PageSize[1]), PagePoints(header->PageSize[0]), widthOffset);
    }
}

int ComputeJobRecord(cups_page_header2_t* header, ppd_file_t* ppd, sdata* record) {
    gFilter.held.jobRecord = record;
    const int modelNumber = ppd != nullptr ? ppd->model_number : 0;
    record->outputFlags = 0;
    record->bandLines = header->cupsHeight > INT32_MAX ? INT32_MAX : static_cast<int32_t>(header->cupsHeight);
    RestartHalftoneRow();

    // A resolution the header has no line for is sent as 600 dpi with a mark.
    if (const char* resolution = GetOption("QVResolution")) {
        bool named = false;
        for (const char* known : {"300dpi", "600dpi", "2400x600dpi", "1200dpiFullSpeed"}) {
            if (strcmp(resolution, known) == 0) named = true;
        }
        if (!named) record->outputFlags |= modelNumber == 8 ? 8 : 16;
    }
    if (header->HWResolution[0] == 1200 && modelNumber >= 10) record->outputFlags |= kOutputSixteenBit;

    std::string paper;
    int widthOffset = 0;
    GetPaperCommand(header, &paper, &widthOffset);
    GetMargins(header, widthOffset);

    const char* collate = GetOption("collate");
    record->collateCopies = collate != nullptr && strcmp(collate, "false") != 0 ? 1 : 0;

    record->pageControl = 0;
    record->duplexPage = 0;
    // Its answer is kept in record->pageControl.
    (void)driverDuplexModelFlag(ppd, header, record);

    static const char* const kTurned[] = {"EnvChou3", "EnvChou4",   "Env10",   "EnvDL",
                                          "EnvC5",    "EnvMonarch", "EnvYou4", "EnvKaku2"};
    bool turn = CheckOptionValue("QVReverse", "ON");
    const std::string sizeName = PageSizeName(*header);
    for (const char* name : kTurned) {
        if (sizeName.find(name) != std::string::npos) turn = true;
    }
    if (turn) record->outputFlags |= kOutputRotate;

    record->printedPages = 0;
    record->pageCount = 0;
    record->totalPages = -1;
    if (const char* total = GetOption("com.apple.print.PrintSettings.PMTotalBeginPages..n.")) {
        long pages = 0;
        if (!Number(total, &pages) || pages > INT32_MAX - 1) pages = 0;
        if (header->Duplex && pages > 1 && pages % 2 == 1) ++pages;
        record->totalPages = static_cast<int32_t>(pages);
    }

    if (CheckOptionValue("QVSkipBlank", "ON")) record->pageControl |= kPageSkipBlankOn;

    int loaded = 0;
    if (SetHalftoneMatrix(header, ppd, &loaded) != 0) return 1;
    gFilter.halftone.matrixLoaded = loaded;
    return 0;
}

int WriteJobLines(const cups_page_header2_t* header, ppd_file_t* ppd, const sdata* record) {
    const int modelNumber = ppd != nullptr ? ppd->model_number : 0;

    if (PrintOut("%s@PJL\n", kUEL) != 0) return 1;
    if (SecureFunc(ppd) != 0) return 1;
    if (StartJobLogFunc(gFilter.job.gLoginUserName.c_str(), gFilter.job.gLogJobName.c_str()) != 0) return 1;
    if (FunctionLock(ppd) != 0) return 1;

    if (const char* resolution = GetOption("QVResolution")) {
        int result;
        if (strcmp(resolution, "300dpi") == 0) {
            result = PrintOut("@PJL SET RESOLUTION = 300\n");
        } else if (strcmp(resolution, "600dpi") == 0) {
            result = PrintOut("@PJL SET RESOLUTION = 600\n");
        } else if (strcmp(resolution, "2400x600dpi") == 0) {
            result = PrintOut("@PJL SET RESOLUTION = ZX1200\n") || PrintOut("@PJL SET PAPERFEEDSPEED = FULL\n");
        } else if (strcmp(resolution, "1200dpiFullSpeed") == 0) {
            result = PrintOut("@PJL SET RESOLUTION = TR1200\n") || PrintOut("@PJL SET PAPERFEEDSPEED = FULL\n");
        } else {
            result = PrintOut("@PJL SET RESOLUTION = 600\n");
        }
        if (result != 0) return 1;
    }

    if (const char* toner = GetOption("TonerSaveMode")) {
        if (PrintOut(strcmp(toner, "ON") == 0 ? "@PJL SET ECONOMODE = ON\n" : "@PJL SET ECONOMODE = OFF\n") != 0)
            return 1;
    }
    if (CheckOptionValue("QVQuietMode", "ON") && PrintOut("@PJL SET QUIETMODE = ON\n") != 0) return 1;

    const char* improve = GetOption("QVImproveOutput");
    const char *curl = "OFF\n", *fix = "OFF\n";
    if (improve != nullptr && strcmp(improve, "QVLessPaperCurl") == 0) curl = "ON\n";
    if (improve != nullptr && strcmp(improve, "QVFixIntensity") == 0) fix = "ON\n";
    if (PrintOut("@PJL SET LESSPAPERCURL=%s", curl) != 0) return 1;
    if (PrintOut("@PJL SET FIXINTENSITYUP=%s", fix) != 0) return 1;

    const char* ghost = GetOption("QVReduceGhost");
    if (PrintOut("@PJL SET TRANSFERLEVELUP=%s", ghost == nullptr || strcmp(ghost, "ON") == 0 ? "ON\n" : "OFF\n") != 0) {
        return 1;
    }

    const char* humidity = GetOption(ps::kHumidityLevel);
    long level = 0;
    if (humidity == nullptr) {
        if (PrintOut("@PJL TRANSFERLEVEL=%d\n", 0) != 0) return 1;
    } else if (Number(humidity, &level) && level >= -3 && level <= 2) {
        if (PrintOut("@PJL TRANSFERLEVEL=%ld\n", level) != 0) return 1;
    }

    if (PrintOut(modelNumber == 12 ? "@PJL SET MEDIATYPECHECK = ON\n" : "@PJL SET MEDIATYPECHECK = OFF\n") != 0)
        return 1;

    static const char* const kMediaTypes[] = {"REGULAR\n",  "REGULAR\n",    "THIN\n",         "THICK\n",
                                              "THICK2\n",   "BOND\n",       "TRANSPARENCY\n", "ENVELOPES\n",
                                              "ENVTHICK\n", "ENVTHIN\n",    "RECYCLED\n",     "LABEL\n",
                                              "POSTCARD\n", "LETTERHEAD\n", "COLOR\n",        "HOLEPUNCHED\n"};
    unsigned media = header->cupsMediaType;
    if (PrintOut("@PJL SET MEDIATYPE=%s", media < 16 ? kMediaTypes[media] : "REGULAR\n") != 0) return 1;

    if (GetDensityAdjustment(ppd) != 0) return 1;
    if (GetSleepMode(ppd) != 0) return 1;
    if (PrintOut("@PJL SET JOBTIME = \"%s\"\n", JobTimeText(time(nullptr)).c_str()) != 0) return 1;

    if (const char* mailbox = GetOption("QVAvoidMailBoxFull")) {
        if (PrintOut(strcmp(mailbox, "ON") == 0 ? "@PJL SET AVOIDMAILBOXFULL = ON\n"
                                                : "@PJL SET AVOIDMAILBOXFULL = OFF\n") != 0) {
            return 1;
        }
    }

    static const struct {
        const char* option;
        const char* bin;
    } kBins[] = {{"StandardOutputTray", "UPPER\n"},  {"MXbin1", "OPTIONALOUTPUTBIN1\n"},
                 {"MXbin2", "OPTIONALOUTPUTBIN2\n"}, {"MXbin3", "OPTIONALOUTPUTBIN3\n"},
                 {"MXbin4", "OPTIONALOUTPUTBIN4\n"}, {"MXSorter", "ALLSORTER\n"},
                 {"MXStacker", "ALLSTACKER\n"}};
    const char* binOption = GetOption("QVOutputBin");
    const char* bin = "AUTO\n";
    for (const auto& b : kBins) {
        if (binOption != nullptr && strcmp(binOption, b.option) == 0) bin = b.bin;
    }
    if (PrintOut("@PJL SET OUTBIN = %s", bin) != 0) return 1;
    if (PrintOut("@PJL SET ORIENTATION = PORTRAIT\n") != 0) return 1;

    if (CheckOptionValue("media", "Postcard") && PrintOut("@PJL SET MEDIATYPE=%s", "THICK\n") != 0) return 1;
    if (PrintOut("@PJL SET PAGEPROTECT = AUTO\n") != 0) return 1;

    const char* pageSet = GetOption("page-set");
    if (pageSet != nullptr && strcmp(pageSet, "even") == 0 && PrintOut("@PJL SET MANUALDPX=BACK\n") != 0) return 1;
    if (pageSet != nullptr && strcmp(pageSet, "odd") == 0 && PrintOut("@PJL SET MANUALDPX=FACE\n") != 0) return 1;

    if (sendDriverDuplexCommad(record) != 0) return 1;

    if (PrintOut("@PJL ENTER LANGUAGE = PCL\n") != 0) return 1;
    if (PrintOut("\x1b"
                 "E") != 0)
        return 1;
    std::string duplex, paper;
    int widthOffset = 0;
    GetDuplexCommand(header, &duplex);
    GetPaperCommand(header, &paper, &widthOffset);
    if (WriteBytes(duplex.data(), duplex.size()) != 0) return 1;
    return WriteBytes(paper.data(), paper.size());
}

int MBeginJob(cups_page_header2_t* header, ppd_file_t* ppd, sdata* record) {
    if (ComputeJobRecord(header, ppd, record) != 0) return 1;
    return WriteJobLines(header, ppd, record);
}

int MEndJob() {
    // A lone front side still held by the driver duplex is sent before the end.
    int result = SendLoneOddPage(gFilter.held.jobRecord) != 0 ? 1 : 0;
    if (PrintOut("%s@PJL\n", kUEL) != 0) result = 1;
    if (EndJobLogFunc(gFilter.job.gLogJobName.c_str()) != 0) result = 1;
    if (PrintOut("%s", kUEL) != 0) result = 1;
    FreeHeldPages();
    FreePMatrixRow(gFilter.halftone.matrixLoaded);
    gFilter.halftone.matrixLoaded = 0;
    DisposeCompMemory();
    gFilter.held.jobRecord = nullptr;
    return result;
}

}  // namespace rasterfilter
