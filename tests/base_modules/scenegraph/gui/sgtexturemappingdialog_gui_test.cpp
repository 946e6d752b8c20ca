// The texture mapping dialog, opened from the scene graph window's context menu on a selection: it maps
// the distinct geometries of the selection (off the GUI thread), with the kind, plane and matrix chosen,
// and fits or sizes the texture matrix from the geometries' box and the material's image.
#include "base_modules/scenegraph/gui/sgdialogtesting.h"

#include "image/image.h"
#include "scene/geometry/geometrytriangles.h"
#include "scenegraph/gui/sgtexturemappingdialog.h"
#include "scenegraph/sgtexturemapping.h"
#include "support/logcapture.h"

#include <wx/spinctrl.h>

namespace KELO::Testing {
namespace {

// An image the cache holds, of a given size.
class SizedImage : public Image {
public:
    SizedImage(int width, int height) : width(width), height(height) {}
    bool IsOk() const override { return true; }
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }

private:
    int width;
    int height;
};

class MapTextureDialogTest : public SceneGraphDialogTest {
protected:
    void SetUp() override
    {
        SceneGraphDialogTest::SetUp();
        // Wheel and Door share a cube in the material "wood"; Plate is a flat mesh in "steel".
        kernel->GetSceneManager()->AddImage("wood.png", CountedPtr<Image>(new SizedImage(600, 300)), -1, wxString());
        cubeID = scene->AddGeometry(CountedPtr<Geometry>(Cube().Get()));
        CountedPtr<GeometryTriangles> plate(new GeometryTriangles(NODE_ID_NONE));
        plate->vertices = {{0, 0, 0}, {10, 0, 0}, {10, 20, 0}, {0, 20, 0}};
        plate->indices = {0, 1, 2, 0, 2, 3};
        plate->primitives = {{0, GeometryTriangles::TRI_LIST}};
        plateID = scene->AddGeometry(CountedPtr<Geometry>(plate.Get()));
        woodID = AddMaterial("wood", "wood.png");
        steelID = AddMaterial("steel", "no-such-image.png");
        for (const std::uint32_t nodeID : {wheelID, doorID}) {
            scene->SetGeometry(nodeID, cubeID);
            scene->SetMaterial(nodeID, woodID);
        }
        plateNodeID = scene->Insert(Node<GeometryNode>("Plate"), rootID);
        scene->SetGeometry(plateNodeID, plateID);
        scene->SetMaterial(plateNodeID, steelID);
        WaitForItem(plateNodeID);
    }
    std::uint32_t AddMaterial(const char* name, const char* image)
    {
        CountedPtr<Material> material(new Material(name));
        material->imageName = image;
        return scene->AddMaterial(material);
    }
    MapTexture* Open(const std::vector<std::uint32_t>& selection)
    {
        Command(SceneGraphCommands::ID_MAP_TEXTURE, selection.front(), selection);
        return OpenDialog<MapTexture>();
    }
    std::vector<Vector2> TexCoords(std::uint32_t geometryID) const
    {
        const CountedPtr<Geometry> g = scene->GetGeometry(geometryID);
        return g ? static_cast<const GeometryTriangles&>(*g).texCoords : std::vector<Vector2>();
    }
    // The coordinates the geometry gets as it is now from that mapping.
    std::vector<Vector2> Expected(std::uint32_t geometryID, std::int32_t kind, std::int32_t plane, const Matrix4& m) const
    {
        CountedPtr<Geometry> copy = scene->GetGeometry(geometryID)->Clone();
        const Matrix4 turned = SceneGraphTextureMapping::MappingMatrix(m, kind, plane);
        if (kind == 1) copy->TextureMappingPlanar(turned);
        else if (kind == 2) copy->TextureMappingSpherical(turned);
        else copy->TextureMappingTriplanar(turned);
        return static_cast<const GeometryTriangles&>(*copy).texCoords;
    }
    bool Mapped(std::uint32_t geometryID, const std::vector<Vector2>& want)
    {
        return PumpUntil([&] { return TexCoords(geometryID) == want; });
    }

    std::uint32_t cubeID = NODE_ID_NONE, plateID = NODE_ID_NONE, woodID = NODE_ID_NONE, steelID = NODE_ID_NONE,
                  plateNodeID = NODE_ID_NONE;
};

TEST_F(MapTextureDialogTest, OpensForTheDistinctGeometriesOfTheSelection)
{
    const std::vector<std::string> selection = SubmenuLabels(wheelID, "Selection");
    EXPECT_NE(std::find(selection.begin(), selection.end(), "Map texture"), selection.end());

    // The assembly lists both users of the cube: the cube once, with their common material.
    MapTexture* dialog = Open({bodyID});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetTitle(), "Map Texture");
    EXPECT_EQ(dialog->GetPanel()->GetGeometryIDs(), std::vector<std::uint32_t>{cubeID});
    EXPECT_EQ(dialog->GetPanel()->GetMaterialID(), woodID);
    EXPECT_TRUE(dialog->GetPhysicalSizeButton()->IsEnabled());
    EXPECT_EQ(dialog->GetMapping()->GetValue(), "Triplanar");
    EXPECT_TRUE(TexCoords(cubeID).empty()) << "nothing is mapped before the first change";

