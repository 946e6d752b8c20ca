#pragma once
// The scene graph window's tests: the program's main window and kernel with "SceneGraph" registered, a
// small scene, and the tree written out as text so that a test compares it whole.

#include "core/gui/guitesting.h"
#include "core/scene/scenetesting.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/kernel.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/managers.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/switchnode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "scenegraph/gui/scenegraphwindow.h"
#include "scenegraph/scenegraph.h"

#include <gtest/gtest.h>
#include <wx/weakref.h>

#include <string>
#include <vector>

namespace KELO {
void RegisterSceneGraph();
}

namespace KELO::Testing {

// One line per item in tree order: two blanks per level, the text, the image, the check state and a
// colour letter (k black, b blue, g green, c cyan, r red, - grey).
inline std::string DumpTree(const SceneGraphWindow& window)
{
    const CheckTreeCtrl* tree = window.GetTree();
    std::string out;
    const wxTreeItemId root = tree->GetRootItem();
    if (!root.IsOk()) return out;
    struct Entry {
        wxTreeItemId item;
        int depth;
    };
    std::vector<Entry> stack{{root, 0}};
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        const wxColour colour = tree->GetItemTextColour(entry.item);
        char letter = '?';
        if (colour == *wxBLACK) letter = 'k';
        else if (colour == wxColour(0, 0, 255)) letter = 'b';
        else if (colour == wxColour(0, 255, 0)) letter = 'g';
        else if (colour == *wxCYAN) letter = 'c';
        else if (colour == wxColour(255, 0, 0)) letter = 'r';
        else if (colour == *wxLIGHT_GREY) letter = '-';
        out += std::string(std::size_t(entry.depth) * 2, ' ') + tree->GetItemText(entry.item).utf8_string();
        if (entry.depth > 0)
            out += " " + std::to_string(tree->GetItemImage(entry.item)) + " " +
                   std::to_string(const_cast<CheckTreeCtrl*>(tree)->GetCheckState(entry.item)) + " " + letter;
        out += "\n";
        std::vector<Entry> children;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(entry.item, cookie); child.IsOk();
             child = tree->GetNextChild(entry.item, cookie))
            children.push_back({child, entry.depth + 1});
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

class SceneGraphWindowTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        RegisterSceneGraph();
        SceneManager& scenes = *kernel->GetSceneManager();
        scene = scenes.GetScene(scenes.CreateScene("Car", 0xFFFF));
        ASSERT_TRUE(scene);
        rootID = scene->Insert(CountedPtr<SceneNode>(new SceneNode("World", SceneNode::ROOT)), NODE_ID_NONE);
        bodyID = scene->Insert(Assembly("Body"), rootID);
        wheelID = scene->Insert(Node<GeometryNode>("Wheel"), bodyID);
        doorID = scene->Insert(Node<GeometryNode>("Door"), bodyID);
        cameraID = scene->Insert(CountedPtr<SceneNode>(new Camera("Eye")), rootID);
    }
    void TearDown() override
    {
        scene = CountedPtr<Scene>();
        MainWindowFixture::TearDown();
        RegisterBuiltinModule("SceneGraph", nullptr);
    }

    // Runs "SceneGraph" as the console's command does and waits for its window.
    SceneGraphWindow* RunFromConsole()
    {
        EXPECT_TRUE(kernel->GetInterpreter().Execute("runmodule SceneGraph"));
        SceneGraphWindow* found = nullptr;
        EXPECT_TRUE(PumpUntil([&] { return (found = FindWindow()) != nullptr; }));
        return found;
    }
    std::shared_ptr<SceneGraph> SceneGraphModule() const
    {
        std::vector<std::pair<std::shared_ptr<KELO::Module>, std::uint16_t>> found;
        kernel->FindModuleInstances(found, "SceneGraph", 0xFFFF);
        return found.empty() ? nullptr : std::dynamic_pointer_cast<SceneGraph>(found.front().first);
    }
    SceneGraphWindow* FindWindow() const
    {
        auto module = SceneGraphModule();
        return module ? dynamic_cast<SceneGraphWindow*>(module->GetView()) : nullptr;
    }
    // Pumps until the tree reads so; the tree as it last read otherwise.
    std::string TreeBecomes(SceneGraphWindow& window, const std::string& expected)
    {
        std::string seen;
        PumpUntil([&] { return (seen = DumpTree(window)) == expected; });
        return seen;
    }

    CountedPtr<Scene> scene;
    std::uint32_t rootID = NODE_ID_NONE, bodyID = NODE_ID_NONE, wheelID = NODE_ID_NONE, doorID = NODE_ID_NONE,
                  cameraID = NODE_ID_NONE;
};

}  // namespace KELO::Testing
