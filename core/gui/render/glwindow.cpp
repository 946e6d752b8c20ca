/*
 * Moves a GL canvas between a notebook page and a borderless frame, and passes toolkit events on
 * to a render module that it holds only weakly. savedParent separates the two states: null as a
 * page, and the parent to go back to while full screen. Paint and size events become entries in
 * the module's queue, after NoteCanvas has recorded the canvas's state on the shared surface,
 * while keys and mouse go straight to the kernel's event handler. Once ReleaseRenderModule has
 * dropped the module, the handlers still run but find nothing to forward to.
 */
#include "gui/render/glwindow.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kernelgui.h"
#include "kernel/modules/modulekinds.h"
#include "kernel/modules/rendermanager.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <wx/aui/aui.h>
#include <wx/aui/auibook.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>

namespace KELO {

namespace {
// Key and mouse events both derive from wxKeyboardState, so one function serves both; the bits are
// combined, Ctrl+Shift giving MODIFIER_CONTROL | MODIFIER_SHIFT.
std::uint32_t Modifiers(const wxKeyboardState& state)
{
    return (state.AltDown() ? MODIFIER_ALT : 0u) | (state.ControlDown() ? MODIFIER_CONTROL : 0u) |
           (state.ShiftDown() ? MODIFIER_SHIFT : 0u) | (state.MetaDown() ? MODIFIER_META : 0u);
}
}  // namespace

// wxWANTS_CHARS lets keys such as Tab and Enter reach onKey instead of being taken for dialog
// navigation.
GLWindow::GLWindow(wxWindow* parent, Kernel& kernel, const std::shared_ptr<RenderModule>& module_, std::uint16_t windowID,
                   const wxPoint& position, const wxSize& size, const int* attributes, wxString name)
    : wxGLCanvas(parent, wxID_ANY, attributes, position, size, wxWANTS_CHARS, name), kernel(kernel), windowID(windowID),
      module(module_), surface(std::make_shared<CanvasSurface>(*this))
{
    SetBackgroundColour(*wxBLACK);
    Bind(wxEVT_PAINT, &GLWindow::onPaint, this);
    Bind(wxEVT_SIZE, &GLWindow::onSize, this);
    Bind(wxEVT_KEY_DOWN, &GLWindow::onKey, this);
    Bind(wxEVT_KEY_UP, &GLWindow::onKey, this);
    for (const wxEventTypeTag<wxMouseEvent>& type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
          wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW,
          wxEVT_MOUSEWHEEL})
        Bind(type, &GLWindow::onMouse, this);

    // Made once and kept hidden until SetFullscreen shows it. It has no parent that would delete
    // it, so the destructor destroys it.
    auto* frame = new wxFrame(nullptr, wxID_ANY, name, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "frame");
    frame->SetBackgroundColour(*wxBLACK);
    frame->Bind(wxEVT_SIZE, &GLWindow::onSize, this);
    fullscreenFrame = frame;
    NoteCanvas();
}

GLWindow::~GLWindow()
{
    // The frame's binding points at this object and Destroy may delete the frame later, so a late
    // size event would otherwise reach a window that is gone.
    if (fullscreenFrame) fullscreenFrame->Unbind(wxEVT_SIZE, &GLWindow::onSize, this);
    // owner is cleared before the call, so code that RemoveWindow runs finds no manager here.
    // After DetachFromManager it is already null and the manager is not called.
    if (RenderManager* manager = std::exchange(owner, nullptr)) manager->RemoveWindow(this);
    // A module thread that did not stop still holds the surface, and the context with it: from now on it
    // draws nothing. The context goes with the surface's last holder.
    surface->Withdraw();
    // The page leaves the notebook, unless the notebook itself is going (it then holds no pages any more).
    if (!savedParent) {
        wxAuiNotebook* notebook = Notebook();
        if (notebook && !notebook->IsBeingDeleted()) {
            const int index = notebook->GetPageIndex(this);
            if (index != wxNOT_FOUND) notebook->RemovePage(std::size_t(index));
        }
    }
    if (fullscreenFrame) fullscreenFrame->Destroy();
}

void GLWindow::SetCaption(const wxString& caption)
{
    // The name is the title the page gets back when it returns from full screen.
    SetName(caption);
    // While full screen the canvas is not among the notebook's pages, so no index is found and
    // only the name and the frame's title change.
    if (wxAuiNotebook* notebook = Notebook())
        if (const int index = notebook->GetPageIndex(this); index != wxNOT_FOUND) notebook->SetPageText(std::size_t(index), caption);
    if (fullscreenFrame) fullscreenFrame->SetTitle(caption);
}

