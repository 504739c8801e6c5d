// File access, temporary names and small text helpers: the conversion's only door to POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/stream_state.h"

namespace ztk {

enum OpenMode : int { OPEN_READ = 1, OPEN_CREATE = 2, OPEN_UPDATE = 3 };

// Every routine below that takes a handle also takes BORROWED_INPUT, the input of st.borrowed:
// it reads and seeks, and refuses to be written.

// Returns a file handle, or -1. OPEN_READ refuses what is not a regular file or a directory (a
// FIFO, socket or device) without waiting on it; OPEN_UPDATE creates the file only when it is
// missing, never empties one it failed to open.
int openFile(StreamState &st, const std::string &path, OpenMode mode);
// Opens a new temporary file exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, 0600); NAME_TAKEN when
// something has that name already, -1 when it fails otherwise.
constexpr int NAME_TAKEN = -2;
int createExclusive(StreamState &st, const std::string &path);
// Reads up to count bytes; the number read, 0 at the end, -1 on failure.
long readFile(StreamState &st, int handle, uint8_t *destination, std::size_t count);
// Writes all count bytes, continuing short writes. Returns count, or 0 when nothing could be
// stored (full disk, or a write that stores nothing), or -1 on another failure.
long writeFile(StreamState &st, int handle, const uint8_t *source, std::size_t count);
// readFile and writeFile at a file offset, leaving the position alone (the spill files).
long readFileAt(StreamState &st, int handle, uint8_t *destination, std::size_t count, long offset);
long writeFileAt(StreamState &st, int handle, const uint8_t *source, std::size_t count, long offset);
enum SeekFrom : int { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1 };
// Moves the position; the new position, or -1.
long seekFile(StreamState &st, int handle, long offset, SeekFrom from);
// Cuts the file at length; 0 or -1.
int truncateFile(StreamState &st, int handle, uint32_t length);
void closeFile(StreamState &st, int handle);
void deleteFile(StreamState &st, const std::string &path);

// 0 when a regular file of that name exists, -1 when none does.
int fileExists(const std::string &path);
// The size of the regular file, 0 when there is none.
uint64_t fileSize(const std::string &path);
// True when path names the same file (device and inode) as the open handle.
bool sameFile(int handle, const std::string &path);

// Sets out to a name "JX<minute><second><hundredth>.TMP" in the directory of referencePath
// that no file has yet. Returns 0, or -1 when all 100 candidates exist or no memory holds the name.
int makeTempName(StreamState &st, const std::string &referencePath, std::string &out);
// The directory part of a path: up to and including its last "/", "\" or ":"; "" when none.
std::string directoryPart(const std::string &path);

// Copies at most size-1 characters of source and a NUL; returns the characters copied.
std::size_t copyBounded(char *destination, const char *source, std::size_t size);
// Writes the signed value as decimal text with a NUL; returns its length, at most limit.
int formatDecimal(char *destination, int16_t value, int limit);
// The first occurrence of byte in the NUL-terminated text, or null (always null for 0).
const char *findByte(const char *text, char byte);

}  // namespace ztk
