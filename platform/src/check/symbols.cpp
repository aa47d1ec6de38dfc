// Symbols of code addresses: the object that holds an address (the dynamic
// linker's map), the function around it from the object's own symbol
// table (static functions included, which the dynamic symbols lack), and
// file:line from the object's debug information through addr2line of the
// build's binutils. An object's table and every answer are kept, so a
// report that names a place many times costs one lookup.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/check.h"

namespace sim {
namespace check {
namespace {

struct Function {
    ElfW(Addr) start;
    ElfW(Word) size;
    std::string name;
};

struct ObjectFile {
    std::vector<Function> functions;  // by start
};

pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
std::map<std::string, std::unique_ptr<ObjectFile>> files;
std::map<std::pair<const void *, bool>, std::string> answers;

template <typename T>
bool readAt(int fd, T *into, std::size_t count, off_t offset)
{
    ssize_t bytes = static_cast<ssize_t>(sizeof(T) * count);
    return pread(fd, into, bytes, offset) == bytes;
}

// The function symbols of the file's .symtab, or of .dynsym without one.
std::unique_ptr<ObjectFile> readObject(const std::string &path)
{
    auto object = std::make_unique<ObjectFile>();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return object;
    ElfW(Ehdr) header;
    std::vector<ElfW(Shdr)> sections;
    if (readAt(fd, &header, 1, 0) && header.e_shentsize == sizeof(ElfW(Shdr))) {
        sections.resize(header.e_shnum);
        if (!readAt(fd, sections.data(), sections.size(), header.e_shoff))
            sections.clear();
    }
    const ElfW(Shdr) *table = nullptr;
    for (const ElfW(Shdr) &section : sections)
        if (section.sh_type == SHT_SYMTAB || (section.sh_type == SHT_DYNSYM && table == nullptr))
            table = &section;
    if (table != nullptr && table->sh_link < sections.size()) {
        const ElfW(Shdr) &strings = sections[table->sh_link];
        std::vector<ElfW(Sym)> symbols(table->sh_size / sizeof(ElfW(Sym)));
        std::vector<char> names(strings.sh_size + 1, '\0');
        if (readAt(fd, symbols.data(), symbols.size(), table->sh_offset) &&
            readAt(fd, names.data(), strings.sh_size, strings.sh_offset)) {
            for (const ElfW(Sym) &symbol : symbols) {
                if (ELF32_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 ||
                    symbol.st_name >= strings.sh_size)
                    continue;
                object->functions.push_back({symbol.st_value, symbol.st_size, &names[symbol.st_name]});
            }
        }
    }
    close(fd);
    std::sort(object->functions.begin(), object->functions.end(),
              [](const Function &a, const Function &b) { return a.start < b.start; });
    return object;
}

std::string demangled(const std::string &name)
{
    int status = 0;
    char *text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || text == nullptr)
        return name;
    std::string result(text);
    std::free(text);
    return result;
}

const Function *functionAt(const ObjectFile &object, ElfW(Addr) offset)
{
    auto after = std::upper_bound(object.functions.begin(), object.functions.end(), offset,
                                  [](ElfW(Addr) value, const Function &f) { return value < f.start; });
    if (after == object.functions.begin())
        return nullptr;
    const Function &candidate = *(after - 1);
    if (candidate.size != 0 && offset >= candidate.start + candidate.size)
        return nullptr;
    return &candidate;
}

// One line of addr2line, "file:line" shortened to the source tree; empty
// for an unknown place.
std::string placeOf(std::string line)
{
    line = line.substr(0, line.find_first_of(" \n"));
    if (line.empty() || line.compare(0, 2, "??") == 0 || line.find(':') == std::string::npos ||
        line.compare(line.size() - 2, 2, ":0") == 0 || line.back() == '?')
        return std::string();
    std::string root = OSAL_SOURCE_ROOT "/";
    if (line.compare(0, root.size(), root) == 0)
        line.erase(0, root.size());
    return line;
}

// Code inlined from a header (a kernel header's kmalloc, the standard
// library) is named by the line that called it.
bool inHeader(const std::string &place)
{
    return place.compare(0, 8, "include/") == 0 || place.compare(0, 17, "platform/include/") == 0 ||
           place.compare(0, 1, "/") == 0;
}

// "file:line" of the offset in the object: of the innermost inlined call
// outside the headers; empty without debug information.
std::string sourceLine(const std::string &path, ElfW(Addr) offset)
{
    char command[1024];
    std::snprintf(command, sizeof command, "'%s' -i -e '%s' 0x%lx 2>/dev/null", OSAL_ADDR2LINE, path.c_str(),
                  static_cast<unsigned long>(offset));
    FILE *pipe = popen(command, "r");
    if (pipe == nullptr)
        return std::string();
    std::vector<std::string> places;
    char text[1024];
    while (std::fgets(text, sizeof text, pipe) != nullptr) {
        std::string place = placeOf(text);
        if (!place.empty())
            places.push_back(place);
    }
    pclose(pipe);
    for (const std::string &place : places)
        if (!inHeader(place))
            return place;
    return places.empty() ? std::string() : places.front();
}

std::string describe(const void *address, bool returnAddress)
{
    // A return address lies behind its call: the call's own line is one byte before.
    const char *probe = static_cast<const char *>(address) - (returnAddress ? 1 : 0);
    Dl_info info;
    struct link_map *map = nullptr;
    if (dladdr1(probe, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr)
        return "?";
    std::string path = map->l_name != nullptr && map->l_name[0] != '\0' ? map->l_name : "/proc/self/exe";
    if (info.dli_fname != nullptr && info.dli_fname[0] != '\0')
        path = info.dli_fname;
    ElfW(Addr) offset = reinterpret_cast<ElfW(Addr)>(address) - map->l_addr;
    ElfW(Addr) probeOffset = reinterpret_cast<ElfW(Addr)>(probe) - map->l_addr;
    auto &file = files[path];
    if (!file)
        file = readObject(path);
    char text[64];
    std::string result;
    if (const Function *function = functionAt(*file, probeOffset)) {
        std::snprintf(text, sizeof text, "+0x%lx", static_cast<unsigned long>(offset - function->start));
        result = demangled(function->name) + text;
    } else {
        std::snprintf(text, sizeof text, "+0x%lx", static_cast<unsigned long>(offset));
        result = path.substr(path.find_last_of('/') + 1) + text;
    }
    std::string line = sourceLine(path, probeOffset);
    if (!line.empty())
        result += " (" + line + ")";
    return result;
}

}  // namespace

std::string symbolize(const void *address, bool returnAddress)
{
    pthread_mutex_lock(&mutex);
    auto key = std::make_pair(address, returnAddress);
    auto known = answers.find(key);
    std::string result = known != answers.end() ? known->second : (answers[key] = describe(address, returnAddress));
    pthread_mutex_unlock(&mutex);
    return result;
}

}  // namespace check
}  // namespace sim
