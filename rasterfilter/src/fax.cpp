// The fax command stream is not produced yet: a fax job fails at its start
// with a clear message rather than sending the machine something it cannot use.
#include "rasterfilter.h"

int MBeginJob_FAX(cups_page_header2_t *, ppd_file_t *, sdata *) {
  fputs("DEBUG: Fax output is not available in this version.\n", stderr);
  return 1;
}
int MEndJob_FAX() { return 0; }
int MBeginPage_FAX(cups_page_header2_t *, sdata *, int) { return 1; }
int MEndPage_FAX(cups_page_header2_t *, sdata *) { return 0; }
int MSendBandData_FAX(cups_page_header2_t *, sdata *) { return 1; }
int MSendData_FAX() { return 0; }
