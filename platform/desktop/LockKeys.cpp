/*
 * Takes one snapshot of the toggle state of all three lock keys through wxGetKeyState.
 */
#include "platform/desktop/LockKeys.h"

#include <wx/utils.h>

LockKeyState GetLockKeyState() {
    LockKeyState state;
    state.bCaps = wxGetKeyState(WXK_CAPITAL);
    state.bNum = wxGetKeyState(WXK_NUMLOCK);
    state.bScroll = wxGetKeyState(WXK_SCROLL);
    return state;
}
