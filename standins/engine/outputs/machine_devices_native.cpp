// The native build uses no machine devices: outputs play into the paced device, recording hears
// the stand-in's known signals.
#include "machine_devices.h"

namespace standin::outputs {

bool machine_devices_in_use() { return false; }
std::optional<std::vector<std::string>> machine_output_drivers(int) { return std::nullopt; }
std::optional<std::vector<std::string>> machine_record_drivers() { return std::nullopt; }
void forget_machine_devices() {}
bool open_machine_output(const OutputRequest&, BufferShape, const char*&) { return false; }
void close_machine_output() {}
bool start_capture(int, const CaptureFormat&) { return false; }
uint32_t take_captured(uint8_t*, uint32_t) { return 0; }
void stop_capture() {}
bool capture_running() { return false; }

}  // namespace standin::outputs
