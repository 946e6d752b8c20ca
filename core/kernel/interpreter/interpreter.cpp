/*
 * Holds the command table and takes a line through it. Execute trims the line and lets
 * CheckCommand walk its words against the command's argument specs; a second parser then starts
 * over, so that the command's own code reads the same words again. Script files go to one thread
 * that RunScript starts on first use. RunScript, Pause and StopScripts share the stop flag: once
 * it is set, scripts are refused and pauses end at once. The remaining methods build usage texts
 * and completions from the same table.
 */
#include "kernel/interpreter/interpreter.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "kernel/events/eventhandler.h"
#include "kernel/interpreter/commandarguments.h"
#include "kernel/interpreter/interpretercommands.h"
#include "kernel/interpreter/scriptthread.h"
#include "kernel/kernel.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>

namespace KELO {

namespace {

// Indexed by ArgumentSpec::TYPE, so the order must follow the enum's values: UNSIGNED is 2 and
// gives "unsigned".
const char* const TYPE_WORDS[] = {"string", "integer", "unsigned", "float", "bool"};
const wxString LINE_SPACE = " \t\n\v\f\r";

ArgumentSpec Required(const char* name, std::int32_t type) { return {name, type, true}; }
ArgumentSpec Optional(const char* name, std::int32_t type) { return {name, type, false}; }

constexpr std::int32_t STRING = ArgumentSpec::STRING;
constexpr std::int32_t UNSIGNED = ArgumentSpec::UNSIGNED;
constexpr std::int32_t BOOL = ArgumentSpec::BOOL;

// Whether an argument word has the form its type asks for. Integers and unsigned numbers must convert
// completely and fit 32 bits; as with the C library's unsigned conversion, an unsigned word may carry
// a minus sign (the command's own reading decides what it makes of it). A float needs only a leading
// number. Strings and bool words always pass.
bool IsValidArgument(const wxString& word, std::int32_t type)
{
    bool negative = false;
    std::uint64_t magnitude = 0;
    switch (type) {
    case ArgumentSpec::INTEGER:
        // The magnitude is compared as 64 bits without its sign, so the lower bound needs no
        // negation: "-2147483648" passes, "2147483648" does not.
        return ParseDecimal(word, negative, magnitude) && magnitude <= (negative ? 0x80000000ull : 0x7FFFFFFFull);
    case ArgumentSpec::UNSIGNED:
        // "4294967295" passes; with a minus sign the limit is 2147483648.
        return ParseDecimal(word, negative, magnitude) && magnitude <= (negative ? 0x80000000ull : 0xFFFFFFFFull);
    case ArgumentSpec::FLOAT: {
        // The named buffer keeps the bytes alive for as long as the parser may look at them.
        const wxScopedCharBuffer utf8 = word.utf8_str();
        TextParser parser(utf8.data());
        float value = 0.0f;
        return parser.ReadFloat(value);
    }
    default:
        return true;
    }
}

// Moves the cursor past blanks as a side effect: trailing space never counts as an argument, and
// the next read starts at a word.
bool AtLineEnd(TextParser& parser)
{
    parser.SkipSpace();
    return parser.Cursor() >= parser.End();
}

}  // namespace

// The order here is the order of GetCommands and of command completion. Optional arguments are
// filled strictly from left to right, so a later one can only be given together with those before
// it: "importscene" takes a nodeID only after a sceneID.
Interpreter::Interpreter(Kernel* kernel) : kernel(kernel)
{
    Add("exit", {}, CommandExit);
    Add("usemodule", {Required("moduleName", STRING)}, CommandUseModule);
    Add("forbidmodule", {Required("moduleName", STRING)}, CommandForbidModule);
    Add("runmodule", {Required("moduleName", STRING)}, CommandRunModule);
    Add("importscene", {Required("fileName", STRING), Optional("sceneID", UNSIGNED), Optional("nodeID", UNSIGNED)},
        CommandImportScene);
    Add("exportscene", {Required("sceneID", UNSIGNED), Required("fileName", STRING), Optional("rootID", UNSIGNED)},
        CommandExportScene);
    Add("listscenes", {}, CommandListScenes);
    Add("renderscene", {Optional("sceneID", UNSIGNED)}, CommandRenderScene);
    Add("renderimage",
        {Required("sceneID", UNSIGNED), Required("cameraID", UNSIGNED), Required("width", UNSIGNED),
         Required("height", UNSIGNED), Required("fileName", STRING)},
        CommandRenderImage);
    // The brackets inside the name are only usage text; for the check, module, parameter and
    // instance are one word.
    Add("setparam", {Required("module[.param[.instID]]", STRING), Required("value", STRING)}, CommandSetParam);
    Add("getparam", {Optional("module[.param[.instID]]", STRING)}, CommandGetParam);
    Add("fit", {Required("windowID", UNSIGNED)}, CommandFit);
    // Without the second argument the command switches full screen on.
    Add("fullscreen", {Required("windowID", UNSIGNED), Optional("enable", BOOL)}, CommandFullscreen);
    Add("fullscreenset",
        {Required("windowID", UNSIGNED), Required("fsMode", UNSIGNED), Optional("positionX", UNSIGNED),
         Optional("positionY", UNSIGNED), Optional("sizeX", UNSIGNED), Optional("sizeY", UNSIGNED),
         Optional("colorRGB", UNSIGNED)},
        CommandFullscreenSet);
    Add("resetview", {Required("windowID", UNSIGNED)}, CommandResetView);
    Add("setloglevel", {Required("loglevel", STRING)}, CommandSetLogLevel);
    Add("listmodules", {}, CommandListModules);
    Add("modhelp", {Optional("module", STRING)}, CommandModHelp);
    Add("ls", {Optional("path", STRING)}, CommandLs);
    Add("getvideomodes", {Optional("displayID", UNSIGNED)}, CommandGetVideoModes);
    // Two commands take the same list; Add receives it by value, so each keeps its own copy.
    const std::vector<ArgumentSpec> modeArguments = {Required("displayID", UNSIGNED), Required("width", UNSIGNED),
                                                     Required("height", UNSIGNED), Required("bpp", UNSIGNED),
                                                     Required("refresh", UNSIGNED)};
    Add("setvideomode", modeArguments, CommandSetVideoMode);
    Add("switchvideoouts", modeArguments, CommandSwitchVideoOuts);
    Add("cardisplay", {Required("texturepath", STRING), Required("ratiox", UNSIGNED), Required("ratioy", UNSIGNED)},
        CommandCarDisplay);
    Add("showpane", {Required("panename", STRING), Required("show", BOOL)}, CommandShowPane);
    Add("showparam", {Required("paramname", STRING), Required("show", BOOL)}, CommandShowParam);
    Add("adamstodeltagen", {Required("adamsfile", STRING)}, CommandAdamsToDeltaGen);
    Add("help", {}, CommandHelp);
    Add("wait", {Required("time[ms]", UNSIGNED)}, CommandWait);
    Add("bin2c", {Required("filename", STRING)}, CommandBin2C);
    // The second argument is itself a command line, which CommandRunOnClient hands back to Execute
    // on the named host. It is checked there, so here it only has to arrive as one argument.
    Add("runonclient", {Required("nodename", STRING), Required("command", STRING)}, CommandRunOnClient);
}

Interpreter::~Interpreter()
{
    // Must come first: a script line still running looks its command up in the table cleared
    // below.
    StopScripts();
    index.clear();
    commands.clear();
}

void Interpreter::Add(const wxString& name, std::vector<ArgumentSpec> arguments, CommandCode code)
{
    // Taken before the push, the size is the new entry's position. Positions are stored rather
    // than pointers because the vector moves its entries as it grows.
    index[name] = commands.size();
    commands.push_back({name, std::move(arguments), code});
}

// Matches the exact spelling, including case. The pointer stays good because the table is not
// changed until destruction.
const Interpreter::Command* Interpreter::Find(const wxString& name) const
{
    const auto found = index.find(name);
    return found == index.end() ? nullptr : &commands[found->second];
}

wxString Interpreter::GetUsage(const Command& command)
{
    wxString usage = command.name;
    for (const ArgumentSpec& argument : command.arguments) {
        // A type outside the enum's range gives an empty word instead of a read past the array.
        const wxString typeWord = argument.type >= 0 && argument.type < 5 ? TYPE_WORDS[argument.type] : "";
        const wxString text = argument.name + ":" + typeWord;
        // Gives, for example, "fullscreen windowID:unsigned [enable:bool]".
        usage += argument.required ? " " + text : " [" + text + "]";
    }
    return usage;
}

wxString Interpreter::GetUsage(const wxString& name) const
{
    const Command* command = Find(name);
    return command ? GetUsage(*command) : wxString();
}

wxString Interpreter::GetHelpText() const
{
    std::vector<wxString> usages;
    for (const Command& command : commands) usages.push_back(GetUsage(command));
    std::sort(usages.begin(), usages.end());
    wxString text = "Available commands:\n";
    for (const wxString& usage : usages) text += usage + "\n";
    return text;
}

bool Interpreter::CheckCommand(const wxString& line) const
{
    if (line.empty()) return false;
    const wxScopedCharBuffer utf8 = line.utf8_str();
    TextParser parser(utf8.data());
    const wxString word = parser.ReadWordUTF8();
    const Command* command = Find(word);
    if (!command) {
        LogHelper("<Interpreter>Unrecognized command: '" + LogToken(word) + "'", LOG_ERROR);
        return false;
    }
    const wxString usage = GetUsage(*command);
    for (const ArgumentSpec& argument : command->arguments) {
        if (AtLineEnd(parser)) {
            if (!argument.required) return true;   // the remaining optional arguments are absent
            LogHelper("<Interpreter>Not enough arguments. Usage: '" + usage + "'", LOG_ERROR);
            return false;
        }
        const wxString value = parser.ReadWordUTF8();
        // name="a b": a word with one quote runs on to the next quote, and counts as one argument.
        if (value.Freq('"') == 1) {
            while (parser.Cursor() < parser.End() && *parser.Cursor() != '"') parser.Skip(1);
            // Steps over the closing quote so that the next word starts behind it; without one the
            // cursor is already at the end. Going byte by byte is fine in UTF-8, where a quote's
            // byte never occurs inside a longer character.
            if (parser.Cursor() < parser.End()) parser.Skip(1);
        }
        if (!IsValidArgument(value, argument.type)) {
            LogHelper("<Interpreter>Invalid argument '" + LogToken(value) + "' Usage: " + usage, LOG_ERROR);
            return false;
        }
    }
    // Catches what the specs did not consume: "exit now" skips the loop, since "exit" has no
    // arguments, and is refused here.
    if (!AtLineEnd(parser)) {
        LogHelper("<Interpreter>Too many arguments. Usage: " + usage, LOG_ERROR);
        return false;
    }
    return true;
}

bool Interpreter::Execute(const wxString& line)
{
    const std::size_t first = line.find_first_not_of(LINE_SPACE);
    if (first == wxString::npos || line[first] == '#') return false;
    const std::size_t last = line.find_last_not_of(LINE_SPACE);
    // For "  ls " first is 2 and last is 3, which gives the two characters "ls".
    const wxString trimmed = line.substr(first, last - first + 1);

    // Logged as it came and before the check, so that any complaint follows the line it is about.
    LogHelper(line, LOG_MESSAGE_LEVEL);
    if (!CheckCommand(trimmed)) return true;

    const wxScopedCharBuffer utf8 = trimmed.utf8_str();
    TextParser parser(utf8.data());
    // Reading the name also leaves the cursor behind it, where the command's arguments begin.
    const Command* command = Find(parser.ReadWordUTF8());
    if (!command) return true;   // the check has found it; kept for safety
    CommandArguments arguments(*this, trimmed, GetUsage(*command), parser);
    return command->code(arguments);
}

bool Interpreter::RunScript(const wxString& fileName)
{
    // Shared with StopScripts: a call either sees the stop flag or has queued its file before the
    // thread is taken away.
    std::lock_guard<std::mutex> guard(scriptLock);
    if (stopRequested) return false;
    if (!scriptThread) {
        auto thread = std::make_unique<ScriptThread>(*this);
        if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR) return false;
        // Kept only once it runs; after a failure the member stays empty and the next call tries
        // again.
        scriptThread = std::move(thread);
    }
    scriptThread->AddScript(fileName);
    return true;
}

