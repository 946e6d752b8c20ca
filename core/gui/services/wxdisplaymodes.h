#pragma once
// The displays and video modes as the GUI library reports and changes them. Moving the desktop from
// one display to another is not something it can do, so that stays unsupported. GUI thread only.

#include "platform/displaymodes.h"

namespace KELO {

class WxDisplayModes : public Platform::DisplayModes {
public:
    std::optional<Platform::DisplayInfo> Describe(unsigned display) override;
    bool ChangeMode(unsigned display, const Platform::VideoMode& mode) override;
    bool CanSwitchOutputs() const override { return false; }
    bool SwitchOutputs(unsigned, const Platform::VideoMode&) override { return false; }
};

}  // namespace KELO
