#pragma once

// The hosting service's addresses; both are settings that can point elsewhere
// (the local emulation, for the demo and the tests).
inline constexpr const char* kDefaultMemberHost = "members.freewebs.com";
inline constexpr const char* kDefaultPublicSiteAddress = "http://www.freewebs.com";
