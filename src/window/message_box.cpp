// The message box: small numbers for the system's button sets and icons, and the library's
// own answer numbers.
#include "conversions.h"
#include "export.h"
#include "window_system.h"

using namespace vorn;

namespace {

UINT button_style(double buttons) {
    if (is(buttons, 1)) return MB_OKCANCEL;
    if (is(buttons, 2)) return MB_YESNO;
    if (is(buttons, 3)) return MB_YESNOCANCEL;
    if (is(buttons, 4)) return MB_RETRYCANCEL;
    if (is(buttons, 5)) return MB_ABORTRETRYIGNORE;
    return MB_OK;
}

UINT icon_style(double icon) {
    if (is(icon, 1)) return MB_ICONINFORMATION;
    if (is(icon, 2)) return MB_ICONERROR;
    if (is(icon, 3)) return MB_ICONWARNING;
    if (is(icon, 4)) return MB_ICONQUESTION;
    return 0;
}

double answer_number(int answer) {
    switch (answer) {
    case IDOK: return 1;
    case IDCANCEL: return 2;
    case IDYES: return 3;
    case IDNO: return 4;
    case IDRETRY: return 5;
    case IDABORT: return 6;
    case IDIGNORE: return 7;
    default: return 0;
    }
}

}  // namespace

VORN_EXPORT double VORN_CDECL VORN_WIN_MessageBox(const char* text, const char* caption, double buttons, double icon) {
    // Null goes on to the system, which shows an empty text or its own default caption.
    return answer_number(MessageBoxA(host_window(), text, caption, icon_style(icon) + button_style(buttons)));
}
