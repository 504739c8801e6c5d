// What stands under an input's name, found without opening it: a FIFO could block an open for ever.
#pragma once

#include <sys/types.h>

#include <string>

namespace ztkf {

enum class InputKind { Regular, Missing, Directory, Fifo, Device, Socket, Other };

// Follows links; Missing when nothing can be looked up under the name.
InputKind inputKind(const std::string &path);
// The same of an open descriptor (standard input); Missing when it is not open.
InputKind descriptorKind(int fd);
// The kind a stat's st_mode tells.
InputKind inputKindOfMode(mode_t mode);

// True for what is there and is no regular file: such an input is neither summarised nor converted.
inline bool refusedKind(InputKind kind) { return kind != InputKind::Regular && kind != InputKind::Missing; }

// "a FIFO, not a regular file" and the like, for a refused kind.
std::string refusedKindWords(InputKind kind);

}  // namespace ztkf