// Must not be called on the script thread, which would then wait for itself. A later call finds no
// thread and only repeats the wake-ups.
void Interpreter::StopScripts()
{
    std::unique_ptr<ScriptThread> thread;
    {
        std::lock_guard<std::mutex> guard(scriptLock);
        stopRequested = true;
        // Moved out so that the wait below happens without the lock; a RunScript call meanwhile is
        // refused at once instead of blocking until the thread has ended.
        thread = std::move(scriptThread);
    }
    {
        // Taken once after the flag was set, so that no pause is between its test and its wait now.
        std::lock_guard<std::mutex> guard(pauseLock);
    }
    pauseWake.notify_all();
    // The kernel's shut-down wakes the image waits itself, before its event handler can be gone.
    if (kernel && !kernel->IsShuttingDown())
        if (EventHandler* handler = kernel->GetEventHandler()) handler->WakeRenderImageWaiters();
    if (!thread) return;
    // The thread is joinable and owned here: it can neither outlive the interpreter nor free itself
    // while someone still points at it.
    thread->Wake();
    thread->Wait(wxTHREAD_WAIT_BLOCK);
}

void Interpreter::Pause(std::chrono::milliseconds duration)
{
    // A fixed end on the steady clock: neither early wake-ups nor a change of the system time
    // stretch the pause.
    const auto until = std::chrono::steady_clock::now() + duration;
    std::unique_lock<std::mutex> guard(pauseLock);
    // The condition is tested before the first wait too, so a pause begun after a stop request
    // returns immediately.
    pauseWake.wait_until(guard, until, [this] { return stopRequested.load() || (kernel && kernel->IsShuttingDown()); });
}

