// A DLL that is no plug-in, or a plug-in with nothing in it: without ENTRY_NAME it exports no
// entry at all; with it, an entry of that name that returns a null record; with EMPTY_RECORD
// (In_Module or Out_Module) as well, an entry that returns a record of the right version whose
// every member is null.
#include "plugin_records.h"
#include "test_journal.h"

#if defined(ENTRY_NAME) && defined(EMPTY_RECORD)
namespace {
char kDescription[] = PLUGIN_TAG;
EMPTY_RECORD record{};
}  // namespace

PLUGIN_ENTRY EMPTY_RECORD* PLUGIN_CALL ENTRY_NAME() {
    test_plugin::journal("entry");
    record.version = RECORD_VERSION;
    record.description = kDescription;
    return &record;
}
#elif defined(ENTRY_NAME)
// The entry has the type of the record it names: the host calls it through exactly that type.
#define RECORD_winampGetInModule2 In_Module
#define RECORD_winampGetOutModule Out_Module
#define RECORD_PASTE(name) RECORD_##name
#define RECORD_OF(name) RECORD_PASTE(name)
PLUGIN_ENTRY RECORD_OF(ENTRY_NAME)* PLUGIN_CALL ENTRY_NAME() {
    test_plugin::journal("entry");
    return nullptr;
}
#else
PLUGIN_ENTRY int not_a_plugin() { return 0; }
#endif
