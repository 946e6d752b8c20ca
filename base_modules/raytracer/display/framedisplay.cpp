#include "raytracer/display/framedisplay.h"

#include "base/loghelper.h"
#include "kernel/modules/rendersurface.h"

#include <algorithm>

namespace KELO {

FrameDisplay::FrameDisplay(std::string shaderFolder, std::function<bool()> load)
    : loadEntryPoints(std::move(load)), pipeline(std::move(shaderFolder))
{
}

FrameDisplay::~FrameDisplay()
{
    // Whose context is current here is unknown: the owner released the objects with theirs, or they
    // go with it.
    Abandon();
}

bool FrameDisplay::InitGL(RenderSurface& surface, const DisplaySettings& settings)
{
    if (ready) return true;
    if (!surface.IsOnScreen()) {
        // Tried again every step until the window is shown: said once, not once a step.
        if (!saidOffScreen) LogHelper("<RayTracer>!glWindow->IsShownOnScreen()", LOG_DEBUG);
        saidOffScreen = true;
        return false;
    }
    saidOffScreen = false;
    RenderSurface::DrawStep step = surface.BeginDraw();
    if (!step) {
        // No context yet, or one the display no longer takes: a new one.
        // The window's usual context: the toolkit's path to a versioned core context fails on GLX
        // canvases made from an attribute list, and the display needs no more than GL 3.3 of it.
        if (!surface.CreateGLContext()) {
            LogHelper("<RayTracer> Failed to create GL context", LOG_ERROR);
            LogHelper("<RayTracer>!glcontext", LOG_MESSAGE_LEVEL);
            return false;
        }
        LogHelper("<RayTracer>glcontext created", LOG_MESSAGE_LEVEL);
        step = surface.BeginDraw();
        if (!step) {
            LogHelper("<RayTracer>!glWindow->SetCurrent(*glcontext)", LOG_MESSAGE_LEVEL);
            return false;
        }
    }
    if (!glGenBuffers && !(loadEntryPoints && loadEntryPoints())) {
        LogHelper("<RayTracer> The GL extension entry points could not be loaded", LOG_ERROR);
        return false;
    }
    if (!GLEW_VERSION_3_3) {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        LogHelper(wxString("<RayTracer> The display needs OpenGL 3.3; the context offers ") +
                      wxString::FromUTF8(version ? version : "none"),
                  LOG_ERROR);
        return false;
    }
    int w = 0, h = 0;
    surface.GetCanvasSize(w, h);
    width = std::uint32_t(std::max(w, 0));
    height = std::uint32_t(std::max(h, 0));
    persistent = GLEW_VERSION_4_4 || GLEW_ARB_buffer_storage;
    pipeline.Init(std::int32_t(width), std::int32_t(height), textures, settings);
    floatsPerBuffer = 0;   // the first frame set-up makes the buffers
    ready = true;
    return true;
}

bool FrameDisplay::MakeBuffer(ChannelBuffer& buffer, std::uint64_t bytes)
{
    if (persistent) {
        constexpr GLbitfield FLAGS = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glGenBuffers(1, &buffer.name);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer.name);
        glBufferStorage(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), nullptr, FLAGS);
        buffer.mapped = static_cast<Vector4*>(glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(bytes), FLAGS));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        if (buffer.mapped) {
            std::fill_n(buffer.mapped, bytes / sizeof(Vector4), Vector4{0, 0, 0, 0});
            return true;
        }
        LogHelper(wxString::Format("<RayTracer> A display buffer of %llu bytes could not be mapped",
                                   static_cast<unsigned long long>(bytes)),
                  LOG_ERROR);
        return false;
    }
    try {
        buffer.memory.assign(std::size_t(bytes / sizeof(Vector4)), Vector4{0, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        LogHelper(wxString::Format("<RayTracer> No memory for a display buffer of %llu bytes",
                                   static_cast<unsigned long long>(bytes)),
                  LOG_ERROR);
        return false;
    }
    buffer.mapped = buffer.memory.data();
    return true;
}

void FrameDisplay::ReleaseFences()
{
    for (GLsync& fence : uploadFence) {
        if (fence) glDeleteSync(fence);
        fence = nullptr;
    }
}

void FrameDisplay::ReleaseBuffers()
{
    ReleaseFences();
    for (ChannelBuffer& buffer : buffers) {
        if (buffer.name != 0) {
            if (buffer.mapped) {
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer.name);
                glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
            }
            glDeleteBuffers(1, &buffer.name);
        }
        buffer = ChannelBuffer{};
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    floatsPerBuffer = 0;
    capacityPixels = 0;
}

bool FrameDisplay::PrepareBuffers(std::uint32_t newWidth, std::uint32_t newHeight, std::uint32_t newRatio,
                                  std::int32_t newStereo)
{
    if (!ready) return false;
    newRatio = std::max<std::uint32_t>(newRatio, 1);
    const ViewLayout newLayout = LayOutViews(newWidth, newHeight, newRatio, newStereo);
    const bool sameSize = newWidth == width && newHeight == height && newRatio == ratio &&
                          newLayout.bufferPixels == layout.bufferPixels;
    if (sameSize && !resizePending && floatsPerBuffer != 0) {
        stereoIndex = newStereo;
        layout = newLayout;
        return false;
    }
    width = newWidth;
    height = newHeight;
    ratio = newRatio;
    stereoIndex = newStereo;
    layout = newLayout;
    // Buffers that hold the new layout are kept, unless they are more than four times its size: a
    // resize then makes no buffers (a window's way back from full screen, a drag that shrinks it). The
    // pixels they hold are of earlier frames, whose stamps the display does not show.
    const std::uint64_t pixels = layout.bufferPixels;
    const bool keep = !resizePending && floatsPerBuffer != 0 && pixels != 0 && pixels <= capacityPixels &&
                      capacityPixels / 4 <= pixels;
    resizePending = false;
    bool made = pixels != 0;
    if (!keep) {
        ReleaseBuffers();
        capacityPixels = pixels;
        bufferIndex = 0;
        cleanSince = {};
    }
    const std::uint64_t bytes = capacityPixels * sizeof(Vector4);
    for (int i = 0; i < CHANNELS && made; ++i) {
        textures[std::size_t(i)].internalFormat = GL_RGBA32F;
        textures[std::size_t(i)].Create(std::int32_t(std::max(width, 1u)), std::int32_t(std::max(height, 1u)), 0);
        if (!keep && (i == 0 || featureChannels))
            made = MakeBuffer(buffers[std::size_t(2 * i)], bytes) && MakeBuffer(buffers[std::size_t(2 * i + 1)], bytes);
    }
    if (!made) {
        ReleaseBuffers();
    } else {
        floatsPerBuffer = 4 * layout.bufferPixels;
    }
    // Until the first picture at the new size, the part of the canvas no picture covered yet holds
    // what the window had there (a pane it covered, say). The new buffers hold no picture: the whole
    // canvas shows the background at once.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pipeline.SetSize(std::int32_t(width), std::int32_t(height));
    return true;
}

ViewLayout FrameDisplay::StartFrame(Vector4* table[6], std::int32_t frameNumber)
{
    for (int k = 0; k < 6; ++k) table[k] = nullptr;
    if (floatsPerBuffer == 0) return ViewLayout{};
    bufferIndex = 1 - bufferIndex;
    // The GPU may still be reading this buffer for the uploads of two frames ago.
    if (GLsync& fence = uploadFence[std::size_t(bufferIndex)]) {
        glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
        glDeleteSync(fence);
        fence = nullptr;
    }
    // A pixel written fewer than STAMP_PERIOD - 1 frames ago has another stamp than the new frame.
    std::optional<std::int32_t>& since = cleanSince[std::size_t(bufferIndex)];
    const bool stale = since && std::uint32_t(frameNumber) - std::uint32_t(*since) >= STAMP_PERIOD - 2;
    if (stale) std::fill_n(buffers[std::size_t(bufferIndex)].mapped, capacityPixels, Vector4{0, 0, 0, 0});
    if (!since || stale) since = frameNumber;
    for (int i = 0; i < CHANNELS; ++i) {
        Vector4* current = buffers[std::size_t(2 * i + bufferIndex)].mapped;
        // Channels the renderer does not write this frame have no buffers: it is handed the colour's.
        if (!current) current = buffers[std::size_t(bufferIndex)].mapped;
        table[i] = current + layout.viewOffset[0];
        if (layout.viewCount == 2) table[i + 3] = current + layout.viewOffset[1];
    }
    return layout;
}

void FrameDisplay::UploadChannel(int channel)
{
    if (floatsPerBuffer == 0 || channel < 0 || channel >= CHANNELS) return;
    const ChannelBuffer& buffer = buffers[std::size_t(2 * channel + bufferIndex)];
    if (!buffer.mapped) return;   // a channel not traced: its texture keeps what it had
    // The texture is the display's size; the renderer's image may be a row taller (odd stereo heights).
    const GLsizei w = GLsizei(std::min(layout.viewWidth, width));
    const GLsizei h = GLsizei(std::min(layout.imageHeight, height));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    textures[std::size_t(channel)].Bind();
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(layout.viewWidth));
    if (persistent) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer.name);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, nullptr);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, buffer.mapped);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

