// Plug-ins that call the library back from inside a call the library made into them. Removing
// a plug-in there cannot be done at once: its member is still running (a second Quit and a
// second release would follow, or the relay would wait for the very call that asked), so the
// removal is noted and carried out when the outermost plug-in export on the host's thread
// returns. Loads asked for from inside such a call are refused by the loading part.
#include "plugin_host.h"

namespace vorn {
namespace {

thread_local int calls_into_plugins = 0;
thread_local int exports_running = 0;
// The outermost export on this thread was called from inside a plug-in (its own thread, or a
// DLL's start-up): nothing can be deferred to its end.
thread_local bool outermost_called_from_plugin = false;

// Touched only on the host's thread: the occupant of each slot (0: empty) and the occupant whose
// removal was asked for (0: none). Numbering the occupants keeps a removal asked for by one
// plug-in from falling on the plug-in loaded after it.
struct SlotRequests {
    unsigned occupant = 0;
    unsigned removal = 0;
};
SlotRequests input_requests, output_requests;
unsigned occupants_so_far = 0;

SlotRequests& requests(Slot slot) { return slot == Slot::input ? input_requests : output_requests; }

void run_deferred_removals() {
    // A removal calls plug-ins again, which may ask for more; each one empties a slot, so this ends.
    for (;;) {
        if (output_requests.removal != 0 && output_requests.removal == output_requests.occupant) {
            output_requests.removal = 0;
            remove_output_plugin();
        } else if (input_requests.removal != 0 && input_requests.removal == input_requests.occupant) {
            input_requests.removal = 0;
            remove_input_plugin();
        } else {
            output_requests.removal = input_requests.removal = 0;
            return;
        }
    }
}

}  // namespace

IntoPlugin::IntoPlugin() { ++calls_into_plugins; }
IntoPlugin::~IntoPlugin() { --calls_into_plugins; }
bool called_back_from_plugin() { return calls_into_plugins > 0; }

PluginExport::PluginExport() {
    if (exports_running++ == 0) outermost_called_from_plugin = calls_into_plugins > 0;
}
PluginExport::~PluginExport() {
    // Still counted as running while the deferred removals go, so that a plug-in asking for
    // another one from its Quit is deferred again rather than removed inside that Quit.
    if (exports_running == 1 && !outermost_called_from_plugin) run_deferred_removals();
    --exports_running;
}

void slot_taken(Slot slot) { requests(slot) = SlotRequests{++occupants_so_far, 0}; }
void slot_emptied(Slot slot) { requests(slot) = SlotRequests{}; }

void defer_removal(Slot slot) {
    if (outermost_called_from_plugin) return;
    SlotRequests& slot_requests = requests(slot);
    slot_requests.removal = slot_requests.occupant;
}

}  // namespace vorn
