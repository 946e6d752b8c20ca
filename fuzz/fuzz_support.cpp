// Shared set-up of the fuzz targets: wxWidgets' base library, and its log messages dropped (the
// program's own log has no sink here, so LogHelper drops its messages too).
#include <wx/init.h>
#include <wx/log.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wxInitialize();
    wxLog::EnableLogging(false);
    return 0;
}
