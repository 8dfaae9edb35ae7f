#include "qv/airwizard/WizardLog.h"

namespace qv::airwizard {
namespace {
qv::LineLog& Log() {
    static qv::LineLog log;
    return log;
}
}  // namespace

void log(std::string_view line) { Log().log(line); }

void setLogSink(LogSink sink) { Log().setSink(std::move(sink)); }

}  // namespace qv::airwizard
