// The version pair both programs print in their exit banners.
#pragma once

namespace h26l {

inline constexpr const char* kVersionMajor = "1";
inline constexpr const char* kVersionFull = "1.0";

}  // namespace h26l
