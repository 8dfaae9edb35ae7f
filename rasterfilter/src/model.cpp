// Which output language the machine speaks, and the operations that language fills in.
#include <clocale>
#include <cstring>

#include "fax.h"
#include "filterstate.h"
#include "jobheader.h"
#include "pagecontrol.h"
#include "qv/printsettings/PrintSettingsKeys.h"
#include "rows.h"

namespace rasterfilter {

int GetModelType(ppd_file_t* ppd) {
    const char* colorSpace = FindPPDAttrValue(ppd, "DefaultColorSpace");
    if (colorSpace == nullptr) return 0;
    if (strstr(colorSpace, "Gray") != nullptr) return kLanguageMono;
    const char* iconPath = FindPPDAttrValue(ppd, "APPrinterIconPath");
    if (iconPath != nullptr && strstr(iconPath, "QVInk") != nullptr) return kLanguageInk;
    return kLanguageColor;
}

int GetModel(ppd_file_t* ppd) {
    int& model_language = gFilter.job.model_language;
    model_language = GetModelType(ppd);
    if (model_language == kLanguageNone) return 0;

    if (FindPPDOption(ppd, "QVOutput") != nullptr && CheckOptionValue(qv::printsettings::kOutputMenu, "Facsimile")) {
        const char* faxnum = GetOption(qv::printsettings::kFaxNumber);
        long count = 0;
        bool hasNumber = faxnum != nullptr && *faxnum != '\0' && strcmp(faxnum, "NULL") != 0;
        bool hasCount = ParseWholeNumber(GetOption(qv::printsettings::kFaxCount), &count) && count > 0;
        if (hasNumber || hasCount) model_language = kLanguageFax;
    }
    return 1;
}

int SetFunctionTable() {
    FunctionTable& fun_table = gFilter.job.fun_table;
    switch (gFilter.job.model_language) {
    case kLanguageMono: fun_table = {MBeginJob, MEndJob, MBeginPage, MEndPage, MSendBandData, MSendData}; return 0;
    case kLanguageInk:
    case kLanguageColor: fun_table = {MBeginJob, MEndJob, MBeginPage, MEndPage, MSendBandData, nullptr}; return 0;
    case kLanguageFax:
        fun_table = {MBeginJob_FAX, MEndJob_FAX, MBeginPage_FAX, MEndPage_FAX, MSendBandData_FAX, MSendData_FAX};
        return 0;
    default: return 1;
    }
}

void ResetFunctionTable() { gFilter.job.fun_table = FunctionTable{}; }

}  // namespace rasterfilter
