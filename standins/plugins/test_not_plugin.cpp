// A DLL that is no plug-in: without ENTRY_NAME it exports no entry at all; with it, an entry of
// that name that returns a null record.
#include "plugin_records.h"
#include "test_journal.h"

#ifdef ENTRY_NAME
PLUGIN_ENTRY void* PLUGIN_CALL ENTRY_NAME() {
    test_plugin::journal("entry");
    return nullptr;
}
#else
PLUGIN_ENTRY int not_a_plugin() { return 0; }
#endif
