// stb_vorbis's implementation (Debian libstb-dev ships it inside its header), compiled on its
// own so that build options for third-party code apply to it alone.
#define STB_VORBIS_NO_STDIO
#include <stb_vorbis.h>
