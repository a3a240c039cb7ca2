// The open-file dialog and dropped files, both handed back as '|' lists.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "conversions.h"
#include "export.h"
#include "window_system.h"

using namespace vorn;

namespace {

constexpr std::size_t kDialogResultSize = 5000;
// The older form of OPENFILENAME, without the members added in Windows 2000.
constexpr DWORD kOpenFileNameSize = 76;
constexpr DWORD kDialogFlags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
constexpr UINT kFileCount = 0xFFFFFFFFu;
constexpr std::size_t kDropListLength = sizeof(LibraryState::DropList) - 1;

char dialog_result[kDialogResultSize];

// "Wave|*.wav" or "Wave|*.wav|" becomes the system's list "Wave\0*.wav\0\0". Built to the
// filter's own length: no fixed buffer for a filter to overrun. Null: no list, no filter.
std::optional<std::string> filter_list(const char* filter) {
    if (!filter) return std::nullopt;
    std::string list(filter);
    for (char& c : list) {
        if (c == '|') c = '\0';
    }
    list += '\0';
    list += '\0';
    return list;
}

// The dialog's multiple-selection answer, NUL-separated and ended by a second NUL, becomes a
// '|' list. The last byte of the buffer is never turned, so the scan stays inside the result
// and the text is terminated even when the dialog filled the buffer.
void bar_separated(char (&result)[kDialogResultSize]) {
    bool turned_before = false;
    for (std::size_t i = 0; i + 1 < kDialogResultSize; ++i) {
        if (result[i] != '\0') {
            turned_before = false;
            continue;
        }
        if (turned_before) return;
        result[i] = '|';
        turned_before = true;
    }
}

}  // namespace

VORN_EXPORT const char* VORN_CDECL VORN_WIN_OpenFileDialog(const char* filter, const char* folder, double multiple,
                                                            const char* extension) {
    // A null filter, folder or extension is the system's own default: no filter, the current
    // folder, no extension added.
    const bool several = is(multiple, 1);
    std::optional<std::string> filters = filter_list(filter);
    std::memset(dialog_result, 0, sizeof dialog_result);

    OPENFILENAMEA dialog;
    std::memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = kOpenFileNameSize;
    dialog.hwndOwner = host_window();
    dialog.lpstrFilter = filters ? filters->data() : nullptr;
    dialog.lpstrFile = dialog_result;
    dialog.nMaxFile = kDialogResultSize;
    dialog.lpstrInitialDir = folder;
    dialog.lpstrDefExt = extension;
    dialog.Flags = kDialogFlags | (several ? OFN_ALLOWMULTISELECT : 0);
    if (!GetOpenFileNameA(&dialog)) return nullptr;

    dialog_result[kDialogResultSize - 1] = '\0';
    if (several) bar_separated(dialog_result);
    return dialog_result;
}

VORN_EXPORT double VORN_CDECL VORN_WIN_SetDragAccept(double accept) {
    DragAcceptFiles(host_window(), to_int(accept));
    return 0;
}

VORN_EXPORT const char* VORN_CDECL VORN_WIN_GetDrop() {
    MSG message;
    std::memset(&message, 0, sizeof message);
    if (!PeekMessageA(&message, host_window(), 0, 0, PM_NOREMOVE) || message.message != WM_DROPFILES) {
        return state.DropList;
    }
    HDROP drop = reinterpret_cast<HDROP>(message.wParam);
    UINT count = DragQueryFileA(drop, kFileCount, nullptr, 0);

    // Whole names only: a list too long for DropList ends after the last name that fits.
    // Each name is fetched at its own length, so a long name is neither cut nor overruns.
    std::string list;
    UINT taken = 0;
    for (UINT i = 0; i < count; ++i) {
        std::size_t separator = i ? 1 : 0;
        UINT length = DragQueryFileA(drop, i, nullptr, 0);
        if (length > kDropListLength || list.size() + separator + length > kDropListLength) break;
        std::string name(length + 1, '\0');
        name.resize(std::min(DragQueryFileA(drop, i, name.data(), length + 1), length));
        if (separator) list += '|';
        list += name;
        ++taken;
    }
    // No files, or not even the first name fits: the list stays as it was.
    if (taken == 0) return state.DropList;
    std::memcpy(state.DropList, list.data(), list.size());
    state.DropList[list.size()] = '\0';
    return state.DropList;
}

VORN_EXPORT double VORN_CDECL VORN_WIN_ClearDrop() {
    std::strcpy(state.DropList, "0");
    return 0;
}
