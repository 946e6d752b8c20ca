// Shared set-up of the fuzz targets: wxWidgets' base library, and log messages dropped.
#include <wx/init.h>
#include <wx/log.h>

namespace {
struct FuzzEnvironment {
    FuzzEnvironment()
    {
        wxInitialize();
        delete wxLog::SetActiveTarget(new wxLogNull::wxLog);
    }
};
}  // namespace
