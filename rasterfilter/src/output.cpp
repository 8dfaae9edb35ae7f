// Writing the printer data stream and the status lines.
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "qv/Bundle.h"
#include "rasterfilter.h"

FILE *gOut = stdout;
bool gOutputFailed = false;

int NumericLength(long long n) {
  int length = n < 0 ? 2 : 1;
  // Work on the negative side so that the smallest value does not overflow.
  long long v = n < 0 ? n : -n;
  while (v <= -10) {
    v /= 10;
    ++length;
  }
  return length;
}

int WriteBytes(const void *bytes, size_t length) {
  if (length == 0) return 0;
  if (fwrite(bytes, 1, length, gOut) != length) {
    gOutputFailed = true;
    return 1;
  }
  return 0;
}

int PrintOut(const char *format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    gOutputFailed = true;
    return 1;
  }
  int result;
  if (static_cast<size_t>(length) < sizeof small) {
    result = WriteBytes(small, static_cast<size_t>(length));
  } else {
    std::string text(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, again);
    result = WriteBytes(text.data(), static_cast<size_t>(length));
  }
  va_end(again);
  return result;
}

int FlushOut() {
  if (fflush(gOut) != 0 || ferror(gOut)) {
    gOutputFailed = true;
    return 1;
  }
  return 0;
}

const char *QVLocalizedString(const char *key) {
  static char buffer[512];
  if (key == nullptr) return nullptr;
  // Our install layout puts the filter in no bundle: the key is its own text.
  static const std::shared_ptr<qv::Bundle> bundle = qv::Bundle::mainBundle();
  std::string text = bundle != nullptr ? bundle->localizedString(key, key) : std::string(key);
  if (text.size() + 1 > sizeof buffer) return nullptr;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

static void PrintMessage(const char *prefix, const char *key) {
  const char *text = QVLocalizedString(key);
  if (text == nullptr) text = key != nullptr ? key : "";
  fprintf(stderr, "%s%s", prefix, text);
  size_t n = strlen(text);
  if (n == 0 || text[n - 1] != '\n') fputc('\n', stderr);
}

void QVPrintErrorMessage(const char *key) { PrintMessage("ERROR: ", key); }
void QVPrintInfoMessage(const char *key) { PrintMessage("INFO: ", key); }
