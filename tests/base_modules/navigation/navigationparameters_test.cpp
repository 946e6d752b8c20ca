#include "base_modules/navigation/navigationtesting.h"

#include "base/text/floattostring.h"
#include "navigation/catiastyle.h"
#include "navigation/cinema4dstyle.h"

namespace KELO {
namespace {

using namespace Testing;

class NavigationParameters : public NavigationFixture {
protected:
    // Runs only what waits in the module's own queue (the camera's notifications), so the parameter
    // changes they post are still on their way.
    void PumpModule()
    {
        while (EventPtr event = nav->GetQueue().Pop(0)) nav->processEvent(event.get());
    }
};

TEST_F(NavigationParameters, RegistersItsParametersWithTheCamerasValues)
{
    scene->SetCameraParameters(CAMERA, 0, 0, 0.5f, 2000, 60, -1);
    scene->SetEyeSeparation(CAMERA, 0.0625f);
    Start();
    const std::vector<std::pair<const char*, const char*>> values = {
        {"navigationStyle", "KELO"}, {"cameraCenterDistance", "30"}, {"FOV", "60"}, {"nearPlane", "0.5"},
        {"farPlane", "2000"}, {"eyeSeparation", "0.0625"}, {"rotspeed", "0.005"}, {"zoomspeed", "0.2"},
        {"cruisespeed", "0.06"}, {"panspeed", "0.06"}, {"upFix", "0"}, {"activeStereo", "0"},
        {"lockAspectRatio", "0"}, {"width", "8"}, {"height", "6"}, {"offset", "0,0,10"}};
    for (const auto& [name, value] : values) EXPECT_EQ(Parameters().Get(ID(name)), value) << name;
    // Until they change, the module sends no planes or field of view of its own.
    EXPECT_EQ(nav->fov, 0);
    EXPECT_EQ(nav->nearPlane, 0);
}

TEST_F(NavigationParameters, PresetValuesGoToTheCameraAtTheFirstRegistration)
{
    SetPreset("cameraCenterDistance", "12");
    SetPreset("FOV", "70");
    SetPreset("nearPlane", "0.25");
    SetPreset("eyeSeparation", "0.07");
    Start();
    EXPECT_EQ(TheCamera().centerDistance, 12);
    EXPECT_EQ(TheCamera().fov, 70);
    EXPECT_EQ(TheCamera().nearPlane, 0.25f);
    EXPECT_EQ(TheCamera().farPlane, 10000);   // no preset: the camera's own
    EXPECT_EQ(TheCamera().eyeSeparation, 0.07f);
}

TEST_F(NavigationParameters, AnUnreadableCenterDistanceKeepsTheCamerasOwn)
{
    SetPreset("cameraCenterDistance", "far");
    Start();
    EXPECT_EQ(CenterDistance(), 30);
    SetParameter("cameraCenterDistance", "18.5");
    EXPECT_EQ(CenterDistance(), 18.5f);
    log.Clear();
    SetParameter("cameraCenterDistance", "near");
    EXPECT_EQ(CenterDistance(), 18.5f);
    EXPECT_TRUE(log.Has("<Param>Invalid parameter type (FLOAT) Navigation.cameraCenterDistance.0 near", 1));
}

TEST_F(NavigationParameters, UnreadableValuesAreReportedAndKeepTheirValues)
{
    Start();
    struct Case {
        const char* name;
        const char* text;
        const char* message;
        int level;
    };
    const Case cases[] = {
        {"rotspeed", "abc", "<Param>Invalid parameter type (FLOAT) Navigation.rotspeed.0 abc", 1},
        {"width", "", "<Param>Invalid parameter type (FLOAT) Navigation.width.0 ", 1},
        {"upFix", "yes", "<Param>Invalid parameter type (INT)Navigation.upFix.0", 1},
        {"offset", "1,2", "<Navigation> Offset is not defined properly.", 2},
    };
    for (const Case& c : cases) {
        log.Clear();
        SetParameter(c.name, c.text);
        EXPECT_TRUE(log.Has(c.message, c.level)) << c.name;
    }
    EXPECT_EQ(nav->rotSpeed, 0.005f);
    EXPECT_EQ(nav->width, 8);
    EXPECT_EQ(nav->upFix, 0);
    EXPECT_EQ(nav->offset, (Vector3{1, 2, 10}));   // the two that were there
    EXPECT_EQ(log.Count(), 1u);                     // one message for the missing z
}

TEST_F(NavigationParameters, TheAspectLockKeepsTheRatioAndWritesTheAdjustedSideBack)
{
    Start();
    SetParameter("lockAspectRatio", "1");
    SetParameter("width", "16");
    EXPECT_EQ(nav->height, 12);
    EXPECT_EQ(Parameters().Get(ID("height")), "12");
    SetParameter("height", "3");
    EXPECT_EQ(nav->width, 4);
    EXPECT_EQ(Parameters().Get(ID("width")), "4");
    // A ratio that no short text holds exactly still settles after one round.
    SetParameter("width", "7");
    EXPECT_TRUE(Pump(100));
    EXPECT_EQ(Parameters().Get(ID("height")), FloatToString(nav->height));
    EXPECT_NEAR(nav->height, 5.25f, 1e-5f);
}

TEST_F(NavigationParameters, ALockThatIsOnFromTheStartHasItsRatio)
{
    SetPreset("lockAspectRatio", "1");
    Start();
    SetParameter("width", "16");
    EXPECT_EQ(nav->height, 12);
}

TEST_F(NavigationParameters, CameraParametersGoToTheSecondQueueWhenTheirParametersChange)
{
    Start();
    SetParameter("width", "10");   // with near, far and FOV as last parsed: none yet, so the camera keeps its own
    EXPECT_EQ(Of(second, "SCENE_CAMERA_PARAMETERS_SET"), std::vector<std::string>{"SCENE_CAMERA_PARAMETERS_SET 0 1 0 0 0 0"});
    second.clear();
    SetParameter("FOV", "50");
    EXPECT_EQ(TheCamera().fov, 50);
    // The changed camera tells the module its planes, which then travel along with the next requests.
    EXPECT_EQ(Of(second, "SCENE_CAMERA_PARAMETERS_SET"),
              (std::vector<std::string>{"SCENE_CAMERA_PARAMETERS_SET 0 1 0 0 50 0", "SCENE_CAMERA_PARAMETERS_SET 0 1 1 0 50 0",
                                        "SCENE_CAMERA_PARAMETERS_SET 0 1 1 10000 50 0"}));
    second.clear();
    SetParameter("rotspeed", "0.01");
    EXPECT_TRUE(Of(second, "SCENE_CAMERA_PARAMETERS_SET").empty());
}

TEST_F(NavigationParameters, SwitchingActiveStereoOffRestoresTheCenteredCamera)
{
    Start();
    SetParameter("activeStereo", "1");
    EXPECT_EQ(Of(main, "RENDER_SERVER_SET"), std::vector<std::string>{"RENDER_SERVER_SET 3 1"});
    EXPECT_EQ(Of(main, "SCENE_RENDER"), std::vector<std::string>{"SCENE_RENDER 0 1 3 1"});
    scene->SetGenericProjection(CAMERA, 1, 100, {0, 0, 0}, Camera::EYE_STEREO, 0.06f, {-1, -1, -1}, {1, -1, -1},
                                {-1, 1, -1}, {1, 0, 0}, {0, 0, -1});
    ASSERT_TRUE(Pump());
    main.clear();
    SetParameter("activeStereo", "0");
    EXPECT_EQ(TheCamera().perspective, Camera::PERSPECTIVE_CENTERED);
    EXPECT_EQ(TheCamera().eye, Camera::EYE_CENTER);
    // The render window is set up again: first its server, then the render request.
    std::vector<std::string> order;
    for (const std::string& r : main)
        if (r.rfind("RENDER_SERVER_SET", 0) == 0 || r.rfind("SCENE_RENDER", 0) == 0) order.push_back(r);
    EXPECT_EQ(order, (std::vector<std::string>{"RENDER_SERVER_SET 3 1", "SCENE_RENDER 0 1 3 0"}));
}

TEST_F(NavigationParameters, CameraChangesMadeElsewhereReachTheParameters)
{
    Start();
    scene->SetCameraParameters(CAMERA, 0, 0, 2, 500, 35, 1);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(Parameters().Get(ID("FOV")), "35");
    EXPECT_EQ(Parameters().Get(ID("nearPlane")), "2");
    EXPECT_EQ(Parameters().Get(ID("farPlane")), "500");
    EXPECT_EQ(Parameters().Get(ID("upFix")), "1");
    EXPECT_EQ(nav->fov, 35);
    EXPECT_EQ(nav->upFix, 1);
    scene->SetCameraCenterDistance(CAMERA, 25);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(Parameters().Get(ID("cameraCenterDistance")), "25");

    // During a drag the camera's own notifications are not copied back.
    main.clear();
    nav->interacting = true;
    scene->SetCameraParameters(CAMERA, 0, 0, 0, 0, 40, -1);
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(Of(main, "PARAM_SET").empty());
}

// Each wheel step dollies and changes the centre distance, and the parameter follows the camera. A copy
// of an older distance that arrives after the camera moved on is not applied again.
TEST_F(NavigationParameters, TheCenterDistanceFollowsDolliesWithoutGoingBack)
{
    Start();
    Feed(Wheel(-120));
    PumpModule();   // the copy of the first distance is on its way
    Feed(Wheel(-120));
    ASSERT_TRUE(Pump(1000));
    const float distance = CenterDistance();
    EXPECT_GT(distance, 40);
    EXPECT_TRUE(VectorNear(scene->GetCameraCenter(CAMERA), {0, 0, 0}, 1e-3f));
    EXPECT_EQ(Parameters().Get(ID("cameraCenterDistance")), FloatToString(distance));
    // The user's own value still reaches the camera.
    SetParameter("cameraCenterDistance", "5");
    EXPECT_EQ(CenterDistance(), 5);
}

TEST_F(NavigationParameters, EyeSeparationGoesToTheCamera)
{
    Start();
    SetParameter("eyeSeparation", "0.063");
    EXPECT_EQ(TheCamera().eyeSeparation, 0.063f);
}

TEST(NavigationActions, RadioListsChooseOneAndToggleListsFlip)
{
    NavigationActionList list = {{ParameterID("Nav", "a", "0"), 1}, {ParameterID("Nav", "b", "0"), 0},
                                 {ParameterID("Nav", "c", "0"), 1}};
    auto change = [](const char* name, const char* instance = "0") {
        return NewEvent<Event::PARAM_CHANGED>(ParameterID("Nav", name, instance), wxString("whatever"), wxString());
    };
    auto states = [&] {
        std::vector<int> out;
        for (const NavigationAction& a : list) out.push_back(a.active);
        return out;
    };
    const EventPtr b = change("b");
    ResetActionGroup(*b, list);
    EXPECT_TRUE(ToggleActions(*b, list));
    EXPECT_EQ(states(), (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(ToggleActions(*b, list));   // whatever the text, a change toggles
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0}));
    const EventPtr other = change("b", "1");   // another instance's parameter
    ResetActionGroup(*other, list);
    EXPECT_FALSE(ToggleActions(*other, list));
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0}));
}

