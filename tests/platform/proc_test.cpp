// The /proc tree of the stand-in: entries under their parents with inode
// numbers and default permissions, and entries made from kmalloc blocks;
// files read as cat reads them, in each way a read_proc fills its page,
// and written through their write_proc.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/mm_calls.h"
#include "sim/harness.h"
#include "support/machine.h"

namespace {

using namespace kernel;
using ProcTree = BootedMachine;

// Entries are made with create_proc_entry, given a read_proc or write_proc, and then read or
// written by path through the harness. The read_procs log their offsets and counts in the shared
// calls vector, so a test can check how the kernel split a read as well as the text that came out.
// The callbacks are plain function pointers, so they get their input through the entry's data
// pointer and report through variables at file scope. Those variables outlive a test, and a test
// that compares the call log has to clear it first.
constexpr unsigned int directory = 0040000, regular = 0100000;

TEST_F(ProcTree, EntriesJoinTheirParentsNewestFirst)
{
    ProcDirEntry *a = create_proc_entry("a", directory, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->parent, &proc_root);
    // The length comes from namelen, so the check does not rely on a terminating zero.
    EXPECT_EQ(std::string(a->name, a->namelen), "a");
    EXPECT_EQ(a->mode, directory | 0555) << "a directory without permissions gets read and search";
    ProcDirEntry *b = create_proc_entry("b", directory | 0700, a);
    ProcDirEntry *c = create_proc_entry("c", 0, a);
    ASSERT_TRUE(b && c);
    EXPECT_EQ(b->mode, directory | 0700);
    EXPECT_EQ(c->mode, regular | 0444) << "no type is a regular file";
    // New entries go to the head of the parent's list: subdir points at c, the newest, and its
    // next at b.
    EXPECT_EQ(a->subdir, c);
    EXPECT_EQ(c->next, b);
    EXPECT_NE(a->low_ino, 0u);
    EXPECT_NE(a->low_ino, b->low_ino);
    EXPECT_NE(b->low_ino, c->low_ino);
    EXPECT_EQ(sim::procTree(), (std::vector<std::string>{"a/", "a/c", "a/b/"}));

    // Marking sets the inode number to 0 but leaves the entry linked, so the tree still lists it
    // while lookups by path pass it over.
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
    // The fault hits the next kmalloc, so "y" gets no block and must not be linked into the tree.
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
    // The second removal finds no "b" any more and must neither free a block again nor disturb the
    // siblings.
    remove_proc_entry("b", a);
    remove_proc_entry("x", nullptr);
    EXPECT_EQ(sim::procTree(), (std::vector<std::string>{"d/", "a/", "a/c/"})) << "missing names are ignored";
    // The child goes before its parent, so "a" is empty when it is removed and every block can be
    // counted back.
    remove_proc_entry("c", a);
    remove_proc_entry("a", nullptr);
    remove_proc_entry("d", nullptr);
    EXPECT_TRUE(sim::procTree().empty());
    EXPECT_EQ(sim::kmallocInUse(), before);
}

// The text that the read_procs below give: longer than a page, so that cat
// needs several reads and a read_proc several calls.
std::string longText()
{
    // At least 9000 bytes reach into a third page of 4096, so the file takes three full rounds of
    // read(2) and a last one that finds the end.
    std::string text;
    for (int line = 0; text.size() < 9000; line++)
        text += "line " + std::to_string(line) + " of the file\n";
    return text;
}

// The offsets and counts a read_proc was called with.
std::vector<std::pair<long, int>> calls;

// The whole text from the page's start, the kernel picks the part (at most a page).
int wholeFromStart(char *page, char **, long off, int count, int *eof, void *data)
{
    // The offset and count are logged but not obeyed. The text at data must therefore fit in the
    // page, which the 4000 bytes used by the test do.
    calls.emplace_back(off, count);
    const std::string &text = *static_cast<const std::string *>(data);
    std::memcpy(page, text.data(), text.size());
    *eof = 1;
    return static_cast<int>(text.size());
}

// The part from off on, at *start (here the page's start), up to count bytes.
int partAtStart(char *page, char **start, long off, int count, int *eof, void *data)
{
    calls.emplace_back(off, count);
    const std::string &text = *static_cast<const std::string *>(data);
    // An offset past the end is clamped to the size, so the subtraction below gives 0 bytes and
    // cannot wrap.
    std::size_t from = static_cast<std::size_t>(off) < text.size() ? static_cast<std::size_t>(off) : text.size();
    std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(count), text.size() - from);
    std::memcpy(page, text.data() + from, bytes);
    *start = page;
    *eof = from + bytes == text.size();
    return static_cast<int>(bytes);
}

