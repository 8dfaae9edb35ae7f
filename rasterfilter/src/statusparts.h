// What the status files share among themselves (and nobody else uses): the
// scaled waits, the status lines of the reasons, the job-language block and
// the encoding a machine's language stands for.
#pragma once

#include <string>
#include <string_view>

namespace rasterfilter {

// Waits scaled by StatusTimeScale.
double Scaled(double seconds);
// Time-outs are scaled too, but never below half a second (or the time-out
// itself when shorter) so that a loaded test machine still answers in time.
double ScaledTimeout(double seconds);

// "STATE: +keyword", "STATE: -keyword", "INFO: text", made safe by InfoText.
void AddReason(const std::string& keyword);
void RemoveReason(const std::string& keyword);
void Info(const std::string& text);
// Forgets the last poll's status code and panel text.
void ClearStatus();

// UEL, "@PJL", the lines, UEL, written and flushed.
[[nodiscard]] int WriteBlock(const std::string& lines);

// The panel-text encoding a machine's "INQUIRE LANG" answer stands for.
int EncodingOfLanguage(std::string_view language);

}  // namespace rasterfilter
