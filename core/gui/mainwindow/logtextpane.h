#pragma once
// The log pane: a read-only rich text control that shows each record in its level's colour, its long
// lines cut (CutLongLines).
//
// Records are taken in batches: a record only joins the waiting ones, and the control gets them at the
// GUI thread's next turn, each run of one colour in one update. A burst of records (a background pass
// over a hundred thousand parts, handed over line by line) would otherwise cost one update of the
// control each, and hold the GUI thread for many seconds. A large burst goes in slices, with the GUI
// thread's other work between them.

#include "kernel/log/flexilog.h"

#include <cstddef>
#include <memory>
#include <vector>

class wxTextCtrl;
class wxWindow;

namespace KELO {

class LogTextPane : public LogPane {
public:
    // How many characters one turn of the GUI thread puts into the control at most.
    static constexpr std::size_t SLICE_CHARS = 256 * 1024;

    explicit LogTextPane(wxTextCtrl* control) : control(control) {}
    void AppendRecord(const wxString& head, const wxString& text, int level) override;
    void ShowFatal(const wxString& text) override;
    wxTextCtrl* GetControl() const { return control; }
    // Puts every waiting record into the control now. GUI thread.
    void Flush();

private:
    struct Run {
        int level;
        wxString text;
    };
    // Puts up to SLICE_CHARS of the waiting records into the control, and asks for another turn when
    // more wait.
    void TakeSlice();
    void AskForTurn();

    wxTextCtrl* control;   // owned by its parent window
    std::vector<Run> waiting;   // in order; neighbouring records of one level share a run
    std::size_t next = 0;       // the first run not yet in the control
    bool turnAsked = false;
    // A turn asked for holds this only weakly: it does nothing once the pane has gone.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

}  // namespace KELO