    // Two materials: no common one, so no physical size. One dialog per window.
    dialog = Open({wheelID, plateNodeID, doorID});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(DialogCount<MapTexture>(), 1u);
    EXPECT_EQ(dialog->GetPanel()->GetGeometryIDs(), (std::vector<std::uint32_t>{cubeID, plateID}));
    EXPECT_EQ(dialog->GetPanel()->GetMaterialID(), NODE_ID_NONE);
    EXPECT_FALSE(dialog->GetPhysicalSizeButton()->IsEnabled());
    EXPECT_FALSE(dialog->GetDPIInput()->IsEnabled());
}

TEST_F(MapTextureDialogTest, EachChangeMapsEveryGeometryWithTheKindPlaneAndMatrixShown)
{
    MapTexture* dialog = Open({wheelID, plateNodeID});
    ASSERT_NE(dialog, nullptr);
    SceneGraphMapTexture& panel = *dialog->GetPanel();

    // "Planar", then "X-plane": the matrix turned about Y; the grid keeps the unturned one.
    Choose(*dialog->GetMapping(), 1);
    EXPECT_TRUE(Mapped(plateID, Expected(plateID, 1, 2, Matrix4::Identity)));
    Click(*dialog->GetPlaneButton(0));
    EXPECT_EQ(panel.GetProjectionPlane(), 0);
    EXPECT_TRUE(Mapped(cubeID, Expected(cubeID, 1, 0, Matrix4::Identity)));
    EXPECT_TRUE(Mapped(plateID, Expected(plateID, 1, 0, Matrix4::Identity)));
    EXPECT_EQ(panel.GetMatrix(), Matrix4::Identity);

    // Fit: the box of both, (-1, -1, -1) to (10, 20, 1), onto the unit cube, mapped spherically.
    Choose(*dialog->GetMapping(), 2);
    Click(*dialog->GetFitButton());
    const Matrix4 fit = panel.GetMatrix();
    EXPECT_NEAR(fit[0], 1.0f / 11, 1e-6f);
    EXPECT_NEAR(fit[5], 1.0f / 21, 1e-6f);
    EXPECT_NEAR(fit[10], 0.5f, 1e-6f);
    EXPECT_NEAR(fit[12], 1.0f / 11, 1e-6f);
    EXPECT_NEAR(fit[14], 0.5f, 1e-6f);
    EXPECT_TRUE(Mapped(cubeID, Expected(cubeID, 2, 0, fit)));
    EXPECT_TRUE(Mapped(plateID, Expected(plateID, 2, 0, fit)));

    // A plane button with "Triplanar" keeps triplanar and only remembers the plane.
    Choose(*dialog->GetMapping(), 0);
    Click(*dialog->GetPlaneButton(1));
    EXPECT_EQ(panel.GetMappingKind(), 0);
    EXPECT_TRUE(Mapped(plateID, Expected(plateID, 0, 1, fit)));

    // Every user of a mapped geometry shows it: the nodes keep the geometry's ID.
    std::vector<std::uint32_t> users;
    scene->GetGeometryUsers(users, cubeID);
    EXPECT_EQ(users, (std::vector<std::uint32_t>{wheelID, doorID}));
}

TEST_F(MapTextureDialogTest, PhysicalSizeUsesTheMaterialsImageAtTheDPI)
{
    MapTexture* dialog = Open({wheelID});
    ASSERT_NE(dialog, nullptr);
    SceneGraphMapTexture& panel = *dialog->GetPanel();
    EXPECT_EQ(dialog->GetDPIInput()->GetValue(), 600);
    Click(*dialog->GetPhysicalSizeButton());
    // 600 x 300 pixels at 600 DPI: 23.622047 pixels per millimetre over 600, 300 and their mean 450.
    const Matrix4 sized = panel.GetMatrix();
    EXPECT_NEAR(sized[0], 0.0393701f, 1e-6f);
    EXPECT_NEAR(sized[5], 0.0787402f, 1e-6f);
    EXPECT_NEAR(sized[10], 0.0524934f, 1e-6f);
    EXPECT_TRUE(Mapped(cubeID, Expected(cubeID, 0, 2, sized)));

    dialog->GetDPIInput()->SetValue(300);
    Click(*dialog->GetPhysicalSizeButton());
    EXPECT_NEAR(panel.GetMatrix()[0], 0.0196850f, 1e-6f);

    // An image that does not load: warned, and the matrix stays.
    dialog = Open({plateNodeID});
    ASSERT_NE(dialog, nullptr);
    dialog->GetPanel()->SetMatrix(Translation(1, 2, 3), 4, 4);
    LogCapture log;
    Click(*dialog->GetPhysicalSizeButton());
    EXPECT_TRUE(log.Contains("SceneGraphMapTexture::UsePhysicalSize() - can't get texture info - no-such-image.png"));
    EXPECT_EQ(dialog->GetPanel()->GetMatrix(), Translation(1, 2, 3));
}

}  // namespace
}  // namespace KELO::Testing
