#pragma once
// The Cinema4D style: one of pan, zoom and rotate (page buttons or the keypad's 1, 2 and 3) decides what
// a drag does; the left and middle buttons drag one way and the right button another; a left click
// picks a node and makes it the pivot.

#include "navigation/navigation.h"

namespace KELO {

class Navigation::NavigationStyleCinema4DSpecific : public NavigationRadioStyle {
public:
    NavigationStyleCinema4DSpecific(std::uint16_t instance, const wxString& moduleName, Navigation* navigation);

    void OnKey(const KeyInput& key) override;
    void OnMouse(const MouseInput& mouse) override;

    // Its radio actions: "panCinema4D", "zoomCinema4D", "rotateCinema4D".
    bool controlHeld = false;
    bool dragged = false;

private:
    void PickOnClick(const MouseInput& mouse);
};

}  // namespace KELO
