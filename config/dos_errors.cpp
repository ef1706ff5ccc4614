#include "config/dos_errors.h"

#include "platform/machine.h"

namespace porteye {

DosErrorsRecord DosErrors;

const std::array<uint8_t, 34> ConditionTable = {
    0,   127, 53,  76, 78, 75, 52, 127, 127, 127, 127, 127,  // 0-11
    127, 127, 127, 77, 75, 74, 53,                           // 12-18
    64,  58,  61,  67, 62, 80, 81, 82,  83,  84,  73,        // 19-29
    85,  86,  87,  127};                                     // 30-33

const std::array<uint8_t, 14> CriticalCodeTable = {70, 68, 71, 57, 57, 57, 57,
                                                   72, 57, 27, 25, 57, 57, 127};

namespace {

inline constexpr uint8_t kCriticalVector = 0x24;

}  // namespace

int16_t DosError() { return DosErrors.FileError != 0 ? -1 : 0; }

int16_t DosErrorCode() { return DosErrors.FileError; }

std::string FileErrorText(int16_t error) {
  switch (error) {
    case 53:
      return "the file was not found";
    case 61:
      return "the disk is full";
    case 62:
      return "the file ended early";
    case 64:
      return "the file name is not valid";
    case 70:
      return "the disk is write-protected";
    case 75:
      return "access was denied";
    case 76:
      return "the path was not found";
    default:
      return "DOS error " + std::to_string(error);
  }
}

void RecordCondition(uint16_t code) {
  DosErrors.FileError =
      ConditionTable[code < ConditionTable.size() ? code : ConditionTable.size() - 1];
}

void EnterFileService(bool has_failure_exit) {
  auto& hardware = *platform::Pc().hardware;
  DosErrors.has_failure_exit = has_failure_exit;
  DosErrors.saved_vector = hardware.GetVector(kCriticalVector);
  hardware.SetVector(kCriticalVector, hardware.AddressOf(CriticalErrorHandler));
  DosErrors.major_version = platform::Pc().files->Version();
  DosErrors.FileError = 0;
  DosErrors.critical_flag = 0;
}

void LeaveFileService() {
  platform::Pc().hardware->SetVector(kCriticalVector, DosErrors.saved_vector);
}

GuardedOutcome GuardedDosCall(const std::function<platform::DosResult()>& call) {
  GuardedOutcome outcome{call(), false};
  if (DosErrors.critical_flag == 0) return outcome;
  DosErrors.critical_flag = 0;
  // Whatever DOS made of the ignored call is discarded.
  outcome.result = platform::DosResult{true, 0, 0};
  outcome.critical = DosErrors.has_failure_exit;
  return outcome;
}

Refinement RefineCreateDenied(uint16_t code) {
  if (code != kDosAccessDenied) return {code, false};
  const GuardedOutcome attributes =
      GuardedDosCall([] { return platform::Pc().files->GetAttributes(DosErrors.NameBuffer); });
  if (attributes.critical) return {code, true};
  if (attributes.result.carry) return {kConditionDirectoryFull, false};
  return {(attributes.result.ax & 0x01) != 0 ? kConditionReadOnlyFile : kDosAccessDenied, false};
}

Refinement RefineOpenDenied(uint16_t code) {
  if (code != kDosAccessDenied || DosErrors.major_version < 3) return {code, false};
  const GuardedOutcome extended = GuardedDosCall([] {
    return platform::DosResult{false, platform::Pc().files->ExtendedError(), 0};
  });
  if (extended.critical) return {code, true};
  switch (extended.result.ax) {
    case kDosSharingViolation:
      return {kConditionSharingViolation, false};
    case kDosLockViolation:
      return {kConditionLockViolation, false};
    default:
      return {kDosAccessDenied, false};
  }
}

void CriticalErrorHandler(platform::InterruptFrame& frame) {
  platform::Pc().hardware->EnableInterrupts();
  bool recorded = false;
  if (DosErrors.major_version >= 3) {
    const uint16_t extended = platform::Pc().files->ExtendedError();
    if (extended == kDosSharingViolation) {
      RecordCondition(kConditionSharingViolation);
      recorded = true;
    } else if (extended == kDosLockViolation) {
      RecordCondition(kConditionLockViolation);
      recorded = true;
    }
  }
  if (!recorded) {
    const uint8_t code = static_cast<uint8_t>(frame.di & 0xFF);
    DosErrors.FileError =
        CriticalCodeTable[code < CriticalCodeTable.size() ? code : CriticalCodeTable.size() - 1];
  }
  DosErrors.critical_flag = 1;
  frame.ax = static_cast<uint16_t>(frame.ax & 0xFF00);  // AL = 0: ignore
}

void ResetDosErrorState() { DosErrors = DosErrorsRecord{}; }

}  // namespace porteye
