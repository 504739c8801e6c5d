// The limits of a batch: --timeout in seconds and --max-size in bytes, read and said back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ztkf {

// "2", "0.5", "1.25": a number of seconds above zero (at most a year); none for anything else.
std::optional<double> parseSeconds(const std::string &text);
// "1048576", "64K", "10M", "2G" (1024, 1024², 1024³, in either case); none for anything else or
// for what does not fit 64 bits.
std::optional<uint64_t> parseByteCount(const std::string &text);
// The seconds as a person writes them: "0.5", "2", "1.25".
std::string secondsWords(double seconds);

}  // namespace ztkf
