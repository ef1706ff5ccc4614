// The file services: the only way the system reaches files. Each one clears
// FileError when it starts and leaves 0 there on success or an error number
// on failure; the caller tests DosError() right after the call. Only
// regular files are files: a name that a link, FIFO, device or directory
// has is refused as access denied (see DosFiles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace porteye {

inline constexpr uint32_t kFileSizeFailed = 0xFFFFFFFFu;
// The longest name the services take: the host's longest path.
inline constexpr size_t kMaxFileName = 4095;

// -1 when a file (not a directory) matches the name, else 0.
int16_t FileExists(const std::string& name);
// Creates the file with the archive attribute, emptying an existing one.
void FileCreate(const std::string& name);
void FileDelete(const std::string& name);
// Opens an existing file for reading and writing; handle := the new handle,
// or -1 on failure.
void FileOpen(const std::string& name, int16_t& handle);
// Opens an existing file for reading only (a read-only file too).
void FileOpenForReading(const std::string& name, int16_t& handle);
// Handles 0 to 4 (the standard devices) are refused.
void FileClose(int16_t handle);
// Reads as many bytes as the buffer is long into it; a short read leaves
// the rest of the buffer as it was and records end of file.
void FileGet(int16_t handle, std::string& buffer);
// Reads one line (up to a CR LF, an LF or a CR, whichever comes first) into
// the front of the buffer and returns it without its line end; the file is
// left at the next line.
std::string FileReadLine(int16_t handle, std::string& buffer);
// Writes all bytes of the text, in as many DOS writes as its length needs,
// and returns how many the file took: fewer only on failure (a full disk
// is a short write). An empty text writes nothing and fails.
size_t FilePut(int16_t handle, const std::string& text);
// Asks whether the file takes output: a failure to write the bytes that
// were written behind it is recorded here as FilePut would have recorded
// it (a full disk as disk full).
void FileCheckOutput(int16_t handle);
// Moves the file position, counted from the start.
void FileSeek(int16_t handle, uint32_t position);
// The length of the file, or kFileSizeFailed; the position is kept.
uint32_t FileSize(int16_t handle);
// Renames a file in place, replacing an existing file of the new name
// unless that one is read-only or not a regular file (a link, a FIFO).
void FileRename(const std::string& from, const std::string& to);
// The entries of the folder whose names begin with prefix, in byte order
// ("." is the current directory); empty, with the error recorded, when the
// folder cannot be listed.
std::vector<platform::FolderEntry> FileListFolder(const std::string& folder,
                                                  const std::string& prefix);

}  // namespace porteye
