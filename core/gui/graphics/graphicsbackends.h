#pragma once
// What the GUI library lends the headless scene model at start-up: the image class for every file that
// is neither DDS nor Radiance (ImageCommon, through the wxWidgets image handlers), the GL texture
// uploader of the DDS and Radiance images, the GL side of render targets, the fonts of 3D text, and the
// pixel images that scene files embed.

namespace KELO {

// Installs them; call once, before the kernel starts loading scenes. They stay installed for the
// rest of the process.
void InstallGraphicsBackends();

}  // namespace KELO
