// The geometry text dialog, opened from the scene graph window's context menu on a geometry node: every
// control changes its field of the text at once, through a copy stored under the same ID; a size that
// is no number and an entry number outside its list are refused, never stored as 0 or as an index the
// text cannot hold.
#include "base_modules/scenegraph/gui/sgdialogtesting.h"

#include "scene/geometry/geometrytext.h"
#include "scenegraph/gui/sgtextdialog.h"
#include "support/logcapture.h"

#include <optional>

namespace KELO::Testing {
namespace {

class GeometryTextDialogTest : public SceneGraphDialogTest {
protected:
    void SetUp() override
    {
        SceneGraphDialogTest::SetUp();
        CountedPtr<GeometryText> text(new GeometryText(scene->TakeGeometryID()));
        text->text = "Hello";
        text->size = 2;
        text->majorJustify = static_cast<GeometryText::Justify>(5);   // no such justification
        text->fontName = "No Such Face 123";
        text->fontStyle = 0x24;   // italic, underlined
        textID = scene->AddGeometry(CountedPtr<Geometry>(text.Get()));
        labelID = scene->Insert(Node<GeometryNode>("Label"), bodyID);
        scene->SetGeometry(labelID, textID);
        meshID = scene->AddGeometry(CountedPtr<Geometry>(Cube().Get()));
        scene->SetGeometry(wheelID, meshID);
        WaitForItem(labelID);
    }
    const GeometryText& Text()
    {
        held = scene->GetGeometry(textID);
        EXPECT_TRUE(held && held->type == Geometry::GEOMETRY_TEXT);
        return static_cast<const GeometryText&>(*held);
    }

    std::uint32_t textID = NODE_ID_NONE, meshID = NODE_ID_NONE, labelID = NODE_ID_NONE;
    CountedPtr<Geometry> held;
};

TEST_F(GeometryTextDialogTest, OpensOnAGeometryNodeAndShowsTheText)
{
    const std::vector<std::string> node = SubmenuLabels(labelID, "Node");
    EXPECT_NE(std::find(node.begin(), node.end(), "Edit GeometryText"), node.end());
    Command(SceneGraphCommands::ID_EDIT_GEOMETRY_TEXT, labelID, {cameraID});   // no geometry node selected
    EXPECT_EQ(OpenDialog<EditGeometryText>(), nullptr);

    const Geometry* before = scene->GetGeometry(textID).Get();
    Command(SceneGraphCommands::ID_EDIT_GEOMETRY_TEXT, labelID, {labelID});
    EditGeometryText* dialog = OpenDialog<EditGeometryText>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetTitle(), "Edit GeometryText");
    EXPECT_EQ(dialog->GetTextCtrl()->GetValue(), "Hello");
    EXPECT_EQ(dialog->GetSizeCtrl()->GetValue(), "2");
    EXPECT_EQ(dialog->GetMajorJustify()->GetValue(), "3 - End");
    EXPECT_EQ(dialog->GetMinorJustify()->GetValue(), "0 - First");
    EXPECT_EQ(dialog->GetFontWeight()->GetValue(), "0 - normal");
    EXPECT_EQ(dialog->GetFontStyle()->GetValue(), "1 - italic");
    EXPECT_TRUE(dialog->GetUnderlined()->GetValue());
    EXPECT_FALSE(dialog->GetStrikethrough()->GetValue());
    // A face that is not installed is the last entry, and the one shown.
    wxComboBox& faces = *dialog->GetFontName();
    ASSERT_GE(faces.GetCount(), 1u);
    EXPECT_EQ(faces.GetString(faces.GetCount() - 1), "No Such Face 123");
    EXPECT_EQ(faces.GetValue(), "No Such Face 123");
    // Showing writes nothing back.
    EXPECT_EQ(scene->GetGeometry(textID).Get(), before);
    EXPECT_EQ(Text().majorJustify, 5);

