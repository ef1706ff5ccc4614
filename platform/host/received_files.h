// Where received files go: the current directory and nowhere else. A
// receiving program writes into a scratch folder of its own; its files are
// then moved out under names this rule allows.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace porteye::platform::host {

// The name a file the sender named so gets: the last part of a name with
// a path; none for an absolute path, a name with a ".." part, an empty
// name or last part, a last part beginning with "." (".", a hidden name)
// and a name with control characters.
std::optional<std::string> SafeReceivedName(const std::string& sender_name);

// The first of name, name.1, name.2 ... that taken does not refuse.
template <typename Taken>
std::string FreeName(const std::string& name, Taken taken) {
  if (!taken(name)) return name;
  for (unsigned n = 1;; ++n) {
    std::string candidate = name;
    candidate += "." + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

struct MovedFiles {
  std::vector<std::string> names;    // as they now stand in the directory
  std::vector<std::string> refused;  // what the sender named them, and why
};

// Moves every regular file under scratch (relative paths as the sender
// named them) into directory under its safe name, never over a file that
// is there; refuses links and anything not a regular file; removes scratch
// with whatever else it held.
MovedFiles MoveReceivedFiles(const std::string& scratch, const std::string& directory);

}  // namespace porteye::platform::host
