/*
 * Checks how event records are created, cloned and released through raw pointers. Records come
 * from NewEvent, CloneEvent or a factory, and each has to be handed to ReleaseEvent once, since
 * nothing here does so on its own. Most tests release the source before looking at the clone, so a
 * clone that still leaned on its source would read freed memory. Reference counts show whether
 * objects carried by a record are shared and let go again.
 */
#include "kernel/event.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

// Builds a default record of a type, as a factory of that type would lay it out.
Event* MakeDefault(std::int32_t type)
{
    // NewEvent needs its type as a template argument, so the list macro expands to one case per
    // type number to get there from a runtime value.
    switch (type) {
#define KELO_EVENT_MAKE(number, name, payload) \
    case number: return NewEvent<number>();
        KELO_EVENT_TYPES(KELO_EVENT_MAKE)
#undef KELO_EVENT_MAKE
    default: return nullptr;
    }
}

TEST(Event, EveryRecordTypeClonesAndReleases)
{
    Testing::LogCapture log;
    for (std::int32_t type = 0; type < Event::EVENT_TYPE_COUNT; ++type) {
        // The two queries do not travel as records, so there is nothing to clone.
        if (type == Event::SCENE_NODE_MATRIX_QUERY || type == Event::SCENE_VARIANT_STATE_QUERY) continue;
        Event* record = MakeDefault(type);
        ASSERT_NE(record, nullptr) << type;
        EXPECT_EQ(record->type, type);
        record->next = record;   // whatever the source's link, the clone's is null
        Event* clone = CloneEvent(record);
        ASSERT_NE(clone, nullptr) << Event::TypeName(type);
        EXPECT_EQ(clone->type, type);
        EXPECT_EQ(clone->next, nullptr);
        // Released ahead of the clone, so the second release would trip over anything the two
        // owned in common without counting it.
        ReleaseEvent(record);
        ReleaseEvent(clone);
    }
    EXPECT_EQ(log.Count(), 0u);   // leak checkers see the rest
}

TEST(Event, SynchronousAndUnknownTypesAreRefused)
{
    // 71 and 121 lie inside the range of type numbers and are refused all the same; 139 and -1 lie
    // just outside it at either end.
    const struct {
        std::int32_t type;
        const char* clone;
        const char* release;
    } cases[] = {
        {71, "CloneEvent: unknown event type 71", "ReleaseEvent: unknown event type 71"},
        {121, "CloneEvent: unknown event type 121", "ReleaseEvent: unknown event type 121"},
        {139, "CloneEvent: unknown event type 139", "ReleaseEvent: unknown event type 139"},
        {-1, "CloneEvent: unknown event type -1", "ReleaseEvent: unknown event type -1"},
    };
    for (const auto& c : cases) {
        // A fresh capture per case keeps the messages of one type from counting for the next.
        Testing::LogCapture log;
        Event header;
        header.type = c.type;
        EXPECT_EQ(CloneEvent(&header), nullptr);
        ReleaseEvent(&header);   // logs and frees nothing (the header lives on the stack)
        EXPECT_TRUE(log.Has(c.clone, 1));
        EXPECT_TRUE(log.Has(c.release, 1));
    }
}

TEST(Event, CloneOfParamChangedOwnsItsTexts)
{
    Event* source = NewEvent<Event::PARAM_CHANGED>(ParameterID("pool", "name", "3", "desc"), wxString("value"),
                                                   wxString("core.GUIEnvironment"));
    Event* clone = CloneEvent(source);
    ReleaseEvent(source);
    const auto& change = PayloadOf<Event::PARAM_CHANGED>(*clone);
    EXPECT_EQ(change.id.ToString(), "pool.name.3");
    // The description is not part of what ToString gives, so it needs a check of its own.
    EXPECT_EQ(change.id.description, "desc");
    EXPECT_EQ(change.value, "value");
    EXPECT_EQ(change.sender, "core.GUIEnvironment");
    ReleaseEvent(clone);
}

// Counts its own deletion.
class CountedMaterial : public Material {
public:
    CountedMaterial(int& deletions) : Material("m"), deletions(deletions) {}
    ~CountedMaterial() override { ++deletions; }
    // A reference to the test's counter, which must therefore outlive the material.
    int& deletions;
};

