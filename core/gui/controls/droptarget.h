#pragma once
// The drop target of files on the main window, its render notebook, the console, the parameter pane and
// every render window. Dropped files are opened: moved files as new scenes (and rendered, when the
// target opens render windows), copied files into the scene of a render window (the target's own, or
// the active one).
//
// The target is built before the kernel exists on the main window's targets: it asks for the kernel
// when something is dropped.

#include <wx/dnd.h>

#include <functional>

class wxArrayString;

namespace KELO {

class Kernel;

class DropTarget : public wxDropTarget {
public:
    enum Format : int {
        FORMAT_TEXT = 1,
        FORMAT_FILES = 2,
        FORMAT_MATERIAL = 4,
        FORMAT_SCENE_NODES = 8,
    };
    using KernelSource = std::function<Kernel*()>;

    // target: the window the drop lands on (a render window for useOwnWindow); formats: Format bits.
    DropTarget(wxWindow* target, int formats, bool openRenderWindows, bool useOwnWindow, KernelSource kernel);

    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;

    // What a drop of these files with that result does (the data part of OnData).
    void DropFiles(const wxArrayString& files, wxDragResult result);

private:
    wxWindow* target;
    bool openRenderWindows;
    bool useOwnWindow;
    KernelSource kernel;
    wxFileDataObject* files = nullptr;   // owned by the composite data object
};

}  // namespace KELO
