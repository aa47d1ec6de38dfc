# The checking build (preset i386-check): AddressSanitizer and
# UndefinedBehaviorSanitizer over everything that runs, the module and the
# drivers included, and the pools poisoning their free blocks and headers
# (OSAL_CHECKING), so that a driver's misuse of memory is reported at the
# access that makes it.

option(OSAL_CHECKING "Build with AddressSanitizer and UBSan, pools poisoning free memory" OFF)

if(OSAL_CHECKING)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The instrumentation misleads these two of g++-12's flow warnings.
  add_compile_options(-Wno-stringop-truncation -Wno-maybe-uninitialized)
  add_compile_definitions(OSAL_CHECKING=1)
  # Kernel code links without the host's start files: it imports the
  # sanitizers' runtime by name. Its globals carry no redzones: the loader
  # copies a module's writable segments whole at every boot.
  set(OSAL_KERNEL_CHECKING_FLAGS --param=asan-globals=0)
  set(OSAL_KERNEL_CHECKING_LIBRARIES asan ubsan)
  # Kernel code may call the sanitizers' runtime and the stand-in's address
  # checker (<linux/kasan.h>): the names with these prefixes.
  set(OSAL_RUNTIME_PREFIXES __asan_ __ubsan_ kasan_)
endif()
