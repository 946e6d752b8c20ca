#pragma once
// wxWidgets' base library up, with its log quiet, for as long as the object lives: the parsers log
// through it. A benchmark file holds one at namespace scope.

#include <wx/init.h>
#include <wx/log.h>

namespace KELO::Bench {

struct WxBase {
    WxBase()
    {
        wxInitialize();
        wxLog::EnableLogging(false);
    }
    ~WxBase() { wxUninitialize(); }
    WxBase(const WxBase&) = delete;
    WxBase& operator=(const WxBase&) = delete;
};

}  // namespace KELO::Bench