// Storing an action's parameter again would post a change of it, and a change is a press: the page's
// rebuild must not press its own buttons.
TEST_F(NavigationParameters, RebuildingThePagePressesNoButtons)
{
    Start("CATIA");
    PressButton("flyMode");
    EXPECT_TRUE(nav->CATIA().flyModeAction.active);   // and stays so after the rebuild it caused
    EXPECT_FALSE(AnyActionOn(nav->CATIA().flyActions));
    PressButton("flyMode");
    EXPECT_FALSE(nav->CATIA().flyModeAction.active);
    EXPECT_FALSE(AnyActionOn(nav->CATIA().viewActions));

    SetParameter("navigationStyle", "Cinema4D");
    PressButton("zoomCinema4D");
    SetParameter("navigationStyle", "KELO");
    SetParameter("navigationStyle", "Cinema4D");
    SetParameter("navigationStyle", "CATIA");
    SetParameter("navigationStyle", "Cinema4D");
    SetParameter("rotspeed", "0.004");   // any other change: the style's buttons stay as they are
    std::vector<int> states;
    const Navigation::NavigationStyleCinema4DSpecific& cinema =
        static_cast<const Navigation::NavigationStyleCinema4DSpecific&>(nav->CurrentStyle());
    for (const NavigationAction& a : cinema.actions) states.push_back(a.active);
    EXPECT_EQ(states, (std::vector<int>{0, 1, 0}));
    EXPECT_FALSE(nav->CATIA().flyModeAction.active);
    EXPECT_FALSE(AnyActionOn(nav->CATIA().viewActions));
}

}  // namespace
}  // namespace KELO
