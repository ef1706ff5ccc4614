// The title screen and the key wait that the pop-ups share.
#pragma once

#include <array>
#include <string>

#include "platform/types.h"

namespace porteye {

// The block-letter banner: rows 5-11 and 13-19, columns 15-67 (53 cells).
inline constexpr int kBannerRows = 7;
inline constexpr int kBannerWidth = 53;
extern const std::array<std::string, kBannerRows> TitleBannerTop;
extern const std::array<std::string, kBannerRows> TitleBannerBottom;

// Shows the title screen until a key comes. Any key but ESC returns true
// with the screen cleared in bright white on black and the cursor hidden;
// ESC ends the program and returns false (only the scripted platform's
// program end returns at all).
bool TitleScreen();

// Drops every key already waiting, then waits for one key and returns it.
platform::KeyString WaitKey();

}  // namespace porteye
