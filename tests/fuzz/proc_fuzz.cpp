// Directory paths under /proc: walks of paths drawn from a few short names,
// names of 65,535 characters and of one or two more, runs of '/', paths
// through regular files (some named as a directory beside them), repeated
// walks, and the n-th kmalloc of a walk failing. After every step the tree is the
// model's (each directory's entries newest first), the walk's result is the
// entry of its path (the one found before, when it existed), and the kmalloc
// records in use are the tree's entries: no name buffer stays.
//
// Input, one operation after another: a byte of operation (modulo 3: walk,
// walk with a failing kmalloc, whose count is the byte / 3 modulo 8, plus 1,
// and regular file) and the operation's bytes.
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "support/mm_calls.h"

#include "osal/kmem.h"

namespace {

using kernel::ProcDirEntry;
using sim::UInt32;

struct Node {
    std::string name;
    bool directory = true;
    ProcDirEntry *entry = nullptr;  // once seen
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;  // newest first
};

struct Model {
    Node root;
    UInt32 entries = 0;
    UInt32 step = 0;
};

void check(const Model &m, bool ok, const char *what)
{
    if (!ok) {
        std::string text = "step " + std::to_string(m.step) + ": " + what;
        fuzz::require(false, text.c_str());
    }
}

Node *child(Node *dir, const std::string &name)
{
    for (auto &c : dir->children)
        if (c->name == name)
            return c.get();
    return nullptr;
}

Node *add(Model &m, Node *dir, const std::string &name, bool directory)
{
    auto node = std::make_unique<Node>();
    node->name = name;
    node->directory = directory;
    node->parent = dir;
    dir->children.insert(dir->children.begin(), std::move(node));
    m.entries++;
    return dir->children.front().get();
}

// The model's tree in the form of sim::procTree.
void list(const Node *dir, const std::string &prefix, std::vector<std::string> &lines)
{
    for (const auto &c : dir->children) {
        std::string path = prefix + c->name;
        lines.push_back(path + (c->directory ? "/" : ""));
        list(c.get(), path + "/", lines);
    }
}

// The kernel's tree against the model's, entry by entry in the same order:
// names and kinds, and each entry the one seen before (no walk makes an
// entry that existed, none moves). Learns the entries made since.
void sync(const Model &m, Node *dir, ProcDirEntry *entry)
{
    ProcDirEntry *child = entry->subdir;
    for (auto &c : dir->children) {
        check(m, child != nullptr, "an entry of the model is missing");
        check(m, std::string(child->name, child->namelen) == c->name, "an entry's name is not the model's");
        check(m, ((child->mode & 0170000u) == 0040000u) == c->directory, "an entry's kind is not the model's");
        check(m, c->entry == nullptr || c->entry == child, "an entry was made again");
        c->entry = child;
        sync(m, c.get(), child);
        child = child->next;
    }
    check(m, child == nullptr, "an entry that the model has not");
}

std::string name(fuzz::Input &in)
{
    UInt32 b = in.byte();
    if (b < 8)
        return std::string(PROC_DIR_NAME_MAX, 'w');
    if (b < 16)
        return std::string(PROC_DIR_NAME_MAX + 1 + (b & 1), 'w');
    return std::string(1 + (b & 1), "wsab"[(b >> 1) & 3]);
}

// A path of up to four names with runs of '/' around them.
std::vector<std::string> names(fuzz::Input &in, std::string *path)
{
    UInt32 shape = in.byte();
    std::vector<std::string> out(shape & 3);
    *path = std::string(shape >> 2 & 3, '/');
    for (std::string &n : out) {
        n = name(in);
        *path += n + std::string(1 + (shape >> 4 & 1), '/');
    }
    if (!out.empty() && (shape & 0x20))
        path->pop_back();
    return out;
}

void walk(Model &m, fuzz::Input &in, UInt32 failing)
{
    std::string path;
    std::vector<std::string> parts = names(in, &path);
    if (failing)
        sim::failAfter(sim::Fault::Kmalloc, failing);
    ProcDirEntry *got = reinterpret_cast<ProcDirEntry *>(get_proc_dir_entry(&path[0]));
    sim::clearFaults();

    bool fits = true;
    for (const std::string &n : parts)
        fits = fits && n.size() <= PROC_DIR_NAME_MAX;
    Node *dir = &m.root;
    UInt32 kmallocs = 0;
    for (std::size_t i = 0; fits && dir && i < parts.size(); i++) {
        if (!dir->directory) {
            dir = nullptr;
            break;
        }
        Node *next = child(dir, parts[i]);
        if (next == nullptr) {
            kmallocs += 2;  // the name, then the entry
            if (failing && failing <= kmallocs) {
                dir = nullptr;
                break;
            }
            next = add(m, dir, parts[i], true);
        }
        dir = next;
    }
    sync(m, &m.root, &proc_root);
    if (!fits || dir == nullptr) {
        check(m, got == nullptr, "a walk that must fail gave an entry");
        return;
    }
    check(m, got == (dir == &m.root ? &proc_root : dir->entry), "the walk's result is not the entry of its path");
}

// A directory or file of the model drawn from the input, the root among them.
Node *pick(Model &m, fuzz::Input &in)
{
    std::vector<Node *> all;
    std::vector<Node *> todo{&m.root};
    while (!todo.empty()) {
        Node *at = todo.back();
        todo.pop_back();
        all.push_back(at);
        for (auto &c : at->children)
            todo.push_back(c.get());
    }
    return all[in.below(UInt32(all.size()))];
}

void regularFile(Model &m, fuzz::Input &in)
{
    Node *dir = pick(m, in);
    std::string n = std::string(1, "sab"[in.below(3)]);
    ProcDirEntry *parent = dir == &m.root ? &proc_root : dir->entry;
    if (!dir->directory || parent == nullptr)
        return;
    ProcDirEntry *file = create_proc_entry(n.c_str(), 0, parent);
    check(m, file != nullptr, "a regular file was refused");
    add(m, dir, n, false)->entry = file;
}

// Removes the entries of dir, each one's own entries first, newest first:
// the kernel removes the first live entry of a name, which is then the one.
void removeAll(Node *dir)
{
    ProcDirEntry *parent = dir->parent == nullptr ? &proc_root : dir->entry;
    for (auto &c : dir->children) {
        removeAll(c.get());
        remove_proc_entry(c->name.c_str(), parent);
    }
    dir->children.clear();
}

}  // namespace

// One machine for every input (as the other harnesses): each input starts
// with an empty tree and removes what it made.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::machineUp();
    fuzz::require(sim::procTree().empty(), "an input starts with entries under /proc");
    const UInt32 base = sim::kmallocInUse();
    Model m;
    fuzz::Input in(data, size);
    while (in.more()) {
        m.step++;
        UInt32 op = in.byte();
        switch (op % 3) {
        case 0:
            walk(m, in, 0);
            break;
        case 1:
            walk(m, in, 1 + op / 3 % 8);
            break;
        case 2:
            regularFile(m, in);
            break;
        }
        std::vector<std::string> tree;
        list(&m.root, "", tree);
        check(m, sim::procTree() == tree, "the tree is not the model's");
        sync(m, &m.root, &proc_root);
        check(m, sim::kmallocInUse() == base + m.entries, "kmalloc records beside the entries");
    }
    removeAll(&m.root);
    check(m, sim::kmallocInUse() == base, "kmalloc records left by the entries");
    return 0;
}
