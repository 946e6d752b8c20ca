/*
 * Settles stereo first and colour depth second, because the stereo answer goes into each list that
 * build makes.
 */
#include "gui/render/glattributes.h"

#include "base/loghelper.h"

#include <wx/glcanvas.h>

namespace KELO {

std::vector<int> ChooseGLAttributes(bool wantStereo, bool& stereoGranted, const GLDisplaySupport& supported)
{
    const GLDisplaySupport ask = supported ? supported : [](const int* list) { return wxGLCanvas::IsDisplaySupported(list); };
    stereoGranted = false;
    if (wantStereo) {
        const int stereoOnly[] = {WX_GL_STEREO, 0};
        stereoGranted = ask(stereoOnly);
        if (!stereoGranted) LogHelper("<RenderManager>Active stereo is not supported!", LOG_ERROR);
    }
    const auto build = [&](int colourBits) {
        std::vector<int> list = {WX_GL_STENCIL_SIZE, 8, WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_MIN_RED, colourBits,
                                 WX_GL_MIN_GREEN, colourBits, WX_GL_MIN_BLUE, colourBits};
        if (stereoGranted) list.push_back(WX_GL_STEREO);
        list.push_back(0);
        return list;
    };
    // If the display refuses the 10-bit list, with stereo in it when granted, the 8-bit one is
    // returned without being asked about, so the caller must still test the result.
    std::vector<int> list = build(10);
    if (!ask(list.data())) list = build(8);
    return list;
}

}  // namespace KELO
