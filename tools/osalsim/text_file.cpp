// Writing the picture files: whole texts and their escapes.
#include "text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace osalsim {

// The file is opened with "w", so an existing file is emptied at once; when a later write fails,
// its old content is already gone.
bool writeTextFile(const std::string &path, const std::string &text, std::string &error)
{
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // errno is kept here because fclose may change it. fclose stands first in the condition, so
    // the file is closed even after a short write, and data that fails only when flushed at close
    // still counts as an error.
    int saved = errno;
    if (std::fclose(file) != 0 || !written) {
        error = path + ": " + std::strerror(written ? errno : saved);
        return false;
    }
    return true;
}

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string xmlText(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Control characters other than tab are not allowed in XML 1.0.
            out += c < 0x20 && c != '\t' ? ' ' : static_cast<char>(c);
        }
    }
    return out;
}

std::string fixed3(double value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace osalsim
