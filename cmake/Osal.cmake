# Build rules shared by the module, its tests and drivers.

# The compiler's own freestanding headers (stdarg.h, stddef.h): the only
# headers besides the kernel's that module code may include.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE OSAL_COMPILER_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

# Flags of code that runs in the kernel: the module and drivers.
set(OSAL_KERNEL_CXX_FLAGS
    -nostdinc -isystem ${OSAL_COMPILER_INCLUDE}
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
    -fno-common -fno-strict-aliasing)

# Compiles target as kernel code against include/ and the kernel headers.
function(osal_kernel_code target)
  target_include_directories(${target} PRIVATE
      ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/platform/include)
  target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:${OSAL_KERNEL_CXX_FLAGS}>
      $<$<COMPILE_LANGUAGE:C>:-nostdinc -isystem ${OSAL_COMPILER_INCLUDE} -fno-stack-protector>)
  target_link_options(${target} PRIVATE -nostdlib -Wl,-z,now -Wl,-z,norelro -Wl,--no-undefined)
  target_link_libraries(${target} PRIVATE osal_warnings kernel c)
endfunction()

# Error record texts name their source file: OSAL_SOURCE is the file's path
# from the top of the tree without extension, so that "file <unit>, line <n>"
# is the line of <unit>.cpp.
function(osal_name_units)
  foreach(src ${ARGN})
    get_filename_component(path ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
    get_filename_component(dir ${rel} DIRECTORY)
    get_filename_component(stem ${rel} NAME_WE)
    set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS "OSAL_SOURCE=\"${dir}/${stem}\"")
  endforeach()
endfunction()

# A driver: a shared object with init_module and cleanup_module, built from
# the given sources against include/osal.h and the kernel headers, and run
# by osalsim. Usage: osal_add_driver(mydriver mydriver.cpp)
function(osal_add_driver name)
  add_library(${name} SHARED ${ARGN})
  osal_name_units(${ARGN})
  osal_kernel_code(${name})
  target_link_libraries(${name} PRIVATE osal)
  set_target_properties(${name} PROPERTIES PREFIX "")
endfunction()

# A user program that osalsim plays with --user: a shared object with
# user_main (osalsim/user.h), host code that uses the harness and calls the
# drivers' entry points. Usage: osal_add_user_program(myprogram myprogram.cpp)
function(osal_add_user_program name)
  add_library(${name} SHARED ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include
                             ${CMAKE_SOURCE_DIR}/tools/osalsim/include)
  target_compile_options(${name} PRIVATE -idirafter ${CMAKE_SOURCE_DIR}/platform/include)
  # osalsim::say comes from osalsim itself, which opens the program.
  target_link_libraries(${name} PRIVATE osal_warnings kernel)
  set_target_properties(${name} PROPERTIES PREFIX "")
endfunction()

# A test that runs osalsim with the arguments and checks its exit status and
# the lines of EXPECTED (a file beside the caller) with
# tools/osalsim/tests/expect.cmake; ABSENT is a text that must not appear.
#   osalsim_expect(NAME ARGUMENTS... STATUS n [EXPECTED file] [ABSENT text])
function(osalsim_expect name)
  cmake_parse_arguments(PARSE_ARGV 1 check "" "STATUS;EXPECTED;ABSENT" "")
  set(emulator "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  endif()
  string(REPLACE ";" "|" arguments "${check_UNPARSED_ARGUMENTS}")
  set(options "")
  if(check_EXPECTED)
    list(APPEND options "-DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/${check_EXPECTED}")
  endif()
  if(check_ABSENT)
    list(APPEND options "-DABSENT=${check_ABSENT}")
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} "-DTOOL=$<TARGET_FILE:osalsim>" "-DEMULATOR=${emulator}"
                   "-DARGS=${arguments}" -DSTATUS=${check_STATUS} ${options}
                   -P ${CMAKE_SOURCE_DIR}/tools/osalsim/tests/expect.cmake)
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()

# A GoogleTest executable that runs on the stand-in kernel with the module.
function(osal_add_test name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/source
                             ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -idirafter ${CMAKE_SOURCE_DIR}/platform/include)
  target_link_libraries(${name} PRIVATE osal_warnings osal kernel gtest_main gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

include(GoogleTest)
