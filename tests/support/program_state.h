// Every module's state back to what the program starts with, for fixtures
// and benchmarks that run the program, or the layers under it, on a
// scripted machine. Each module's state is one record, reset by one
// assignment in its Reset…State.
#pragma once

#include "app/file_send.h"
#include "app/main_loop.h"
#include "app/shell_state.h"
#include "config/config_string.h"
#include "screen/layout.h"
#include "screen/message_box.h"
#include "screen/pick_list.h"
#include "screen/video.h"
#include "serial/port_setup.h"
#include "serial/receive_history.h"
#include "shared/settings.h"
#include "shared/tables.h"

namespace porteye::testing {

inline void ResetProgramState() {
  ResetVideoState();
  ResetLayoutState();
  ResetMessageBoxState();
  ResetPickListState();
  ResetTablesState();
  ResetSettingsState();
  ResetShellState();
  ResetConfigState();
  ResetSerialState();
  ResetMainLoopState();
  ResetReceiveHistoryState();
  ResetFileSendState();
}

}  // namespace porteye::testing
