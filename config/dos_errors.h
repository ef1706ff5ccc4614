// The file services' error word, the translation of DOS error codes into
// error numbers, and the critical-error hook on interrupt 24h that turns a
// failing disk or device into an error number instead of a prompt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/types.h"

namespace porteye {

// Error numbers, indexed by condition code: DOS codes 0-18 and the
// services' own codes 19-33 (a code above 33 uses entry 33).
extern const std::array<uint8_t, 34> ConditionTable;
// Error numbers, indexed by the critical-error code in DI (0-12; 13 and up
// use entry 13).
extern const std::array<uint8_t, 14> CriticalCodeTable;

// Conditions the services record themselves.
inline constexpr uint16_t kConditionInvalidHandle = 6;
inline constexpr uint16_t kConditionInvalidDrive = 15;
inline constexpr uint16_t kConditionBadFileName = 19;
inline constexpr uint16_t kConditionDiskFull = 21;
inline constexpr uint16_t kConditionDirectoryFull = 22;
inline constexpr uint16_t kConditionEndOfFile = 23;
inline constexpr uint16_t kConditionEmptyBuffer = 27;
inline constexpr uint16_t kConditionLockViolation = 30;
inline constexpr uint16_t kConditionSharingViolation = 31;
inline constexpr uint16_t kConditionReadOnlyFile = 32;

// DOS codes and extended errors the hook and the refinements look at
// (platform/files.h defines them).
using platform::kDosAccessDenied;
using platform::kDosFileExists;
using platform::kDosFileNotFound;
using platform::kDosLockViolation;
using platform::kDosPathNotFound;
using platform::kDosSharingViolation;

// The error word, the name buffer, the search area and the hook state, one
// set for the whole program; every EnterFileService rewrites the hook
// state, so services never nest.
struct DosErrorsRecord {
  // 0 after a successful service, else the error number of its failure.
  int16_t FileError = 0;
  // The name the running service works on (what the attribute query of
  // RefineCreateDenied asks about). At most 64 characters.
  std::string NameBuffer;
  // Where FileExists's directory search writes the entry it found (the
  // disk transfer area); nothing reads it.
  std::array<uint8_t, 43> SearchArea = {};
  platform::FarPointer saved_vector;  // vector 24h as the service found it
  bool has_failure_exit = false;
  uint8_t critical_flag = 0;
  uint8_t major_version = 0;
};
extern DosErrorsRecord DosErrors;

// -1 when FileError is not 0, else 0.
int16_t DosError();
// FileError itself.
int16_t DosErrorCode();
// What an error number means, for a message box ("the file was not found").
std::string FileErrorText(int16_t error);

// FileError := ConditionTable at the code (entry 33 above 33).
void RecordCondition(uint16_t code);

// Starts a service: saves vector 24h and points it at CriticalErrorHandler,
// reads the DOS version, clears FileError and the critical flag.
// has_failure_exit: the service takes its failure exit when a call meets a
// critical error (every service of the system does).
void EnterFileService(bool has_failure_exit = true);
// Ends a service on every path: puts the saved vector 24h back.
void LeaveFileService();

// The outcome of one guarded DOS call. critical: a critical error happened
// during the call; the service must go to its failure exit at once (the
// call's own result is then meaningless and reported as failed).
struct GuardedOutcome {
  platform::DosResult result;
  bool critical = false;
};
GuardedOutcome GuardedDosCall(const std::function<platform::DosResult()>& call);

// A refined condition code. critical: the refinement's own DOS call met a
// critical error; the service must go to its failure exit at once (code is
// then meaningless and FileError holds the handler's number).
struct Refinement {
  uint16_t code = 0;
  bool critical = false;
};
// The code of a failed create, refined: access denied on a name that does
// not exist (directory full) gives 22, on a read-only file 32, else 5. The
// attribute query is a guarded call.
Refinement RefineCreateDenied(uint16_t code);
// The code of a failed open, refined through the extended error (DOS 3+):
// sharing violation 31, lock violation 30, else 5. The query is a guarded
// call.
Refinement RefineOpenDenied(uint16_t code);

// The interrupt 24h routine: records the error number, sets the critical
// flag and answers "ignore" (AL = 0).
void CriticalErrorHandler(platform::InterruptFrame& frame);

// Puts the error word, the buffers and the hook state back to program start.
void ResetDosErrorState();

}  // namespace porteye
