#include "app/display_texts.h"

namespace porteye {

const std::string LegendLine1 =
    "F1=Help  F2=Settings  F3=Clear  F4=ASCII  F5=Output  F6=Send  F7=DTR~  F8=RTS~  ";
const std::string LegendLine2 =
    "ESC=Quit F9=SndXOFF  F10=SndXON  DTR=Hi  DSR=Low RTS=Low CTS=Hi  DCD=Low RI=Low ";

// The help texts, joined from their fragments with nothing between them.
const std::string MainHelpText =
    "PORTEYE allows you to view data inputted from any serial port. "
    "All data is displayed exactly as received with control codes "
    "appearing as their displayable ASCII characters (carriage "
    "returns appear as a musical notes, etc.). The current COM parameters "
    "are displayed in the upper left corner. Pressing "
    "F2 allows you to change the communications settings. "
    "The total number of characters received is displayed in the upper right corner. "
    "Function key F3 clears the screen and resets the number of bytes "
    "received to 0.  Function key F4 will pop up a movable ASCII chart. "
    "Function key F5 moves the cursor to the output "
    "box so that you can edit an 'output' string. Pressing F6 causes the output string to be "
    "sent "
    "out the serial port. F7 & F8 are used to toggle the serial port Data Terminal Ready line "
    "and Request to Send line respectively. "
    "F9 transmits an XOFF and F10 transmits an XON character. Ctrl+F9 (or Alt+B) sends a "
    "break of a quarter of a second. Ctrl+F6 (or Alt+F) sends a file: type its name and press "
    "Enter; ESC stops the send. PgUp shows the history of what came in. Alt+1 ... Alt+0 give "
    "F1 ... F10 where the terminal keeps a key. The output editor takes Alt+Enter to keep the "
    "string where Shift+Enter does not reach PORTEYE (tmux by default). To exit from this HELP "
    "screen press any key...";
const std::string EditorHelpText =
    "Edit the output data string using the cursor control keys. Use Shift+Backspace to backspace "
    "over characters. "
    "To enter control codes or characters that cannot be typed, "
    "press function key F4 to pop up an ASCII character menu. "
    "When finished editing the output string press Shift+Enter to save "
    "the string or press Shift+ESC to abort. "
    "To send the output string, exit from the output editor and "
    "press function key F6.";

}  // namespace porteye
