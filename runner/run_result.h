// Result codes of starting an external program, and the swap request word.
//
// A RunResult is 16 bits: 0x0000..0x00FF is a normal end with the child's
// exit code in the low byte; the other values below tell why the program
// did not run, or how it ended abnormally. The swapping codes belong to
// hosts without virtual memory; here they are defined for completeness and
// never produced.
#pragma once

#include <cstdint>

namespace qtoss {

using RunResult = std::uint16_t;

namespace run {
inline constexpr RunResult ok = 0x0000;
// High byte 0x01: the child was ended by a signal (low byte: its number).
inline constexpr RunResult killed = 0x0100;
inline constexpr RunResult noSwapMedium = 0x0101;        // never produced here
inline constexpr RunResult runnerInResidentPart = 0x0102;  // never produced here
// 0x0200 | -kind: the program was not found, or its name is wrong.
inline constexpr RunResult notFound = 0x0200;
inline constexpr RunResult noCommandProcessor = 0x0207;
// 0x0300 | DOS error: the system refused to start the program.
inline constexpr RunResult execFailed = 0x0300;
inline constexpr RunResult unknownSwapMethod = 0x0500;   // never produced here
inline constexpr RunResult memoryChainDamaged = 0x0501;  // never produced here
inline constexpr RunResult swapWriteFailed = 0x0502;     // never produced here
// 0x0600: malformed redirection; 0x0600 | DOS error: a redirection file
// could not be opened or created.
inline constexpr RunResult badRedirection = 0x0600;

inline constexpr RunResult exitCodeMask = 0x00FF;
}  // namespace run

// Where the caller may be swapped out to while a child runs. Kept for the
// callers' contract; a host with virtual memory needs none of it.
using SwapMethods = std::uint16_t;
namespace swap {
inline constexpr SwapMethods ems = 0x0001;
inline constexpr SwapMethods xms = 0x0002;
inline constexpr SwapMethods file = 0x0004;
inline constexpr SwapMethods createUnique = 0x0080;
inline constexpr SwapMethods noNetworkPrealloc = 0x0200;
inline constexpr SwapMethods environmentResident = 0x4000;
// What both programs pass: EMS, XMS or a file, no network pre-allocation.
inline constexpr SwapMethods callersMethods = ems | xms | file | noNetworkPrealloc;
inline constexpr std::uint16_t callersNeeded = 0xFFFF;
}  // namespace swap

}  // namespace qtoss