wxAuiNotebook* GLWindow::Notebook() const { return dynamic_cast<wxAuiNotebook*>(savedParent ? savedParent : GetParent()); }

void GLWindow::UpdateLayout()
{
    wxAuiNotebook* notebook = Notebook();
    if (wxAuiManager* manager = notebook ? wxAuiManager::GetManager(notebook) : nullptr) manager->Update();
}

void GLWindow::NoteCanvas()
{
    const wxSize size = wxWindow::GetClientSize();
    surface->NoteCanvas(wxGLCanvas::IsShownOnScreen(), size.GetWidth(), size.GetHeight());
}

std::uint16_t GLWindow::GetDropSceneID() const
{
    // The lock keeps the module alive while it is read; 0xFFFF is the answer when there is none.
    const std::shared_ptr<RenderModule> bound = module.lock();
    return bound ? bound->GetSceneID() : 0xFFFF;
}

std::uint32_t GLWindow::GetDropCameraID() const
{
    const std::shared_ptr<RenderModule> bound = module.lock();
    return bound ? bound->GetCameraID() : NODE_ID_NONE;
}

// ---- GUI thread ------------------------------------------------------------------------------------------

bool GLWindow::HasKeyboardFocus() const { return wxWindow::FindFocus() == this; }

void GLWindow::ReleaseRenderModule(std::uint16_t keepSceneID, std::uint32_t keepNodeID)
{
    // Posted before the module is looked up, so the closing is announced even when the module is
    // already gone.
    if (EventHandler* handler = kernel.GetEventHandler())
        handler->PostToSecondQueue(NewEvent<Event::RENDER_WINDOW_CLOSED>(windowID), true);
    std::shared_ptr<RenderModule> bound = module.lock();
    if (!bound) return;
    // Also a module that never made a context is told, and its camera goes with the window.
    SceneManager* scenes = kernel.GetSceneManager();
    CountedPtr<Scene> scene = scenes ? scenes->GetScene(bound->GetSceneID()) : CountedPtr<Scene>();
    const std::uint32_t camera = bound->GetCameraID();
    // Both IDs must match for the camera to stay: with keepSceneID 2 and keepNodeID 7, camera 7 of
    // scene 2 is kept, but camera 7 of scene 3 is removed.
    const bool kept = scene && scene->GetSceneID() == keepSceneID && camera == keepNodeID;
    if (scene && camera != NODE_ID_NONE && !kept && scene->GetNode(camera)) scene->Remove(camera);
    // A module whose thread did not stop when asked is not told: it may still be drawing.
    if (bound->IsThreadFinished()) bound->onWindowClose();
    // Ends this window's weak reference only. From here on Forwarding is false, and paint and size
    // events push nothing more.
    module.reset();
}

void GLWindow::Activate()
{
    // In full screen the canvas is no page that could be selected, so it only takes the focus.
    if (!savedParent) {
        if (wxAuiNotebook* notebook = Notebook()) {
            const int index = notebook->GetPageIndex(this);
            if (index != wxNOT_FOUND) notebook->SetSelection(std::size_t(index));
        }
    }
    SetFocus();
    UpdateLayout();
}

void GLWindow::ShowCursor(bool show)
{
    if (show) {
        SetCursor(wxCursor(wxCURSOR_ARROW));
        return;
    }
    // The single black pixel is also the mask colour, which makes the whole cursor transparent.
    wxImage blank(1, 1);
    blank.SetRGB(0, 0, 0, 0, 0);
    blank.SetMaskColour(0, 0, 0);
    SetCursor(wxCursor(blank));
}

void GLWindow::ToggleFullscreen()
{
    if (IsFullscreen()) SetFullscreen(0, -1, -1, -1, -1, 0);
    else SetFullscreen(FULLSCREEN_ON | FULLSCREEN_COVER_DISPLAY, -1, -1, -1, -1, 0);
}

