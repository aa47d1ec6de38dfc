// Every source path that a record or a message names resolves: the path
// plus its extension is one file, and a record's line is the line that
// made it.
//
// The texts are taken from the built objects themselves (the module and the
// example drivers): every record text "file <unit>,\tline <n>\t..." and every
// message that starts with a path "<dir>/<unit>: " is a string constant of
// the object, exactly as the compiler made it. The sources are walked the
// other way: every record macro of a unit must have made its text.
#include <gtest/gtest.h>

#include <fstream>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path tree = OSAL_TREE;

std::string contents(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a source file with its comments blanked out (line breaks kept).
std::vector<std::string> codeLines(const fs::path &file)
{
    const std::string text = contents(file);
    std::string code;
    for (std::string::size_type i = 0; i < text.size(); i++) {
        if (text.compare(i, 2, "/*") == 0) {
            std::string::size_type end = text.find("*/", i + 2);
            end = end == std::string::npos ? text.size() : end + 2;
            for (; i < end; i++)
                code += text[i] == '\n' ? '\n' : ' ';
            i--;
        } else if (text.compare(i, 2, "//") == 0) {
            while (i + 1 < text.size() && text[i + 1] != '\n')
                i++;
        } else {
            code += text[i];
        }
    }
    std::vector<std::string> lines;
    std::istringstream in(code);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool isSource(const fs::path &path) { return path.extension() == ".cpp" || path.extension() == ".h"; }

// The macros that make a record text at the line where they stand: the
// bare text and every macro defined on top of it in the tree (the module's
// raise and pass forms, a driver's own).
std::regex recordMacros()
{
    std::set<std::string> names = {"OSAL_RECORD_TEXT"};
    std::vector<std::pair<std::string, std::string>> defines;
    const std::regex define(R"(^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)(.*))");
    for (const char *top : {"include", "source", "examples"}) {
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(tree / top)) {
            if (!isSource(entry.path()))
                continue;
            const std::vector<std::string> lines = codeLines(entry.path());
            for (std::size_t n = 0; n < lines.size(); n++) {
                std::smatch match;
                if (!std::regex_search(lines[n], match, define))
                    continue;
                std::string body = match[2];
                while (!body.empty() && body.back() == '\\' && ++n < lines.size())
                    body += lines[n];
                defines.emplace_back(match[1], body);
            }
        }
    }
    for (std::size_t before = 0; before != names.size();) {
        before = names.size();
        for (const auto &[name, body] : defines)
            for (const std::string &known : std::set<std::string>(names))
                if (std::regex_search(body, std::regex("\\b" + known + "\\b")))
                    names.insert(name);
    }
    std::string alternatives;
    for (const std::string &name : names)
        alternatives += (alternatives.empty() ? "" : "|") + name;
    return std::regex("\\b(" + alternatives + ")\\s*\\(");
}

const std::regex recordMacro = recordMacros();

// The string constants of an object that look like a record text or a
// message naming a path of the tree.
struct Named {
    std::string unit;  // a path of the tree without extension
    int line;          // 0 for a message
    std::string text;
};

std::vector<Named> namedIn(const std::string &object)
{
    const std::string bytes = contents(object);
    const std::regex record(R"(file ((source|examples|tools)/[A-Za-z0-9_/.]+),\tline ([0-9]+)\t)");
    const std::regex message(R"(((source|examples|tools)/[A-Za-z0-9_/]+): )");
    std::vector<Named> found;
    for (std::string::size_type start = 0; start < bytes.size();) {
        std::string::size_type end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string text = bytes.substr(start, end - start);
        std::smatch match;
        if (std::regex_search(text, match, record))
            found.push_back({match[1], std::stoi(match[3]), text});
        else if (std::regex_search(text, match, message) && match.position(0) == 0)
            found.push_back({match[1], 0, text});
        start = end + 1;
    }
    return found;
}

// The objects built from the tree, each with the directory of its sources.
struct Object {
    std::string file;
    std::string sources;
};

std::vector<Object> objects()
{
    std::vector<Object> list;
    std::istringstream in(OSAL_OBJECTS);
    for (std::string entry; std::getline(in, entry, '|');)
        list.push_back({entry.substr(0, entry.find('=')), entry.substr(entry.find('=') + 1)});
    return list;
}

// The one file that a unit names: <unit>.cpp, never a directory <unit>.
::testing::AssertionResult resolves(const Named &named)
{
    const fs::path unit = tree / named.unit;
    if (fs::is_directory(unit))
        return ::testing::AssertionFailure() << named.unit << " is a directory: \"" << named.text << "\"";
    const fs::path file = unit.string() + ".cpp";
    if (!fs::is_regular_file(file))
        return ::testing::AssertionFailure() << "no file " << named.unit << ".cpp: \"" << named.text << "\"";
    if (named.line == 0)
        return ::testing::AssertionSuccess();
    const std::vector<std::string> lines = codeLines(file);
    if (named.line > static_cast<int>(lines.size()) ||
        !std::regex_search(lines[named.line - 1], recordMacro))
        return ::testing::AssertionFailure() << named.unit << ".cpp:" << named.line
                                             << " makes no record: \"" << named.text << "\"";
    return ::testing::AssertionSuccess();
}

TEST(Records, EveryPathThatTheObjectsNameResolves)
{
    for (const Object &object : objects()) {
        std::vector<Named> named = namedIn(object.file);
        // None would mean that the scan no longer finds them.
        EXPECT_FALSE(named.empty()) << object.file;
        for (const Named &one : named)
            EXPECT_TRUE(resolves(one)) << object.file;
    }
}

// The record macros of every unit, each at the line that its text names. A
// macro in a header would give the including unit's path with the header's
// line, so only the definitions of record macros may stand in headers.
TEST(Records, EveryRecordMacroOfTheSourcesIsInItsObject)
{
    const std::regex defineLine(R"(^\s*#\s*define\b)");
    for (const Object &object : objects()) {
        std::set<std::string> texts;
        for (const Named &one : namedIn(object.file))
            texts.insert("file " + one.unit + ",\tline " + std::to_string(one.line) + "\t");

        std::size_t sites = 0;
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(tree / object.sources)) {
            const fs::path &path = entry.path();
            if (!isSource(path))
                continue;
            const std::string unit = fs::relative(path, tree).replace_extension().string();
            const std::vector<std::string> lines = codeLines(path);
            bool inDefine = false;
            for (std::size_t n = 0; n < lines.size(); n++) {
                const std::string &line = lines[n];
                bool define = inDefine || std::regex_search(line, defineLine);
                inDefine = define && !line.empty() && line.back() == '\\';
                if (define || !std::regex_search(line, recordMacro))
                    continue;
                sites++;
                const std::string where = unit + path.extension().string() + ":" + std::to_string(n + 1);
                EXPECT_NE(path.extension(), ".h") << where << ": a record macro in a header";
                EXPECT_EQ(texts.count("file " + unit + ",\tline " + std::to_string(n + 1) + "\t"), 1u)
                    << where << ": its record is not in " << object.file;
            }
        }
        EXPECT_NE(sites, 0u) << object.sources;
    }
}

}  // namespace
