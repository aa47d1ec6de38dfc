// The loader's side of the checks: wrappers put into a loaded module's
// import slots.
#ifndef CHECK_IMPORTS_H
#define CHECK_IMPORTS_H

namespace sim {
namespace check {

// One function that the checks wrap: the wrapper, and where the wrapper
// finds the function it forwards to (set from the first slot rewritten).
struct Wrapper {
    const char *name;
    void *wrapper;
    void **real;
    bool allocation;  // wrapped only while allocations are recorded
    bool driverOnly;  // a kernel function: wrapped in drivers, not in the module osal
};

// Every wrapped function, ended by an entry without a name.
extern const Wrapper wrappers[];

// Rewrites the resolved import slots (jump slots) of the object opened as
// handle so that its calls of wrapped functions reach the wrappers; osal
// says whether it is the module osal. Before the loader's snapshot of the
// object's writable segments, so that every boot keeps the wrappers.
void interposeImports(void *handle, bool osal);

}  // namespace check
}  // namespace sim

#endif
