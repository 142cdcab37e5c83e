// Comparing and programming need the image checks, the merge of a partial
// image and the program routines, none of which this build carries.  Rather
// than end as if it had done something, the run stops here.
#include "zelkov/machine.h"
#include "zelkov/platform.h"
#include "driver_internal.h"

void ImageRun(const MFID *)
{
    printf_out("Programming and comparing are not available in this build.\n");
    FlashWriteEnable(0);
    plat_exit(EXIT_IMAGE);
}
