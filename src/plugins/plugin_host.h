// What the loading and the playback exports of the plug-in host share.
#pragma once

namespace vorn {

// Stops the file through the input plug-in if one is playing, as VORN_WAP_Stop does: called
// before a plug-in is removed, so that the decoder is no longer running when a DLL is released.
void stop_plugin_file();

}  // namespace vorn
