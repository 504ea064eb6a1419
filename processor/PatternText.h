// Text forms of lane data, shared by the plugin state, presets and the panel: masks and velocities as
// fixed-length hexadecimal, written in lower case and read in either case.
#pragma once

#include "processor/Pattern.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::string stepMaskText(uint64_t mask);                               // 16 digits
std::string fillMaskText(uint16_t mask);                               // 4 digits
std::string velocityText(const uint8_t (&velocities)[kMaxLaneSteps]);  // 128 digits, two per step
std::string fillVelocityText(const uint8_t (&velocities)[kFillSteps]); // 32 digits

// Any bytes as two hexadecimal digits each, and back; the reader refuses the whole text unless it has
// exactly two hexadecimal digits per byte, and then leaves the bytes as they were.
std::string hexBytesText(const uint8_t* bytes, size_t count);
bool readHexBytes(std::string_view text, uint8_t* bytes, size_t count);

// Readers refuse the whole text unless it has the exact digit count, only hexadecimal digits and,
// for velocities, every value in 1..127.
std::optional<uint64_t> readStepMask(std::string_view text);
std::optional<uint16_t> readFillMask(std::string_view text);
bool readVelocities(std::string_view text, uint8_t (&velocities)[kMaxLaneSteps]);
bool readFillVelocities(std::string_view text, uint8_t (&velocities)[kFillSteps]);
