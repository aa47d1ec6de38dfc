// The replay of a fuzz harness: every input of the corpus directories
// given, then a number of inputs drawn from a seed, each run once through
// LLVMFuzzerTestOneInput. Usage: NAME_replay [--seeded N] [--seed S]
// [--bytes B] DIR... (seeded inputs have fewer than B bytes, 512 unless told).
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/random.h"

// Replays fuzz inputs through the harness entry point without a fuzzing engine. Arguments are
// handled from left to right, and a directory has its files run as soon as it is reached. The
// seeded inputs follow once the whole command line has been read, so the options may stand before
// or after the directories.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

void runFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened yields no bytes, so the harness then runs on an empty input.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char **argv)
{
    unsigned long seeded = 0;
    unsigned long seed = 1;
    unsigned long files = 0;
    unsigned long longest = 512;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--seeded") == 0 && i + 1 < argc) {
            seeded = std::strtoul(argv[++i], nullptr, 0);
        } else if (std::strcmp(argv[i], "--bytes") == 0 && i + 1 < argc) {
            longest = std::strtoul(argv[++i], nullptr, 0);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoul(argv[++i], nullptr, 0);
        } else if (DIR *dir = opendir(argv[i])) {
            std::vector<std::string> names;
            while (dirent *entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(std::string(argv[i]) + "/" + entry->d_name);
            closedir(dir);
            for (const std::string &name : names)
                runFile(name);
            files += names.size();
        } else {
            std::fprintf(stderr, "usage: %s [--seeded N] [--seed S] [--bytes B] DIR...\n", argv[0]);
            return 2;
        }
    }
    support::Random random(static_cast<UInt32>(seed));
    std::vector<std::uint8_t> bytes;
    for (unsigned long n = 0; n < seeded; n++) {
        bytes.resize(random.below(static_cast<UInt32>(longest)));
        for (std::uint8_t &b : bytes)
            b = static_cast<std::uint8_t>(random.next() >> 24);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%lu corpus inputs and %lu seeded inputs replayed\n", files, seeded);
    return 0;
}