    // Opened for another selection: the one dialog follows it.
    Command(SceneGraphCommands::ID_EDIT_GEOMETRY_TEXT, wheelID, {wheelID});
    EXPECT_EQ(DialogCount<EditGeometryText>(), 1u);
    ASSERT_NE(OpenDialog<EditGeometryText>(), nullptr);
    EXPECT_EQ(OpenDialog<EditGeometryText>()->GetGeometryID(), meshID);
}

TEST_F(GeometryTextDialogTest, EachControlEditsItsFieldAndRefusesWhatNamesNoValue)
{
    Command(SceneGraphCommands::ID_EDIT_GEOMETRY_TEXT, labelID, {labelID});
    EditGeometryText* dialog = OpenDialog<EditGeometryText>();
    ASSERT_NE(dialog, nullptr);

    const Geometry* before = scene->GetGeometry(textID).Get();
    Type(*dialog->GetTextCtrl(), "Hi\nthere");
    EXPECT_EQ(Text().text, "Hi\nthere");
    EXPECT_NE(held.Get(), before) << "a copy replaces the geometry";
    std::vector<std::uint32_t> users;
    scene->GetGeometryUsers(users, textID);
    EXPECT_EQ(users, std::vector<std::uint32_t>{labelID});

    // Size and spacing: a number is stored; anything else leaves the last number.
    const struct {
        const char* typed;
        float size;
    } sizes[] = {{"12", 12}, {"abc", 12}, {"1e3", 1000}, {"12ab", 1000}, {"", 1000}, {" 0.5 ", 0.5f}, {"nan", 0.5f}};
    for (const auto& c : sizes) {
        Type(*dialog->GetSizeCtrl(), c.typed);
        EXPECT_EQ(Text().size, c.size) << c.typed;
        Type(*dialog->GetSpacingCtrl(), c.typed);
        EXPECT_EQ(Text().spacing, c.size) << c.typed;
    }

    // The boxes: an entry of the list is stored by its number; a text whose number names no entry is not.
    struct BoxCase {
        wxComboBox* box;
        std::optional<int> entry;
        const char* typed;
        std::function<int(const GeometryText&)> field;
        int want;
    };
    const BoxCase boxes[] = {
        {dialog->GetMajorJustify(), 2, nullptr, [](const GeometryText& g) { return int(g.majorJustify); }, 2},
        {dialog->GetMajorJustify(), {}, "7 - Far", [](const GeometryText& g) { return int(g.majorJustify); }, 2},
        {dialog->GetMajorJustify(), {}, "Middle", [](const GeometryText& g) { return int(g.majorJustify); }, 2},
        {dialog->GetMinorJustify(), 3, nullptr, [](const GeometryText& g) { return int(g.minorJustify); }, 3},
        {dialog->GetMinorJustify(), {}, "-1 - First", [](const GeometryText& g) { return int(g.minorJustify); }, 3},
        {dialog->GetFontFamily(), 7, nullptr, [](const GeometryText& g) { return int(g.fontFamily); }, 7},
        {dialog->GetFontFamily(), {}, "300 - wide", [](const GeometryText& g) { return int(g.fontFamily); }, 7},
        {dialog->GetFontFamily(), {}, " 2 - roman", [](const GeometryText& g) { return int(g.fontFamily); }, 2},
        // Weight on 0x24 (italic, underlined): "3 - max" gives 0x27; style bits kept.
        {dialog->GetFontWeight(), 3, nullptr, [](const GeometryText& g) { return int(g.fontStyle); }, 0x27},
        {dialog->GetFontWeight(), {}, "4", [](const GeometryText& g) { return int(g.fontStyle); }, 0x27},
        {dialog->GetFontStyle(), 2, nullptr, [](const GeometryText& g) { return int(g.fontStyle); }, 0x2B},
        {dialog->GetFontStyle(), {}, "9 - tilted", [](const GeometryText& g) { return int(g.fontStyle); }, 0x2B},
    };
    for (const BoxCase& c : boxes) {
        if (c.entry)
            Choose(*c.box, *c.entry);
        else
            ChooseTyped(*c.box, c.typed);
        EXPECT_EQ(c.field(Text()), c.want) << c.box->GetToolTipText() << " " << (c.typed ? c.typed : "entry");
    }

    LogCapture log;
    Check(*dialog->GetUnderlined(), false);
    EXPECT_EQ(Text().fontStyle, 0x0B);
    EXPECT_TRUE(log.Has("fontStyle: 11", 3));
    Check(*dialog->GetStrikethrough(), true);
    EXPECT_EQ(Text().fontStyle, 0x4B);
    Check(*dialog->GetStrikethrough(), false);
    EXPECT_EQ(Text().fontStyle, 0x0B);

    wxComboBox& faces = *dialog->GetFontName();
    Choose(faces, 0);
    EXPECT_EQ(Text().fontName, faces.GetString(0));
}

TEST_F(GeometryTextDialogTest, AGeometryThatIsNoTextIsLeftAlone)
{
    Command(SceneGraphCommands::ID_EDIT_GEOMETRY_TEXT, wheelID, {wheelID});
    EditGeometryText* dialog = OpenDialog<EditGeometryText>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetSizeCtrl()->GetValue(), "1");
    EXPECT_EQ(dialog->GetMajorJustify()->GetValue(), "1 - Begin");
    const Geometry* mesh = scene->GetGeometry(meshID).Get();
    Type(*dialog->GetTextCtrl(), "x");
    Type(*dialog->GetSizeCtrl(), "5");
    Choose(*dialog->GetFontWeight(), 2);
    EXPECT_EQ(scene->GetGeometry(meshID).Get(), mesh);
    // The text goes while its dialog is open: nothing breaks, nothing comes back.
    Command(SceneGraphCommands::ID_EDIT_GEOMETRY_TEXT, labelID, {labelID});
    ASSERT_NE(OpenDialog<EditGeometryText>(), nullptr);
    scene->SetGeometry(labelID, meshID);
    ASSERT_TRUE(scene->RemoveGeometry(textID, NODE_ID_NONE));
    Type(*OpenDialog<EditGeometryText>()->GetTextCtrl(), "y");
    EXPECT_FALSE(scene->GetGeometry(textID));
}

}  // namespace
}  // namespace KELO::Testing
