/*
 * Cuts a message down to one plain line and shows it, directly on the main thread or by a queued
 * call from other threads.
 */
#include "kernel/statusline.h"

#include "kernel/kernel.h"
#include "kernel/kernelgui.h"
#include "platform/platform.h"

namespace KELO {

wxString StatusLineText(const wxString& text, std::size_t maxChars)
{
    wxString line = text.BeforeFirst('\n');
    // Without the search for '>', AfterFirst would empty a line that merely starts with '<'.
    if (line.StartsWith("<") && line.Find('>') != wxNOT_FOUND) line = line.AfterFirst('>');
    wxString out;
    for (wxUniChar c : line) {
        const auto code = c.GetValue();
        if (code > 0x20 && code != 0x7F) out << c;
        else if (!out.empty() && !out.EndsWith(" ")) out << ' ';
    }
    out.Trim(true);
    if (out.length() > maxChars) out = out.Left(maxChars) + "...";
    return out;
}

void ShowStatusLine(Kernel& kernel, const wxString& line)
{
    KernelGui* gui = kernel.GetGui();
    if (!gui) return;
    if (kernel.GetMainThreadID() == Platform::CurrentThreadID()) {
        gui->ShowStatus(line);
        return;
    }
    gui->CallOnGuiThread([&kernel, life = kernel.GetLifeToken(), line] {
        // The token is tested first: the captured kernel reference may be used only while the
        // kernel still lives.
        if (life.expired() || kernel.IsShuttingDown()) return;
        if (KernelGui* target = kernel.GetGui()) target->ShowStatus(line);
    });
}

}  // namespace KELO