bool FrameDisplay::Draw(const DisplaySettings& settings, const FrameFacts& facts)
{
    if (!ready || floatsPerBuffer == 0) return false;
    const std::int32_t imageWidth = std::int32_t(std::min(layout.viewWidth, width));
    const std::int32_t imageHeight = std::int32_t(std::min(layout.imageHeight, height));
    // The filter reads the feature channels, which the frame being shown has not when the filter was
    // switched on since it began: until the next frame has them, it is shown plainly.
    DisplaySettings shown = settings;
    if (!buffers[2].mapped) shown.temporal = false;
    const bool wanted =
        pipeline.Draw(shown, facts, ratio, imageWidth, imageHeight, [this](int channel) { UploadChannel(channel); });
    if (persistent) {
        GLsync& fence = uploadFence[std::size_t(bufferIndex)];
        if (fence) glDeleteSync(fence);
        fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    return wanted;
}

void FrameDisplay::OnWindowClose(RenderSurface* surface)
{
    if (!ready) return;
    // Whatever the driver: objects deleted without their context current would be some other
    // context's, or leak with this one.
    if (RenderSurface::DrawStep step = surface ? surface->BeginDraw() : RenderSurface::DrawStep()) {
        Release();
        step.End(false);
        surface->ReleaseGLContext();
    } else {
        Abandon();
    }
}

std::uint32_t FrameDisplay::HeadsetTarget(std::uint32_t targetWidth, std::uint32_t targetHeight, std::uint32_t& texture)
{
    if (targetWidth != headsetWidth || targetHeight != headsetHeight) {
        ReleaseHeadsetTarget();
        if (targetWidth != 0 && targetHeight != 0) {
            glGenTextures(1, &headsetTexture);
            glBindTexture(GL_TEXTURE_2D, headsetTexture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(targetWidth), GLsizei(targetHeight), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glGenFramebuffers(1, &headsetFramebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, headsetFramebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, headsetTexture, 0);
            const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            if (!complete) {
                LogHelper("<RayTracer> The headset's render target could not be made", LOG_ERROR);
                ReleaseHeadsetTarget();
            }
        }
        headsetWidth = targetWidth;
        headsetHeight = targetHeight;
    }
    texture = headsetTexture;
    return headsetFramebuffer;
}

void FrameDisplay::ReleaseHeadsetTarget()
{
    if (headsetFramebuffer != 0) glDeleteFramebuffers(1, &headsetFramebuffer);
    if (headsetTexture != 0) glDeleteTextures(1, &headsetTexture);
    headsetFramebuffer = headsetTexture = 0;
    headsetWidth = headsetHeight = 0;
}

void FrameDisplay::Release()
{
    ReleaseHeadsetTarget();
    ReleaseBuffers();
    for (GLTexture& texture : textures) texture.Release();
    pipeline.Release();
    ready = false;
}

void FrameDisplay::Abandon()
{
    uploadFence = {nullptr, nullptr};
    for (ChannelBuffer& buffer : buffers) buffer = ChannelBuffer{};
    floatsPerBuffer = 0;
    capacityPixels = 0;
    headsetFramebuffer = headsetTexture = 0;
    headsetWidth = headsetHeight = 0;
    for (GLTexture& texture : textures) texture.Abandon();
    pipeline.Abandon();
    ready = false;
}

std::size_t FrameDisplay::CountGLObjects() const
{
    std::size_t n = pipeline.CountTextures() + pipeline.CountFramebuffers();
    for (const GLTexture& texture : textures) n += texture.name != 0;
    for (const ChannelBuffer& buffer : buffers) n += buffer.name != 0;
    n += (headsetFramebuffer != 0) + (headsetTexture != 0);
    return n;
}

}  // namespace KELO
