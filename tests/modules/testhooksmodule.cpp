// A module library for the tests that uses, from its own thread and through its own copy of the scene
// code, every service the program lends the headless layers: it loads a picture of the GUI's formats
// and reads its pixels back, uploads a DDS texture, binds a render target and lays out a text in its
// font. It finds the files in "<application folder>/hooks/" and reports under its instance number in
// the kernel's parameters ("HookUser.<what>.<instance>"), "done" last.
#include "image/imagefactory.h"
#include "image/pixelimagetoolkit.h"
#include "image/textureupload.h"
#include "kernel/kernel.h"
#include "kernel/modules/module.h"
#include "kernel/modules/modulelibrary.h"
#include "kernel/processexit.h"
#include "raytracer/core/bvh/textmesh.h"
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/textfont.h"
#include "scene/materials/rendertarget.h"
#include "scene/scenemanager.h"

namespace {

class HookUser : public KELO::Module {
public:
    HookUser(const KELO::ModuleID& id, KELO::Kernel* kernel) : Module(id, "HookUser", 0, kernel), kernel(kernel) {}
    wxString getDescription() override { return "Library test module that uses the program's services"; }

    void onStart() override
    {
        const wxString folder = kernel->GetAppDir() + "hooks/";
        Report("texture", Picture(folder + "picture.rgb"));
        Report("upload", Upload(folder + "wall.dds"));
        Report("framebuffer", Framebuffer());
        Report("text", Text());
        Report("done", "1");
    }

private:
    // The picture through the image cache (the GUI's image class), read back through the pixel toolkit.
    wxString Picture(const wxString& path)
    {
        const KELO::CountedPtr<KELO::Image> image = kernel->GetSceneManager()->LoadImage(path, true, -1, "", false, 0);
        if (!image) return "not loaded";
        KELO::PixelImageToolkit* toolkit = KELO::PixelImageToolkit::Get();
        KELO::PixelPicture picture;
        if (!toolkit || !toolkit->Pixels(*image, 0, picture)) return "no pixels";
        wxString text = wxString::Format("%dx%d", picture.width, picture.height);
        for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
            text += wxString::Format(" %02x%02x%02x", picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]);
        return text;
    }
    // A DDS image is this library's own class: its upload goes through this copy's uploader hook.
    wxString Upload(const wxString& path)
    {
        const KELO::CountedPtr<KELO::Image> image = kernel->GetSceneManager()->LoadImage(path, true, -1, "", false, 0);
        if (!image) return "not loaded";
        image->BuildOglTexture(7, 0, false);
        return "handed over";
    }
    // The target goes before the report, so the backend sees no call after it.
    wxString Framebuffer()
    {
        KELO::RenderTarget target;
        target.Bind();
        const std::uint32_t name = target.framebuffer;
        target.DeleteFramebuffer();
        return wxString::Format("%u", unsigned(name));
    }
    // The text's font described by the font toolkit, its atlas from the kernel, the glyphs laid out.
    wxString Text()
    {
        KELO::GeometryText text(1);
        text.text = "Hi\nyou";
        text.fontFamily = 7;
        text.fontName = "Test Sans";
        text.fontStyle = 0x02;   // bold
        const KELO::TextFont font = text.GetFont();
        KELO::TextMesh mesh(text.text, kernel->GetFontGlyphsTexture(font.description), text.size, text.spacing,
                            text.majorJustify, text.minorJustify);
        return wxString::Format("'%s' %zu glyphs %d lines", font.description, mesh.Glyphs().size(), mesh.LineCount());
    }
    void Report(const char* what, const wxString& value)
    {
        kernel->GetParameters().Set(KELO::ParameterID("HookUser", what, wxString::Format("%u", unsigned(moduleID.Instance()))),
                                    value, "");
    }

    KELO::Kernel* const kernel;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void CREATE_INSTANCE_FUNC(std::int32_t*, KELO::Module** instance,
                                                                          KELO::Kernel* kernel, KELO::ModuleID* id)
{
    *instance = new HookUser(*id, kernel);
}

extern "C" __attribute__((visibility("default"))) void RELEASE_INSTANCE_FUNC(KELO::Module* instance) { delete instance; }

// How many of this library's own hooks are set, for the tests that follow them after the last instance.
extern "C" __attribute__((visibility("default"))) int HOOKUSER_HOOKS_SET()
{
    return int(KELO::ImageFactory::GetFallback() != nullptr) + int(KELO::TextureUploader::Get() != nullptr) +
           int(KELO::PixelImageToolkit::Get() != nullptr) + int(KELO::TextFontToolkit::Get() != nullptr) +
           int(KELO::RenderTarget::GetBackend() != nullptr);
}

// What this library's copy of EndProcess would run before the process ends.
extern "C" __attribute__((visibility("default"))) void HOOKUSER_RUN_PROCESS_END_HOOK() { KELO::RunProcessEndHook(); }
