# The checking build (preset i386-check): AddressSanitizer and
# UndefinedBehaviorSanitizer over everything that runs, the module and the
# drivers included, and the pools poisoning their free blocks and headers
# (OSAL_CHECKING), so that a driver's misuse of memory is reported at the
# access that makes it. The fuzzing build (preset i386-fuzz, clang) is the
# same with libFuzzer's coverage over the module (OSAL_FUZZER): it builds
# the fuzz harnesses of tests/fuzz as fuzzers.

option(OSAL_CHECKING "Build with AddressSanitizer and UBSan, pools poisoning free memory" OFF)
option(OSAL_FUZZER "With OSAL_CHECKING and clang: build the fuzz harnesses with libFuzzer" OFF)

if(OSAL_CHECKING)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(OSAL_CHECKING=1)
  # Kernel code may call the sanitizers' runtime and the stand-in's address
  # checker (<linux/kasan.h>): the names with these prefixes.
  set(OSAL_RUNTIME_PREFIXES __asan_ __ubsan_ kasan_)
  # Kernel code links without the host's start files. Its globals carry no
  # redzones: the loader copies a module's writable segments whole at every boot.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang's runtime lives in the executable, which exports it to kernel code.
    set(OSAL_KERNEL_CHECKING_FLAGS -mllvm -asan-globals=0)
    set(OSAL_KERNEL_CHECKING_LIBRARIES -Wl,-z,undefs)
    # The containers' element functions (setAddTo(x, set), bitSetAddTo(e, set))
    # are stdEltFun callbacks by design: the same words, other pointer types.
    add_compile_options(-fno-sanitize=function)
  else()
    # The instrumentation misleads these two of g++-12's flow warnings.
    add_compile_options(-Wno-stringop-truncation -Wno-maybe-uninitialized)
    set(OSAL_KERNEL_CHECKING_FLAGS --param=asan-globals=0)
    set(OSAL_KERNEL_CHECKING_LIBRARIES asan ubsan)
  endif()
  if(OSAL_FUZZER)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
