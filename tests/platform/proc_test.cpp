// The /proc tree of the stand-in: entries under their parents with inode
// numbers and default permissions, and entries made from kmalloc blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mm_calls.h"
#include "sim/harness.h"
#include "support/machine.h"

namespace {

using namespace kernel;
using ProcTree = BootedMachine;

constexpr unsigned int directory = 0040000, regular = 0100000;

TEST_F(ProcTree, EntriesJoinTheirParentsNewestFirst)
{
    ProcDirEntry *a = create_proc_entry("a", directory, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->parent, &proc_root);
    EXPECT_EQ(std::string(a->name, a->namelen), "a");
    EXPECT_EQ(a->mode, directory | 0555) << "a directory without permissions gets read and search";
    ProcDirEntry *b = create_proc_entry("b", directory | 0700, a);
    ProcDirEntry *c = create_proc_entry("c", 0, a);
    ASSERT_TRUE(b && c);
    EXPECT_EQ(b->mode, directory | 0700);
    EXPECT_EQ(c->mode, regular | 0444) << "no type is a regular file";
    EXPECT_EQ(a->subdir, c);
    EXPECT_EQ(c->next, b);
    EXPECT_NE(a->low_ino, 0u);
    EXPECT_NE(a->low_ino, b->low_ino);
    EXPECT_NE(b->low_ino, c->low_ino);
    EXPECT_EQ(sim::procTree(), (std::vector<std::string>{"a/", "a/c", "a/b/"}));

    EXPECT_TRUE(sim::procMarkRemoving("a/b"));
    EXPECT_EQ(b->low_ino, 0u);
    EXPECT_FALSE(sim::procMarkRemoving("a/b")) << "an entry being removed is not found";
    EXPECT_EQ(sim::procTree(), (std::vector<std::string>{"a/", "a/c", "a/b/ (inode 0)"}));
}

TEST_F(ProcTree, RefusesNamesThatAreNotOneComponent)
{
    EXPECT_EQ(create_proc_entry("", directory, nullptr), nullptr);
    EXPECT_EQ(create_proc_entry("a/b", directory, nullptr), nullptr);
    EXPECT_TRUE(sim::procTree().empty());
}

TEST_F(ProcTree, EntriesAreKmallocBlocksAndFailWithKmalloc)
{
    sim::UInt32 before = sim::kmallocInUse();
    ASSERT_NE(create_proc_entry("x", directory, nullptr), nullptr);
    EXPECT_EQ(sim::kmallocInUse(), before + 1);
    sim::failAfter(sim::Fault::Kmalloc, 1);
    EXPECT_EQ(create_proc_entry("y", directory, nullptr), nullptr);
    EXPECT_EQ(sim::procTree(), std::vector<std::string>{"x/"});
}

TEST_F(ProcTree, RemoveUnlinksAndFreesTheNamedChild)
{
    sim::UInt32 before = sim::kmallocInUse();
    ProcDirEntry *a = create_proc_entry("a", directory, nullptr);
    create_proc_entry("b", directory, a);
    create_proc_entry("c", directory, a);
    create_proc_entry("d", directory, nullptr);
    remove_proc_entry("b", a);
    remove_proc_entry("b", a);
    remove_proc_entry("x", nullptr);
    EXPECT_EQ(sim::procTree(), (std::vector<std::string>{"d/", "a/", "a/c/"})) << "missing names are ignored";
    remove_proc_entry("c", a);
    remove_proc_entry("a", nullptr);
    remove_proc_entry("d", nullptr);
    EXPECT_TRUE(sim::procTree().empty());
    EXPECT_EQ(sim::kmallocInUse(), before);
}

TEST(ProcTreeAcrossMachines, HaltEmptiesTheTree)
{
    sim::boot();
    ASSERT_NE(create_proc_entry("old", directory, nullptr), nullptr);
    sim::halt();
    sim::boot();
    EXPECT_TRUE(sim::procTree().empty());
    EXPECT_EQ(proc_root.subdir, nullptr);
    EXPECT_EQ(std::string(proc_root.name, proc_root.namelen), "/proc");
    sim::halt();
}

}  // namespace
