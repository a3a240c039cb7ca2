// Between the outputs and the machine's own devices (machine_devices_windows.cpp in the Windows
// build; natively there are none).
#pragma once

#include <string>

#include "device_thread.h"
#include "sound_devices.h"

namespace standin::outputs {

// Opens the machine's device for the output and driver and starts feeding it; `kind` names the
// device opened (waveout, dsound). False when none opens.
bool open_machine_output(const OutputRequest& request, BufferShape shape, const char*& kind);
void close_machine_output();

}  // namespace standin::outputs
