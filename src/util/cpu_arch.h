// The processor architecture as the log's start line and `system_info` name it.
#pragma once

namespace brindlet::util {

#if defined(__x86_64__)
inline constexpr const char* kCpuArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr const char* kCpuArch = "aarch64";
#else
inline constexpr const char* kCpuArch = "unknown";
#endif

} // namespace brindlet::util
