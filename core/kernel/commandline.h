#pragma once
// The program's command line: its usage text, the syntax the option parser checks, and the walk over
// the raw arguments that applies them.

#include <wx/cmdline.h>
#include <wx/string.h>

#include <vector>

namespace KELO {

// The six lines shown for -h, --help and any malformed command line.
extern const char* const USAGE_TEXT;

// Declares -h/--help, -D <text>, -R <text> and the optional, repeatable positional files.
void DescribeCommandLine(wxCmdLineParser& parser);

enum class CommandLineVerdict { RUN, HELP, ERROR };
// Parses without showing anything: HELP for the help switch, ERROR for a malformed line.
CommandLineVerdict CheckCommandLine(int argc, char** argv);

}  // namespace KELO

namespace KELO {

// One argument of the command line, as the start-up walk reads it.
struct CommandLineAction {
    enum Kind { SET_PARAMETER, RUN_MODULE, RUN_SCRIPT, IMPORT_SCENE };
    Kind kind;
    wxString text;            // parameter name part, module name, script or scene file
    wxString value;           // the value part of "-D" (empty without "=")
    unsigned sceneID = 0;     // the scene ID predicted for an imported scene file
};

// Walks the arguments after the program path, in order: "-D<name>[=<value>]", "-R<module>", "*.cfg"
// (case-sensitive) and scene files, which get consecutive scene IDs from firstSceneID on.
std::vector<CommandLineAction> ReadArguments(const std::vector<wxString>& arguments, unsigned firstSceneID);

}  // namespace KELO