std::size_t Interpreter::CompleteCommand(const wxString& prefix, std::vector<wxString>& list) const
{
    // An empty prefix offers the whole table; "SET" offers setparam, setloglevel and setvideomode,
    // in that order.
    wxString wanted = prefix.Lower();
    wanted.Trim(true).Trim(false);
    for (const Command& command : commands)
        if (command.name.Lower().StartsWith(wanted)) list.push_back(GetUsage(command));
    return list.size();
}

std::size_t Interpreter::CompleteFileName(const wxString& text, std::vector<wxString>& list) const
{
    // A path with a backslash is taken in Windows form and answered with backslashes; the file system
    // is still asked with forward slashes.
    const bool windowsForm = text.Find('\\') != wxNOT_FOUND;
    // Given explicitly, so that the typed text and not the platform decides how it is split.
    // "C:\data\ca" gives the folder "C:\data\" and the pattern "ca*", while the disk is asked for
    // "C:/data/".
    const wxPathFormat format = windowsForm ? wxPATH_WIN : wxPATH_UNIX;
    const wxString separator = windowsForm ? "\\" : "/";
    const wxFileName path(text, format);

    wxString folder = path.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR, format);
    // A bare "ca" is looked up in the current folder and answered as "./car.png", for instance.
    if (folder.empty()) folder = "." + separator;
    wxString diskFolder = folder;
    if (windowsForm) diskFolder.Replace("\\", "/");
    if (!wxDir::Exists(diskFolder)) return list.size();

    wxLogNull quiet;   // a folder we may not read simply offers nothing
    wxDir dir(diskFolder);
    if (!dir.IsOpened()) return list.size();
    const wxString pattern = path.GetFullName() + "*";
    wxString entry;
    for (bool more = dir.GetFirst(&entry, pattern, wxDIR_DIRS); more; more = dir.GetNext(&entry)) {
        const wxString candidate = folder + entry;
        // The typed text must also occur literally, since the disk may match more loosely: "a*b"
        // finds "axb" as a pattern, but that is not a completion of it.
        if (candidate.Contains(text)) list.push_back(candidate + separator);
    }
    for (bool more = dir.GetFirst(&entry, pattern, wxDIR_FILES); more; more = dir.GetNext(&entry)) {
        const wxString candidate = folder + entry;
        if (candidate.Contains(text)) list.push_back(candidate);
    }
    return list.size();
}

}  // namespace KELO