// Entering, leaving and re-placing all come through here. With FULLSCREEN_ON while already full
// screen, both transitions are skipped and only the placement is redone; without it while a page,
// the canvas stays where it is.
void GLWindow::SetFullscreen(std::uint32_t flags, std::int32_t positionX, std::int32_t positionY, std::int32_t sizeX,
                             std::int32_t sizeY, std::uint32_t colorRGB)
{
    wxFrame* frame = fullscreenFrame.get();
    if (!frame) return;
    // Red is the lowest byte: 0xFF8000 gives red 0x00, green 0x80 and blue 0xFF.
    frame->SetBackgroundColour(wxColour(colorRGB & 0xFF, (colorRGB >> 8) & 0xFF, (colorRGB >> 16) & 0xFF, 255));
    ShowCursor(!(flags & FULLSCREEN_HIDE_CURSOR));
    // Only the size decides, since a negative position is valid on a display left of or above the
    // primary one.
    const bool sizeGiven = sizeX >= 0 && sizeY >= 0;
    {
        // The module's thread draws into the canvas's present drawable: it waits while the canvas moves.
        const std::unique_lock<std::mutex> hold = surface->HoldCanvas();
        if (!IsFullscreen() && (flags & FULLSCREEN_ON)) {
            wxAuiNotebook* notebook = Notebook();
            // The index and the parent have to be read before Reparent, after which GetParent is
            // the frame and the way back would be lost.
            pageIndex = notebook ? notebook->GetPageIndex(this) : wxNOT_FOUND;
            if (pageIndex == wxNOT_FOUND) LogHelper("<GLWindow>Render window not found in notebook pages", LOG_ERROR);
            else notebook->RemovePage(std::size_t(pageIndex));
            savedParent = GetParent();
            Reparent(frame);
            Show();   // the notebook hid its page when it let it go
        } else if (IsFullscreen() && !(flags & FULLSCREEN_ON)) {
            Reparent(savedParent);
            if (wxAuiNotebook* notebook = dynamic_cast<wxAuiNotebook*>(savedParent)) {
                // Pages closed meanwhile may have left the remembered place past the end.
                const std::size_t count = notebook->GetPageCount();
                // With a remembered place of 3 and two pages left, the canvas goes in at 2, the
                // end. A place that was never found (-1) also means the end.
                const std::size_t index = pageIndex < 0 ? count : std::min(std::size_t(pageIndex), count);
                notebook->InsertPage(index, this, GetName(), true);
            }
            frame->ShowFullScreen(false, wxFULLSCREEN_ALL);
            frame->Hide();
            // Cleared only after the notebook has been used. The test of IsFullscreen below then
            // skips the placement.
            savedParent = nullptr;
            explicitPlacement = false;
        }
        if (IsFullscreen()) {
            frame->Show();
            // Set before the frame is resized, because onSize reads it to decide whether the frame
            // may stretch the canvas over its client area.
            explicitPlacement = sizeGiven;
            if (flags & FULLSCREEN_COVER_DISPLAY) {
                // Puts the frame on the requested rectangle first, so that GetFromWindow below
                // picks the display the rectangle lies on.
                if (sizeGiven) frame->SetSize(positionX, positionY, sizeX, sizeY);
                frame->ShowFullScreen(true, wxFULLSCREEN_ALL);
                const int display = wxDisplay::GetFromWindow(frame);
                frame->SetSize(wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetGeometry());
                if (sizeGiven) {
                    const wxPoint origin = frame->GetPosition();
                    // The request is in screen coordinates, the canvas's place is relative to the
                    // frame: x 2000 on a display starting at 1920 becomes 80.
                    SetSize(positionX - origin.x, positionY - origin.y, sizeX, sizeY);
                } else {
                    const wxSize whole = frame->GetSize();
                    SetSize(0, 0, whole.GetWidth(), whole.GetHeight());
                }
            } else {
                frame->ShowFullScreen(false, wxFULLSCREEN_ALL);
                if (sizeGiven) {
                    frame->SetSize(positionX, positionY, sizeX, sizeY);
                    SetSize(0, 0, sizeX, sizeY);
                }
            }
            frame->SetWindowStyle(wxBORDER_NONE | ((flags & FULLSCREEN_STAY_ON_TOP) ? wxSTAY_ON_TOP : 0));
        }
        // Recorded while the canvas is still held, so the module's thread resumes with the new
        // size and visibility.
        NoteCanvas();
    }
    frame->Refresh();
    SetFocus();
    UpdateLayout();
}

// ---- Toolkit events -------------------------------------------------------------------------------------

bool GLWindow::Forwarding() const { return !module.expired() && kernel.GetEventHandler() && !kernel.IsShuttingDown(); }

void GLWindow::onPaint(wxPaintEvent&)
{
    wxPaintDC validate(this);   // the module draws; the damaged area is only marked as handled
    NoteCanvas();
    if (std::shared_ptr<RenderModule> bound = module.lock())
        bound->GetQueue().Push(NewEvent<Event::RENDER_REQUEST>(windowID, std::uint32_t(0)));
}

