/*
 * Turns a traced image into what the window shows, either in one display pass or through a chain
 * of passes that reuses earlier frames. Init has to come first, as Draw does nothing without the
 * textures it is given. The filtered path reprojects the image against the previous history slot,
 * takes normals and albedo down and up a pyramid, and then blurs the variance, runs six wavelet
 * passes and antialiases over time before the final draw. Two slots take turns as current and
 * previous, and each set-up method selects the program and inputs that the draw right after it
 * uses.
 */
#include "raytracer/display/temporalfilter.h"

#include "raytracer/displayrules/displayrules.h"

#include <wx/datetime.h>

#include <cmath>

namespace KELO {

namespace {

// Describes a texture without making one: Target::Create copies the record, and the framebuffer is
// then created from the copies.
GLTexture Texture(std::int32_t internalFormat, std::int32_t filter = GL_NEAREST)
{
    GLTexture record;
    record.internalFormat = internalFormat;
    record.magFilter = record.minFilter = filter;
    return record;
}

// Wall-clock milliseconds since local midnight: small enough for a float to keep them to a few ms.
float LocalTimeMilliseconds()
{
    const wxDateTime now = wxDateTime::UNow();
    // 01:02:03.004 gives 3723004. The largest value, 86399999, lies between 2^26 and 2^27, where
    // neighbouring floats are 8 apart, so late in the day the time moves in steps of 8 ms.
    return float(((now.GetHour() * 60 + now.GetMinute()) * 60 + now.GetSecond()) * 1000 + now.GetMillisecond());
}

}  // namespace

void TemporalFilterPipeline::Target::Create(std::initializer_list<GLTexture> records, std::int32_t width,
                                            std::int32_t height)
{
    Release();
    std::vector<GLTexture*> list;
    for (const GLTexture& record : records) {
        // The framebuffer gets pointers to the target's own copies, not to the caller's records.
        // The place in the list is the index later used to read the texture, as in h[2], so the
        // order of the records matters, and there may be no more of them than the array holds.
        texture[count] = record;
        list.push_back(&texture[count++]);
    }
    framebuffer.Create(list, width, height, 0, true);
    // A target is read as "previous" before anything drew into it: it starts out black, not undefined.
    if (framebuffer.Bind()) {
        const float zero[4] = {0, 0, 0, 0};
        for (std::size_t k = 0; k < count; ++k) glClearBufferfv(GL_COLOR, GLint(k), zero);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}

void TemporalFilterPipeline::Target::Release()
{
    framebuffer.Release();
    for (std::size_t k = 0; k < count; ++k) texture[k].Release();
    count = 0;
}

void TemporalFilterPipeline::Target::Abandon()
{
    framebuffer.Abandon();
    for (GLTexture& t : texture) t.Abandon();
    count = 0;
}

TemporalFilterPipeline::TemporalFilterPipeline(std::string folder) : shaderFolder(std::move(folder)) {}

TemporalFilterPipeline::~TemporalFilterPipeline() { Release(); }

void TemporalFilterPipeline::Init(std::int32_t newWidth, std::int32_t newHeight, std::array<GLTexture, 3>& textures,
                                  const DisplaySettings& settings)
{
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glDisable(GL_STENCIL_TEST);
    // The size is set first because the textures below are created from the clamped width and
    // height, not from the arguments.
    SetSize(newWidth, newHeight);
    slot = 0;
    filteredFrames = 0;
    framesSinceMove = 0;
    moved = previousMoved = false;
    // The caller keeps ownership of the textures; the array has to stay in place until Release or
    // Abandon clears this pointer.
    displayTextures = &textures;
    for (GLTexture& texture : textures) texture.Create(std::max(width, 1), std::max(height, 1), 0);
    // Rows of uploaded pixels are taken as tightly packed. With GL's default of 4, a row of 15
    // bytes would be read as if it took 16, and the image would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    LoadPrograms();

    // The setters need a linked program in use, so this follows LoadPrograms. SetupDisplay writes
    // these uniforms again before each plain draw.
    display.Use();
    display.SetFloat("filterRadius", float(settings.filterRadius));
    display.SetUInt("frameId", 0);
    display.SetFloat("keyValue", float(settings.keyValue) * 0.01f);
    display.SetFloat("whitePoint", float(settings.whitePoint) * 0.01f);
    display.SetFloat("texDownscaleRatio", 1.0f);
    display.SetTexture("imageTexture", textures[0]);
    display.SetVec2("resolution", 1.0f, 1.0f);
    quad.Create();
    // Names that already exist are kept, so a second Init without a Release makes no extra
    // queries.
    for (GLuint& query : timerQueries)
        if (query == 0) glGenQueries(1, &query);
}

void TemporalFilterPipeline::LoadPrograms()
{
    // The file name is appended as it is, so the folder has to end with its separator.
    auto path = [&](const char* file) { return shaderFolder + file; };
    filterVertex.Load(path("rt_filter.vert"));
    filterFragment.Load(path("rt_filter.frag"));
    display.Link(filterVertex, filterFragment);
    // This vertex shader is loaded once and linked into seven programs, from finalProgram to
    // temporalAA. That works because linking detaches the shaders again and leaves them usable.
    quadVertex.Load(path("Quad.vsh"));
    quadFragment.Load(path("Quad.fsh"));
    finalProgram.Link(quadVertex, quadFragment);
    reprojectFragment.Load(path("Reproject.fsh"));
    reprojection.Link(quadVertex, reprojectFragment);
    reduceFragment.Load(path("ReduceND.fsh"));
    reduction.Link(quadVertex, reduceFragment);
    varBlurFragment.Load(path("VarBlur.fsh"));
    varianceBlur.Link(quadVertex, varBlurFragment);
    expandFragment.Load(path("ExpandND.fsh"));
    expansion.Link(quadVertex, expandFragment);
    waveletFragment.Load(path("WaveletBlur.fsh"));
    wavelet.Link(quadVertex, waveletFragment);
    tempAAFragment.Load(path("TempAA.fsh"));
    temporalAA.Link(quadVertex, tempAAFragment);
}

void TemporalFilterPipeline::SetSize(std::int32_t newWidth, std::int32_t newHeight)
{
    // The targets are not remade here but by the next filtered draw, which finds targetsMade
    // false. The history is lost with them, so that draw starts without a previous frame. The
    // display textures keep their size.
    ReleaseTargets();
    // A zero-sized window still gets one-pixel targets: GL refuses nothing then, and nothing divides by 0.
    width = std::max(newWidth, 1);
    height = std::max(newHeight, 1);
}

void TemporalFilterPipeline::ReleaseTargets()
{
    for (Target* t : {&history[0], &history[1], &reduced3, &reduced9, &reduced27, &expanded9, &expanded3, &expanded1,
                      &varBlur, &tempAA[0], &tempAA[1]})
        t->Release();
    for (Target& w : waveletTargets) w.Release();
    historyWritten = {false, false};
    targetsMade = false;
}

void TemporalFilterPipeline::MakeTargets()
{
    targetsMade = true;
    const GLTexture rgba16 = Texture(GL_RGBA16F), rgba32 = Texture(GL_RGBA32F), rgba32Linear = Texture(GL_RGBA32F, GL_LINEAR);
    // The five textures are read back by index: the reprojection takes them as texDiffPrev,
    // texAlbedoPrev, texNDPrev, texVarPrev and prev3D, in that order. The records here, the
    // outputs of the reprojection shader and those reads have to change together.
    for (Target& h : history) h.Create({rgba16, rgba16, rgba16, rgba16, rgba32}, width, height);
    historyWritten = {false, false};
    // Each pyramid level holds two textures, normal and depth at index 0 and albedo at index 1.
    // The linear ones, reduced27, expanded9 and expanded3, are exactly those that SetupExpand
    // reads as the coarse input, where samples fall between texels; the others are read with
    // nearest filtering.
    auto level = [&](Target& target, std::int32_t divisor, const GLTexture& record) {
        target.Create({record, record}, PyramidSize(width, divisor), PyramidSize(height, divisor));
    };
    level(reduced3, 3, rgba32);
    level(expanded3, 3, rgba32Linear);
    level(reduced9, 9, rgba32);
    level(expanded9, 9, rgba32Linear);
    level(reduced27, 27, rgba32Linear);
    level(expanded1, 1, rgba32);
    varBlur.Create({rgba16}, width, height);
    for (Target& w : waveletTargets) w.Create({rgba16}, width, height);
    for (Target& t : tempAA) t.Create({rgba16}, width, height);
}

void TemporalFilterPipeline::Release()
{
    // Needs the context current, since GL objects are deleted here. With the names back at 0 and
    // displayTextures null, a later Draw returns false until Init has run again.
    ReleaseTargets();
    for (ShaderProgram* p :
         {&display, &finalProgram, &reprojection, &reduction, &varianceBlur, &expansion, &wavelet, &temporalAA})
        p->Release();
    for (OglShader* s : std::initializer_list<OglShader*>{&filterVertex, &quadVertex, &filterFragment, &quadFragment,
                                                          &reprojectFragment, &reduceFragment, &varBlurFragment,
                                                          &expandFragment, &waveletFragment, &tempAAFragment})
        s->Release();
    quad.Release();
    for (GLuint& query : timerQueries)
        if (query != 0) glDeleteQueries(1, &query), query = 0;
    timerPending = {false, false};
    displayTextures = nullptr;
}

void TemporalFilterPipeline::Abandon()
{
    // Makes no deleting GL calls, for the objects went with their context; the names are dropped
    // so that nothing deletes them later in another context. historyWritten may stay as it is,
    // because MakeTargets clears it before the next filtered frame.
    for (Target* t : {&history[0], &history[1], &reduced3, &reduced9, &reduced27, &expanded9, &expanded3, &expanded1,
                      &varBlur, &tempAA[0], &tempAA[1]})
        t->Abandon();
    for (Target& w : waveletTargets) w.Abandon();
    targetsMade = false;
    for (ShaderProgram* p :
         {&display, &finalProgram, &reprojection, &reduction, &varianceBlur, &expansion, &wavelet, &temporalAA})
        p->Abandon();
    for (OglShader* s : std::initializer_list<OglShader*>{&filterVertex, &quadVertex, &filterFragment, &quadFragment,
                                                          &reprojectFragment, &reduceFragment, &varBlurFragment,
                                                          &expandFragment, &waveletFragment, &tempAAFragment})
        s->Abandon();
    quad.Abandon();
    timerQueries = {0, 0};
    timerPending = {false, false};
    displayTextures = nullptr;
}

std::size_t TemporalFilterPipeline::CountTextures() const
{
    std::size_t n = 0;
    auto add = [&](const Target& t) {
        // A name other than 0 counts as 1, so textures that were never created, or were released,
        // add nothing.
        for (const GLTexture& texture : t.texture) n += texture.name != 0;
    };
    for (const Target* t : {&history[0], &history[1], &reduced3, &reduced9, &reduced27, &expanded9, &expanded3,
                            &expanded1, &varBlur, &tempAA[0], &tempAA[1]})
        add(*t);
    for (const Target& w : waveletTargets) add(w);
    return n;
}

std::size_t TemporalFilterPipeline::CountFramebuffers() const
{
    std::size_t n = 0;
    for (const Target* t : {&history[0], &history[1], &reduced3, &reduced9, &reduced27, &expanded9, &expanded3,
                            &expanded1, &varBlur, &tempAA[0], &tempAA[1]})
        n += t->framebuffer.name != 0;
    for (const Target& w : waveletTargets) n += w.framebuffer.name != 0;
    return n;
}

bool TemporalFilterPipeline::Draw(const DisplaySettings& settings, const FrameFacts& facts, std::uint32_t ratio,
                                  std::int32_t imageWidth, std::int32_t imageHeight,
                                  const std::function<void(int)>& upload)
{
    // The result is true just for the two forced frames that follow Init in the filtered path; the
    // plain path returns false.
    if (!displayTextures) return false;
    if (!settings.temporal) {
        DrawPlain(settings, facts, ratio, imageWidth, imageHeight, upload);
        return false;
    }
    return DrawFiltered(settings, facts, ratio, imageWidth, imageHeight, upload);
}

void TemporalFilterPipeline::DrawPlain(const DisplaySettings& settings, const FrameFacts& facts, std::uint32_t ratio,
                                       std::int32_t imageWidth, std::int32_t imageHeight,
                                       const std::function<void(int)>& upload)
{
    glBindFramebuffer(GL_FRAMEBUFFER, facts.targetFramebuffer);
    glViewport(0, 0, width, height);
    // The plain path needs the first channel alone. It leaves the slots, the history and the frame
    // counters untouched, so the filter goes on from where it stopped when it is switched on
    // again.
    upload(0);
    SetupDisplay(0, settings, facts, ratio, imageWidth, imageHeight);
    quad.Draw();
}

bool TemporalFilterPipeline::DrawFiltered(const DisplaySettings& settings, const FrameFacts& facts, std::uint32_t ratio,
                                          std::int32_t imageWidth, std::int32_t imageHeight,
                                          const std::function<void(int)>& upload)
{
    if (!targetsMade) MakeTargets();
    // With slot 0 this frame writes history[0] and tempAA[0] and reads the previous frame from
    // index 1; the next frame does the reverse. A pass thus never reads the texture it is drawing
    // into.
    const std::int32_t s = slot, p = 1 - slot;
    // The first frames after set-up start afresh and count as a move, so the history fills from them.
    const bool forced = filteredFrames < 2;
    // Two frames are needed because there are two slots: frame 0 fills one and frame 1 the other.
    if (forced) moved = true;
    FrameFacts frame = facts;
    frame.redraw = facts.redraw || forced;

    // The old camera has to be saved before the new one overwrites it; the reprojection needs
    // both.
    previousViewProjection = viewProjection;
    previousOrigin = origin;
    viewProjection = facts.viewProjection;
    unprojection = facts.unprojection;
    origin = facts.origin;

    for (int channel = 0; channel < 3; ++channel) upload(channel);
    // This has to happen before glBeginQuery, because starting the query again discards the result
    // it still holds. The time measured runs from the reprojection to the final draw and leaves
    // out the uploads.
    ReadTimer();
    const GLuint query = timerQueries[std::size_t(timerIndex)];
    if (query != 0) glBeginQuery(GL_TIME_ELAPSED, query);

    SetupReproject(settings, frame, ratio, imageWidth, imageHeight);
    RunPass(history[std::size_t(s)]);
    // RunPass skips a framebuffer that cannot be bound, so the slot counts as written only if its
    // framebuffer is complete.
    historyWritten[std::size_t(s)] = history[std::size_t(s)].framebuffer.complete;
    const Target& h = history[std::size_t(s)];
    // The divisor is that of the input, not of the target: 1 for the full-size history, which is
    // reduced into reduced3, then 3 and 9 for the next two steps.
    SetupReduce(h[2], h[1], 1);
    RunPass(reduced3);
    SetupReduce(reduced3[0], reduced3[1], 3);
    RunPass(reduced9);
    SetupReduce(reduced9[0], reduced9[1], 9);
    RunPass(reduced27);
    // On the way up, each step joins the coarser result with the level of the next finer size kept
    // from the way down, so the reductions must be finished first. expanded1 ends at full size and
    // guides the blur passes below.
    SetupExpand(reduced27[0], reduced9[0], reduced27[1], reduced9[1]);
    RunPass(expanded9);
    SetupExpand(expanded9[0], reduced3[0], expanded9[1], reduced3[1]);
    RunPass(expanded3);
    SetupExpand(expanded3[0], h[2], expanded3[1], h[1]);
    RunPass(expanded1);
    SetupVarBlur(h[3]);
    RunPass(varBlur);
    const float time = LocalTimeMilliseconds();
    SetupWavelet(varBlur[0], expanded1[0], 0, time, settings);
    RunPass(waveletTargets[0]);
    // The power runs 5, 4, 3, 2, 1 here, after 0 in the pass above, so the shader's iter is 1, 32,
    // 16, 8, 4, 2 over the six passes. Each pass reads the target of the one before, and the
    // result ends up in waveletTargets[5], where SetupTempAA expects it.
    for (int k = 1; k <= 5; ++k) {
        SetupWavelet(waveletTargets[std::size_t(k - 1)][0], expanded1[0], 6 - k, time, settings);
        RunPass(waveletTargets[std::size_t(k)]);
    }
    SetupTempAA(settings, frame);
    RunPass(tempAA[std::size_t(s)]);

    glBindFramebuffer(GL_FRAMEBUFFER, facts.targetFramebuffer);
    glViewport(0, 0, width, height);
    SetupFinal(tempAA[std::size_t(s)][0], settings, frame);
    quad.Draw();

    if (query != 0) {
        glEndQuery(GL_TIME_ELAPSED);
        timerPending[std::size_t(timerIndex)] = true;
        timerIndex = 1 - timerIndex;
    }
    slot = p;
    ++filteredFrames;
    previousMoved = moved;
    // A move counts for one filtered frame: it is cleared below, and the frames after it are
    // counted from 0.
    framesSinceMove = moved ? 0 : framesSinceMove + 1;
    moved = false;
    return forced;
}

void TemporalFilterPipeline::ReadTimer()
{
    // The query about to be reused holds the frame before last: its result is there by now, or it is
    // dropped rather than waited for.
    const std::size_t i = std::size_t(timerIndex);
    if (!timerPending[i] || timerQueries[i] == 0) return;
    // Cleared before the result is asked for, so a late result is dropped and lastFilterMs keeps
    // its earlier value. A result of 2500000 ns is stored as 2.5 ms.
    timerPending[i] = false;
    GLint available = 0;
    glGetQueryObjectiv(timerQueries[i], GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) return;
    GLuint64 nanoseconds = 0;
    glGetQueryObjectui64v(timerQueries[i], GL_QUERY_RESULT, &nanoseconds);
    // Kept for whoever asks (LastFilterMilliseconds), not logged: it would be a line per frame.
    lastFilterMs = double(nanoseconds) / 1e6;
}

void TemporalFilterPipeline::RunPass(const Target& target)
{
    // The set-up method must have run just before, since the quad is drawn with whatever program
    // and textures are current. If the framebuffer cannot be bound the pass is left out, and later
    // passes read what the target held before.
    if (!target.framebuffer.Bind()) return;
    quad.Draw();
}

void TemporalFilterPipeline::SetupDisplay(int channel, const DisplaySettings& settings, const FrameFacts& facts,
                                          std::uint32_t ratio, std::int32_t imageWidth, std::int32_t imageHeight)
{
    display.Use();
    // A radius that follows the samples changes with every draw: it is not logged (a line per frame).
    bool followsSamples = false;
    const float radius =
        DisplayRadius(settings.filterRadius, facts.samplesTraced, facts.frameWidth, facts.frameHeight, followsSamples);
    display.SetFloat("filterRadius", radius);
    display.SetFloat("avgLuminance", facts.averageLuminance);
    display.SetUInt("frameId", FrameId(facts.frameNumber));
    // The settings are in hundredths: a key value of 150 reaches the shader as 1.5. The white
    // point is scaled the same way, here and in the other passes.
    display.SetFloat("keyValue", float(settings.keyValue) * 0.01f);
    display.SetFloat("whitePoint", float(settings.whitePoint) * 0.01f);
    display.SetFloat("texDownscaleRatio", float(ratio));
    display.SetTexture("imageTexture", (*displayTextures)[std::size_t(channel)]);
    display.SetVec2("resolution", float(width), float(height));
    display.SetVec2("imageSize", float(imageWidth), float(imageHeight));
}

void TemporalFilterPipeline::SetupReproject(const DisplaySettings& settings, const FrameFacts& facts,
                                            std::uint32_t ratio, std::int32_t imageWidth, std::int32_t imageHeight)
{
    const std::int32_t p = 1 - slot;
    const Target& previous = history[std::size_t(p)];
    reprojection.Use();
    reprojection.SetTexture("texDiff", (*displayTextures)[0]);
    reprojection.SetTexture("texAlbedo", (*displayTextures)[1]);
    reprojection.SetTexture("texNormalDepth", (*displayTextures)[2]);
    reprojection.SetTexture("texDiffPrev", previous[0]);
    // The same texture is bound a second time, for another sampler. It takes a unit of its own, so
    // this pass uses nine units, 0 to 8.
    reprojection.SetTexture("texDiffFilteredPrev", previous[0]);
    // The previous slot is blank until the filter drew into it: then this frame stands alone.
    reprojection.SetInt("fullNew", historyWritten[std::size_t(p)] ? 0 : 1);
    reprojection.SetTexture("texAlbedoPrev", previous[1]);
    reprojection.SetTexture("texNDPrev", previous[2]);
    reprojection.SetTexture("texVarPrev", previous[3]);
    reprojection.SetTexture("prev3D", previous[4]);
    // On a redraw the old samples are rejected, unless the camera moved and reprojection is on,
    // when they can be carried over. Without a redraw this is 0.
    reprojection.SetInt("rejectNow", facts.redraw && !(settings.useReproject && moved) ? 1 : 0);
    reprojection.SetFloat("reprojSp", 100.0f);
    reprojection.SetFloat("debug", float(settings.filterRadius));
    reprojection.SetInt("useReproject", settings.useReproject ? 1 : 0);
    // Stays 1 for a while after a move: the moving frame sets the count to 0, the next 20 filtered
    // frames see 0 to 19, and the one after them sees 20 and gets 0.
    reprojection.SetInt("camMoved", moved || framesSinceMove < 20 ? 1 : 0);
    reprojection.SetInt("accum", Accumulate(facts.samplingStrategy));
    // Despite its name, MVP receives this frame's unprojection, while MVPprev gets the previous
    // frame's view projection. The two are not the same kind of matrix.
    reprojection.SetMatrix("MVP", unprojection);
    reprojection.SetMatrix("MVPprev", previousViewProjection);
    reprojection.SetVec3("origin", origin.x, origin.y, origin.z);
    reprojection.SetVec3("originPrev", previousOrigin.x, previousOrigin.y, previousOrigin.z);
    reprojection.SetUInt("frameId", FrameId(facts.frameNumber));
    reprojection.SetVec2("resolution", float(width), float(height));
    reprojection.SetFloat("texDownscaleRatio", float(ratio));
    reprojection.SetVec2("imageSize", float(imageWidth), float(imageHeight));
}

void TemporalFilterPipeline::SetupReduce(const GLTexture& normalDepth, const GLTexture& albedo, std::int32_t divisor)
{
    reduction.Use();
    reduction.SetTexture("texNormalDepth", normalDepth);
    reduction.SetTexture("texAlbedo", albedo);
    reduction.SetVec2("resolution", float(PyramidSize(width, divisor)), float(PyramidSize(height, divisor)));
}

void TemporalFilterPipeline::SetupExpand(const GLTexture& coarseND, const GLTexture& fineND,
                                         const GLTexture& coarseAlbedo, const GLTexture& fineAlbedo)
{
    expansion.Use();
    expansion.SetTexture("texNormalDepthPrev", coarseND);
    expansion.SetTexture("texNormalDepthNow", fineND);
    expansion.SetTexture("texAlbedoPrev", coarseAlbedo);
    expansion.SetTexture("texAlbedoNow", fineAlbedo);
}

void TemporalFilterPipeline::SetupVarBlur(const GLTexture& variance)
{
    // Reads the slot written in this frame, so it has to run after the reprojection and the last
    // expansion, and before the slots are swapped.
    const Target& h = history[std::size_t(slot)];
    varianceBlur.Use();
    varianceBlur.SetTexture("texVar", variance);
    varianceBlur.SetTexture("tex", h[0]);
    varianceBlur.SetTexture("texND", expanded1[0]);
    varianceBlur.SetTexture("texAlbedo", expanded1[1]);
    varianceBlur.SetVec2("resolution", float(width), float(height));
}

void TemporalFilterPipeline::SetupWavelet(const GLTexture& input, const GLTexture& normalDepth, std::int32_t power,
                                          float time, const DisplaySettings& settings)
{
    wavelet.Use();
    wavelet.SetTexture("tex", input);
    wavelet.SetTexture("texNormalDepth", normalDepth);
    // The variance comes from the history in each of the six passes; the output of the variance
    // blur enters as the image input of the first one.
    wavelet.SetTexture("texVar", history[std::size_t(slot)][3]);
    wavelet.SetVec2("res", float(width), float(height));
    wavelet.SetFloat("time", time);
    wavelet.SetInt("iter", 1 << power);
    wavelet.SetFloat("smoothU", SmoothU(settings.temporalSmoothness));
    wavelet.SetFloat("reprojSp", 100.0f);
    wavelet.SetFloat("strength", settings.filterStrength);
    wavelet.SetFloat("steep", settings.steepnessMask);
    wavelet.SetFloat("debug", float(settings.filterRadius));
}

void TemporalFilterPipeline::SetupTempAA(const DisplaySettings& settings, const FrameFacts& facts)
{
    const Target& h = history[std::size_t(slot)];
    temporalAA.Use();
    temporalAA.SetTexture("tex", waveletTargets[5][0]);
    temporalAA.SetTexture("tex3D", h[4]);
    temporalAA.SetTexture("texReproj", h[0]);
    temporalAA.SetTexture("prevTex", tempAA[std::size_t(1 - slot)][0]);
    temporalAA.SetTexture("texAlbedo", expanded1[1]);
    temporalAA.SetInt("showAlbedo", settings.showAlbedo ? 1 : 0);
    temporalAA.SetVec2("res", float(width), float(height));
    temporalAA.SetFloat("time", LocalTimeMilliseconds());
    // The previous antialiased frame exists only once the filter has drawn one since its targets were made.
    const bool previousDrawn = historyWritten[std::size_t(1 - slot)];
    // Unlike the reprojection, this pass drops the previous frame after a move even when
    // reprojection is on. After new targets were made, the other slot is still unwritten and the
    // frame stands alone as well.
    temporalAA.SetInt("rejectNow", facts.redraw || moved || !previousDrawn ? 1 : 0);
    temporalAA.SetFloat("keyValue", float(settings.keyValue) * 0.01f);
    temporalAA.SetFloat("whitePoint", float(settings.whitePoint) * 0.01f);
    temporalAA.SetFloat("avgLuminance", facts.averageLuminance);
}

void TemporalFilterPipeline::SetupFinal(const GLTexture& texture, const DisplaySettings& settings, const FrameFacts& facts)
{
    finalProgram.Use();
    finalProgram.SetTexture("tex", texture);
    // Albedo is taken from the last expansion, at full size, the same texture the antialiasing
    // pass reads.
    finalProgram.SetTexture("texAlbedo", expanded1[1]);
    finalProgram.SetInt("showAlbedo", settings.showAlbedo ? 1 : 0);
    finalProgram.SetVec2("resolution", float(width), float(height));
    finalProgram.SetFloat("debug", float(settings.filterRadius));
    finalProgram.SetFloat("keyValue", float(settings.keyValue) * 0.01f);
    finalProgram.SetFloat("whitePoint", float(settings.whitePoint) * 0.01f);
    finalProgram.SetFloat("avgLuminance", facts.averageLuminance);
}

}  // namespace KELO
