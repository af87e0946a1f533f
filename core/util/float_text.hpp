// Shortest round-trip text of floats in plain notation (never an exponent).
#pragma once

#include <string>

namespace zembrio {

// The display form of messages and warnings: 20.0 -> "20", 0.35 -> "0.35",
// NaN -> "NaN", infinities -> "inf" / "-inf".
std::string float_display(float x);
std::string float_display(double x);

// The TOML form: whole numbers keep ".0" ("20.0"), NaN -> "nan", infinities "inf" / "-inf".
std::string float_toml(float x);
std::string float_toml(double x);

}  // namespace zembrio