// Bound to both the canvas and the full-screen frame, so it measures the canvas itself rather than
// trusting the event's size. The camera gets the new size before the module is told of the resize.
// Returning without Skip keeps the frame's own layout from running.
void GLWindow::onSize(wxSizeEvent& event)
{
    NoteCanvas();
    const wxSize client = wxWindow::GetClientSize();
    if (std::shared_ptr<RenderModule> bound = module.lock()) {
        const std::uint32_t camera = bound->GetCameraID();
        SceneManager* scenes = kernel.GetSceneManager();
        if (CountedPtr<Scene> scene = scenes && camera != NODE_ID_NONE ? scenes->GetScene(bound->GetSceneID()) : CountedPtr<Scene>())
            scene->SetCameraParameters(camera, client.GetWidth(), client.GetHeight(), 0.0f, 0.0f, 0.0f, -1);
        bound->GetQueue().Push(NewEvent<Event::RENDER_WINDOW_RESIZED>(windowID));
    }
    // The frame lays its one child out over its whole client area; a canvas placed at a requested
    // rectangle inside the frame keeps its place.
    if (event.GetEventObject() == fullscreenFrame.get() && explicitPlacement) return;
    event.SetSize(client);
    event.Skip();
}

KeyInput GLWindow::ToKeyInput(const wxKeyEvent& event)
{
    KeyInput input;
    input.kind = event.GetEventType() == wxEVT_KEY_UP ? KeyInput::KEY_UP
                 : event.GetEventType() == wxEVT_CHAR ? KeyInput::KEY_CHAR
                                                      : KeyInput::KEY_DOWN;
    input.keyCode = event.GetKeyCode();
    input.unicodeKey = std::uint32_t(event.GetUnicodeKey());
    input.modifiers = Modifiers(event);
    input.x = event.GetX();
    input.y = event.GetY();
    return input;
}

MouseInput GLWindow::ToMouseInput(const wxMouseEvent& event)
{
    // The toolkit's event types get their values at run time and cannot be case labels, hence a
    // table that is searched.
    static const std::pair<wxEventType, MouseInput::Kind> KINDS[] = {
        {wxEVT_LEFT_DOWN, MouseInput::LEFT_DOWN},       {wxEVT_LEFT_UP, MouseInput::LEFT_UP},
        {wxEVT_LEFT_DCLICK, MouseInput::LEFT_DCLICK},   {wxEVT_MIDDLE_DOWN, MouseInput::MIDDLE_DOWN},
        {wxEVT_MIDDLE_UP, MouseInput::MIDDLE_UP},       {wxEVT_MIDDLE_DCLICK, MouseInput::MIDDLE_DCLICK},
        {wxEVT_RIGHT_DOWN, MouseInput::RIGHT_DOWN},     {wxEVT_RIGHT_UP, MouseInput::RIGHT_UP},
        {wxEVT_RIGHT_DCLICK, MouseInput::RIGHT_DCLICK}, {wxEVT_MOTION, MouseInput::MOTION},
        {wxEVT_ENTER_WINDOW, MouseInput::ENTER_WINDOW}, {wxEVT_LEAVE_WINDOW, MouseInput::LEAVE_WINDOW},
        {wxEVT_MOUSEWHEEL, MouseInput::WHEEL},
    };
    MouseInput input;
    for (const auto& [type, kind] : KINDS)
        if (event.GetEventType() == type) input.kind = kind;
    input.x = event.GetX();
    input.y = event.GetY();
    input.leftDown = event.LeftIsDown();
    input.middleDown = event.MiddleIsDown();
    input.rightDown = event.RightIsDown();
    input.modifiers = Modifiers(event);
    // Rotation is passed on raw, with the delta that makes one notch: -240 with a delta of 120 is
    // two notches.
    input.wheelRotation = event.GetWheelRotation();
    input.wheelDelta = event.GetWheelDelta();
    input.wheelAxis = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL ? 1 : 0;
    return input;
}

void GLWindow::onKey(wxKeyEvent& event)
{
    // While nothing listens (no module, or shutting down) the key stays here.
    if (!Forwarding()) return;
    KeyInput input = ToKeyInput(event);
    input.id = windowID;
    event.SetId(windowID);
    // A true result from OnKey moves the keyboard focus to the console.
    if (kernel.GetEventHandler()->OnKey(input))
        if (KernelGui* gui = kernel.GetGui()) gui->FocusConsole();
    // Without Skip the toolkit would not go on to make a character event from a key press.
    event.Skip();
}

// Unlike a key, a mouse event is skipped even when nothing listens, so the toolkit's default
// handling goes on.
void GLWindow::onMouse(wxMouseEvent& event)
{
    if (Forwarding()) {
        MouseInput input = ToMouseInput(event);
        input.id = windowID;
        event.SetId(windowID);
        kernel.GetEventHandler()->OnMouse(input);
    }
    event.Skip();
}

}  // namespace KELO
