// The scrolling pick-list: items in a box under a title, with a highlight
// bar, a shadow and, when they do not all fit, a scroll bar. Runs modally or
// is driven one key per call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/tables.h"

namespace porteye {

// Action codes passed in and handed back.
inline constexpr int16_t kPickModal = 0;     // open and run until a deciding key
inline constexpr int16_t kPickOpenStep = 1;  // open, handle at most one key
inline constexpr int16_t kPickRedraw = 2;    // redraw items and highlight, one key
inline constexpr int16_t kPickStep = 3;      // handle at most one key
inline constexpr int16_t kPickDecided = 4;   // in: as 1; out: Enter or Esc, list shown
inline constexpr int16_t kPickClose = 5;     // restore the background and close
inline constexpr int16_t kPickHelp = 6;      // out: F1 pressed; in: resume modally

// items: elements 1..N are listed (N the last non-empty one); "-" elements
// become separator lines. The cursor is at the box's top-left corner when
// a call opens the list. key receives the last key (typed characters in
// upper case, "" when none).
void PickList(std::vector<std::string>& items, int16_t& selection, int16_t& offset, int16_t& width,
              int16_t& bottom, std::string& key, int16_t& action, const ColorSchemeRecord& scheme,
              const std::string& title);

// Forgets an open list without touching the screen (for tests).
void ResetPickListState();

}  // namespace porteye
