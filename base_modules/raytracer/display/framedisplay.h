#pragma once
// The display side of the ray tracer module: GL set-up in the render window's context, the channel
// buffers the renderer writes its frame into, their upload into float textures, and the stereo layouts.
//
// The renderer's workers write straight into GL buffer memory that stays mapped for the buffers' whole
// life (persistent, coherent mapping); the upload is then a buffer-to-texture copy with no CPU copy. A
// driver without buffer storage gets plain memory instead, uploaded from the client: the renderer's
// address never goes stale under its workers either way. Each channel has two buffers, so the renderer
// fills one while the previous frame's can still be read: a fence after the uploads from a buffer is
// waited for before the buffer is handed to a frame again, so a step needs no glFinish of its own.
//
// Threads: the render module's thread only. InitGL makes the context and sets GL up in a draw step of
// its own; every other GL call runs within the module's draw step. Release runs with the context
// current (the module's last draw, or its window's close); Abandon when the context went first, taking
// the objects with it. The destructor deletes nothing: the owner releases first.

#include "base/math/vector4.h"
#include "raytracer/displayrules/displayrules.h"
#include "raytracer/display/gltexture.h"
#include "raytracer/display/temporalfilter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KELO {

class RenderSurface;

class FrameDisplay {
public:
    static constexpr int CHANNELS = 3;   // colour, albedo, normal and depth

    // shaderFolder: the application folder's "modules/render/", ending in a separator.
    // loadEntryPoints: loads the GL extension entry points for the current context (the kernel's GUI
    // services in the program); true when they are there.
    FrameDisplay(std::string shaderFolder, std::function<bool()> loadEntryPoints);
    ~FrameDisplay();
    FrameDisplay(const FrameDisplay&) = delete;
    FrameDisplay& operator=(const FrameDisplay&) = delete;

    // GL set-up, once: a context on the window when it has none (OpenGL 3.3 at least), the entry points,
    // the display size, the filter's programs and targets. False (logged) while the window is not on
    // screen or has no usable context; the next step tries again. Later calls return true at once.
    bool InitGL(RenderSurface& surface, const DisplaySettings& settings);
    bool IsReady() const { return ready; }

    // Frame set-up with the context current: lays the channel buffers out anew, and makes their textures
    // and (at the first filtered draw) the filter's targets anew, when the size or the ratio changed, or
    // a re-creation was asked for. Buffers that hold the new layout, and are no more than four times its
    // size, are kept; others are made anew (always when asked for). True after such a change, and then
    // the window's canvas shows the background, whole, until the next Draw. Nothing is made for a size
    // of no pixels (nothing is drawn then either).
    bool PrepareBuffers(std::uint32_t width, std::uint32_t height, std::uint32_t ratio, std::int32_t stereoIndex);
    // "openVrSubsampling" changed: the next PrepareBuffers makes the buffers anew.
    void SetResizePending() { resizePending = true; }
    // Whether the renderer writes the albedo and normal-depth channels (on at first). Without them only
    // the colour buffers are made, a third of the memory and of the time a resize takes to make them;
    // the renderer's table then names the colour buffer for those channels too, which it leaves alone.
    // A change makes the buffers anew at the next PrepareBuffers.
    void SetFeatureChannels(bool on)
    {
        if (on != featureChannels) resizePending = true;
        featureChannels = on;
    }
    // Starts a frame: the renderer's buffers take turns, and the views are laid out into them. table
    // receives three buffer addresses per view (view 0 first); the layout says how many views of what
    // size. A layout of no pixels means there is nothing to render. frameNumber: the number the renderer
    // gives the frame. The display shows only the pixels stamped with the frame's number; a stamp
    // repeats after STAMP_PERIOD frames, so a colour buffer that old is cleared before it is handed out.
    ViewLayout StartFrame(Vector4* table[6], std::int32_t frameNumber);
    static constexpr std::uint32_t STAMP_PERIOD = 2 * 0x4000;
    // Whether there are buffers to draw from.
    bool HasBuffers() const { return floatsPerBuffer != 0; }
    // Draws the current image (context current). Returns true when the filter wants a new frame now.
    bool Draw(const DisplaySettings& settings, const FrameFacts& facts);
    // The render target of a head-mounted display (context current): its framebuffer (0: none) and, in
    // texture, the GL_RGBA8 texture it draws into. Made anew at another size; a size of no pixels lets
    // it go.
    std::uint32_t HeadsetTarget(std::uint32_t width, std::uint32_t height, std::uint32_t& texture);
    // Copies what the renderer wrote for the channel into its display texture.
    void UploadChannel(int channel);

    // The render window closes (GUI thread; the module's thread has stopped and let go of the context):
    // every GL object is deleted with the window's context current, and the next step sets GL up
    // again. When the context cannot be made current any more, the objects are left to go with it.
    void OnWindowClose(RenderSurface* surface);
    // Deletes every GL object (context current).
    void Release();
    // Forgets every GL object: its context has gone. The display must be set up again.
    void Abandon();

    std::uint32_t Width() const { return width; }
    std::uint32_t Height() const { return height; }
    std::uint32_t Ratio() const { return ratio; }
    std::uint64_t FloatsPerBuffer() const { return floatsPerBuffer; }
    bool PersistentMapping() const { return persistent; }
    const ViewLayout& Layout() const { return layout; }
    const GLTexture& DisplayTexture(int channel) const { return textures[std::size_t(channel)]; }
    TemporalFilterPipeline& Pipeline() { return pipeline; }
    // GL objects held now: textures, buffers and framebuffers of the display and its filter.
    std::size_t CountGLObjects() const;

private:
    struct ChannelBuffer {
        GLuint name = 0;
        Vector4* mapped = nullptr;
        std::vector<Vector4> memory;   // the plain path's pixels
    };
    void ReleaseBuffers();
    void ReleaseFences();
    void ReleaseHeadsetTarget();
    bool MakeBuffer(ChannelBuffer& buffer, std::uint64_t bytes);

    std::function<bool()> loadEntryPoints;
    TemporalFilterPipeline pipeline;
    bool ready = false;
    bool saidOffScreen = false;   // the set-up found the window off screen and said so
    bool persistent = false;
    bool resizePending = false;
    bool featureChannels = true;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t ratio = 1;
    std::int32_t stereoIndex = STEREO_MONO;
    std::uint64_t floatsPerBuffer = 0;
    std::uint64_t capacityPixels = 0;   // what each buffer holds, at least the layout's pixels
    ViewLayout layout;
    std::array<GLTexture, CHANNELS> textures;
    std::array<ChannelBuffer, 2 * CHANNELS> buffers;   // buffer 2 i + index of channel i
    GLuint headsetFramebuffer = 0, headsetTexture = 0;
    std::uint32_t headsetWidth = 0, headsetHeight = 0;
    std::int32_t bufferIndex = 0;                       // the pair's buffer the renderer writes now
    // Per buffer of the pair: the fence after the last uploads from it (null: none pending).
    std::array<GLsync, 2> uploadFence{nullptr, nullptr};
    // Per buffer of the pair, the frame since which every colour pixel was written; none: since the
    // buffer was made.
    std::array<std::optional<std::int32_t>, 2> cleanSince;
};

}  // namespace KELO
