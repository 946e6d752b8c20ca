/*
 * Checks which OpenGL attribute list ChooseGLAttributes settles on for displays with and without
 * stereo and 10-bit colour. A fake display serves as the predicate that accepts or refuses a
 * candidate list. A table then gives, for each display and request, the list, the granted flag and
 * the stereo message to expect.
 */
#include "gui/render/glattributes.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>
#include <wx/glcanvas.h>

#include <vector>

namespace KELO {
namespace {

// A display that offers stereo or not, and 10-bit colour or not.
struct Display {
    bool stereo;
    bool tenBit;
    bool operator()(const int* list) const
    {
        for (; *list; ++list) {
            if (*list == WX_GL_STEREO && !stereo) return false;
            if ((*list == WX_GL_MIN_RED || *list == WX_GL_MIN_GREEN || *list == WX_GL_MIN_BLUE) && list[1] > 8 && !tenBit)
                return false;
            // These names are followed by a value, which is skipped here so that it is not read as
            // a name or as the closing 0; the loop's own step then moves to the next name.
            if (*list == WX_GL_STENCIL_SIZE || *list == WX_GL_MIN_RED || *list == WX_GL_MIN_GREEN || *list == WX_GL_MIN_BLUE) ++list;
        }
        return true;
    }
};

std::vector<int> List(int bits, bool stereo)
{
    std::vector<int> list = {WX_GL_STENCIL_SIZE, 8, WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_MIN_RED, bits,
                             WX_GL_MIN_GREEN, bits, WX_GL_MIN_BLUE, bits};
    if (stereo) list.push_back(WX_GL_STEREO);
    list.push_back(0);
    return list;
}

struct AttributeCase {
    Display display;
    bool wantStereo;
    std::vector<int> want;
    bool stereoGranted;
    bool stereoMessage;
};

TEST(GLAttributes, AskForTenBitColourAndStereoAndFallBackToWhatTheDisplayOffers)
{
    const AttributeCase CASES[] = {
        {{true, true}, false, List(10, false), false, false},
        {{true, true}, true, List(10, true), true, false},
        {{false, true}, true, List(10, false), false, true},   // no stereo: the window opens without it
        {{true, false}, true, List(8, true), true, false},     // 8-bit colour, stereo kept
        {{false, false}, true, List(8, false), false, true},
        {{false, false}, false, List(8, false), false, false},
    };
    for (const AttributeCase& c : CASES) {
        Testing::LogCapture log;
        // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
        // fails the check below.
        bool granted = !c.stereoGranted;
        EXPECT_EQ(ChooseGLAttributes(c.wantStereo, granted, c.display), c.want)
            << "stereo " << c.display.stereo << " 10 bit " << c.display.tenBit << " asked " << c.wantStereo;
        EXPECT_EQ(granted, c.stereoGranted);
        EXPECT_EQ(log.Has("<RenderManager>Active stereo is not supported!", 1), c.stereoMessage);
    }
}

}  // namespace
}  // namespace KELO