// Pads to five digits, so 42 becomes "rec 00042" and a newline, 10 bytes in all. A record must lie
// between 0 and 99999, because a sixth digit would make the padding length wrap.
std::string recordText(long record)
{
    std::string digits = std::to_string(record);
    return "rec " + std::string(5 - digits.size(), '0') + digits + "\n";
}

// Records of 10 bytes: off counts records, and *start says how many the call gave.
int recordsByCount(char *page, char **start, long off, int count, int *eof, void *)
{
    // A small number in *start, rather than an address in the page, tells the kernel how far to
    // advance the offset. With a count of 3072 the loop packs 307 records, returns 3070 bytes and
    // moves the offset from 0 to 307.
    calls.emplace_back(off, count);
    constexpr long records = 500;
    int given = 0;
    // Only whole records are given: a count of 6 has no room for one, so the call returns 0 bytes.
    for (long record = off; record < records && (given + 1) * 10 <= count; record++, given++)
        std::memcpy(page + given * 10, recordText(record).data(), 10);
    *start = reinterpret_cast<char *>(static_cast<std::uintptr_t>(given));
    *eof = off + given == records;
    return given * 10;
}

int failing(char *, char **, long off, int, int *, void *)
{
    // The count is logged as 0 because this function ignores it.
    calls.emplace_back(off, 0);
    return -EPERM;
}

int overflowing(char *page, char **, long, int, int *eof, void *)
{
    // Only the page itself is filled. The overrun exists in the returned length of 5000, so the
    // test damages no memory.
    std::memset(page, 'x', 4096);
    *eof = 1;
    return 5000;
}

std::string written;
// Stores at most five bytes and returns how many it took. A null data pointer gives -EINVAL
// instead, after the bytes have been stored, so one entry can show both an error and a short
// write.
int takesFive(void *file, const char *buffer, unsigned long count, void *data)
{
    EXPECT_EQ(file, nullptr);
    written.assign(buffer, std::min<unsigned long>(count, 5));
    return data == nullptr ? -EINVAL : static_cast<int>(written.size());
}

// Makes a read-only regular file directly under /proc. A null read_proc is allowed and stands for
// a file that has nothing to read.
ProcDirEntry *file(const char *name, decltype(ProcDirEntry::read_proc) read, void *data = nullptr)
{
    ProcDirEntry *entry = create_proc_entry(name, regular | 0444, nullptr);
    EXPECT_NE(entry, nullptr);
    entry->read_proc = read;
    entry->data = data;
    return entry;
}

TEST_F(ProcTree, FilesReadAsCatInEachWayAReadProcFillsThePage)
{
    // 4000 bytes fit in one page but exceed the first request of 3072, so the whole-text case
    // needs a second read(2) for the remaining 928 bytes.
    std::string text = longText(), page = text.substr(0, 4000);
    std::string records;
    for (long record = 0; record < 500; record++)
        records += recordText(record);
    // The last call for the text in parts starts here, gets 0 bytes and so tells the reader that
    // the file has ended.
    long end = static_cast<long>(text.size());
    struct Case {
        const char *name;
        decltype(ProcDirEntry::read_proc) read;
        const std::string *data;
        // Refers to one of the strings above, which must outlive the table.
        const std::string &expected;
        std::vector<std::pair<long, int>> calls;
    } cases[] = {
        // A read(2) of a page asks for a page less 1 KiB, then the rest.
        // A read_proc that sets *eof ends the read(2) there.
        {"whole", wholeFromStart, &page, page, {{0, 3072}, {3072, 3072}, {4000, 3072}}},
        {"parts", partAtStart, &text, text,
         {{0, 3072}, {3072, 1024}, {4096, 3072}, {7168, 1024}, {8192, 3072}, {end, 3072}}},
        // 307 records fill 3070 bytes; one that gives nothing ends the read(2).
        {"records", recordsByCount, nullptr, records, {{0, 3072}, {307, 1026}, {409, 6}, {409, 3072}, {500, 3072}}},
    };
    sim::UInt32 pages = sim::pagesInUse();
    for (const Case &c : cases) {
        file(c.name, c.read, const_cast<std::string *>(c.data));
        // The call log is shared by the cases, so what the previous one left would spoil the
        // comparison.
        calls.clear();
        std::string got;
        EXPECT_EQ(sim::procRead(c.name, got), 0) << c.name;
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
    }
    EXPECT_EQ(sim::pagesInUse(), pages) << "the reads give their page back";
}

