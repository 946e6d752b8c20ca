// Drives the DeltaGen variant reader over hostile bytes: whatever the file, it posts only variants and
// their details, each variant once per engine.
#include "iocsb/deltagenvariantparser.h"
#include "kernel/events/event.h"

#include <wx/mstream.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    wxMemoryInputStream stream(data, size);
    std::size_t variants = 0;
    KELO::DeltaGenVariantParser parser(stream, 0, KELO::CountedPtr<KELO::Scene>(), [&variants](KELO::EventPtr event) {
        if (event->type == KELO::Event::SCENE_VARIANT_ADD) {
            if (!KELO::PayloadOf<KELO::Event::SCENE_VARIANT_ADD>(*event).variant) std::abort();
            ++variants;
        } else if (event->type != KELO::Event::SCENE_VARIANT_DETAIL_STATE_SET) {
            std::abort();
        }
    });
    const bool ok = parser.Parse();
    if (!ok && variants != 0) std::abort();
    if (variants > size / 8 + 1) std::abort();   // an engine takes more bytes than that
    return 0;
}
