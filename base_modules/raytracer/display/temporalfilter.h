#pragma once
// The GPU side of the ray tracer's display: the programs, the render targets and the chain of
// full-screen passes that put the renderer's image on screen. Without the temporal filter one pass
// scales and tone-maps the colour channel. With it, the three channels go through reprojection against
// the previous frames, a normal-depth and albedo pyramid, a variance blur, six wavelet steps, temporal
// antialiasing and a final tone-mapping pass.
//
// Everything runs on the render module's thread with the render window's context current; Release runs
// with that context current too, and Abandon once the context has gone with its objects.

#include "base/math/matrix4.h"
#include "base/math/vector3.h"
#include "raytracer/displayrules/displaysettings.h"
#include "raytracer/display/gltexture.h"
#include "raytracer/display/shaderprogram.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace KELO {

class TemporalFilterPipeline {
public:
    // shaderFolder: where the GLSL files are, ending in a separator.
    explicit TemporalFilterPipeline(std::string shaderFolder);
    ~TemporalFilterPipeline();
    TemporalFilterPipeline(const TemporalFilterPipeline&) = delete;
    TemporalFilterPipeline& operator=(const TemporalFilterPipeline&) = delete;

    // GL set-up at the display size: state, programs and the quad. displayTextures: the three display
    // channels (owned by the frame display, named here at the record's defaults).
    void Init(std::int32_t width, std::int32_t height, std::array<GLTexture, 3>& displayTextures,
              const DisplaySettings& settings);
    // The display's new size: the filter's textures and framebuffers of the previous size go. They are
    // made at the first filtered draw, so a display that is not filtered (the default) never holds
    // them, and a resize costs no more than the plain pass needs: two dozen full-size float targets
    // are made and cleared in the step that first filters.
    void SetSize(std::int32_t width, std::int32_t height);
    // Draws the current image. upload(i) copies display channel i from the renderer's buffer into its
    // texture; ratio: the renderer's downscale ratio; imageWidth x imageHeight: the part of the display
    // textures the renderer writes. Returns true when the filter wants a new frame started now (its
    // first frames after set-up), which the module adds to its redraw flag.
    bool Draw(const DisplaySettings& settings, const FrameFacts& facts, std::uint32_t ratio, std::int32_t imageWidth,
              std::int32_t imageHeight, const std::function<void(int)>& upload);
    // The camera moved: the history is not to be trusted for a while.
    void NoteCameraMoved() { moved = true; }
    void Release();
    void Abandon();

    // For the module's parameter handling and the tests.
    ShaderProgram& DisplayProgram() { return display; }
    std::int32_t FilterSlot() const { return slot; }
    std::int32_t FilteredFrames() const { return filteredFrames; }
    // The last GPU time of the filter passes that has come back, in ms; negative while none has.
    double LastFilterMilliseconds() const { return lastFilterMs; }
    // Every GL texture and framebuffer name the pipeline holds now (zeros for none).
    std::size_t CountTextures() const;
    std::size_t CountFramebuffers() const;
    const GLTexture& TempAA(int slotIndex) const { return tempAA[std::size_t(slotIndex & 1)].texture[0]; }

private:
    struct Target {
        std::array<GLTexture, 5> texture;
        std::size_t count = 0;
        GLFramebuffer framebuffer;
        void Create(std::initializer_list<GLTexture> records, std::int32_t width, std::int32_t height);
        void Release();
        void Abandon();
        const GLTexture& operator[](std::size_t i) const { return texture[i]; }
    };

    void LoadPrograms();
    void ReleaseTargets();
    void MakeTargets();
    void DrawPlain(const DisplaySettings& settings, const FrameFacts& facts, std::uint32_t ratio, std::int32_t imageWidth,
                   std::int32_t imageHeight, const std::function<void(int)>& upload);
    bool DrawFiltered(const DisplaySettings& settings, const FrameFacts& facts, std::uint32_t ratio,
                      std::int32_t imageWidth, std::int32_t imageHeight, const std::function<void(int)>& upload);
    void SetupDisplay(int channel, const DisplaySettings& settings, const FrameFacts& facts, std::uint32_t ratio,
                      std::int32_t imageWidth, std::int32_t imageHeight);
    void SetupReproject(const DisplaySettings& settings, const FrameFacts& facts, std::uint32_t ratio,
                        std::int32_t imageWidth, std::int32_t imageHeight);
    void SetupReduce(const GLTexture& normalDepth, const GLTexture& albedo, std::int32_t divisor);
    void SetupExpand(const GLTexture& coarseND, const GLTexture& fineND, const GLTexture& coarseAlbedo,
                     const GLTexture& fineAlbedo);
    void SetupVarBlur(const GLTexture& variance);
    void SetupWavelet(const GLTexture& input, const GLTexture& normalDepth, std::int32_t power, float time,
                      const DisplaySettings& settings);
    void SetupTempAA(const DisplaySettings& settings, const FrameFacts& facts);
    void SetupFinal(const GLTexture& texture, const DisplaySettings& settings, const FrameFacts& facts);
    // Binds the pass's target and draws the quad; a target that is not complete skips the pass.
    void RunPass(const Target& target);
    void ReadTimer();

    const std::string shaderFolder;
    std::array<GLTexture, 3>* displayTextures = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;

    OglVertexShader filterVertex, quadVertex;
    OglFragmentShader filterFragment, quadFragment, reprojectFragment, reduceFragment, varBlurFragment,
        expandFragment, waveletFragment, tempAAFragment;
    ShaderProgram display, finalProgram, reprojection, reduction, varianceBlur, expansion, wavelet, temporalAA;

    std::array<Target, 2> history;
    Target reduced3, reduced9, reduced27, expanded9, expanded3, expanded1;
    Target varBlur;
    std::array<Target, 6> waveletTargets;
    std::array<Target, 2> tempAA;
    bool targetsMade = false;   // at the present size
    // The history slot that holds a frame the filter drew since the targets were made: the other one is
    // blank, and the reprojection must not take it for a previous frame.
    std::array<bool, 2> historyWritten{false, false};
    ScreenQuad quad;

    std::int32_t slot = 0;
    std::int32_t filteredFrames = 0;
    bool moved = false;
    bool previousMoved = false;
    std::int32_t framesSinceMove = 0;
    Matrix4 viewProjection, previousViewProjection, unprojection;
    Vector3 origin, previousOrigin;

    // Two timer queries taking turns: the one read is a frame old, so reading never waits for the GPU.
    std::array<GLuint, 2> timerQueries{0, 0};
    std::array<bool, 2> timerPending{false, false};
    std::int32_t timerIndex = 0;
    double lastFilterMs = -1;
};

}  // namespace KELO
