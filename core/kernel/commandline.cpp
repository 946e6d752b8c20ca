/*
 * Reads the command line in two separate ways. CheckCommandLine lets wxCmdLineParser judge the
 * syntax and keeps only the verdict; ReadArguments goes over the plain strings and returns actions
 * in their order. The verdict has to come first, because ReadArguments has no case for help and
 * would take "-h" for a scene file.
 */
#include "kernel/commandline.h"

#include <wx/filefn.h>
#include <wx/log.h>

namespace KELO {

const char* const USAGE_TEXT =
    "Usage: kelo [-h] [-D] [-R] [-D<param>=<value>] [<script_filenames>||<scene_filenames>]\n"
    " -h, --help             \tdisplay help on the command line parameters\n"
    " -D<owner.param>=<value>\tdefine parameter value,\n"
    " -Rmodule_name>\trun given module,\n"
    "                        \tif parameter belongs to module use $moduleName.$paramName=$value (eg. '-DVexel.drawBVH=1')\n"
    "                        \tif parameter belongs to kernel use kernel.$paramName=$value (eg. '-Dkernel.evtsPerIteration=256')\n";

void DescribeCommandLine(wxCmdLineParser& parser)
{
    // On Windows wxWidgets also takes "/" as a switch character by default.
    parser.SetSwitchChars("-");
    parser.AddSwitch("h", "help", wxEmptyString, wxCMD_LINE_OPTION_HELP);
    parser.AddOption("D", wxEmptyString, wxEmptyString, wxCMD_LINE_VAL_STRING);
    parser.AddOption("R", wxEmptyString, wxEmptyString, wxCMD_LINE_VAL_STRING);
    parser.AddParam("script_filenames", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE);
}

CommandLineVerdict CheckCommandLine(int argc, char** argv)
{
    wxCmdLineParser parser(argc, argv);
    DescribeCommandLine(parser);
    wxLogNull quiet;   // the parser's own complaints would otherwise reach the log
    // The argument false keeps the parser from showing its usage text; it returns -1 for help and
    // a positive number for a syntax error.
    switch (parser.Parse(false)) {
    case 0: return CommandLineVerdict::RUN;
    case -1: return CommandLineVerdict::HELP;
    default: return CommandLineVerdict::ERROR;
    }
}

}  // namespace KELO

namespace KELO {

std::vector<CommandLineAction> ReadArguments(const std::vector<wxString>& arguments, unsigned firstSceneID)
{
    std::vector<CommandLineAction> actions;
    unsigned sceneID = firstSceneID;
    for (const wxString& argument : arguments) {
        if (argument.StartsWith("-D")) {
            const wxString rest = argument.Mid(2);
            // The first "=" divides name and value: "-Da.b=c=d" sets a.b to "c=d".
            const int equals = rest.Find('=');
            if (equals == wxNOT_FOUND) actions.push_back({CommandLineAction::SET_PARAMETER, rest, wxString()});
            else actions.push_back({CommandLineAction::SET_PARAMETER, rest.Left(equals), rest.Mid(equals + 1)});
        } else if (argument.StartsWith("-R")) {
            actions.push_back({CommandLineAction::RUN_MODULE, argument.Mid(2), wxString()});
        } else if (wxMatchWild("*.cfg", argument, false)) {
            actions.push_back({CommandLineAction::RUN_SCRIPT, argument, wxString()});
        } else {
            // Only scene files use up an ID, so parameters, modules and scripts between them leave
            // no gaps.
            actions.push_back({CommandLineAction::IMPORT_SCENE, argument, wxString(), sceneID});
            ++sceneID;
        }
    }
    return actions;
}

}  // namespace KELO
