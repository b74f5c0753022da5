#pragma once

// Whether Caps Lock, Num Lock and Scroll Lock are on, for the status bar.
struct LockKeyState {
    bool bCaps = false;
    bool bNum = false;
    bool bScroll = false;
    bool operator==(const LockKeyState&) const = default;
};

LockKeyState GetLockKeyState();
