// The settings screen (F2 on the main screen) and its one-line field editor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace porteye {

// Opens the settings screen; on Enter with a UART present at the chosen
// address stores the settings, reprograms the port and reopens the capture
// log. Every way out restores the screen and the cursor and redraws the
// status line.
void SettingsScreen();

// Edits text over length cells at (row, column), taking only the allowed
// characters ("0" and "8" on the last cell). Ends on a key that occurs in
// exit_keys (extended keys and control codes only) and writes that key into
// exit_keys. text always comes back length characters long. row and column
// are those of the 80x25 area (screen/layout.h).
void EditField(int16_t row, int16_t column, int16_t length, const std::string& allowed,
               std::string& text, std::string& exit_keys);

// The choice rings, exposed for tests.
int16_t StepRing(int16_t value, int16_t delta, int16_t low, int16_t high);
// The other port's IRQ ring: 2, 3, 4, 5, 7, 10, 11, 12, 13, 15.
int16_t StepIrq(int16_t irq, int16_t delta);
// The rate ring: the listed rates (kBaudRates), and the rate in effect when
// the screen opened in its place among them where it is not one of them.
std::vector<int32_t> RateRing(int32_t configured_rate);
// The rate delta places on from rate in that ring, wrapping at both ends.
int32_t StepRate(int32_t rate, int16_t delta, int32_t configured_rate);

// Makes a device's address and IRQ the ones the other port starts at on the
// settings screen (a device put at an address of its own). False, and
// nothing changed, for the address of COM1 to COM4.
bool OfferOtherPort(int16_t base_address, int16_t irq);

}  // namespace porteye