TEST(Event, ObjectRequestsShareTheirObject)
{
    int deletions = 0;
    CountedPtr<Material> material(new CountedMaterial(deletions));
    Event* source = NewEvent<Event::SCENE_MATERIAL_ADD>(std::uint16_t(1), material);
    Event* clone = CloneEvent(source);
    EXPECT_EQ(PayloadOf<Event::SCENE_MATERIAL_ADD>(*clone).material.Get(), material.Get());
    // One count each for the local handle, the source and the clone.
    EXPECT_EQ(material->GetReferenceCount(), 3);
    ReleaseEvent(source);
    ReleaseEvent(clone);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(material->GetReferenceCount(), 1);

    // An object whose request reaches nobody goes with the last record that holds it.
    Event* orphan = NewEvent<Event::SCENE_MATERIAL_ADD>(std::uint16_t(1), CountedPtr<Material>(new CountedMaterial(deletions)));
    // The record held the only handle, so releasing it deletes the material.
    ReleaseEvent(orphan);
    EXPECT_EQ(deletions, 1);
}

TEST(Event, TilesAreSharedByCount)
{
    auto tile = std::make_shared<RenderTileData>();
    tile->pixels = std::make_shared<std::vector<Vector4>>(4);
    // The record takes the shared pointer itself, so the count of the tile goes to 2, and to 3
    // with the clone.
    Event* data = NewEvent<Event::RENDER_TILE_DATA>(std::uint16_t(0), 0u, tile);
    EXPECT_EQ(tile.use_count(), 2);
    Event* clone = CloneEvent(data);
    EXPECT_EQ(tile.use_count(), 3);
    ReleaseEvent(clone);
    EXPECT_EQ(tile.use_count(), 2);
    ReleaseEvent(data);

    // This record takes the tile by value. Its pixels are still shared, so from here on it is
    // their count that moves: 2, then 3, then back to 1.
    Event* result = Event::CreateRenderTileResult(0, 5, *tile);
    EXPECT_EQ(tile->pixels.use_count(), 2);
    Event* copy = CloneEvent(result);
    EXPECT_EQ(tile->pixels.use_count(), 3);
    ReleaseEvent(result);
    ReleaseEvent(copy);
    EXPECT_EQ(tile->pixels.use_count(), 1);
}

TEST(Event, LightAndTrackingRecordsAreCopiedWhole)
{
    Light light;
    light.type = Light::SPOT;
    light.name = "lamp.ies";
    Event* set = Event::CreateSceneNodeLightSet(2, 9, light);
    TrackingData tracking;
    tracking.kind = 1;
    tracking.buttonList = {1, 2, 3};
    tracking.devices.resize(2);
    Event* track = NewEvent<Event::TRACKING_DATA>(tracking);
    // Both clones are made before either source is released, and the lists and names are read only
    // afterwards.
    Event* setClone = CloneEvent(set);
    Event* trackClone = CloneEvent(track);
    ReleaseEvent(set);
    ReleaseEvent(track);
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_LIGHT_SET>(*setClone).light.name, "lamp.ies");
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_LIGHT_SET>(*setClone).nodeID, 9u);
    EXPECT_EQ(PayloadOf<Event::TRACKING_DATA>(*trackClone).data.buttonList.size(), 3u);
    EXPECT_EQ(PayloadOf<Event::TRACKING_DATA>(*trackClone).data.devices.size(), 2u);
    ReleaseEvent(setClone);
    ReleaseEvent(trackClone);
}

TEST(Event, NamesAndHeaderOnlyRecords)
{
    EXPECT_STREQ(Event::TypeName(0), "QUIT");
    EXPECT_STREQ(Event::TypeName(65), "SCENE_NODE_ADD");
    EXPECT_STREQ(Event::TypeName(138), "RESERVED_138");
    // One past the last number gives a fixed text instead of a read beyond the names.
    EXPECT_STREQ(Event::TypeName(139), "UNKNOWN");
    EXPECT_TRUE(std::is_empty_v<EventPayload<Event::QUIT>>);
    EXPECT_TRUE(std::is_empty_v<EventPayload<Event::SCENE_BVH_OPTIMIZE>>);
}

}  // namespace
}  // namespace KELO
