#pragma once
#include <cstdint>
#include <string>

namespace quaverly::engine {

// What failed in the engine and where; thrown by value, caught by reference.
struct CTVException {
  uint32_t kind = 0;
  uint32_t code = 0;
  std::string where;
};

constexpr uint32_t kKindFailedHr = 0x80000001;
constexpr uint32_t kKindError = 0x80000002;
constexpr uint32_t kKindMissingSource = 0x80000008;
constexpr uint32_t kKindNoAudio = 0x8000000A;
constexpr uint32_t kKindNoSamples = 0x8000000B;  // an audio stream without a single sample

// "<source file>,line <n>,func " (the function name is always empty).
std::string LocationText(const char* sourceFile, int line);

// A one-line account of the failure for the job's log: what failed, the
// code, and where (the source file's name and line).
std::string DescribeException(const CTVException& e);

// Throws kind 0x80000001 with the result when it is negative.
void ThrowOnFailedHr(int32_t hr, const std::string& where);
// Throws kind 0x80000002 with the value when it is not 0.
void ThrowOnError(uint32_t value, const std::string& where);
// Throws the value as the kind (code 0) when it is not 0.
void ThrowOnKind(uint32_t kind, const std::string& where);

}  // namespace quaverly::engine

#define QV_HERE ::quaverly::engine::LocationText(__FILE__, __LINE__)
