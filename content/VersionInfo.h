// The program version written into files; the build passes the project version.
#pragma once

#ifndef VEXIL_VERSION_STRING
#error "VEXIL_VERSION_STRING must be defined by the build"
#endif

inline constexpr const char* kProgramVersion = VEXIL_VERSION_STRING;
