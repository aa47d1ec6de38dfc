// Text that osalsim writes to a file of the user's: the whole text at
// once, and the escapes of the formats it writes.
#ifndef OSALSIM_TEXT_FILE_H
#define OSALSIM_TEXT_FILE_H

#include <string>

namespace osalsim {

// Writes text to path, replacing the file; false with a message in error.
bool writeTextFile(const std::string &path, const std::string &text, std::string &error);

// text as a JSON string, quotes included.
std::string jsonString(const std::string &text);
// text with the characters that XML reserves escaped, for content and attributes.
std::string xmlText(const std::string &text);
// value with three decimals: pixels to a thousandth.
std::string fixed3(double value);

}  // namespace osalsim

#endif
