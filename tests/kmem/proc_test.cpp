// Directory paths under /proc, found or made by get_proc_dir_entry.
#include <string>
#include <vector>

#include "kmem_fixture.h"

namespace {

using namespace kmem;
using kernel::ProcDirEntry;

std::string nameOf(const ProcDirEntry *entry) { return std::string(entry->name, entry->namelen); }

ProcDirEntry *get(const char *path)
{
    std::string copy = path;
    return reinterpret_cast<ProcDirEntry *>(get_proc_dir_entry(&copy[0]));
}

// A loaded module whose unload may leave the /proc directories made by the
// test: they stay until removed, each one kmalloc record.
class ProcDirectories : public BootedMachine {
protected:
    void SetUp() override
    {
        BootedMachine::SetUp();
        kmallocBefore = sim::kmallocInUse();
        ASSERT_EQ(sim::insmod(), 0);
    }
    void TearDown() override
    {
        sim::rmmod();
        EXPECT_EQ(sim::kmallocInUse(), kmallocBefore + sim::procTree().size())
            << "only the directories stay, no name buffer";
        BootedMachine::TearDown();
    }
    UInt32 kmallocBefore = 0;
};

TEST_F(ProcDirectories, PathMakesEachMissingDirectoryOnce)
{
    ProcDirEntry *b = get("//a//b/");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(nameOf(b), "b");
    EXPECT_EQ(nameOf(b->parent), "a");
    EXPECT_EQ(b->parent->parent, &proc_root);
    EXPECT_EQ(b->mode & 0170000u, 0040000u);
    EXPECT_EQ(sim::procTree(), (std::vector<std::string>{"a/", "a/b/"}));

    UInt32 records = sim::kmallocInUse();
    for (const char *same : {"//a//b/", "a/b", "/a/b//"})
        EXPECT_EQ(get(same), b) << same;
    EXPECT_EQ(sim::kmallocInUse(), records) << "finding creates nothing";
    EXPECT_EQ(get("a"), b->parent);

    ProcDirEntry *c = get("a/c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->parent, b->parent);
    EXPECT_EQ(sim::procTree(), (std::vector<std::string>{"a/", "a/c/", "a/b/"}));
}

TEST_F(ProcDirectories, EmptyPathIsTheRoot)
{
    for (const char *root : {"", "/", "///"})
        EXPECT_EQ(get(root), &proc_root) << '"' << root << '"';
    EXPECT_TRUE(sim::procTree().empty());
}

TEST_F(ProcDirectories, NamesMatchWholeAndByteForByte)
{
    ASSERT_NE(get("abc"), nullptr);
    ASSERT_NE(get("ab"), nullptr);
    ASSERT_NE(get("abcd"), nullptr);
    ASSERT_NE(get("Abc"), nullptr);
    ASSERT_NE(get("ab\xE9"), nullptr);
    EXPECT_EQ(get("abc"), get("abc"));
    EXPECT_EQ(sim::procTree(), (std::vector<std::string>{"ab\xE9/", "Abc/", "abcd/", "ab/", "abc/"}));
}

TEST_F(ProcDirectories, EntryBeingRemovedIsNotFound)
{
    ProcDirEntry *old = get("a/b");
    ASSERT_TRUE(sim::procMarkRemoving("a"));
    ProcDirEntry *fresh = get("a/b");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(sim::procTree(), (std::vector<std::string>{"a/", "a/b/", "a/ (inode 0)", "a/b/"}));
}

// An entry's name length is 16 bits: the longest name is made and found
// again; a longer one anywhere in the path is refused before anything is
// made, and never stands for the name its length wraps to.
TEST_F(ProcDirectories, NameLongerThanAnEntryHoldsIsRefused)
{
    const std::string longest(PROC_DIR_NAME_MAX, 'w');
    ProcDirEntry *entry = get(longest.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->namelen, PROC_DIR_NAME_MAX);
    EXPECT_EQ(get(longest.c_str()), entry) << "found again";
    ASSERT_EQ(sim::procTree().size(), 1u);

    UInt32 records = sim::kmallocInUse();
    const std::string tooLong(PROC_DIR_NAME_MAX + 1, 'w'), wraps(PROC_DIR_NAME_MAX + 2, 'w');
    for (const std::string &path : {tooLong, wraps, "a/" + tooLong, "a/" + wraps + "/b", wraps + "/" + longest}) {
        for (int again = 0; again < 2; again++)
            EXPECT_EQ(get(path.c_str()), nullptr) << path.size() << " characters";
        EXPECT_EQ(sim::procTree().size(), 1u) << "nothing made";
        EXPECT_EQ(sim::kmallocInUse(), records) << "nothing kept";
    }
    ProcDirEntry *w = get("w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->namelen, 1u);
}

// A path goes through directories only: behind a regular file it is refused
// and nothing is made; the file itself is still found as the last name.
TEST_F(ProcDirectories, PathThroughARegularFileIsRefused)
{
    ProcDirEntry *dir = get("d");
    ASSERT_NE(dir, nullptr);
    ProcDirEntry *status = create_proc_entry("status", 0, dir);
    ASSERT_NE(status, nullptr);
    ProcDirEntry *top = create_proc_entry("status", 0, nullptr);
    ASSERT_NE(top, nullptr);
    const std::vector<std::string> tree = sim::procTree();
    UInt32 records = sim::kmallocInUse();
    for (const char *path : {"d/status/child", "status/child", "/status//child/more", "d/status/"})
        EXPECT_EQ(get(path), std::string(path) == "d/status/" ? status : nullptr) << path;
    EXPECT_EQ(get("d/status"), status);
    EXPECT_EQ(sim::procTree(), tree) << "nothing made";
    EXPECT_EQ(sim::kmallocInUse(), records);
    remove_proc_entry("status", nullptr);
    remove_proc_entry("status", dir);
}

// The kmalloc calls of "x/y/z": the name and the entry of x, then of y, then
// of z. When the n-th fails, the directories made before it stay and no
// name buffer is left behind.
TEST(ProcDirectoriesOutOfMemory, FailureHalfWayKeepsTheDirectoriesMadeSoFar)
{
    const std::vector<std::vector<std::string>> trees = {
        {}, {}, {"x/"}, {"x/"}, {"x/", "x/y/"}, {"x/", "x/y/"},
    };
    for (UInt32 n = 1; n <= trees.size(); n++) {
        SCOPED_TRACE(n);
        sim::boot();
        ASSERT_EQ(sim::insmod(), 0);
        UInt32 loaded = sim::kmallocInUse();
        sim::failAfter(sim::Fault::Kmalloc, n);
        EXPECT_EQ(get("x/y/z"), nullptr);
        sim::clearFaults();
        EXPECT_EQ(sim::procTree(), trees[n - 1]);
        EXPECT_EQ(sim::kmallocInUse(), loaded + trees[n - 1].size());
        ProcDirEntry *z = get("x/y/z");
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(sim::procTree(), (std::vector<std::string>{"x/", "x/y/", "x/y/z/"}));
        sim::rmmod();
        sim::halt();
    }
}

}  // namespace