TEST_F(ProcTree, ReadsAndWritesThatCannotBeMadeSayWhy)
{
    ProcDirEntry *dir = create_proc_entry("dir", directory, nullptr);
    file("silent", nullptr);
    file("failing", failing);
    std::string text = "left";
    EXPECT_EQ(sim::procRead("none", text), -ENOENT);
    EXPECT_EQ(sim::procRead("dir/none", text), -ENOENT);
    EXPECT_EQ(sim::procRead("dir", text), -EISDIR);
    EXPECT_EQ(sim::procRead("", text), -EISDIR) << "/proc itself";
    EXPECT_EQ(sim::procRead("silent", text), 0) << "no read_proc reads as empty";
    EXPECT_EQ(text, "");
    EXPECT_EQ(sim::procRead("failing", text), -EPERM);
    // The fault waits for the next page request. Reading "silent" makes none, so the fault is
    // still armed when "failing" is read; swapping the two reads would break both checks.
    sim::failAfter(sim::Fault::Pages, 1);
    EXPECT_EQ(sim::procRead("silent", text), 0) << "a file without read_proc takes no page";
    EXPECT_EQ(sim::procRead("failing", text), -ENOMEM) << "no page for the read";
    sim::procMarkRemoving("failing");
    EXPECT_EQ(sim::procRead("failing", text), -ENOENT) << "an entry being removed";

    // The entry exists but has no write_proc, which gives -EIO, unlike the -ENOENT of a missing
    // name.
    EXPECT_EQ(sim::procWrite("silent", "text"), -EIO);
    EXPECT_EQ(sim::procWrite("dir", "text"), -EISDIR);
    EXPECT_EQ(sim::procWrite("none", "text"), -ENOENT);
    ProcDirEntry *control = create_proc_entry("control", regular | 0644, dir);
    control->write_proc = takesFive;
    EXPECT_EQ(sim::procWrite("dir/control", "a longer text"), -EINVAL) << "the write_proc's own result";
    // Any pointer that is not null will do; it switches takesFive from its error to the short
    // write.
    control->data = control;
    // A short write is reported as it is, and the rest of the text is not offered again.
    EXPECT_EQ(sim::procWrite("dir/control", "a longer text"), 5);
    EXPECT_EQ(written, "a lon");
}

TEST_F(ProcTree, AReadProcThatOverrunsItsPageIsCutAndLogged)
{
    file("big", overflowing);
    std::string text;
    EXPECT_EQ(sim::procRead("big", text), 0);
    // Without the cut to one page the reader would go on to the claimed 5000 bytes.
    EXPECT_EQ(text, std::string(4096, 'x'));
    EXPECT_NE(sim::log().find("proc_file_read: Apparent buffer overflow!\n"), std::string::npos);
}

TEST(ProcTreeAcrossMachines, HaltEmptiesTheTree)
{
    // The test boots and halts by itself because it needs two machines in a row, which the fixture
    // does not give.
    sim::boot();
    ASSERT_NE(create_proc_entry("old", directory, nullptr), nullptr);
    sim::halt();
    sim::boot();
    EXPECT_TRUE(sim::procTree().empty());
    // proc_root is a global that outlives the machine, so a subdir left set would point at an
    // entry of the halted one.
    EXPECT_EQ(proc_root.subdir, nullptr);
    EXPECT_EQ(std::string(proc_root.name, proc_root.namelen), "/proc");
    sim::halt();
}

}  // namespace
