// The commands that read and write files: folder listing, C array, display picture and animation
// tables. They do their work on the thread that runs the line and never start another program.
#include "base/loghelper.h"
#include "kernel/interpreter/commandarguments.h"
#include "kernel/interpreter/interpretercommands.h"
#include "kernel/interpreter/tools/adamstodeltagen.h"
#include "kernel/interpreter/tools/bin2c.h"
#include "kernel/interpreter/tools/cardisplay.h"
#include "kernel/io/filereplacer.h"
#include "kernel/kernel.h"
#include "kernel/guiservices.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include <memory>

namespace KELO {

bool CommandLs(CommandArguments& args)
{
    wxString folder = ".";
    wxString pattern = "*";
    if (!args.AtEnd()) {
        const wxString path = args.Text();
        const int slash = path.Find('/', true);
        if (slash == wxNOT_FOUND) {
            if (!path.empty()) pattern = path;
        } else {
            // "/name" lists the root folder, not the current one.
            folder = slash > 0 ? path.Left(size_t(slash)) : wxString(path.StartsWith("/") ? "/" : ".");
            if (slash + 1 < int(path.length())) pattern = path.Mid(size_t(slash) + 1);
        }
    }
    if (!wxDir::Exists(folder)) return true;
    wxLogNull quiet;   // a folder we may not read lists nothing
    wxDir dir(folder);
    if (!dir.IsOpened()) return true;
    wxString entry;
    for (bool more = dir.GetFirst(&entry, pattern, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN); more; more = dir.GetNext(&entry))
        LogHelper(entry, LOG_MESSAGE_LEVEL);
    return true;
}

bool CommandBin2C(CommandArguments& args) { return WriteBin2C(args.Text()); }

bool CommandAdamsToDeltaGen(CommandArguments& args)
{
    AdamsToDeltaGen(args.Text());
    return true;
}

bool CommandCarDisplay(CommandArguments& args)
{
    const wxString path = args.Text();
    std::uint32_t ratioX = 0, ratioY = 0;
    if (!args.Unsigned(ratioX, true) || !args.Unsigned(ratioY, true)) return true;

    const Kernel* kernel = args.GetKernel();
    GuiServices* gui = kernel ? kernel->GetServices() : nullptr;
    RGBImage source;
    bool loaded = false;
    if (gui && wxFileName::FileExists(path)) {
        wxLogNull quiet;   // reported below in our own words
        wxFileInputStream input(path);
        loaded = input.IsOk() && gui->ReadImage(input, source);
    }
    if (!loaded) {
        LogHelper("<Interpreter>cardisplay cannot load the image '" + path + "'", LOG_ERROR);
        return true;
    }
    const std::optional<RGBImage> result = MakeCarDisplay(source, ratioX, ratioY);
    if (!result) {
        LogHelper("<Interpreter>cardisplay: the enlarged image of '" + path + "' would be too large", LOG_ERROR);
        return true;
    }
    // The file name is lower-cased; the folder is kept as typed, since on a case-sensitive file system
    // the lower-cased folder would be another one.
    const wxFileName name(path);
    const wxString outputName = name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR) + name.GetFullName().Lower() + "_new.png";
    FileReplacer output(outputName);
    if (!output.IsOk() || !gui->WritePNG(*result, output.Stream()) || !output.Commit())
        LogHelper("<Interpreter>cardisplay cannot write '" + outputName + "'", LOG_ERROR);
    return true;
}

}  // namespace KELO
