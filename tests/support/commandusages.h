/*
 * Holds the expected help output as an array of entries and joins it into one string on request,
 * so a changed usage text needs an edit in one place.
 */
#pragma once
// What "help" lists: the thirty commands' usage texts in character order, one a line after the heading.
// The interpreter's own tests and the end-to-end script tests expect the same text.

#include <string>

namespace KELO::Testing {

// A comma ends each entry, not a line: the two adjacent literals of fullscreenset join into one
// usage text. A comma lost between two commands would merge them the same way and still compile.
inline constexpr const char* COMMAND_USAGES[] = {
    "adamstodeltagen adamsfile:string",
    "bin2c filename:string",
    "cardisplay texturepath:string ratiox:unsigned ratioy:unsigned",
    "exit",
    "exportscene sceneID:unsigned fileName:string [rootID:unsigned]",
    "fit windowID:unsigned",
    "forbidmodule moduleName:string",
    "fullscreen windowID:unsigned [enable:bool]",
    "fullscreenset windowID:unsigned fsMode:unsigned [positionX:unsigned] [positionY:unsigned] [sizeX:unsigned] "
    "[sizeY:unsigned] [colorRGB:unsigned]",
    "getparam [module[.param[.instID]]:string]",
    "getvideomodes [displayID:unsigned]",
    "help",
    "importscene fileName:string [sceneID:unsigned] [nodeID:unsigned]",
    "listmodules",
    "listscenes",
    "ls [path:string]",
    "modhelp [module:string]",
    "renderimage sceneID:unsigned cameraID:unsigned width:unsigned height:unsigned fileName:string",
    "renderscene [sceneID:unsigned]",
    "resetview windowID:unsigned",
    "runmodule moduleName:string",
    "runonclient nodename:string command:string",
    "setloglevel loglevel:string",
    "setparam module[.param[.instID]]:string value:string",
    "setvideomode displayID:unsigned width:unsigned height:unsigned bpp:unsigned refresh:unsigned",
    "showpane panename:string show:bool",
    "showparam paramname:string show:bool",
    "switchvideoouts displayID:unsigned width:unsigned height:unsigned bpp:unsigned refresh:unsigned",
    "usemodule moduleName:string",
    "wait time[ms]:unsigned",
};

// Starts with the heading and adds each entry with its own newline, so the last line ends in one
// too. The text begins "Available commands:\nadamstodeltagen adamsfile:string\n"; a comparison has
// to count that final newline.
inline std::string HelpText()
{
    std::string text = "Available commands:\n";
    for (const char* usage : COMMAND_USAGES) text += std::string(usage) + "\n";
    return text;
}

}  // namespace KELO::Testing
