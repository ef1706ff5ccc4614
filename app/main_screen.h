// The main screen's drawing: the bars, the column ruler and tick row, the
// legends, the output box, and the receive window, drawn again from the
// receive history at a new size and cleared by F3.
#pragma once

#include <cstdint>

namespace porteye {

// The colour received bytes show in.
inline constexpr int16_t kReceiveColor = 15;

// Draws the whole main screen at the layout of the mode in effect (taken
// anew), puts the cursor at (4, 1), visible; a resize from then on lays it
// out again.
void DrawMainScreen();
// The two legend rows, the last of the screen.
void ShowLegends();
// The receive window drawn again from the receive history at the layout's
// width: the bytes since the window was last cleared, laid out as though
// they had been received in a window of that width, ending at the receive
// position, which the window's rows then hold. Without a history the
// window is blank and the receive position its first cell.
void DrawWindowFromHistory();

// F3: clears the receive window and the count.
void ClearReceiveWindow();

}  // namespace porteye
